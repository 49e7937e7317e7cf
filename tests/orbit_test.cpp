// The exact Coulomb orbit, and the integrated flight held against it.

#include "physics/orbit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/models.h"

namespace {

constexpr double chargeX = chargePosition.x;
constexpr double chargeY = chargePosition.y;

Vector3d launchVelocity(double voltage) { return {0, 0, launchSpeed(voltage)}; }

TEST(ExactOrbit, ConservesEnergyAndAngularMomentumToTheCrossing) {
  for (const double voltage : {10.0, 100.0, 1000.0, 10000.0}) {
    for (const Vector3d start : {Vector3d(0, 0, launchZ), Vector3d(0.2, 0.2, launchZ),
                                 Vector3d(-0.13, 0.07, launchZ), Vector3d(0.1, -0.1, -2)}) {
      const Vector3d velocity = launchVelocity(voltage);
      const OrbitCrossing crossing = exactCrossing(start, velocity, 0);
      ASSERT_TRUE(crossing.crosses) << voltage << " V";
      EXPECT_NEAR(crossing.position.z, 0, 1e-12);
      const double energy = orbitEnergy(start, velocity);
      EXPECT_NEAR(orbitEnergy(crossing.position, crossing.velocity) / energy, 1, 1e-12);
      const Vector3d h = orbitAngularMomentum(start, velocity);
      const Vector3d hAtCrossing = orbitAngularMomentum(crossing.position, crossing.velocity);
      EXPECT_LT((hAtCrossing - h).magnitude(), 1e-12 * h.magnitude()) << voltage << " V";
    }
  }
}

TEST(ExactOrbit, DeflectsAsRutherfordSays) {
  // Far from the charge the electron moves on the asymptotes, and the angle
  // between them obeys tan(theta / 2) = kappa / (v^2 b).
  constexpr double far = 1e5;  // m: the potential there is a part in 10^9 of the energy
  struct Case {
    double voltage;
    double impact;  // m
  };
  // Forward scattering, from a few degrees to about 40.
  for (const Case c : {Case{10, 1}, Case{10, 10}, Case{1000, 0.001}, Case{1000, 0.01},
                       Case{1000, 0.1}, Case{10000, 0.001}}) {
    const Vector3d start(chargeX + c.impact, chargeY, chargePosition.z - far);
    const Vector3d velocity = launchVelocity(c.voltage);
    const OrbitCrossing crossing = exactCrossing(start, velocity, chargePosition.z + far);
    ASSERT_TRUE(crossing.crosses);
    const double angle = std::acos(crossing.velocity.z / crossing.velocity.magnitude());
    const double rutherford =
        2 * std::atan(fieldKappa() / (velocity.magnitudeSquared() * c.impact));
    EXPECT_NEAR(angle / rutherford, 1, 1e-4) << c.voltage << " V, b = " << c.impact << " m";
    EXPECT_GT(crossing.velocity.x, 0);  // pushed away from the charge
  }
}

TEST(ExactOrbit, HeadOnElectronTurnsBackOrCrossesOnItsLine) {
  // Fired straight at the charge, the electron never passes it.
  EXPECT_FALSE(exactCrossing({chargeX, chargeY, launchZ}, launchVelocity(10000), 0).crosses);
  // Behind the charge and moving away, it crosses where its line meets the plane.
  const Vector3d start(chargeX, chargeY, -0.05);
  const OrbitCrossing crossing = exactCrossing(start, launchVelocity(100), 0);
  ASSERT_TRUE(crossing.crosses);
  EXPECT_EQ(crossing.position.x, chargeX);
  EXPECT_EQ(crossing.position.y, chargeY);
  EXPECT_NEAR(
      orbitEnergy(crossing.position, crossing.velocity) / orbitEnergy(start, launchVelocity(100)),
      1, 1e-12);
}

TEST(ExactOrbit, TheFlightLandsWhereTheOrbitCrosses) {
  // The integrator is of second order with a step aimed at 100 m/s of change;
  // across this grid its crossing point is at most 1.6 um from the exact orbit
  // at the same z (near the charge at about 18 V). The bound leaves a margin.
  constexpr double bound = 5e-6;  // m
  int compared = 0;
  for (int k = 4; k <= 16; ++k) {
    const double voltage = std::pow(10.0, k / 4.0);
    for (double x = -0.2; x <= 0.2001; x += 0.05) {
      for (double y = -0.2; y <= 0.2001; y += 0.05) {
        const Flight flight = launchElectron(x, y, voltage, stepBudget);
        const OrbitCrossing exact =
            exactCrossing({x, y, launchZ}, launchVelocity(voltage), flight.position.z);
        ASSERT_EQ(exact.crosses, flight.end == FlightEnd::crossedDetectorPlane)
            << x << ", " << y << ", " << voltage << " V";
        if (exact.crosses) {
          ++compared;
          EXPECT_NEAR(flight.position.x, exact.position.x, bound)
              << x << ", " << y << ", " << voltage;
          EXPECT_NEAR(flight.position.y, exact.position.y, bound)
              << x << ", " << y << ", " << voltage;
        }
      }
    }
  }
  EXPECT_GT(compared, 900);
}

TEST(ExactOrbit, EveryAllowedChargeLandsOnItsOrbitAsTheConsolesDoes) {
  // Landed on the plane, the console's flights lie within 0.64 um of their
  // exact orbit across the window. So must those of every charge the options
  // allow, from -1 to -1000 pC and from 1 to 100 cm in front of the detector:
  // a weak field sizes the steps by the console's rule for an orbit of the
  // same shape, and no step is longer than r^2 / stepLengthScale.
  constexpr double bound = 1e-6;  // m
  const double picocoulombs[] = {-1, -5, -20, fieldCharge * 1e12, -300, -1000};
  const Vector3d places[] = {{chargePosition.x, chargePosition.y, -0.01},
                             {-0.1, 0.15, -0.1},
                             chargePosition,
                             {0, 0, -0.5},
                             {0.2, -0.2, -1}};
  const double aims[][2] = {{0, 0}, {0.05, -0.025}, {-0.15, 0.1}, {0.19, -0.19}};
  const ModelChoice landed{true, false};
  for (const double pC : picocoulombs) {
    int compared = 0;
    for (const Vector3d& place : places) {
      const FieldCharge charge{place, pC * 1e-12};
      for (const double voltage : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
        for (const auto& aim : aims) {
          const Vector3d start(aim[0], aim[1], launchZ);
          const Flight flight = fly({start, launchVelocity(voltage)}, {landed, charge});
          const OrbitCrossing exact = exactCrossing(start, launchVelocity(voltage), 0, charge);
          const std::string where = std::to_string(pC) + " pC at z = " + std::to_string(place.z) +
                                    " m, " + std::to_string(voltage) + " V from (" +
                                    std::to_string(aim[0]) + ", " + std::to_string(aim[1]) + ") m";
          ASSERT_EQ(exact.crosses, flight.end == FlightEnd::crossedDetectorPlane) << where;
          if (exact.crosses && isOnDetector(exact.position)) {
            ++compared;
            EXPECT_LT((flight.position - exact.position).magnitude(), bound) << where;
          }
        }
      }
    }
    EXPECT_GT(compared, 30) << pC << " pC";
  }
}

/// The lowest voltage at which an electron from the axis reaches the plane,
/// by bisection on a test of whether it does.
template <typename Reaches>
double thresholdVoltage(Reaches reaches) {
  double low = 1;
  double high = 10;
  for (int i = 0; i < 50; ++i) {
    const double middle = std::sqrt(low * high);
    (reaches(middle) ? high : low) = middle;
  }
  return high;
}

TEST(ExactOrbit, TheFlightAndTheOrbitAgreeOnTheLowestVoltageThatReachesThePlane) {
  const double simulated = thresholdVoltage([](double voltage) {
    return launchElectron(0, 0, voltage, stepBudget).end == FlightEnd::crossedDetectorPlane;
  });
  const double exact = thresholdVoltage([](double voltage) {
    return exactCrossing({0, 0, launchZ}, launchVelocity(voltage), 0).crosses;
  });
  EXPECT_NEAR(simulated / exact, 1, 1e-3);  // both about 6.39 V
  EXPECT_NEAR(exact, 6.3945, 1e-3);
}

}  // namespace

