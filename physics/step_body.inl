// The field, the steps and the end rule's tests of place, written once: see
// physics/step.h. No include guard, on purpose: the file is included at
// namespace scope once for the scalar flight and once for each lane engine's
// kernel, with ELECTRON_BEAM_STEP_FUNCTION (how each function is compiled) and
// ELECTRON_BEAM_STEP_NAMESPACE_BEGIN and _END (where the functions go) defined
// by the includer.

#include <cmath>

#include "physics/constants.h"
#include "physics/step_types.h"

#if !defined(ELECTRON_BEAM_STEP_FUNCTION) || !defined(ELECTRON_BEAM_STEP_NAMESPACE_BEGIN) || \
    !defined(ELECTRON_BEAM_STEP_NAMESPACE_END)
#error "include physics/step.h, or define the ELECTRON_BEAM_STEP_ macros first"
#endif

ELECTRON_BEAM_STEP_NAMESPACE_BEGIN

/// Acceleration (m/s^2) of an electron at r, its position relative to a point
/// charge of charge coulombs (negative: repulsive), proportional to 1/|r|^2;
/// r2 receives |r|^2, the divisor, which the lane engines test for zero.
template <typename Vec, typename Num>
ELECTRON_BEAM_STEP_FUNCTION Vec fieldAcceleration(const Vec& r, double charge, Num& r2) {
  using std::sqrt;
  r2 = r.magnitudeSquared();
  const Num rm = sqrt(r2);
  // Six successive vector-by-scalar operations, in this order: the result is
  // fixed to the last bit, so no constant may be folded into another.
  return r * coulombFactor * charge * electronCharge / r2 / rm / electronMass;
}

/// The velocity change (m/s) that a step aims at in the field of charge
/// coulombs: VelocityStep::value in the console's field and any stronger one;
/// in a weaker field VelocityStep::value sqrt(charge / fieldCharge), which
/// flies each orbit with the relative steps that the console's charge takes
/// on an orbit of the same shape.
template <typename VelocityStep>
ELECTRON_BEAM_STEP_FUNCTION double velocityStepIn(double charge) {
  return charge > fieldCharge ? VelocityStep::value * std::sqrt(charge / fieldCharge)
                              : VelocityStep::value;
}

/// The time (s) of a step in the field of charge coulombs, at the squared
/// distance r2 (m^2) from it with velocity (m/s), where the field's
/// acceleration is a1: that which changes the velocity by about
/// velocityStepIn(charge), but no longer than it takes to fly
/// r2 / stepLengthScale. In the console's field neither rule shortens a
/// step, and the time is VelocityStep::value / |a1| to the bit.
template <typename VelocityStep, typename Vec, typename Num>
ELECTRON_BEAM_STEP_FUNCTION Num stepTime(const Vec& a1, const Vec& velocity, const Num& r2,
                                         double charge) {
  using std::sqrt;
  const Num dt = velocityStepIn<VelocityStep>(charge) / a1.magnitude();
  // |v| dt > r2 / stepLengthScale, squared, tested without a root or a division.
  const Num v2 = velocity.magnitudeSquared();
  const auto tooLong = v2 * (dt * dt) * (stepLengthScale * stepLengthScale) > r2 * r2;
  if (!anyLane(tooLong)) {
    return dt;
  }
  return choose(tooLong, r2 / (sqrt(v2) * stepLengthScale), dt);
}

/// One adaptive step of Newton's motion: rel, the position relative to the
/// charge (m), and velocity (m/s) change in the time that stepTime gives.
/// r2First and r2Predicted receive the divisors of the two field evaluations.
template <typename VelocityStep, typename Vec, typename Num>
ELECTRON_BEAM_STEP_FUNCTION void classicalStep(Vec& rel, Vec& velocity, double charge, Num& r2First,
                                               Num& r2Predicted) {
  const Vec a1 = fieldAcceleration(rel, charge, r2First);
  // Step length chosen so that the velocity changes by about velocityStep:
  // short near the charge, long far from it (stepTime bounds it).
  const Num dt = stepTime<VelocityStep>(a1, velocity, r2First, charge);
  // Field at the position predicted with the current velocity alone.
  const Vec a2 = fieldAcceleration(rel + velocity * dt, charge, r2Predicted);
  const Vec a = (a1 + a2) / 2.0;
  rel += velocity * dt + a * dt * dt / 2.0;
  velocity += a * dt;
}

/// gamma = sqrt(1 + |w|^2 / c^2) of the momentum per unit rest mass w (m/s).
template <typename Vec>
ELECTRON_BEAM_STEP_FUNCTION auto lorentzFactorOf(const Vec& momentum) {
  using std::sqrt;
  return sqrt(1.0 + momentum.magnitudeSquared() / (speedOfLight * speedOfLight));
}

/// The velocity (m/s) of the momentum per unit rest mass w (m/s).
template <typename Vec>
ELECTRON_BEAM_STEP_FUNCTION Vec velocityOfMomentum(const Vec& momentum) {
  return momentum * (1.0 / lorentzFactorOf(momentum));
}

/// One adaptive step of relativistic motion, the classical step's rule applied
/// to the momentum: dt is stepTime's, which makes w change by about
/// VelocityStep::value in the console's field; the field is averaged between
/// rel and the position that the current velocity alone predicts; w += a dt,
/// and rel moves by the mean of the velocities at the step's ends times dt.
/// In the classical limit this is classicalStep.
template <typename VelocityStep, typename Vec, typename Num>
ELECTRON_BEAM_STEP_FUNCTION void relativisticStep(Vec& rel, RelativisticState<Vec>& state,
                                                  double charge, Num& r2First, Num& r2Predicted) {
  const Vec a1 = fieldAcceleration(rel, charge, r2First);
  const Num dt = stepTime<VelocityStep>(a1, state.velocity, r2First, charge);
  const Vec a2 = fieldAcceleration(rel + state.velocity * dt, charge, r2Predicted);
  const Vec a = (a1 + a2) / 2.0;
  state.momentum += a * dt;
  const Vec velocity = velocityOfMomentum(state.momentum);
  rel += (state.velocity + velocity) * (dt / 2.0);
  state.velocity = velocity;
}

/// True where the position lies past the detector plane z = 0.
template <typename Vec>
ELECTRON_BEAM_STEP_FUNCTION auto isPastDetectorPlane(const Vec& position) {
  return position.z > 0.0;
}

/// True where the position lies beyond the escape radius. The test compares
/// the squared distance with escapeRadiusSquared: for every double s,
/// sqrt(s) > 1000 exactly when s > 1e6 (the square root is correctly rounded,
/// and that of the next double above 1e6 already rounds up from 1000), so it
/// decides as the distance itself would, while sparing the divider a square
/// root on every step.
template <typename Vec>
ELECTRON_BEAM_STEP_FUNCTION auto isBeyondEscapeRadius(const Vec& position) {
  return position.magnitudeSquared() > escapeRadiusSquared;
}

ELECTRON_BEAM_STEP_NAMESPACE_END
