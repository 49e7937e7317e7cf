#include "physics/flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/constants.h"
#include "physics/orbit.h"
#include "support/charge_sweep.h"

namespace {

TEST(ElectricAcceleration, PointsAwayFromTheChargeWithInverseSquareMagnitude) {
  for (const Vector3d r : {Vector3d(0.01, 0, 0), Vector3d(0, -0.5, 0), Vector3d(1, 2, -3)}) {
    const Vector3d a = electricAcceleration(r);
    EXPECT_GT(a.dot(r), 0);  // repulsion: both charges are negative
    EXPECT_NEAR(a.cross(r).magnitude(), 0, 1e-12 * a.magnitude() * r.magnitude());
    EXPECT_NEAR(a.magnitude(), fieldKappa() / r.magnitudeSquared(), 1e-14 * a.magnitude());
  }
}

TEST(ElectricAcceleration, IsSixOperationsInTheGivenOrder) {
  const Vector3d r(0.03, -0.02, 0.1);
  const double r2 = r.x * r.x + r.y * r.y + r.z * r.z;
  const double rm = std::sqrt(r2);
  const auto component = [&](double c) {
    return c * coulombFactor * fieldCharge * electronCharge / r2 / rm / electronMass;
  };
  const Vector3d a = electricAcceleration(r);
  EXPECT_EQ(a.x, component(r.x));
  EXPECT_EQ(a.y, component(r.y));
  EXPECT_EQ(a.z, component(r.z));
}

TEST(LaunchSpeed, IsTheNonRelativisticSpeedOfTheVoltage) {
  EXPECT_NEAR(launchSpeed(1000), 1.8755e7, 1e3);
  EXPECT_EQ(launchSpeed(1000), std::pow(2 * 1000.0 * electronCharge / electronMass, 0.5));
  EXPECT_EQ(launchSpeed(4000), 2 * launchSpeed(1000));
}

/// A shot fired without spread and what it must come to.
struct ShotCase {
  const char* name;
  double x;  ///< m
  double y;  ///< m
  double voltage;
  FlightEnd end;
  bool hit;
  double landingX;  ///< m, where the electron crosses z = 0
  double landingY;
  double tolerance;
  std::int64_t steps;
};

std::ostream& operator<<(std::ostream& out, const ShotCase& value) { return out << value.name; }

class Shot : public testing::TestWithParam<ShotCase> {};

TEST_P(Shot, LandsWhereExpected) {
  const ShotCase& c = GetParam();
  const Flight flight = launchElectron(c.x, c.y, c.voltage, stepBudget);
  EXPECT_EQ(flight.end, c.end);
  EXPECT_EQ(isHit(flight), c.hit);
  EXPECT_EQ(flight.steps, c.steps);
  if (c.end == FlightEnd::crossedDetectorPlane) {
    EXPECT_GT(flight.position.z, 0);
    EXPECT_NEAR(flight.position.x, c.landingX, c.tolerance);
    EXPECT_NEAR(flight.position.y, c.landingY, c.tolerance);
  }
}

constexpr double chargeX = chargePosition.x;
constexpr double chargeY = chargePosition.y;

INSTANTIATE_TEST_SUITE_P(
    FromTheGun, Shot,
    testing::Values(ShotCase{"AxisAt1000V", 0, 0, 1000, FlightEnd::crossedDetectorPlane, true,
                             -0.00143, 0.00068, 1e-5, 3185},
                    ShotCase{"AxisAt100V", 0, 0, 100, FlightEnd::crossedDetectorPlane, true,
                             -0.01468, 0.00700, 1e-5, 9722},
                    ShotCase{"AxisAt10000V", 0, 0, 10000, FlightEnd::crossedDetectorPlane, true,
                             -0.000143, 0.0000681, 1e-6, 1008},
                    ShotCase{"AxisAt10VMissesTheWindow", 0, 0, 10, FlightEnd::crossedDetectorPlane,
                             false, -0.3078, 0.1469, 1e-4, 22248},
                    ShotCase{"AxisAt1VTurnsBack", 0, 0, 1, FlightEnd::escaped, false, 0, 0, 0,
                             11987},
                    ShotCase{"CornerAt10000VIsPushedOut", 0.2, 0.2, 10000,
                             FlightEnd::crossedDetectorPlane, false, 0.20003, 0.20005, 1e-5, 163},
                    ShotCase{"AtTheChargeAt1000VTurnsBack", chargeX, chargeY, 1000,
                             FlightEnd::escaped, false, 0, 0, 0, 375118},
                    ShotCase{"AtTheChargeAt10000VTakesTheMostSteps", chargeX, chargeY, 10000,
                             FlightEnd::escaped, false, 0, 0, 0, 1186198}),
    [](const testing::TestParamInfo<ShotCase>& test) { return test.param.name; });

/// The flight's velocity step divided by divisor, for a flight of the test's own.
template <int divisor>
struct DividedVelocityStep {
  static constexpr double value = velocityStep / divisor;
};

/// Relative change of the energy from the launch at start to the crossing of
/// the detector plane, flown with the velocity step divided by divisor.
template <int divisor>
double energyErrorAtTheCrossing(const Vector3d& start, double voltage) {
  const Vector3d velocity(0, 0, launchSpeed(voltage));
  const Flight flight =
      integrateFlight<DividedVelocityStep<divisor>>(start, velocity, divisor * stepBudget);
  EXPECT_EQ(flight.end, FlightEnd::crossedDetectorPlane) << voltage << " V, step / " << divisor;
  const double before = orbitEnergy(start, velocity);
  return (orbitEnergy(flight.position, flight.velocity) - before) / before;
}

TEST(Flight, ConservesEnergyToSecondOrder) {
  // Measured from (1, -1) cm, halving the step divides the error by 4.03 (at
  // 10 V) to 6.48 (at 10 kV, where the steps near the charge are longest)
  // from 100 to 50 m/s, by 4.02 to 4.65 from 50 to 25 m/s, and by 4.01 to
  // 4.26 from 25 to 12.5 m/s: second order. First order would give 2, third 8.
  const Vector3d start(0.01, -0.01, launchZ);
  for (const double voltage : {10.0, 100.0, 1000.0, 10000.0}) {
    const double errors[] = {
        energyErrorAtTheCrossing<1>(start, voltage), energyErrorAtTheCrossing<2>(start, voltage),
        energyErrorAtTheCrossing<4>(start, voltage), energyErrorAtTheCrossing<8>(start, voltage)};
    // The flight as delivered keeps the energy to 1.5e-6 of itself.
    EXPECT_LT(std::fabs(errors[0]), 2e-6) << voltage << " V";
    for (int i = 0; i + 1 < 4; ++i) {
      const double ratio = errors[i] / errors[i + 1];
      EXPECT_GT(ratio, 3.5) << voltage << " V, step / " << (1 << i);
      EXPECT_LT(ratio, 7.0) << voltage << " V, step / " << (1 << i);
    }
    EXPECT_NEAR(errors[2] / errors[3], 4, 0.4) << voltage << " V";
  }
}

TEST(Flight, HeadOnElectronStaysOnItsLineAndComesBackAtItsLaunchSpeed) {
  const Flight flight = launchElectron(chargeX, chargeY, 1000, stepBudget);
  ASSERT_EQ(flight.end, FlightEnd::escaped);
  EXPECT_EQ(flight.position.x, chargeX);
  EXPECT_EQ(flight.position.y, chargeY);
  EXPECT_LT(flight.velocity.z, 0);
  EXPECT_GT(flight.position.magnitude(), escapeRadius);
  // Far from the charge again, nearly all its energy is kinetic once more.
  EXPECT_NEAR(-flight.velocity.z / launchSpeed(1000), 1, 1e-3);
}

TEST(Flight, ABudgetOfZeroTakesNoStep) {
  const Flight flight = launchElectron(0, 0, 1000, 0);
  EXPECT_EQ(flight.end, FlightEnd::budgetSpent);
  EXPECT_EQ(flight.steps, 0);
  EXPECT_EQ(flight.position.z, launchZ);
}

TEST(Flight, TakesAtMostTwiceItsBudget) {
  const Flight flight = launchElectron(0, 0, 1000, 1000);
  EXPECT_EQ(flight.end, FlightEnd::budgetSpent);
  EXPECT_EQ(flight.steps, 2000);
  // One more step than the budget allows is the one that would have crossed.
  EXPECT_EQ(launchElectron(0, 0, 1000, 3185 / 2).end, FlightEnd::budgetSpent);
  EXPECT_EQ(launchElectron(0, 0, 1000, (3185 + 1) / 2).end, FlightEnd::crossedDetectorPlane);
}

TEST(Flight, HugeBudgetDoesNotOverflow) {
  const Flight flight = launchElectron(0, 0, 1000, INT32_MAX);
  EXPECT_EQ(flight.end, FlightEnd::crossedDetectorPlane);
  EXPECT_EQ(flight.steps, 3185);
}

TEST(Flight, EscapeTestOnTheSquaredDistanceDecidesAsTheDistanceDoes) {
  // Doubles around the boundary, where rounding of the square root matters.
  double s = escapeRadiusSquared;
  for (int i = 0; i < 64; ++i) {
    s = std::nextafter(s, 0);
  }
  const double infinity = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 128; ++i, s = std::nextafter(s, infinity)) {
    EXPECT_EQ(s > escapeRadiusSquared, std::sqrt(s) > escapeRadius) << s;
  }
  EXPECT_EQ(infinity > escapeRadiusSquared, std::sqrt(infinity) > escapeRadius);
}

