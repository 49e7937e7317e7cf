#include "physics/models.h"

#include <cmath>

#include "physics/orbit.h"

std::string modelDescription(const ModelChoice& model) {
  return std::string(model.relativistic ? "relativistic" : "classical") +
         (model.landOnPlane ? ", landing on the plane" : "");
}

double RelativisticMotion::launchSpeed(double voltage) {
  // With t = eV / (m c^2) the kinetic energy in rest energies, gamma0 = 1 + t
  // and v = c sqrt(1 - 1 / gamma0^2) = c sqrt(t (2 + t)) / (1 + t); the second
  // form keeps its digits at low voltage, where 1 - 1 / gamma0^2 cancels.
  const double t = voltage * electronCharge / (electronMass * speedOfLight * speedOfLight);
  return speedOfLight * std::sqrt(t * (2 + t)) / (1 + t);
}

double relativisticEnergy(const Vector3d& position, const Vector3d& velocity,
                          const FieldCharge& charge) {
  const RelativisticMotion::State state = RelativisticMotion::start(velocity);
  const double w2 = state.momentum.magnitudeSquared();
  // gamma - 1 = (|w|^2 / c^2) / (gamma + 1), without the cancellation of gamma - 1.
  const double gammaMinusOne =
      w2 / (speedOfLight * speedOfLight) / (RelativisticMotion::lorentzFactor(state.momentum) + 1);
  const Vector3d rel = position - charge.position;
  return gammaMinusOne * speedOfLight * speedOfLight + fieldKappa(charge) / rel.magnitude();
}

Flight launchInModel(const ModelChoice& choice, double x, double y, double voltage,
                     std::int32_t budget, const FieldCharge& charge) {
  const Launch launch = launchInModelFrom(choice, x, y, voltage);
  return computeFlightInModel(choice, launch.position, launch.velocity, budget, charge);
}

Flight computeFlightInModel(const ModelChoice& choice, const Vector3d& position,
                            const Vector3d& velocity, std::int32_t budget,
                            const FieldCharge& charge) {
  return withModel(choice, [&](auto model) {
    return integrateFlight<StandardVelocityStep, decltype(model)>(position, velocity, budget,
                                                                  charge);
  });
}

double launchSpeedInModel(const ModelChoice& choice, double voltage) {
  return withModel(choice,
                   [&](auto model) { return decltype(model)::Motion::launchSpeed(voltage); });
}

Launch launchInModelFrom(const ModelChoice& choice, double x, double y, double voltage) {
  return {{x, y, launchZ}, {0, 0, launchSpeedInModel(choice, voltage)}};
}
