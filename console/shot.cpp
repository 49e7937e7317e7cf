#include "shot.h"

#include <iomanip>

#include "constants.h"

void announceBeam(Vector3d position, double voltage, std::ostream& out) {
  out << "Electron beam fired with parameters (x, y, V) = (" << position.x * centimetresPerMetre
      << "cm, " << position.y * centimetresPerMetre << "cm, " << voltage << "V)\n";
}

void fireBeam(Vector3d position, double voltage, std::ostream& out) {
  fireElectron(position.x, position.y, voltage, stepBudget, out);
}

void fireElectron(double x, double y, double voltage, std::int32_t budget, std::ostream& out) {
  reportFlight(launchElectron(x, y, voltage, budget), out);
}

void simulateFlight(Vector3d position, Vector3d velocity, std::int32_t budget, std::ostream& out) {
  reportFlight(computeFlight(position, velocity, budget), out);
}

void reportFlight(const Flight& flight, std::ostream& out) {
  if (isHit(flight)) {
    reportOutcome("HIT", flight.position.x, flight.position.y, out);
  } else {
    reportOutcome("MISS", 0, 0, out);
  }
}

void reportOutcome(const std::string& label, double x, double y, std::ostream& out) {
  if (label == "MISS") {
    out << "Electron not detected...\n";
  } else if (label == "HIT") {
    out << std::fixed << std::setprecision(1);
    out << "Electron detected at (x, y) = (" << x * centimetresPerMetre << "cm, "
        << y * centimetresPerMetre << "cm)\n";
  }
  out << "------------------------------------------------\n";
}
