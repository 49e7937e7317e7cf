#include "physics/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/orbit.h"
#include "support/compare.h"

namespace {

constexpr double chargeX = chargePosition.x;
constexpr double chargeY = chargePosition.y;

/// A beam fired without spread, whose path is traced.
struct TraceCase {
  const char* name;
  double x;  ///< m
  double y;  ///< m
  double voltage;
};

std::ostream& operator<<(std::ostream& out, const TraceCase& value) { return out << value.name; }

/// Every state of a flight, as the flight shows it to an observer, and the
/// smallest squared distance from the charge among them.
struct EveryStep {
  std::vector<PathPoint> states;
  double closest2 = std::numeric_limits<double>::infinity();
  void observe(std::int64_t step, const Vector3d& position, const Vector3d& relative,
               const Vector3d& velocity) {
    states.push_back({step, position, velocity});
    closest2 = std::min(closest2, relative.magnitudeSquared());
  }
};

/// Distance (m) of point from the segment from a to b.
double distanceFromSegment(const Vector3d& point, const Vector3d& a, const Vector3d& b) {
  const Vector3d ab = b - a;
  const Vector3d ap = point - a;
  const double length2 = ab.magnitudeSquared();
  const double t = length2 > 0 ? std::clamp(ap.dot(ab) / length2, 0.0, 1.0) : 0.0;
  return (ap - ab * t).magnitude();
}

class Trace : public testing::TestWithParam<TraceCase> {
 protected:
  TracedFlight traced() const {
    const TraceCase& c = GetParam();
    return traceLaunch(c.x, c.y, c.voltage, stepBudget);
  }
  Vector3d launchPosition() const { return {GetParam().x, GetParam().y, launchZ}; }
  Vector3d launchVelocity() const { return {0, 0, launchSpeed(GetParam().voltage)}; }
};

TEST_P(Trace, StartsAtTheLaunchAndEndsOnTheFlightsFinalStateBitForBit) {
  const TraceCase& c = GetParam();
  const TracedFlight path = traced();
  const Flight flight = launchElectron(c.x, c.y, c.voltage, stepBudget);
  ASSERT_GE(path.points.size(), 2U);
  EXPECT_EQ(path.points.front().step, 0);
  EXPECT_TRUE(sameBits(path.points.front().position, launchPosition()));
  EXPECT_TRUE(sameBits(path.points.front().velocity, launchVelocity()));
  const PathPoint& last = path.points.back();
  EXPECT_EQ(last.step, flight.steps);
  EXPECT_TRUE(sameBits(last.position, flight.position));
  EXPECT_TRUE(sameBits(last.velocity, flight.velocity));
  // The traced flight is the flight itself.
  EXPECT_EQ(path.flight.steps, flight.steps);
  EXPECT_EQ(path.flight.end, flight.end);
  EXPECT_TRUE(sameBits(path.flight.position, flight.position));
  EXPECT_TRUE(sameBits(path.flight.velocity, flight.velocity));
  EXPECT_TRUE(
      sameBits(fly({launchPosition(), launchVelocity()}, FlightSetup{}).position, flight.position));
}

TEST_P(Trace, KeptPointsAreStepsWhoseSegmentsFollowEveryStep) {
  const TracedFlight path = traced();
  EveryStep every;
  integrateFlight(launchPosition(), launchVelocity(), stepBudget, FieldCharge{}, every);
  ASSERT_EQ(static_cast<std::int64_t>(every.states.size()), path.flight.steps + 1);
  // The closest approach is the smallest distance over every step, exactly.
  EXPECT_EQ(path.closestApproach, std::sqrt(every.closest2));
  // Each kept point is the state after its step, bit for bit, in step order.
  for (std::size_t i = 0; i < path.points.size(); ++i) {
    const PathPoint& point = path.points[i];
    ASSERT_GE(point.step, 0);
    ASSERT_LE(point.step, path.flight.steps);
    const PathPoint& state = every.states[static_cast<std::size_t>(point.step)];
    EXPECT_TRUE(sameBits(point.position, state.position)) << "point " << i;
    EXPECT_TRUE(sameBits(point.velocity, state.velocity)) << "point " << i;
    if (i > 0) {
      ASSERT_GT(point.step, path.points[i - 1].step);
    }
  }
  // Every step lies within the tolerance of the segment that spans it.
  double worst = 0;
  std::size_t segment = 0;
  for (const PathPoint& state : every.states) {
    while (path.points[segment + 1].step < state.step) {
      ++segment;
    }
    worst = std::max(worst, distanceFromSegment(state.position, path.points[segment].position,
                                                path.points[segment + 1].position));
  }
  EXPECT_LE(worst, pathTolerance);
  // The segments are no coarser than they must be: some step comes close to
  // the bound (4.39 to 4.50 um measured, on every path that bends).
  if (path.points.size() > 3) {
    EXPECT_GT(worst, 0.5 * pathTolerance);
  }
}

TEST_P(Trace, ClosestApproachAsFlownIsTheExactOrbitsWithinTenMillionths) {
  // Measured: 0.6e-6 to 3.6e-6 of itself, the flown one the larger (a minimum
  // over steps is never below the path's own).
  const TracedFlight path = traced();
  const OrbitGeometry exact = orbitGeometry(launchPosition(), launchVelocity());
  EXPECT_NEAR(path.closestApproach / exact.closestApproach, 1, 1e-5);
  EXPECT_GE(path.closestApproach, exact.closestApproach * (1 - 1e-9));
}

TEST_P(Trace, DeflectionAsFlownIsTheExactOrbits) {
  const TracedFlight path = traced();
  const Vector3d launch = launchVelocity();
  const double flown = angleBetween(launch, path.flight.velocity);
  if (path.flight.end == FlightEnd::crossedDetectorPlane) {
    // Only 11.5 cm past the charge the field still bends the path, so the
    // velocity there is held against the exact orbit's at the same z: 3.1e-7
    // rad apart at most measured. (The asymptotes' angle is up to 25 % more.)
    const OrbitCrossing exact = exactCrossing(launchPosition(), launch, path.flight.position.z);
    ASSERT_TRUE(exact.crosses);
    EXPECT_NEAR(flown, angleBetween(launch, exact.velocity), 1e-6);
  } else {
    // 1000 m out, the final velocity is close to the outgoing asymptote:
    // measured 6.5e-4 rad apart at most, at 1 V from a corner.
    EXPECT_NEAR(flown, orbitGeometry(launchPosition(), launch).deflection, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Beams, Trace,
    testing::Values(TraceCase{"AxisAt1000V", 0, 0, 1000}, TraceCase{"AxisAt10V", 0, 0, 10},
                    TraceCase{"AxisAt1VTurnsBack", 0, 0, 1},
                    TraceCase{"CornerAt10000V", 0.2, 0.2, 10000},
                    TraceCase{"CornerAt1VTurnsBack", -0.2, 0.2, 1},
                    TraceCase{"NearTheChargeAt100V", 0.05, -0.02, 100},
                    TraceCase{"TwoMillimetresOffTheChargeAt1000V", chargeX + 0.002, chargeY, 1000},
                    TraceCase{"TenMicronsOffTheChargeAt10000V", chargeX + 1e-5, chargeY, 10000},
                    TraceCase{"HeadOnAt10000VTakesTheMostSteps", chargeX, chargeY, 10000}),
    [](const testing::TestParamInfo<TraceCase>& test) { return test.param.name; });

/// Paths that cross the detector plane without turning back. (Where a path
/// turns back, its z barely changes over a long way, and the orbit's point at
/// the same z is no measure: 24 um apart at 1 V from the axis, 150 um from a
/// corner, though the path keeps the energy and the closest approach. Just
/// above the lowest voltage that reaches the plane, 6.5 V from the axis, the
/// electron flies metres sideways and the difference grows to 0.1 mm.)
class CrossingTrace : public Trace {};

TEST_P(CrossingTrace, PathPointsLieOnTheExactOrbitWhereItCrossesTheirPlane) {
  // Measured: 0.008 um (2 mm off the charge at 1 kV) to 0.53 um (a corner at 10 kV).
  const TracedFlight path = traced();
  ASSERT_EQ(path.flight.end, FlightEnd::crossedDetectorPlane);
  double worst = 0;
  for (std::size_t i = 1; i < path.points.size(); ++i) {
    const Vector3d& point = path.points[i].position;
    const OrbitCrossing exact = exactCrossing(launchPosition(), launchVelocity(), point.z);
    ASSERT_TRUE(exact.crosses) << "point " << i;
    worst = std::max(worst, std::hypot(point.x - exact.position.x, point.y - exact.position.y));
  }
  EXPECT_LE(worst, 10e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Beams, CrossingTrace,
    testing::Values(TraceCase{"AxisAt1000V", 0, 0, 1000}, TraceCase{"AxisAt10V", 0, 0, 10},
                    TraceCase{"CornerAt10000V", 0.2, 0.2, 10000},
                    TraceCase{"CornerAt10V", -0.2, 0.2, 10},
                    TraceCase{"NearTheChargeAt100V", 0.05, -0.02, 100},
                    TraceCase{"TwoMillimetresOffTheChargeAt1000V", chargeX + 0.002, chargeY, 1000},
                    TraceCase{"TenthOfAMillimetreOffTheChargeAt10000V", chargeX + 1e-4, chargeY,
                              10000}),
    [](const testing::TestParamInfo<TraceCase>& test) { return test.param.name; });

TEST(PathRecorder, KeepsFewPointsForEveryBeamInTheWindowAtEveryVoltage) {
  // A grid across the window, and one around the charge's x and y as wide as
  // the spread reaches, from 1 V to 10 kV; the head-on shot at 10 kV is the
  // longest flight of all (1 186 198 steps). Measured: at most 429 points.
  constexpr std::size_t pointLimit = 20000;
  std::vector<TraceCase> beams;
  for (int i = -2; i <= 2; ++i) {
    for (int j = -2; j <= 2; ++j) {
      beams.push_back({"window", 0.1 * i, 0.1 * j, 0});
      beams.push_back({"charge", chargeX + 0.0015 * i, chargeY + 0.0015 * j, 0});
    }
  }
  std::size_t most = 0;
  for (const double voltage : {1.0, 3.0, 6.5, 10.0, 100.0, 1000.0, 10000.0}) {
    for (const TraceCase& beam : beams) {
      const TracedFlight path = traceLaunch(beam.x, beam.y, voltage, stepBudget);
      EXPECT_LE(path.points.size(), pointLimit) << beam.x << ", " << beam.y << ", " << voltage;
      most = std::max(most, path.points.size());
    }
  }
  EXPECT_LE(most, pointLimit);
}

TEST(PathRecorder, AFlightWithoutStepsIsItsLaunch) {
  const TracedFlight path = traceLaunch(0.01, 0.02, 1000, 0);
  EXPECT_EQ(path.flight.end, FlightEnd::budgetSpent);
  ASSERT_EQ(path.points.size(), 1U);
  EXPECT_EQ(path.points[0].step, 0);
  EXPECT_TRUE(sameBits(path.points[0].position, Vector3d(0.01, 0.02, launchZ)));
}

TEST(PathRecorder, AFlightOutOfBudgetEndsOnItsLastStep) {
  const TracedFlight path = traceLaunch(0, 0, 1000, 1000);
  const Flight flight = launchElectron(0, 0, 1000, 1000);
  ASSERT_EQ(flight.end, FlightEnd::budgetSpent);
  EXPECT_EQ(path.points.back().step, 2000);
  EXPECT_TRUE(sameBits(path.points.back().position, flight.position));
}

TEST(PathRecorder, AFinerToleranceKeepsMorePoints) {
  PathRecorder fine(pathTolerance / 100);
  launchObservedElectron(0.05, -0.02, 100, stepBudget, FieldCharge{}, fine);
  EXPECT_GT(fine.finish().size(), 5 * traceLaunch(0.05, -0.02, 100, stepBudget).points.size());
}

}  // namespace
