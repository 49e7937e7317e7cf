#include "physics/orbit.h"

#include <cmath>

#include "physics/constants.h"

namespace {

/// Below this |h| / (|r| |v|) the launch counts as head-on: the orbit is a line.
constexpr double headOnTolerance = 1e-13;
/// Steps of the grid on which exactCrossing seeks the first sign change.
constexpr int fineGridSteps = 4096;
/// Steps of quickCrossing's grid, and the most steps of its Newton's method
/// and the relative change of the angle at which it stops.
constexpr int coarseGridSteps = 16;
constexpr int newtonIterations = 60;
constexpr double newtonTolerance = 4e-16;

/// A head-on electron moves on the line through the charge: in to the
/// turning point kappa / energy if it approaches, then out for good.
OrbitCrossing headOnCrossing(const Vector3d& rel, const Vector3d& velocity, double planeZ,
                             const FieldCharge& charge) {
  const double kappa = fieldKappa(charge);
  const double r0 = std::sqrt(rel.dot(rel));
  const Vector3d outward = rel * (1 / r0);
  const double energy = velocity.dot(velocity) / 2 + kappa / r0;
  const double turningPoint = kappa / energy;
  const bool approaching = velocity.dot(outward) < 0;
  const OrbitCrossing none{false, {0, 0, 0}, {0, 0, 0}};
  if (outward.z == 0) {
    return none;
  }
  // Distance from the charge along the line at which z reaches the plane.
  const double r = (planeZ - charge.position.z) / outward.z;
  bool inward = false;
  if (approaching && r >= turningPoint && r < r0) {
    inward = true;
  } else if (!(r >= (approaching ? turningPoint : r0))) {
    return none;
  }
  const double speed = std::sqrt(std::fmax(0.0, 2 * (energy - kappa / r)));
  return {true, outward * r + charge.position, outward * (inward ? -speed : speed)};
}

}  // namespace

double angleBetween(const Vector3d& a, const Vector3d& b) {
  return std::atan2(a.cross(b).magnitude(), a.dot(b));
}

OrbitGeometry orbitGeometry(const Vector3d& position, const Vector3d& velocity,
                            const FieldCharge& charge) {
  const double kappa = fieldKappa(charge);
  const Vector3d rel = position - charge.position;
  const double r = rel.magnitude();
  OrbitGeometry g{};
  g.energy = velocity.dot(velocity) / 2 + kappa / r;
  g.angularMomentum = rel.cross(velocity);
  g.rungeLenz = velocity.cross(g.angularMomentum) + rel * (kappa / r);
  g.speedAtInfinity = std::sqrt(2 * g.energy);
  const double hm = g.angularMomentum.magnitude();
  const double vInf2 = g.speedAtInfinity * g.speedAtInfinity;
  g.impactParameter = hm / g.speedAtInfinity;
  g.b0 = kappa / vInf2;
  g.closestApproach = g.b0 + std::sqrt(g.b0 * g.b0 + g.impactParameter * g.impactParameter);
  // The asymptotes lie at cos(phi) = 1 / e from the Runge-Lenz vector, in the
  // orbit's plane; |A|^2 = kappa^2 + v_inf^2 |h|^2.
  const double norm = kappa * kappa + vInf2 * hm * hm;
  const Vector3d turned = g.rungeLenz.cross(g.angularMomentum) * g.speedAtInfinity;
  g.outgoing = (g.rungeLenz * kappa - turned) * (1 / norm);
  g.incoming = (g.rungeLenz * kappa + turned) * (-1 / norm);
  g.deflection = angleBetween(g.incoming, g.outgoing);
  return g;
}

double fieldKappa(const FieldCharge& charge) {
  return coulombFactor * charge.charge * electronCharge / electronMass;
}

double orbitEnergy(const Vector3d& position, const Vector3d& velocity, const FieldCharge& charge) {
  const Vector3d rel = position - charge.position;
  return velocity.dot(velocity) / 2 + fieldKappa(charge) / std::sqrt(rel.dot(rel));
}