TEST(Flight, NoBeamNearTheChargeUsesUpItsBudget) {
  // Each flight must end at the detector plane or the escape radius, never by
  // its budget (and a zero distance would stop the test with the division
  // check). The spread reaches a few millimetres; the grid covers that. A
  // finer sweep is flight_bench's FineSweepNearTheCharge.
  forBeamsAroundTheCharge(2, 0.0015, 1, [](double x, double y, double voltage) {
    EXPECT_NE(launchElectron(x, y, voltage, stepBudget).end, FlightEnd::budgetSpent)
        << x << ", " << y << ", " << voltage << " V";
  });
}

TEST(Detector, WindowIncludesItsEdgesAndRejectsNaN) {
  EXPECT_TRUE(isOnDetector({0.2, 0.2, 0}));
  EXPECT_TRUE(isOnDetector({-0.2, -0.2, 0}));
  EXPECT_TRUE(isOnDetector({0, 0, 0}));
  EXPECT_FALSE(isOnDetector({std::nextafter(0.2, 1), 0, 0}));
  EXPECT_FALSE(isOnDetector({0, std::nextafter(-0.2, -1), 0}));
  EXPECT_FALSE(isOnDetector({std::nan(""), 0, 0}));
  EXPECT_FALSE(isOnDetector({0, std::nan(""), 0}));
}

}  // namespace
