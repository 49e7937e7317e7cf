#include "flight.h"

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
  // The flight integrates the position relative to the charge, where the field
  // is evaluated; the absolute position is derived from it after each step.
  Vector3d rel = position - chargePosition;
  // 64 bits so that twice any 32-bit budget neither overflows nor wraps.
  const std::int64_t maxSteps = 2 * static_cast<std::int64_t>(budget);
  std::int64_t steps = 0;
  // The escape test compares the squared distance with escapeRadiusSquared:
  // for every double s, sqrt(s) > 1000 exactly when s > 1e6 (the square root
  // is correctly rounded, and that of the next double above 1e6 already rounds
  // up from 1000), so the test decides as the distance itself would, while
  // sparing the divider a square root on every step.
  while (steps < maxSteps && !(position.magnitudeSquared() > escapeRadiusSquared)) {
    integrationStep(rel, velocity);
    position = rel + chargePosition;
    if (position.z > 0) {
      return {position, velocity, steps + 1, FlightEnd::crossedDetectorPlane};
    }
    steps += 1;
  }
  const FlightEnd end = steps < maxSteps ? FlightEnd::escaped : FlightEnd::budgetSpent;
  return {position, velocity, steps, end};
}

Flight launchElectron(double x, double y, double voltage, std::int32_t budget) {
  return computeFlight({x, y, launchZ}, {0, 0, launchSpeed(voltage)}, budget);
}

bool isOnDetector(const Vector3d& position) {
  return -detectorHalfWidth <= position.x && position.x <= detectorHalfWidth &&
         -detectorHalfWidth <= position.y && position.y <= detectorHalfWidth;
}
