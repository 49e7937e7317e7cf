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

Launch launch(double x, double y, double voltage, const ModelChoice& model) {
  const double speed =
      withModel(model, [&](auto chosen) { return decltype(chosen)::Motion::launchSpeed(voltage); });
  return {{x, y, launchZ}, {0, 0, speed}};
}

Flight fly(const Launch& launch, const FlightSetup& setup) {
  return withModel(setup.model, [&](auto chosen) {
    return integrateFlight<StandardVelocityStep, decltype(chosen)>(launch.position, launch.velocity,
                                                                   setup.budget, setup.charge);
  });
}