namespace {

TEST(OrbitGeometry, AsymptotesGiveRutherfordsDeflectionForEveryImpactParameter) {
  // From far away the launch direction is the incoming asymptote, and the
  // outgoing one is turned by 2 atan(b0 / b) whatever b is, head-on included.
  constexpr double far = 1e6;  // m
  const Vector3d velocity = launchVelocity(10000);
  const double b0 = fieldKappa() / velocity.magnitudeSquared();
  for (const double ratio : {0.0, 0.1, 0.3, 1.0, 3.0, 10.0, 100.0}) {
    const Vector3d start(chargeX + ratio * b0, chargeY, chargePosition.z - far);
    const OrbitGeometry g = orbitGeometry(start, velocity);
    EXPECT_NEAR(g.b0 / b0, 1, 1e-9) << ratio;
    // |h| comes from r x v with |r| = 10^6 m: a relative 10^-10 of rounding.
    EXPECT_NEAR(g.impactParameter, ratio * b0, 1e-9 * (1 + ratio) * b0) << ratio;
    EXPECT_NEAR(g.closestApproach, b0 + std::hypot(b0, ratio * b0), 1e-9 * (1 + ratio) * b0)
        << ratio;
    const double rutherford = ratio == 0 ? M_PI : 2 * std::atan(1 / ratio);
    EXPECT_NEAR(angleBetween({0, 0, 1}, g.outgoing), rutherford, 1e-8) << ratio;
    EXPECT_NEAR(g.deflection, rutherford, 1e-8) << ratio;
    EXPECT_NEAR(g.incoming.z, 1, 1e-12) << ratio;
    EXPECT_NEAR(g.outgoing.magnitude(), 1, 1e-12) << ratio;
    EXPECT_GE(g.outgoing.x, 0) << "pushed away from the charge";
  }
}

TEST(OrbitGeometry, IsTheSameAnywhereOnTheOrbit) {
  // Taken at the launch and at the exact crossing of the detector plane, the
  // asymptotes and the invariants agree: they belong to the orbit, not the state.
  for (const double voltage : {100.0, 1000.0, 10000.0}) {
    const Vector3d start(0.05, -0.02, launchZ);
    const Vector3d velocity = launchVelocity(voltage);
    const OrbitCrossing crossing = exactCrossing(start, velocity, 0);
    ASSERT_TRUE(crossing.crosses) << voltage;
    const OrbitGeometry before = orbitGeometry(start, velocity);
    const OrbitGeometry after = orbitGeometry(crossing.position, crossing.velocity);
    EXPECT_LT((after.outgoing - before.outgoing).magnitude(), 1e-9) << voltage;
    EXPECT_LT((after.incoming - before.incoming).magnitude(), 1e-9) << voltage;
    EXPECT_NEAR(after.impactParameter / before.impactParameter, 1, 1e-9) << voltage;
  }
}

}  // namespace

