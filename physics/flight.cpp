#include "physics/flight.h"

#include <cmath>

const char* flightEndName(FlightEnd end) {
  switch (end) {
    case FlightEnd::crossedDetectorPlane:
      return "crossed";
    case FlightEnd::escaped:
      return "escaped";
    case FlightEnd::budgetSpent:
      return "budget";
  }
  return "unknown";
}

double launchSpeed(double voltage) {
  return std::pow(2 * voltage * electronCharge / electronMass, 0.5);
}

Flight computeFlight(Vector3d position, Vector3d velocity, std::int32_t budget) {
  return integrateFlight(position, velocity, budget);
}

Flight computeFlight(Vector3d position, Vector3d velocity, std::int32_t budget,
                     const FieldCharge& charge) {
  return integrateFlight(position, velocity, budget, charge);
}

Launch launchFrom(double x, double y, double voltage) {
  return {{x, y, launchZ}, {0, 0, launchSpeed(voltage)}};
}

Flight launchElectron(double x, double y, double voltage, std::int32_t budget) {
  const Launch launch = launchFrom(x, y, voltage);
  return computeFlight(launch.position, launch.velocity, budget);
}

Flight launchElectron(double x, double y, double voltage, std::int32_t budget,
                      const FieldCharge& charge) {
  const Launch launch = launchFrom(x, y, voltage);
  return computeFlight(launch.position, launch.velocity, budget, charge);
}

bool isOnDetector(const Vector3d& position) {
  return -detectorHalfWidth <= position.x && position.x <= detectorHalfWidth &&
         -detectorHalfWidth <= position.y && position.y <= detectorHalfWidth;
}
