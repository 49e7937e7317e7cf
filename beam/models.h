#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "constants.h"
#include "flight.h"
#include "vector/3D_vector.h"

// Two models beyond the console's, for beam-scan's options: relativistic
// motion, and the landing on the detector plane. Each is a template argument
// of the flight, so the console's flight compiles to the code it had without
// them.

/// Speed of light in vacuum (m/s), exact by the definition of the metre.
inline constexpr double speedOfLight = 299792458;

/// Relativistic motion in the same field: the state is the momentum per unit
/// rest mass w = gamma v, and dw/dt is the field's acceleration.
struct RelativisticMotion {
  /// The momentum per unit rest mass and the velocity that belongs to it.
  struct State {
    Vector3d momentum;  ///< w = gamma v (m/s)
    Vector3d velocity;  ///< v = w / sqrt(1 + |w|^2 / c^2) (m/s)
  };

  /// gamma = sqrt(1 + |w|^2 / c^2) of the momentum per unit rest mass w (m/s).
  static double lorentzFactor(const Vector3d& momentum) {
    return std::sqrt(1 + momentum.magnitudeSquared() / (speedOfLight * speedOfLight));
  }

  /// The velocity (m/s) of the momentum per unit rest mass w (m/s).
  static Vector3d velocityOf(const Vector3d& momentum) {
    return momentum * (1 / lorentzFactor(momentum));
  }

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

  /// Advances one adaptive step, the console's step rule applied to the
  /// momentum: dt makes w change by about VelocityStep::value; the field is
  /// averaged between rel and the position that the current velocity alone
  /// predicts; w += a dt, and rel moves by the mean of the velocities at the
  /// step's ends times dt. In the classical limit this is the console's step.
  template <typename VelocityStep = StandardVelocityStep>
  static void step(Vector3d& rel, State& state) {
    const Vector3d a1 = electricAcceleration(rel);
    const double dt = VelocityStep::value / a1.magnitude();
    const Vector3d a2 = electricAcceleration(rel + state.velocity * dt);
    const Vector3d a = (a1 + a2) / 2.0;
    state.momentum += a * dt;
    const Vector3d velocity = velocityOf(state.momentum);
    rel += (state.velocity + velocity) * (dt / 2);
    state.velocity = velocity;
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
/// with velocity (m/s), relativistically: (gamma - 1) c^2 + kappa / |r|, the
/// conserved gamma c^2 + potential less the rest energy.
double relativisticEnergy(const Vector3d& position, const Vector3d& velocity);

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

/// Fires an electron from (x, y) on the launch plane along +z at voltage in
/// the chosen model; the console's model is launchElectron itself.
Flight launchInModel(const ModelChoice& choice, double x, double y, double voltage,
                     std::int32_t budget);