namespace {

TEST(ExactOrbit, FollowsTheChargeWhereverItIsAndHoweverLarge) {
  // The field depends only on the position relative to the charge: moved
  // across the beam with the launch, the orbit moves with it. Along the axis
  // the crossing stays on the orbit (its energy and angular momentum); a
  // larger charge deflects by Rutherford's angle for its own kappa.
  const FieldCharge console;
  EXPECT_EQ(fieldKappa(console), fieldKappa());
  EXPECT_DOUBLE_EQ(fieldKappa({chargePosition, 3 * fieldCharge}), 3 * fieldKappa());
  struct Case {
    Vector3d shift;  // m, of the charge and of the launch across the beam
    double scale;    // of the charge
    double voltage;
  };
  for (const Case c : {Case{{0.03, 0.01, 0}, 1, 1000}, Case{{-0.1, 0.08, 0}, 0.5, 100},
                       Case{{0.12, -0.15, 0}, 4, 10000}}) {
    const FieldCharge moved{chargePosition + c.shift, fieldCharge * c.scale};
    const Vector3d start(0.02, -0.04, launchZ);
    const Vector3d velocity = launchVelocity(c.voltage);
    const FieldCharge scaled{chargePosition, fieldCharge * c.scale};
    const OrbitCrossing here = exactCrossing(start, velocity, 0, scaled);
    const OrbitCrossing there = exactCrossing(start + c.shift, velocity, 0, moved);
    ASSERT_TRUE(here.crosses && there.crosses);
    EXPECT_LT((there.position - c.shift - here.position).magnitude(), 1e-12) << c.voltage;
    EXPECT_LT((there.velocity - here.velocity).magnitude(), 1e-9 * velocity.magnitude());
    EXPECT_NEAR(orbitEnergy(there.position, there.velocity, moved) /
                    orbitEnergy(start + c.shift, velocity, moved),
                1, 1e-12);
  }
}

}  // namespace

namespace {

TEST(ExactOrbit, TheQuickCrossingIsTheExactOne) {
  // Across the window, the voltages and charges of the fits, the coarse grid
  // finds the same first crossing as the fine one, to rounding.
  int compared = 0;
  for (const double voltage : {3.0, 30.0, 300.0, 3000.0}) {
    for (const double scale : {0.3, 1.0, 4.0}) {
      const FieldCharge charge{{0.02, -0.05, -0.3}, fieldCharge * scale};
      for (int i = 0; i <= 10; ++i) {
        for (int j = 0; j <= 10; ++j) {
          const double x = -0.2 + 0.04 * i;
          const double y = -0.2 + 0.04 * j;
          const Vector3d start(x, y, launchZ);
          const OrbitCrossing fine = exactCrossing(start, launchVelocity(voltage), 0, charge);
          const OrbitCrossing quick = quickCrossing(start, launchVelocity(voltage), 0, charge);
          ASSERT_EQ(fine.crosses, quick.crosses) << x << ", " << y << ", " << voltage;
          if (fine.crosses) {
            ++compared;
            EXPECT_LT((fine.position - quick.position).magnitude(), 1e-12);  // 1 pm
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