Vector3d orbitAngularMomentum(const Vector3d& position, const Vector3d& velocity,
                              const FieldCharge& charge) {
  return (position - charge.position).cross(velocity);
}

namespace {

/// The first crossing of the plane by the orbit, its first sign change sought
/// on a grid of gridSteps steps in the polar angle, then bisected to the last
/// bit, or found by Newton's method kept within the bracket.
OrbitCrossing crossingOnGrid(const Vector3d& position, const Vector3d& velocity, double planeZ,
                             const FieldCharge& charge, int gridSteps, bool newton) {
  const double kappa = fieldKappa(charge);
  const Vector3d rel = position - charge.position;
  const double r0 = std::sqrt(rel.dot(rel));
  const Vector3d h = rel.cross(velocity);
  const double hm = std::sqrt(h.dot(h));
  if (hm <= headOnTolerance * r0 * std::sqrt(velocity.dot(velocity))) {
    return headOnCrossing(rel, velocity, planeZ, charge);
  }
  // Runge-Lenz vector of the repulsive problem: it points from the charge to
  // the orbit's vertex, and r = (h^2 / kappa) / (e cos(phi) - 1) with phi
  // measured from it.
  const Vector3d rungeLenz = velocity.cross(h) + rel * (kappa / r0);
  const double a = std::sqrt(rungeLenz.dot(rungeLenz));
  const double e = a / kappa;
  const double p = h.dot(h) / kappa;
  const Vector3d e1 = rungeLenz * (1 / a);
  const Vector3d e2 = h.cross(rungeLenz) * (1 / (hm * a));
  const double phi0 = std::atan2(rel.dot(e2), rel.dot(e1));
  // The electron moves towards the outgoing asymptote at phi = acos(1 / e).
  const double phiEnd = std::acos(1 / e);
  // z - planeZ = r * f(phi), with f finite up to the asymptote.
  const auto f = [&](double phi) {
    const double inverseR = (e * std::cos(phi) - 1) / p;
    return inverseR * (charge.position.z - planeZ) + std::cos(phi) * e1.z + std::sin(phi) * e2.z;
  };
  // The first sign change on the grid, then bisection to the last bit.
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
  double phi = high;
  if (newton) {
    const auto slope = [&](double angle) {
      return -e * std::sin(angle) / p * (charge.position.z - planeZ) - std::sin(angle) * e1.z +
             std::cos(angle) * e2.z;
    };
    for (int i = 0; i < newtonIterations; ++i) {
      const double value = f(phi);
      (value < 0 ? low : high) = phi;
      double next = phi - value / slope(phi);
      if (!(next > low && next < high)) {
        next = (low + high) / 2;
      }
      const bool settled = std::fabs(next - phi) <= newtonTolerance * std::fabs(phi);
      phi = next;
      if (settled) {
        break;
      }
    }
  } else {
    for (int i = 0; i < 200; ++i) {
      const double middle = (low + high) / 2;
      if (middle <= low || middle >= high) {
        break;
      }
      (f(middle) < 0 ? low : high) = middle;
    }
    phi = high;
  }
  const double r = p / (e * std::cos(phi) - 1);
  const Vector3d radial = e1 * std::cos(phi) + e2 * std::sin(phi);
  const Vector3d transverse = e1 * -std::sin(phi) + e2 * std::cos(phi);
  const Vector3d crossingVelocity =
      radial * (kappa * e * std::sin(phi) / hm) + transverse * (hm / r);
  Vector3d crossingPosition = radial * r + charge.position;
  crossingPosition.z = planeZ;  // the root, to within rounding
  return {true, crossingPosition, crossingVelocity};
}

}  // namespace

OrbitCrossing exactCrossing(const Vector3d& position, const Vector3d& velocity, double planeZ,
                            const FieldCharge& charge) {
  return crossingOnGrid(position, velocity, planeZ, charge, fineGridSteps, false);
}

OrbitCrossing quickCrossing(const Vector3d& position, const Vector3d& velocity, double planeZ,
                            const FieldCharge& charge) {
  return crossingOnGrid(position, velocity, planeZ, charge, coarseGridSteps, true);
}
