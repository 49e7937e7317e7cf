#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "physics/charge.h"
#include "physics/constants.h"
#include "physics/step.h"
#include "vector/3D_vector.h"

// The electron's flight as pure computation: nothing here prints.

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

/// Acceleration (m/s^2) of an electron at r, its position relative to a
/// point charge of charge coulombs (the console's by default): repulsive,
/// proportional to 1/|r|^2.
inline Vector3d electricAcceleration(const Vector3d& r, double charge = fieldCharge) {
  double r2 = 0;
  return fieldAcceleration(r, charge, r2);
}

/// The flight's velocity step as a type: a flight takes it as a template
/// argument, so that a test can fly with another step at no cost to the real one.
struct StandardVelocityStep {
  static constexpr double value = velocityStep;  ///< m/s
};

/// The time (s) of the flight's step at rel (m, relative to the charge) with
/// velocity (m/s), in the field of a charge of charge coulombs: stepTime's.
inline double flightStepTime(const Vector3d& rel, const Vector3d& velocity, double charge) {
  double r2 = 0;
  const Vector3d a1 = fieldAcceleration(rel, charge, r2);
  return stepTime<StandardVelocityStep>(a1, velocity, r2, charge);
}

/// Advances one adaptive integration step of Newton's motion in the field of
/// a point charge of charge coulombs (the console's by default): rel, the
/// position relative to the charge (m), and velocity (m/s) change so that the
/// velocity changes by about VelocityStep::value.
template <typename VelocityStep = StandardVelocityStep>
inline void integrationStep(Vector3d& rel, Vector3d& velocity, double charge = fieldCharge) {
  double r2First = 0;
  double r2Predicted = 0;
  classicalStep<VelocityStep>(rel, velocity, charge, r2First, r2Predicted);
}

/// Launch speed (m/s) that the voltage (V) gives an electron, non-relativistic.
double launchSpeed(double voltage);

/// Watches a flight step by step. This one does nothing, and a flight given it
/// compiles to the same code as one without a watcher; a tracing observer has
/// the same member.
struct NoFlightObserver {
  /// Called with the launch state (step 0) and the state after every step:
  /// position absolute (m), relative to the charge (m), velocity (m/s).
  void observe(std::int64_t /*step*/, const Vector3d& /*position*/, const Vector3d& /*relative*/,
               const Vector3d& /*velocity*/) {}
};

/// The console's motion: Newton's, its state the velocity, moved by
/// integrationStep.
struct ClassicalMotion {
  /// The state of the flight in the number type of Vec: the velocity (m/s).
  template <typename Vec>
  using StateOf = Vec;
  /// The state of the flight: the velocity (m/s).
  using State = StateOf<Vector3d>;
  /// The state of an electron moving with velocity (m/s): velocity itself,
  /// so that the flight steps its own variable.
  static Vector3d& start(Vector3d& velocity) { return velocity; }
  /// The velocity (m/s) of a state.
  static const Vector3d& velocity(const State& state) { return state; }
  /// Launch speed (m/s) that the voltage (V) gives an electron: launchSpeed.
  static double launchSpeed(double voltage) { return ::launchSpeed(voltage); }
  /// Advances one integration step in the field of a charge of charge coulombs.
  template <typename VelocityStep = StandardVelocityStep>
  static void step(Vector3d& rel, State& state, double charge) {
    integrationStep<VelocityStep>(rel, state, charge);
  }
};

/// The console's detection: the flight reports where the crossing step ended.
struct StepEndLanding {
  /// The reported point of a crossing that ended at position (m).
  static const Vector3d& land(const Vector3d& position, const Vector3d& /*velocity*/) {
    return position;
  }
};

/// A model of the flight as a template argument: the motion (its state, launch
/// speed and step) and the landing (the point a crossing reports). The
/// default is the console's model; physics/models.h holds the others.
template <typename MotionType = ClassicalMotion, typename LandingType = StepEndLanding>
struct FlightModel {
  using Motion = MotionType;    ///< how the electron moves
  using Landing = LandingType;  ///< where a crossing is reported
};

/// The model that the console program computes.
using ClassicalModel = FlightModel<>;

/// Integrates a flight from position and velocity in the field of charge
/// until it crosses the detector plane, escapes, or has taken 2 * budget
/// steps, in Model, showing observer the launch and each step's state.
/// fly (models.h) is this flight in the model chosen at run time, with the
/// observer that does nothing and the standard velocity step.
template <typename VelocityStep = StandardVelocityStep, typename Model = ClassicalModel,
          typename Observer = NoFlightObserver>
Flight integrateFlight(Vector3d position, Vector3d velocity, std::int32_t budget,
                       const FieldCharge& charge = FieldCharge{},
                       Observer&& observer = Observer()) {
  using Motion = typename Model::Motion;
  // The flight integrates the position relative to the charge, where the field
  // is evaluated; the absolute position is derived from it after each step.
  Vector3d rel = position - charge.position;
  // A reference to velocity in the console's model, a value of its own in others.
  decltype(auto) state = Motion::start(velocity);
  // 64 bits so that twice any 32-bit budget neither overflows nor wraps.
  const std::int64_t maxSteps = 2 * static_cast<std::int64_t>(budget);
  std::int64_t steps = 0;
  observer.observe(0, position, rel, velocity);
  for (;;) {
    if (const std::optional<FlightEnd> end = flightEnd(position, steps, maxSteps)) {
      const Vector3d& finalVelocity = Motion::velocity(state);
      return {*end == FlightEnd::crossedDetectorPlane
                  ? Model::Landing::land(position, finalVelocity)
                  : position,
              finalVelocity, steps, *end};
    }
    Motion::template step<VelocityStep>(rel, state, charge.charge);
    position = rel + charge.position;
    steps += 1;
    observer.observe(steps, position, rel, Motion::velocity(state));
  }
}

/// Fires an electron from (x, y) on the launch plane along +z with the speed
/// that the voltage gives it, and integrates its flight, shown to observer.
/// Model (the console's by default) gives the launch speed and the flight,
/// in the field of charge.
template <typename Model = ClassicalModel, typename Observer = NoFlightObserver>
Flight launchObservedElectron(double x, double y, double voltage, std::int32_t budget,
                              const FieldCharge& charge = FieldCharge{},
                              Observer&& observer = Observer()) {
  return integrateFlight<StandardVelocityStep, Model>(
      Vector3d(x, y, launchZ), Vector3d(0, 0, Model::Motion::launchSpeed(voltage)), budget, charge,
      std::forward<Observer>(observer));
}

/// Where, and how fast, an electron leaves the gun.
struct Launch {
  Vector3d position;  ///< absolute (m), on the launch plane
  Vector3d velocity;  ///< m/s, along +z
};

/// The console's shot: an electron fired from (x, y) on the launch plane (m)
/// along +z at voltage (V), flown in the console's model and field charge
/// with budget. Every other flight is fly(launch(...), setup) (models.h).
Flight launchElectron(double x, double y, double voltage, std::int32_t budget);

/// True when a crossing point lies in the detector window, bounds included;
/// a NaN coordinate is never on it.
bool isOnDetector(const Vector3d& position);

/// True when the flight crossed the detector plane inside the window.
inline bool isHit(const Flight& flight) {
  return flight.end == FlightEnd::crossedDetectorPlane && isOnDetector(flight.position);
}
