#pragma once

#include <cstdint>

#include "vector/3D_vector.h"

// The electron's flight as pure computation: nothing here prints.

/// Why a flight stopped.
enum class FlightEnd {
  crossedDetectorPlane,  ///< a step carried the electron past z = 0
  escaped,               ///< it went beyond the escape radius
  budgetSpent,           ///< it used up its steps without doing either
};

/// What happened to one electron.
struct Flight {
  Vector3d position;   ///< absolute position after the last step (m)
  Vector3d velocity;   ///< velocity after the last step (m/s)
  std::int64_t steps;  ///< integration steps taken
  FlightEnd end;       ///< why the flight stopped
};

/// Acceleration (m/s^2) of an electron at r, its position relative to the
/// field charge: repulsive, proportional to 1/|r|^2.
Vector3d electricAcceleration(const Vector3d& r);

/// Launch speed (m/s) that the voltage (V) gives an electron, non-relativistic.
double launchSpeed(double voltage);

/// Integrates a flight from position and velocity until it crosses the
/// detector plane, escapes, or has taken 2 * budget steps.
Flight computeFlight(Vector3d position, Vector3d velocity, std::int32_t budget);

/// Fires an electron from (x, y) on the launch plane along +z with the speed
/// that the voltage gives it, and integrates its flight.
Flight launchElectron(double x, double y, double voltage, std::int32_t budget);

/// True when a crossing point lies in the detector window, bounds included;
/// a NaN coordinate is never on it.
bool isOnDetector(const Vector3d& position);

/// True when the flight crossed the detector plane inside the window.
inline bool isHit(const Flight& flight) {
  return flight.end == FlightEnd::crossedDetectorPlane && isOnDetector(flight.position);
}
