#pragma once

#include <cmath>
#include <cstdint>

#include "constants.h"
#include "vector/3D_vector.h"

// The electron's flight as pure computation: nothing here prints.

/// Why a flight stopped.
enum class FlightEnd {
  crossedDetectorPlane,  ///< a step carried the electron past z = 0
  escaped,               ///< it went beyond the escape radius
  budgetSpent,           ///< it used up its steps without doing either
};

/// Name of how a flight ended, as beam-scan's files write it: "crossed",
/// "escaped" or "budget".
const char* flightEndName(FlightEnd end);

/// What happened to one electron.
struct Flight {
  Vector3d position;   ///< absolute position after the last step (m)
  Vector3d velocity;   ///< velocity after the last step (m/s)
  std::int64_t steps;  ///< integration steps taken
  FlightEnd end;       ///< why the flight stopped
};

// The field and the step are defined here so that the flight loop inlines them.

/// Acceleration (m/s^2) of an electron at r, its position relative to the
/// field charge: repulsive, proportional to 1/|r|^2.
inline Vector3d electricAcceleration(const Vector3d& r) {
  const double r2 = r.magnitudeSquared();
  const double rm = std::sqrt(r2);
  // Six successive vector-by-scalar operations, in this order: the result is
  // fixed to the last bit, so no constant may be folded into another.
  return r * coulombFactor * fieldCharge * electronCharge / r2 / rm / electronMass;
}

/// Advances one adaptive integration step: rel, the position relative to the
/// field charge (m), and velocity (m/s) change so that the velocity changes
/// by about velocityStep.
inline void integrationStep(Vector3d& rel, Vector3d& velocity) {
  const Vector3d a1 = electricAcceleration(rel);
  // Step length chosen so that the velocity changes by about velocityStep:
  // short near the charge, long far from it.
  const double dt = velocityStep / a1.magnitude();
  // Field at the position predicted with the current velocity alone.
  const Vector3d a2 = electricAcceleration(rel + velocity * dt);
  const Vector3d a = (a1 + a2) / 2.0;
  rel += velocity * dt + a * dt * dt / 2.0;
  velocity += a * dt;
}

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
