#include "shot.h"

#include <chrono>
#include <iomanip>
#include <random>

#include "constants.h"

namespace {
/// Metres to the centimetres shown to the user.
constexpr double centimetresPerMetre = 100;
}  // namespace

std::uint32_t clockSeed() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch);
  return static_cast<std::uint32_t>(nanoseconds.count());
}

void announceBeam(Vector3d position, double voltage, std::ostream& out) {
  out << "Electron beam fired with parameters (x, y, V) = (" << position.x * centimetresPerMetre
      << "cm, " << position.y * centimetresPerMetre << "cm, " << voltage << "V)\n";
}

Vector3d applyBeamSpread(Vector3d position, double sigma) {
  return applyBeamSpread(position, sigma, clockSeed());
}

Vector3d applyBeamSpread(Vector3d position, double sigma, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> spread(0, sigma);
  // Two statements: the first draw must go to x and the second to y, and the
  // order in which function arguments are evaluated is unspecified.
  const double dx = spread(generator);
  const double dy = spread(generator);
  return {position.x + dx, position.y + dy, 0};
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
