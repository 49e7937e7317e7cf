#pragma once

#include <cmath>
#include <cstdint>

#include "physics/constants.h"

// The electron's flight written as a plain loop over doubles, with the same
// arithmetic in the same order as the real one. It is the yardstick for what
// the vector abstraction costs, and must agree with the real flight bit for
// bit.

/// Where a plain flight ended and how many steps it took.
struct PlainFlight {
  double x, y, z;
  double vx, vy, vz;
  std::int64_t steps;
  bool crossed;  ///< crossed the detector plane (otherwise escaped or out of budget)
};

/// The field of the charge at (rx, ry, rz) relative to it, into (ax, ay, az).
inline void plainAcceleration(double rx, double ry, double rz, double& ax, double& ay, double& az) {
  const double r2 = rx * rx + ry * ry + rz * rz;
  const double rm = std::sqrt(r2);
  ax = rx * coulombFactor * fieldCharge * electronCharge / r2 / rm / electronMass;
  ay = ry * coulombFactor * fieldCharge * electronCharge / r2 / rm / electronMass;
  az = rz * coulombFactor * fieldCharge * electronCharge / r2 / rm / electronMass;
}

/// Fires an electron from (x, y) on the launch plane at the given voltage.
inline PlainFlight plainFlight(double x, double y, double voltage, std::int32_t budget) {
  const double speed = std::pow(2 * voltage * electronCharge / electronMass, 0.5);
  double px = x, py = y, pz = launchZ;
  double vx = 0, vy = 0, vz = speed;
  double rx = px - chargePosition.x, ry = py - chargePosition.y, rz = pz - chargePosition.z;
  const std::int64_t maxSteps = 2 * static_cast<std::int64_t>(budget);
  std::int64_t steps = 0;
  // The escape test on the squared distance, as the flight makes it: three
  // square roots a step, the flight's own.
  while (steps < maxSteps && !(px * px + py * py + pz * pz > escapeRadiusSquared)) {
    double a1x, a1y, a1z;
    plainAcceleration(rx, ry, rz, a1x, a1y, a1z);
    const double dt = velocityStep / std::sqrt(a1x * a1x + a1y * a1y + a1z * a1z);
    double a2x, a2y, a2z;
    plainAcceleration(rx + vx * dt, ry + vy * dt, rz + vz * dt, a2x, a2y, a2z);
    const double ax = (a1x + a2x) / 2.0, ay = (a1y + a2y) / 2.0, az = (a1z + a2z) / 2.0;
    rx += vx * dt + ax * dt * dt / 2.0;
    ry += vy * dt + ay * dt * dt / 2.0;
    rz += vz * dt + az * dt * dt / 2.0;
    vx += ax * dt;
    vy += ay * dt;
    vz += az * dt;
    px = rx + chargePosition.x;
    py = ry + chargePosition.y;
    pz = rz + chargePosition.z;
    if (pz > 0) {
      return {px, py, pz, vx, vy, vz, steps + 1, true};
    }
    ++steps;
  }
  return {px, py, pz, vx, vy, vz, steps, false};
}
