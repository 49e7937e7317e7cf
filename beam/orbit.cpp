#include "orbit.h"

#include <cmath>

#include "constants.h"

namespace {

double dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3d cross(const Vector3d& a, const Vector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3d scaled(const Vector3d& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

/// Below this |h| / (|r| |v|) the launch counts as head-on: the orbit is a line.
constexpr double headOnTolerance = 1e-13;

/// A head-on electron moves on the line through the charge: in to the
/// turning point kappa / energy if it approaches, then out for good.
OrbitCrossing headOnCrossing(const Vector3d& rel, const Vector3d& velocity, double planeZ) {
  const double kappa = fieldKappa();
  const double r0 = std::sqrt(dot(rel, rel));
  const Vector3d outward = scaled(rel, 1 / r0);
  const double energy = dot(velocity, velocity) / 2 + kappa / r0;
  const double turningPoint = kappa / energy;
  const bool approaching = dot(velocity, outward) < 0;
  const OrbitCrossing none{false, {0, 0, 0}, {0, 0, 0}};
  if (outward.z == 0) {
    return none;
  }
  // Distance from the charge along the line at which z reaches the plane.
  const double r = (planeZ - chargePosition.z) / outward.z;
  bool inward = false;
  if (approaching && r >= turningPoint && r < r0) {
    inward = true;
  } else if (!(r >= (approaching ? turningPoint : r0))) {
    return none;
  }
  const double speed = std::sqrt(std::fmax(0.0, 2 * (energy - kappa / r)));
  return {true, scaled(outward, r) + chargePosition, scaled(outward, inward ? -speed : speed)};
}

}  // namespace

double fieldKappa() { return coulombFactor * fieldCharge * electronCharge / electronMass; }

double orbitEnergy(const Vector3d& position, const Vector3d& velocity) {
  const Vector3d rel = position - chargePosition;
  return dot(velocity, velocity) / 2 + fieldKappa() / std::sqrt(dot(rel, rel));
}

Vector3d orbitAngularMomentum(const Vector3d& position, const Vector3d& velocity) {
  return cross(position - chargePosition, velocity);
}

OrbitCrossing exactCrossing(const Vector3d& position, const Vector3d& velocity, double planeZ) {
  const double kappa = fieldKappa();
  const Vector3d rel = position - chargePosition;
  const double r0 = std::sqrt(dot(rel, rel));
  const Vector3d h = cross(rel, velocity);
  const double hm = std::sqrt(dot(h, h));
  if (hm <= headOnTolerance * r0 * std::sqrt(dot(velocity, velocity))) {
    return headOnCrossing(rel, velocity, planeZ);
  }
  // Runge-Lenz vector of the repulsive problem: it points from the charge to
  // the orbit's vertex, and r = (h^2 / kappa) / (e cos(phi) - 1) with phi
  // measured from it.
  const Vector3d rungeLenz = cross(velocity, h) + scaled(rel, kappa / r0);
  const double a = std::sqrt(dot(rungeLenz, rungeLenz));
  const double e = a / kappa;
  const double p = dot(h, h) / kappa;
  const Vector3d e1 = scaled(rungeLenz, 1 / a);
  const Vector3d e2 = scaled(cross(h, rungeLenz), 1 / (hm * a));
  const double phi0 = std::atan2(dot(rel, e2), dot(rel, e1));
  // The electron moves towards the outgoing asymptote at phi = acos(1 / e).
  const double phiEnd = std::acos(1 / e);
  // z - planeZ = r * f(phi), with f finite up to the asymptote.
  const auto f = [&](double phi) {
    const double inverseR = (e * std::cos(phi) - 1) / p;
    return inverseR * (chargePosition.z - planeZ) + std::cos(phi) * e1.z + std::sin(phi) * e2.z;
  };
  // The first sign change on a fine grid, then bisection to the last bit.
  constexpr int gridSteps = 4096;
  double low = phi0;
  double fLow = f(low);
  double high = phi0;
  bool bracketed = false;
  for (int i = 1; i <= gridSteps && !bracketed; ++i) {
    high = phi0 + (phiEnd - phi0) * i / gridSteps;
    if (f(high) >= 0) {
      bracketed = true;
    } else {
      low = high;
    }
  }
  if (!bracketed || fLow >= 0) {
    return {false, {0, 0, 0}, {0, 0, 0}};
  }
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    if (middle <= low || middle >= high) {
      break;
    }
    (f(middle) < 0 ? low : high) = middle;
  }
  const double phi = high;
  const double r = p / (e * std::cos(phi) - 1);
  const Vector3d radial = scaled(e1, std::cos(phi)) + scaled(e2, std::sin(phi));
  const Vector3d transverse = scaled(e1, -std::sin(phi)) + scaled(e2, std::cos(phi));
  const Vector3d crossingVelocity =
      scaled(radial, kappa * e * std::sin(phi) / hm) + scaled(transverse, hm / r);
  Vector3d crossingPosition = scaled(radial, r) + chargePosition;
  crossingPosition.z = planeZ;  // the root, to within rounding
  return {true, crossingPosition, crossingVelocity};
}
