#include "scan/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "beam/constants.h"
#include "beam/flight.h"
#include "beam/spread.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameBits(const Vector3d& a, const Vector3d& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(text);
  while (std::getline(stream, field, separator)) {
    fields.push_back(field);
  }
  if (!text.empty() && text.back() == separator) {
    fields.emplace_back();
  }
  return fields;
}

scan::TraceSettings settingsNearTheCharge() {
  scan::TraceSettings settings;
  settings.voltage = 100;
  settings.x = 0.05;
  settings.y = -0.02;
  settings.count = 6;
  settings.seed = 2026;
  return settings;
}

TEST(TraceShots, ShotKIsTheShotOfShotsForTheSameSeed) {
  const scan::TraceSettings settings = settingsNearTheCharge();
  const std::vector<scan::TracedShot> shots = scan::traceShots(settings, 3);
  ASSERT_EQ(shots.size(), 6U);
  for (std::int64_t k = 0; k < settings.count; ++k) {
    const scan::TracedShot& shot = shots[static_cast<std::size_t>(k)];
    // The spread and flight as beam-scan shots and the console fire them.
    const std::uint32_t seed = shotSeed(settings.seed, k);
    const Vector3d launch = applyBeamSpread({settings.x, settings.y, 0}, beamSpreadSigma, seed);
    const Flight flight = launchElectron(launch.x, launch.y, settings.voltage, stepBudget);
    EXPECT_EQ(shot.index, k);
    EXPECT_TRUE(shot.spread);
    EXPECT_EQ(shot.seed, seed);
    EXPECT_TRUE(sameBits(shot.launch, Vector3d(launch.x, launch.y, launchZ)));
    EXPECT_EQ(shot.traced.flight.steps, flight.steps);
    EXPECT_EQ(shot.traced.flight.end, flight.end);
    const PathPoint& last = shot.traced.points.back();
    EXPECT_EQ(last.step, flight.steps);
    EXPECT_TRUE(sameBits(last.position, flight.position));
    EXPECT_TRUE(sameBits(last.velocity, flight.velocity));
  }
  // The spread moved the shots apart.
  EXPECT_NE(shots[0].launch.x, shots[1].launch.x);
}

TEST(TraceShots, WithoutSpreadEveryShotIsTheIdealBeam) {
  scan::TraceSettings settings = settingsNearTheCharge();
  settings.spread = false;
  settings.count = 2;
  const std::vector<scan::TracedShot> shots = scan::traceShots(settings, 2);
  const Flight flight = launchElectron(settings.x, settings.y, settings.voltage, stepBudget);
  for (const scan::TracedShot& shot : shots) {
    EXPECT_FALSE(shot.spread);
    EXPECT_TRUE(sameBits(shot.launch, Vector3d(settings.x, settings.y, launchZ)));
    EXPECT_TRUE(sameBits(shot.traced.points.back().position, flight.position));
  }
}

TEST(TraceShots, ResultsDoNotDependOnTheNumberOfThreads) {
  const scan::TraceSettings settings = settingsNearTheCharge();
  const std::vector<scan::TracedShot> one = scan::traceShots(settings, 1);
  const std::vector<scan::TracedShot> many = scan::traceShots(settings, 6);
  ASSERT_EQ(one.size(), many.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(one[i].traced.points.size(), many[i].traced.points.size());
    for (std::size_t j = 0; j < one[i].traced.points.size(); ++j) {
      EXPECT_EQ(one[i].traced.points[j].step, many[i].traced.points[j].step);
      EXPECT_TRUE(sameBits(one[i].traced.points[j].position, many[i].traced.points[j].position));
    }
  }
}

TEST(TraceShots, DeflectionThereIsTheFlownOneAndTheAsymptotesBendFurther) {
  // Near the charge at 100 V the path still bends at the detector plane.
  const scan::TracedShot shot = scan::traceShot(settingsNearTheCharge(), 0);
  ASSERT_EQ(shot.traced.flight.end, FlightEnd::crossedDetectorPlane);
  EXPECT_NEAR(shot.flownDeflection, shot.exactDeflectionThere, 1e-6);
  EXPECT_GT(shot.exact.deflection, shot.flownDeflection);
  // An electron that turns back has no crossing to compare with.
  scan::TraceSettings back = settingsNearTheCharge();
  back.voltage = 1;
  EXPECT_TRUE(std::isnan(scan::traceShot(back, 0).exactDeflectionThere));
}

TEST(TraceCsv, OneRowPerKeptPointReadingBackToTheSameDoubles) {
  for (const bool spread : {true, false}) {
    scan::TraceSettings settings = settingsNearTheCharge();
    settings.spread = spread;
    settings.count = 3;
    const std::vector<scan::TracedShot> shots = scan::traceShots(settings, 3);
    std::ostringstream out;
    scan::writeTraceCsv(out, shots);
    const std::vector<std::string> lines = split(out.str(), '\n');
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "shot,seed,point,step,x_m,y_m,z_m,vx_m_s,vy_m_s,vz_m_s");
    EXPECT_EQ(lines.back(), "");  // the last row ends with a line end
    std::size_t row = 1;
    for (const scan::TracedShot& shot : shots) {
      for (std::size_t i = 0; i < shot.traced.points.size(); ++i, ++row) {
        ASSERT_LT(row, lines.size());
        const std::vector<std::string> f = split(lines[row], ',');
        ASSERT_EQ(f.size(), 10U) << lines[row];
        const PathPoint& p = shot.traced.points[i];
        EXPECT_EQ(f[0], std::to_string(shot.index));
        EXPECT_EQ(f[1], spread ? std::to_string(shot.seed) : std::string());
        EXPECT_EQ(f[2], std::to_string(i));
        EXPECT_EQ(f[3], std::to_string(p.step));
        const double values[] = {p.position.x, p.position.y, p.position.z,
                                 p.velocity.x, p.velocity.y, p.velocity.z};
        for (int c = 0; c < 6; ++c) {
          EXPECT_TRUE(sameBits(std::strtod(f[4 + c].c_str(), nullptr), values[c])) << f[4 + c];
        }
      }
    }
    EXPECT_EQ(row + 1, lines.size());
  }
}

}  // namespace
