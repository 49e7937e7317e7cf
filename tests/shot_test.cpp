#include "console/shot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "physics/constants.h"
#include "physics/run_shot.h"
#include "random/mt19937_lazy.h"
#include "random/normal_draw.h"
#include "random/spread.h"
#include "support/dialogue_texts.h"
#include "text/console_lines.h"

namespace {

const std::string notDetected = "Electron not detected...\n" + separator;

TEST(ReportLanding, MissAndHitLines) {
  std::ostringstream out;
  reportLanding(false, {0.5, 0.5, 0}, out);
  EXPECT_EQ(out.str(), notDetected);
  out.str("");
  reportLanding(true, {0.0123, -0.05, 0}, out);
  EXPECT_EQ(out.str(), "Electron detected at (x, y) = (1.2cm, -5.0cm)\n" + separator);
}

TEST(AnnounceBeam, UsesTheCurrentFormatWhichTheFirstHitFixesForGood) {
  std::ostringstream out;
  announceBeam({0.1, -0.05, 0}, 1000, out);
  announceBeam({1e-7, 0, 0}, 12.5, out);
  EXPECT_EQ(out.str(),
            "Electron beam fired with parameters (x, y, V) = (10cm, -5cm, 1000V)\n"
            "Electron beam fired with parameters (x, y, V) = (1e-05cm, 0cm, 12.5V)\n");
  out.str("");
  reportLanding(true, {0, 0, 0}, out);
  reportLanding(false, {0, 0, 0}, out);
  announceBeam({0.1, -0.05, 0}, 1000, out);
  EXPECT_EQ(out.str(), "Electron detected at (x, y) = (0.0cm, 0.0cm)\n" + separator + notDetected +
                           "Electron beam fired with parameters (x, y, V) = (10.0cm, -5.0cm, "
                           "1000.0V)\n");
}

TEST(ApplyBeamSpread, AddsTheFirstDrawToXAndTheSecondToY) {
  std::mt19937 generator(12345);
  std::normal_distribution<double> spread(0, beamSpreadSigma);
  const double dx = spread(generator);
  const double dy = spread(generator);
  const Vector3d spreadPosition = applyBeamSpread({0.01, 0.02, 7}, beamSpreadSigma, 12345);
  EXPECT_EQ(spreadPosition.x, 0.01 + dx);
  EXPECT_EQ(spreadPosition.y, 0.02 + dy);
  EXPECT_EQ(spreadPosition.z, 0);
  EXPECT_NE(dx, dy);
}

TEST(ApplyBeamSpread, HasTheRequestedWidth) {
  double sum = 0;
  double sumOfSquares = 0;
  constexpr int shots = 20000;
  for (std::uint32_t seed = 0; seed < shots; ++seed) {
    const double dx = applyBeamSpread({0, 0, 0}, beamSpreadSigma, seed).x;
    sum += dx;
    sumOfSquares += dx * dx;
  }
  const double mean = sum / shots;
  EXPECT_NEAR(mean, 0, 5 * beamSpreadSigma / std::sqrt(shots));
  EXPECT_NEAR(std::sqrt(sumOfSquares / shots - mean * mean), beamSpreadSigma,
              0.03 * beamSpreadSigma);
}

TEST(QuickBeamSpread, IsTheSpreadOfEverySeedBitForBit) {
  // Every seed below 2^16 and a sample of the rest, the edges included.
  for (std::uint64_t s = 0; s < (std::uint64_t{1} << 32); s += s < 65536 ? 1 : 7919 * 7919) {
    const auto seed = static_cast<std::uint32_t>(s);
    const Vector3d quick = quickBeamSpread({0.01, -0.02, 3}, beamSpreadSigma, seed);
    const Vector3d console = applyBeamSpread({0.01, -0.02, 3}, beamSpreadSigma, seed);
    ASSERT_EQ(std::memcmp(&quick, &console, sizeof quick), 0) << "seed " << seed;
  }
  const Vector3d last = quickBeamSpread({0, 0, 0}, beamSpreadSigma, UINT32_MAX);
  const Vector3d console = applyBeamSpread({0, 0, 0}, beamSpreadSigma, UINT32_MAX);
  EXPECT_EQ(std::memcmp(&last, &console, sizeof last), 0);
}

/// std::mt19937 that counts the words it hands out.
class CountedMt19937 {
 public:
  using result_type = std::uint32_t;
  explicit CountedMt19937(std::uint32_t seed) : generator_(seed) {}
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffU; }
  result_type operator()() {
    ++drawn_;
    return static_cast<result_type>(generator_());
  }
  int drawn() const { return drawn_; }

 private:
  std::mt19937 generator_;
  int drawn_ = 0;
};

/// Seeds whose spread takes more words than Mt19937Openings works out
/// beforehand, because the polar method rejects its first tries.
std::vector<std::uint32_t> seedsBeyondTheOpenings() {
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t seed = 0; seed < 20000; ++seed) {
    CountedMt19937 generator(seed);
    NormalDraw spread(0, beamSpreadSigma);
    spread(generator);
    spread(generator);
    if (generator.drawn() > Mt19937Openings<spreadBatch>::words) {
      seeds.push_back(seed);
    }
  }
  return seeds;
}

