// The models beyond the console's: the landing on the detector plane and the
// relativistic flight, held against the exact orbit, conservation of energy,
// the classical limit, the small-angle deflection and a fine integration.

#include "physics/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/orbit.h"
#include "support/compare.h"

namespace {

constexpr double chargeX = chargePosition.x;
constexpr double chargeY = chargePosition.y;

/// A flight of Model from (x, y) on the launch plane at voltage.
template <typename Model>
Flight fly(double x, double y, double voltage) {
  return launchObservedElectron<Model>(x, y, voltage, stepBudget);
}

/// Kinetic energy of voltage in rest energies, eV / (m c^2).
double restEnergies(double voltage) {
  return voltage * electronCharge / (electronMass * speedOfLight * speedOfLight);
}

TEST(ClassicalModel, IsTheConsolesFlightBitForBit) {
  // Shots from the table of flight_test and the longest one: the model named
  // explicitly, and the run-time choice of none, fly the very same steps as
  // launchElectron.
  struct Beam {
    double x;
    double y;
    double voltage;
  };
  for (const Beam b : {Beam{0, 0, 1000}, Beam{0.1, -0.05, 100}, Beam{-0.19, 0.17, 10000},
                       Beam{0, 0, 1}, Beam{chargeX, chargeY, 10000}, Beam{0.2, 0.2, 6.5}}) {
    const Flight expected = launchElectron(b.x, b.y, b.voltage, stepBudget);
    for (const Flight& flight : {fly<ClassicalModel>(b.x, b.y, b.voltage),
                                 ::fly(launch(b.x, b.y, b.voltage), FlightSetup{})}) {
      EXPECT_TRUE(sameBits(flight.position, expected.position)) << b.x << ", " << b.y;
      EXPECT_TRUE(sameBits(flight.velocity, expected.velocity)) << b.x << ", " << b.y;
      EXPECT_EQ(flight.steps, expected.steps);
      EXPECT_EQ(flight.end, expected.end);
    }
  }
}

TEST(PlaneLanding, RunsTheCrossingStepBackAlongItsVelocityToZZero) {
  const Flight step = launchElectron(0.05, -0.02, 1000, stepBudget);
  const Flight landed = fly<PlaneLandingModel>(0.05, -0.02, 1000);
  ASSERT_EQ(step.end, FlightEnd::crossedDetectorPlane);
  ASSERT_GT(step.position.z, 0);
  // The flight itself is the console's; only the reported point moves.
  EXPECT_EQ(landed.steps, step.steps);
  EXPECT_TRUE(sameBits(landed.velocity, step.velocity));
  EXPECT_EQ(landed.position.z, 0.0);
  const double back = step.position.z / step.velocity.z;
  EXPECT_EQ(landed.position.x, step.position.x - step.velocity.x * back);
  EXPECT_EQ(landed.position.y, step.position.y - step.velocity.y * back);
  // Flights that do not cross keep their end.
  const Flight escaped = fly<PlaneLandingModel>(chargeX, chargeY, 1000);
  EXPECT_EQ(escaped.end, FlightEnd::escaped);
  EXPECT_TRUE(
      sameBits(escaped.position, launchElectron(chargeX, chargeY, 1000, stepBudget).position));
  // A velocity that does not point through the plane leaves the point as it is.
  const Vector3d point(0.1, 0.1, 0.001);
  EXPECT_TRUE(sameBits(PlaneLanding::land(point, {1, 0, 0}), point));
}

TEST(PlaneLanding, LandsWhereTheExactOrbitCrossesZZero) {
  // Beams on a 5 cm grid across the window, ten voltages per decade from 10 V
  // to 10 kV: every hit lands within 0.532 um of the exact orbit at z = 0
  // (measured; at (-15, 15) cm and 10 kV), the integration's own error.
  constexpr double bound = 1e-6;  // m
  int hits = 0;
  double worst = 0;
  for (int k = 0; k <= 30; ++k) {
    const double voltage = 10 * std::pow(10.0, k / 10.0);
    for (int i = -4; i <= 4; ++i) {
      for (int j = -4; j <= 4; ++j) {
        const double x = i * 0.05;
        const double y = j * 0.05;
        const Flight flight = fly<PlaneLandingModel>(x, y, voltage);
        if (!isHit(flight)) {
          continue;
        }
        ++hits;
        EXPECT_EQ(flight.position.z, 0.0);
        const OrbitCrossing exact = exactCrossing({x, y, launchZ}, {0, 0, launchSpeed(voltage)}, 0);
        ASSERT_TRUE(exact.crosses) << x << ", " << y << ", " << voltage << " V";
        const double miss =
            std::hypot(flight.position.x - exact.position.x, flight.position.y - exact.position.y);
        worst = std::fmax(worst, miss);
        EXPECT_LT(miss, bound) << x << ", " << y << ", " << voltage << " V";
      }
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(worst, 0.1 * bound) << "the grid no longer reaches the hard cases";
}

TEST(PlaneLanding, DecidesTheHitOnTheLandedPoint) {
  // Near the window's edge at 10 kV the crossing step ends millimetres past
  // the plane, where the outward drift has carried it a fraction of a
  // micrometre further than the landing. Find the beam x at which the step's end leaves
  // the window, and aim just beyond it: the step's end misses, the landing hits.
  constexpr double y = 0.19;
  double inside = 0.19;
  double outside = 0.2;
  ASSERT_TRUE(isHit(launchElectron(inside, y, 10000, stepBudget)));
  ASSERT_FALSE(isHit(launchElectron(outside, y, 10000, stepBudget)));
  for (int i = 0; i < 60; ++i) {
    const double middle = (inside + outside) / 2;
    (isHit(launchElectron(middle, y, 10000, stepBudget)) ? inside : outside) = middle;
  }
  const Flight edge = launchElectron(outside, y, 10000, stepBudget);
  const double drift = edge.velocity.x * edge.position.z / edge.velocity.z;  // m
  EXPECT_GT(drift, 1e-7);
  const double x = outside + drift / 2;
  const Flight step = launchElectron(x, y, 10000, stepBudget);
  const Flight landed = fly<PlaneLandingModel>(x, y, 10000);
  EXPECT_FALSE(isHit(step));
  EXPECT_TRUE(isHit(landed));
}

TEST(RelativisticMotion, LaunchesWithKineticEnergyEV) {
  for (const double voltage : {1.0, 1000.0, 10000.0}) {
    const double speed = RelativisticMotion::launchSpeed(voltage);
    const double gamma = 1 / std::sqrt(1 - speed * speed / (speedOfLight * speedOfLight));
    EXPECT_NEAR((gamma - 1) / restEnergies(voltage), 1, voltage < 10 ? 1e-9 : 1e-12) << voltage;
  }
  // At 10 kV the true speed is 1.44 % below the classical one.
  EXPECT_NEAR(RelativisticMotion::launchSpeed(10000) / launchSpeed(10000), 0.985593, 1e-6);
  // The state round-trips: v -> w -> v.
  const Vector3d velocity(1e6, -2e6, 5.8e7);
  const RelativisticMotion::State state = RelativisticMotion::start(velocity);
  const Vector3d back = RelativisticMotion::velocityOf(state.momentum);
  EXPECT_LT((back - velocity).magnitude(), 1e-15 * velocity.magnitude());
}

TEST(RelativisticMotion, ConservesEnergyToTheOrderOfTheClassicalFlight) {
  // gamma c^2 + kappa / r, against v^2 / 2 + kappa / r for the classical flight,
  // from the launch to the flight's end: within a factor of 3 of the classical
  // drift both ways, 1.5e-6 at most for crossings and 5e-5 for an electron
  // that turns back close to the charge at 10 V.
  for (const double voltage : {10.0, 100.0, 1000.0, 10000.0}) {
    for (const Vector3d start : {Vector3d(0.01, -0.01, launchZ), Vector3d(-0.19, 0.17, launchZ),
                                 Vector3d(0.06, -0.02, launchZ)}) {
      const Vector3d classicalVelocity(0, 0, launchSpeed(voltage));
      const Flight classical = ::fly({start, classicalVelocity}, FlightSetup{});
      const Vector3d velocity(0, 0, RelativisticMotion::launchSpeed(voltage));
      const Flight relativistic =
          integrateFlight<StandardVelocityStep, RelativisticModel>(start, velocity, stepBudget);
      ASSERT_EQ(relativistic.end, classical.end) << voltage << " V";
      const double classicalDrift = std::fabs(orbitEnergy(classical.position, classical.velocity) /
                                                  orbitEnergy(start, classicalVelocity) -
                                              1);
      const double drift =
          std::fabs(relativisticEnergy(relativistic.position, relativistic.velocity) /
                        relativisticEnergy(start, velocity) -
                    1);
      if (classical.end == FlightEnd::crossedDetectorPlane) {
        EXPECT_LT(drift, 1e-5) << voltage << " V";
      }
      EXPECT_LT(drift, 3 * classicalDrift + 1e-12) << voltage << " V";
      EXPECT_GT(drift, classicalDrift / 3 - 1e-12) << voltage << " V";
    }
  }
}

TEST(RelativisticMotion, AtOneVoltLandsAsTheClassicalFlight) {
  // No electron from the window reaches the plane at 1 V: within about 0.8 m
  // of the charge the potential exceeds the kinetic energy. From 0.8 to 2.8 m
  // off axis it does, and the relativistic landing (a correction of order
  // eV / (m c^2) = 2e-6) lies within 1e-6 of the classical one's distance from
  // the axis; measured up to 2.4e-7.
  for (const Vector3d start :
       {Vector3d(1, 0, launchZ), Vector3d(0, 1, launchZ), Vector3d(1.5, -1, launchZ),
        Vector3d(-2, 2, launchZ), Vector3d(-0.8, 0.3, launchZ)}) {
    const Flight classical = integrateFlight<StandardVelocityStep, PlaneLandingModel>(
        start, {0, 0, launchSpeed(1)}, stepBudget);
    const Flight relativistic =
        integrateFlight<StandardVelocityStep, RelativisticPlaneLandingModel>(
            start, {0, 0, RelativisticMotion::launchSpeed(1)}, stepBudget);
    ASSERT_EQ(classical.end, FlightEnd::crossedDetectorPlane);
    ASSERT_EQ(relativistic.end, FlightEnd::crossedDetectorPlane);
    const double distance = std::hypot(classical.position.x, classical.position.y);
    EXPECT_LT((relativistic.position - classical.position).magnitude(), 1e-6 * distance)
        << start.x << ", " << start.y;
    EXPECT_NE(relativistic.position.x, classical.position.x) << "the models must differ";
  }
}

/// A velocity step ten times finer than the console's, for a flight whose
/// integration error must not hide a one-per-cent effect.
struct FineVelocityStep {
  static constexpr double value = velocityStep / 10;  ///< m/s
};

/// The angle (rad) of a velocity from the +z axis.
double angleFromAxis(const Vector3d& v) { return std::atan2(std::hypot(v.x, v.y), v.z); }

TEST(RelativisticMotion, DeflectsBy2GammaOverGammaPlusOneTimesTheClassicalAngle) {
  // For small angles the deflection grows by 2 gamma / (gamma + 1) at the same
  // kinetic energy, at every point of the passage. The next order is about
  // -1.5 times the angle, relative to the correction itself.
  for (const double voltage : {1000.0, 10000.0}) {
    const double gamma = 1 + restEnergies(voltage);
    const double expected = 2 * gamma / (gamma + 1) - 1;
    for (const double b : {0.02, 0.05}) {
      const Vector3d start(chargeX + b, chargeY, launchZ);
      const Flight classical = integrateFlight<FineVelocityStep, ClassicalModel>(
          start, {0, 0, launchSpeed(voltage)}, 10 * stepBudget);
      const Flight relativistic = integrateFlight<FineVelocityStep, RelativisticModel>(
          start, {0, 0, RelativisticMotion::launchSpeed(voltage)}, 10 * stepBudget);
      const double angle = angleFromAxis(classical.velocity);
      const double correction = angleFromAxis(relativistic.velocity) / angle - 1;
      EXPECT_NEAR(correction / expected, 1, 2 * angle + 0.01) << voltage << " V, b = " << b;
    }
  }
}

/// The relativistic equations of motion, integrated by the classical
/// fourth-order Runge-Kutta method at a step that changes w by 10 m/s (ten
/// times finer, and two orders higher, than the flight's), up to z = 0, found
/// by bisecting the last step. Halving the step again moves the landing by
/// less than 1e-13 m.
Vector3d referenceLanding(double x, double y, double voltage) {
  struct State {
    Vector3d rel;
    Vector3d momentum;
  };
  const auto rate = [](const State& s) {
    return State{RelativisticMotion::velocityOf(s.momentum), electricAcceleration(s.rel)};
  };
  const auto advance = [](const State& s, const State& d, double h) {
    return State{s.rel + d.rel * h, s.momentum + d.momentum * h};
  };
  const auto rungeKutta = [&](const State& s, double h) {
    const State k1 = rate(s);
    const State k2 = rate(advance(s, k1, h / 2));
    const State k3 = rate(advance(s, k2, h / 2));
    const State k4 = rate(advance(s, k3, h));
    return State{
        s.rel + (k1.rel + k2.rel * 2 + k3.rel * 2 + k4.rel) * (h / 6),
        s.momentum + (k1.momentum + k2.momentum * 2 + k3.momentum * 2 + k4.momentum) * (h / 6)};
  };
  const Vector3d launch(0, 0, RelativisticMotion::launchSpeed(voltage));
  State state{Vector3d(x, y, launchZ) - chargePosition, RelativisticMotion::start(launch).momentum};
  const double planeZ = -chargePosition.z;  // z = 0, relative to the charge
  for (int step = 0; step < 100000000; ++step) {
    const double h = 10 / electricAcceleration(state.rel).magnitude();
    const State next = rungeKutta(state, h);
    if (next.rel.z > planeZ) {
      double low = 0;
      double high = h;
      for (int i = 0; i < 200; ++i) {
        const double middle = (low + high) / 2;
        if (middle <= low || middle >= high) {
          break;
        }
        (rungeKutta(state, middle).rel.z > planeZ ? high : low) = middle;
      }
      return rungeKutta(state, high).rel + chargePosition;
    }
    state = next;
  }
  ADD_FAILURE() << "the reference flight did not reach the plane";
  return {};
}

TEST(RelativisticMotion, LandsWhereAFineFourthOrderIntegrationDoes) {
  // Measured: within 0.59 um (at (-19, 17) cm, 10 kV); the relativistic
  // shift itself is 15 um at 1 kV and 19 um at 10 kV from (5, -2.5) cm.
  struct Beam {
    double x;
    double y;
  };
  for (const double voltage : {1000.0, 10000.0}) {
    for (const Beam b :
         {Beam{0, 0}, Beam{0.05, -0.025}, Beam{-0.19, 0.17}, Beam{0.06, -0.02}, Beam{0.2, -0.2}}) {
      const Flight flight = fly<RelativisticPlaneLandingModel>(b.x, b.y, voltage);
      ASSERT_EQ(flight.end, FlightEnd::crossedDetectorPlane);
      EXPECT_EQ(flight.position.z, 0.0);
      const Vector3d reference = referenceLanding(b.x, b.y, voltage);
      EXPECT_LT(std::hypot(flight.position.x - reference.x, flight.position.y - reference.y), 1e-6)
          << b.x << ", " << b.y << ", " << voltage << " V";
      const Flight classical = fly<PlaneLandingModel>(b.x, b.y, voltage);
      if (b.x == 0.05) {
        const double shift = std::hypot(flight.position.x - classical.position.x,
                                        flight.position.y - classical.position.y);
        EXPECT_NEAR(shift, voltage < 5000 ? 15.2e-6 : 18.9e-6, 0.2e-6) << voltage << " V";
      }
    }
  }
}

}  // namespace
