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

Flight launchElectron(double x, double y, double voltage, std::int32_t budget) {
  return integrateFlight(Vector3d(x, y, launchZ), Vector3d(0, 0, launchSpeed(voltage)), budget);
}

bool isOnDetector(const Vector3d& position) {
  return -detectorHalfWidth <= position.x && position.x <= detectorHalfWidth &&
         -detectorHalfWidth <= position.y && position.y <= detectorHalfWidth;
}