TEST(QuickBeamSpreads, AreTheSpreadOfEachSeedBitForBitInBlocksOfAnySize) {
  std::vector<std::uint32_t> seeds = seedsBeyondTheOpenings();
  ASSERT_GE(seeds.size(), 10U) << "seeds that the opening words do not cover";
  for (std::uint32_t seed = 0; seed < 4000; ++seed) {
    seeds.push_back(seed);
    seeds.push_back(UINT32_MAX - seed);
  }
  const std::size_t batch = spreadBatch;
  for (const std::size_t block : {std::size_t{1}, batch - 1, batch, batch + 1, 3 * batch + 5}) {
    std::vector<Vector3d> spreads(block);
    for (std::size_t first = 0; first + block <= seeds.size(); first += block) {
      quickBeamSpreads({0.01, -0.02, 3}, beamSpreadSigma, &seeds[first], block, spreads.data());
      for (std::size_t i = 0; i < block; ++i) {
        const Vector3d console =
            applyBeamSpread({0.01, -0.02, 3}, beamSpreadSigma, seeds[first + i]);
        ASSERT_EQ(std::memcmp(&spreads[i], &console, sizeof console), 0)
            << "seed " << seeds[first + i] << " in a block of " << block;
      }
    }
  }
}

TEST(RunShotBlock, IsEachShotOfTheRunBitForBitInEveryModel) {
  struct Block {
    std::int64_t first;
    std::int64_t count;
  };
  const auto batch = static_cast<std::int64_t>(spreadBatch);
  const Block blocks[] = {{0, 1}, {5, batch - 1}, {1000, batch}, {77, 2 * batch + 3}};
  for (const ModelChoice model : {ModelChoice{}, ModelChoice{true, true}}) {
    for (const Block block : blocks) {
      std::vector<RunShot> shots(static_cast<std::size_t>(block.count));
      runShotBlock(42, block.first, block.count, 0.03, -0.01, 2500, model, shots.data());
      for (std::int64_t i = 0; i < block.count; ++i) {
        const RunShot alone = runShot(42, block.first + i, 0.03, -0.01, 2500, model);
        const RunShot& inBlock = shots[static_cast<std::size_t>(i)];
        EXPECT_EQ(inBlock.seed, alone.seed);
        EXPECT_EQ(std::memcmp(&inBlock.launch, &alone.launch, sizeof alone.launch), 0)
            << "shot " << block.first + i << " of a block of " << block.count;
      }
    }
  }
}

TEST(ApplyBeamSpread, SuccessiveClockSeededShotsDiffer) {
  // Seeds from the nanosecond clock; two calls in a row may in principle read
  // the same time, so allow a few tries.
  bool differ = false;
  for (int i = 0; i < 10 && !differ; ++i) {
    differ = applyBeamSpread({0, 0, 0}, beamSpreadSigma).x !=
             applyBeamSpread({0, 0, 0}, beamSpreadSigma).x;
  }
  EXPECT_TRUE(differ);
}

struct FiredShot {
  const char* name;
  double x;
  double y;
  double voltage;
  const char* report;
};

std::ostream& operator<<(std::ostream& out, const FiredShot& value) { return out << value.name; }

class FireBeam : public testing::TestWithParam<FiredShot> {};

TEST_P(FireBeam, PrintsTheOutcome) {
  const FiredShot& shot = GetParam();
  std::ostringstream out;
  fireBeam({shot.x, shot.y, 0}, shot.voltage, out);
  EXPECT_EQ(out.str(), shot.report + separator);
}

INSTANTIATE_TEST_SUITE_P(
    WithoutSpread, FireBeam,
    testing::Values(
        FiredShot{"AxisAt1000V", 0, 0, 1000, "Electron detected at (x, y) = (-0.1cm, 0.1cm)\n"},
        FiredShot{"AxisAt100V", 0, 0, 100, "Electron detected at (x, y) = (-1.5cm, 0.7cm)\n"},
        FiredShot{"AxisAt10000VKeepsTheSignOfZero", 0, 0, 10000,
                  "Electron detected at (x, y) = (-0.0cm, 0.0cm)\n"},
        FiredShot{"AxisAt10V", 0, 0, 10, "Electron not detected...\n"},
        FiredShot{"AxisAt1V", 0, 0, 1, "Electron not detected...\n"},
        FiredShot{"AtTheCharge", chargePosition.x, chargePosition.y, 1000,
                  "Electron not detected...\n"},
        FiredShot{"Corner", 0.2, 0.2, 10000, "Electron not detected...\n"}),
    [](const testing::TestParamInfo<FiredShot>& test) { return test.param.name; });

TEST(FireBeam, IgnoresTheZOfThePosition) {
  std::ostringstream out;
  fireBeam({0, 0, 123}, 1000, out);
  EXPECT_EQ(out.str(), "Electron detected at (x, y) = (-0.1cm, 0.1cm)\n" + separator);
}

}  // namespace
