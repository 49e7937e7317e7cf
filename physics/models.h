#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "physics/constants.h"
#include "physics/flight.h"
#include "vector/3D_vector.h"

// Two models beyond the console's, for beam-scan's options: relativistic
// motion, and the landing on the detector plane. Each is a template argument
// of the flight, so the console's flight compiles to the code it had without
// them.

/// Relativistic motion in the same field: the state is the momentum per unit
/// rest mass w = gamma v, and dw/dt is the field's acceleration.
struct RelativisticMotion {
  /// The state in the number type of Vec: the momentum per unit rest mass
  /// and the velocity that belongs to it.
  template <typename Vec>
  using StateOf = RelativisticState<Vec>;
  /// The state of the flight.
  using State = StateOf<Vector3d>;

  /// gamma = sqrt(1 + |w|^2 / c^2) of the momentum per unit rest mass w (m/s).
  static double lorentzFactor(const Vector3d& momentum) { return lorentzFactorOf(momentum); }

  /// The velocity (m/s) of the momentum per unit rest mass w (m/s).
  static Vector3d velocityOf(const Vector3d& momentum) { return velocityOfMomentum(momentum); }

  /// The state of an electron moving with velocity (m/s), slower than light.
  static State start(const Vector3d& velocity) {
    const double gamma =
        1 / std::sqrt(1 - velocity.magnitudeSquared() / (speedOfLight * speedOfLight));
    return {velocity * gamma, velocity};
  }

  /// The velocity (m/s) of a state.
  static const Vector3d& velocity(const State& state) { return state.velocity; }

  /// Launch speed (m/s) that the voltage (V) gives an electron: kinetic
  /// energy eV, so gamma0 = 1 + eV / (m c^2).
  static double launchSpeed(double voltage);

  /// Advances one adaptive step (relativisticStep) in the field of a charge
  /// of charge coulombs.
  template <typename VelocityStep = StandardVelocityStep>
  static void step(Vector3d& rel, State& state, double charge) {
    double r2First = 0;
    double r2Predicted = 0;
    relativisticStep<VelocityStep>(rel, state, charge, r2First, r2Predicted);
  }
};

/// The landing on the detector plane: the end of the crossing step, run back
/// along its velocity to z = 0. No field is evaluated, and the reported z is
/// exactly 0.
struct PlaneLanding {
  /// Where the line through position (m) along velocity (m/s) meets z = 0.
  /// A crossing step whose end velocity does not point through the plane
  /// keeps its end point; near the plane the field pushes every electron
  /// forward, so only a far, sideways flight could end so.
  static Vector3d land(const Vector3d& position, const Vector3d& velocity) {
    if (!(velocity.z > 0)) {
      return position;
    }
    const double back = position.z / velocity.z;  // s
    return {position.x - velocity.x * back, position.y - velocity.y * back, 0.0};
  }
};

/// The classical model with the landing on the plane.
using PlaneLandingModel = FlightModel<ClassicalMotion, PlaneLanding>;
/// Relativistic motion, reported where the crossing step ended.
using RelativisticModel = FlightModel<RelativisticMotion, StepEndLanding>;
/// Relativistic motion with the landing on the plane.
using RelativisticPlaneLandingModel = FlightModel<RelativisticMotion, PlaneLanding>;

/// Energy per unit rest mass (J/kg) of an electron at position (m, absolute)
/// with velocity (m/s) in the field of charge, relativistically:
/// (gamma - 1) c^2 + kappa / |r|, the conserved gamma c^2 + potential less the
/// rest energy.
double relativisticEnergy(const Vector3d& position, const Vector3d& velocity,
                          const FieldCharge& charge = FieldCharge{});

/// The models as a choice made at run time, by beam-scan's options; both off
/// is the console's model.
struct ModelChoice {
  bool landOnPlane = false;   ///< report where the path crosses z = 0
  bool relativistic = false;  ///< relativistic motion

  /// True for the console's model.
  bool isClassical() const { return !landOnPlane && !relativistic; }
};

/// The model in words for the reports: "classical, landing on the plane",
/// "relativistic", and so on.
std::string modelDescription(const ModelChoice& model);

/// Calls fly(Model{}) with the model type that choice names, once, outside
/// any flight loop: fly is typically a generic lambda that instantiates a
/// flight for decltype(model), e.g. launchObservedElectron<decltype(model)>.
template <typename Fly>
decltype(auto) withModel(const ModelChoice& choice, Fly&& fly) {
  if (choice.relativistic) {
    return choice.landOnPlane ? fly(RelativisticPlaneLandingModel{}) : fly(RelativisticModel{});
  }
  return choice.landOnPlane ? fly(PlaneLandingModel{}) : fly(ClassicalModel{});
}

/// What a flight needs besides its launch: the model, the field charge and
/// the step budget; by default the console's.
struct FlightSetup {
  ModelChoice model;
  FieldCharge charge;
  std::int32_t budget = stepBudget;
};

/// The one launch: from (x, y) on the launch plane (m) along +z, with the
/// speed that the voltage (V) gives an electron in model.
Launch launch(double x, double y, double voltage, const ModelChoice& model = ModelChoice{});

/// The one flight: launch flown in setup's model and field charge until it
/// crosses the detector plane, escapes, or has taken 2 * budget steps, as
/// integrateFlight does for that model's type.
Flight fly(const Launch& launch, const FlightSetup& setup);
