// beam-scan's shots: each one the console program's shot for its seed, and
// the summary's running statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/dialogue.h"
#include "console/shot.h"
#include "experiments/shots/csv.h"
#include "experiments/shots/shots.h"
#include "physics/constants.h"
#include "run/run.h"
#include "support/compare.h"
#include "support/dialogue_texts.h"
#include "text/console_lines.h"

namespace {

using scan::ScanSettings;
using scan::ShotRecord;

std::uint32_t consoleSeed = 0;
std::uint32_t takeConsoleSeed() { return consoleSeed; }

/// Settings typed into the console program and the same as tool options.
struct Setting {
  const char* voltage;
  const char* x;
  const char* y;
};

TEST(Shots, AShotIsTheConsoleProgramsShotForTheSameSeed) {
  for (const Setting setting : {Setting{"1000", "0", "0"}, Setting{"500", "5.3", "-2.4"},
                                Setting{"10000", "-12.5", "7.25"}, Setting{"37", "0.1", "3"}}) {
    ScanSettings settings;
    settings.voltage = std::strtod(setting.voltage, nullptr);
    settings.x = std::strtod(setting.x, nullptr) / centimetresPerMetre;
    settings.y = std::strtod(setting.y, nullptr) / centimetresPerMetre;
    settings.seed = 99;
    for (std::int64_t k = 0; k < 3; ++k) {
      const ShotRecord shot = scan::fireShot(settings, k);
      EXPECT_EQ(shot.seed, shotSeed(99, k));
      consoleSeed = shot.seed;
      std::istringstream in(std::string(setting.voltage) + " " + setting.x + " " + setting.y);
      std::ostringstream out;
      runQuestionLoop(in, out, takeConsoleSeed);
      // The console program launched from the very same point...
      EXPECT_TRUE(sameBits(beamPosition.x, shot.launchX));
      EXPECT_TRUE(sameBits(beamPosition.y, shot.launchY));
      // ...and its whole dialogue reports the tool's flight.
      std::ostringstream expected;
      expected << prompts;
      announceBeam({settings.x, settings.y, 0}, settings.voltage, expected);
      reportLanding(isHit(shot.flight), shot.flight.position, expected);
      expected << voltagePrompt << '\n';
      EXPECT_EQ(out.str(), expected.str());
    }
  }
}

std::vector<ShotRecord> collect(const ScanSettings& settings, unsigned threads) {
  std::vector<ShotRecord> records;
  scan::fireShots(settings, threads, [&](const ShotRecord& r) { records.push_back(r); });
  return records;
}

TEST(Shots, ResultsDoNotDependOnTheNumberOfThreads) {
  ScanSettings settings;
  settings.voltage = 300;
  settings.x = 0.05;
  settings.y = -0.02;
  settings.count = 200;
  settings.seed = 2026;
  const std::vector<ShotRecord> one = collect(settings, 1);
  const std::vector<ShotRecord> eight = collect(settings, 8);
  ASSERT_EQ(one.size(), 200U);
  ASSERT_EQ(eight.size(), 200U);
  for (std::size_t i = 0; i < one.size(); ++i) {
    const ShotRecord& a = one[i];
    const ShotRecord& b = eight[i];
    EXPECT_EQ(a.index, static_cast<std::int64_t>(i));
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(a.seed, shotSeed(2026, a.index));
    EXPECT_EQ(b.seed, a.seed);
    EXPECT_TRUE(sameBits(a.launchX, b.launchX) && sameBits(a.launchY, b.launchY));
    EXPECT_TRUE(sameBits(a.flight.position.x, b.flight.position.x) &&
                sameBits(a.flight.position.y, b.flight.position.y) &&
                sameBits(a.flight.position.z, b.flight.position.z));
    EXPECT_EQ(a.flight.steps, b.flight.steps);
    EXPECT_EQ(a.flight.end, b.flight.end);
  }
}

TEST(Shots, AFullWindowStopsTheLanesWithoutLosingOrReorderingAShot) {
  // The first record is slow to take, so that the workers fill the reorder
  // window, land what their lanes hold and wait for room, three times over.
  ScanSettings settings;
  settings.voltage = 10000;
  settings.x = 0.15;
  settings.y = 0.15;
  settings.count = 3 * scan::reorderWindow;
  settings.seed = 8;
  std::int64_t next = 0;
  std::int64_t differing = 0;
  scan::fireShots(settings, 4, [&](const ShotRecord& r) {
    if (r.index == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(r.index, next++);
    const ShotRecord alone = scan::fireShot(settings, r.index);
    differing +=
        (r.seed == alone.seed && sameBits(r.launchX, alone.launchX) &&
         sameBits(r.launchY, alone.launchY) &&
         std::memcmp(&r.flight.position, &alone.flight.position, sizeof r.flight.position) == 0 &&
         r.flight.steps == alone.flight.steps && r.flight.end == alone.flight.end)
            ? 0
            : 1;
  });
  EXPECT_EQ(next, settings.count);
  EXPECT_EQ(differing, 0);
}

TEST(ShotSeed, EveryShotOfARunHasItsOwnSeedAndRunsDoNotShareThem) {
  // 10^4 shots of two neighbouring run seeds: all 2 x 10^4 spread seeds differ
  // (a 32-bit collision among them would have a chance of about 5 %; these
  // seeds are known to have none).
  std::vector<std::uint32_t> seeds;
  for (const std::uint64_t run : {2026ULL, 2027ULL}) {
    for (std::int64_t k = 0; k < 10000; ++k) {
      seeds.push_back(shotSeed(run, k));
    }
  }
  std::sort(seeds.begin(), seeds.end());
  EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

ShotRecord recordAt(double xCm, double yCm, std::int64_t steps, bool hit) {
  Flight flight{{xCm / centimetresPerMetre, yCm / centimetresPerMetre, 1e-4},
                {0, 0, 1},
                steps,
                FlightEnd::crossedDetectorPlane};
  return {0, 0, 0, 0, hit, flight};
}

TEST(ShotStatistics, RunningSumsAgreeWithTheTwoPassFormulas) {
  std::mt19937 generator(3);
  std::normal_distribution<double> spot(0, 0.05);
  std::vector<ShotRecord> records;
  for (int i = 0; i < 5000; ++i) {
    const double x = 1.5 + spot(generator);
    records.push_back(recordAt(x, -0.7 + 0.3 * x + spot(generator), 100 + i % 37, i % 9 != 0));
  }
  scan::ShotStatistics statistics;
  double sumX = 0;
  double sumY = 0;
  int hits = 0;
  for (const ShotRecord& r : records) {
    statistics.add(r);
    if (r.hit) {
      sumX += r.flight.position.x * centimetresPerMetre;
      sumY += r.flight.position.y * centimetresPerMetre;
      ++hits;
    }
  }
  const double meanX = sumX / hits;
  const double meanY = sumY / hits;
  double xx = 0;
  double yy = 0;
  double xy = 0;
  for (const ShotRecord& r : records) {
    if (r.hit) {
      const double dx = r.flight.position.x * centimetresPerMetre - meanX;
      const double dy = r.flight.position.y * centimetresPerMetre - meanY;
      xx += dx * dx;
      yy += dy * dy;
      xy += dx * dy;
    }
  }
  const scan::ScanSummary summary = statistics.summary();
  EXPECT_EQ(summary.shots, 5000);
  EXPECT_EQ(summary.hits, hits);
  EXPECT_NEAR(summary.meanX, meanX, 1e-12);
  EXPECT_NEAR(summary.meanY, meanY, 1e-12);
  EXPECT_NEAR(summary.sigmaX, std::sqrt(xx / (hits - 1)), 1e-12);
  EXPECT_NEAR(summary.sigmaY, std::sqrt(yy / (hits - 1)), 1e-12);
  EXPECT_NEAR(summary.covarianceXY, xy / (hits - 1), 1e-12);
  EXPECT_GT(summary.covarianceXY, 0);  // y was made to follow x
}

TEST(ShotStatistics, StepsGiveTheExactLowerMedianAndTheExtremes) {
  struct Case {
    std::vector<std::int64_t> steps;
    std::int64_t min;
    std::int64_t median;
    std::int64_t max;
  };
  for (const Case& c :
       {Case{{7}, 7, 7, 7}, Case{{5, 1, 4, 2, 3}, 1, 3, 5}, Case{{10, 40, 20, 30}, 10, 20, 40},
        Case{{3999999, 0, 4000000, 4095, 4096, 4097}, 0, 4096, 4000000},
        Case{{1186198, 1186198, 3185}, 3185, 1186198, 1186198}}) {
    scan::ShotStatistics statistics;
    for (const std::int64_t steps : c.steps) {
      statistics.add(recordAt(0, 0, steps, false));
    }
    const scan::ScanSummary summary = statistics.summary();
    EXPECT_EQ(summary.minSteps, c.min);
    EXPECT_EQ(summary.medianSteps, c.median);
    EXPECT_EQ(summary.maxSteps, c.max);
    EXPECT_EQ(summary.hits, 0);
  }
}

TEST(ShotStatistics, AKnownSpot) {
  ScanSettings settings;
  settings.count = 400;
  settings.seed = 1;
  scan::ShotStatistics statistics;
  scan::fireShots(settings, 4, [&](const ShotRecord& r) { statistics.add(r); });
  const scan::ScanSummary summary = statistics.summary();
  EXPECT_EQ(summary.shots, 400);
  EXPECT_EQ(summary.hits, 400);
  // From the axis at 1000 V the spot lies near (-0.143, 0.068) cm, about as
  // wide as the beam's own spread, and takes about 3185 steps a shot.
  EXPECT_NEAR(summary.meanX, -0.143, 0.01);
  EXPECT_NEAR(summary.meanY, 0.068, 0.01);
  EXPECT_NEAR(summary.sigmaX, beamSpreadSigma * centimetresPerMetre, 0.01);
  EXPECT_NEAR(summary.sigmaY, beamSpreadSigma * centimetresPerMetre, 0.01);
  EXPECT_NEAR(static_cast<double>(summary.medianSteps), 3185, 100);
}

TEST(ShotsCsv, ReadsBackToTheSameDoubles) {
  ScanSettings settings;
  settings.voltage = 10;  // the shots miss the window
  settings.count = 50;
  settings.seed = 5;
  const std::vector<ShotRecord> records = collect(settings, 4);
  std::ostringstream out;
  scan::writeCsvHeader(out);
  for (const ShotRecord& r : records) {
    scan::writeCsvRow(out, r);
  }
  const std::vector<std::string> lines = split(out.str(), '\n');
  ASSERT_EQ(lines.size(), records.size() + 1);
  EXPECT_EQ(lines[0],
            "index,seed,launch_x_m,launch_y_m,hit,landing_x_m,landing_y_m,landing_z_m,steps,end");
  int misses = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::vector<std::string> f = split(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 10U);
    const ShotRecord& r = records[i];
    EXPECT_EQ(std::stoll(f[0]), r.index);
    EXPECT_EQ(std::stoul(f[1]), r.seed);
    EXPECT_TRUE(sameBits(std::strtod(f[2].c_str(), nullptr), r.launchX));
    EXPECT_TRUE(sameBits(std::strtod(f[3].c_str(), nullptr), r.launchY));
    EXPECT_EQ(f[4], r.hit ? "1" : "0");
    EXPECT_TRUE(sameBits(std::strtod(f[5].c_str(), nullptr), r.flight.position.x));
    EXPECT_TRUE(sameBits(std::strtod(f[6].c_str(), nullptr), r.flight.position.y));
    EXPECT_TRUE(sameBits(std::strtod(f[7].c_str(), nullptr), r.flight.position.z));
    EXPECT_EQ(std::stoll(f[8]), r.flight.steps);
    EXPECT_EQ(f[9], flightEndName(r.flight.end));
    misses += r.hit ? 0 : 1;
  }
  EXPECT_GT(misses, 0);
}

}  // namespace
