#include "random/normal_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

/// A standard deviation and mean as the beam spread uses them, and others
/// that make the scaling visible.
struct Scale {
  double mean;
  double sigma;
};

constexpr Scale scales[] = {{0, 1}, {0, 0.0005}, {-3.25, 17.5}};

// Seeds from 0 up, each drawing more than one pair, so that the order of the
// pair, the rejection of points outside the circle and the scaling all show.
TEST(NormalDraw, EqualsTheBitsOfGccsNormalDistributionOverMt19937) {
  constexpr std::uint32_t seeds = 20000;
  constexpr int drawsPerSeed = 7;
  for (const Scale scale : scales) {
    for (std::uint32_t seed = 0; seed < seeds; ++seed) {
      std::mt19937 reference(seed);
      std::mt19937 engine(seed);
      std::normal_distribution<double> expected(scale.mean, scale.sigma);
      NormalDraw draw(scale.mean, scale.sigma);
      for (int i = 0; i < drawsPerSeed; ++i) {
        const double want = expected(reference);
        const double got = draw(engine);
        ASSERT_EQ(got, want) << "seed " << seed << ", draw " << i << ", sigma " << scale.sigma;
      }
      // Both took the same number of outputs from their engines.
      ASSERT_EQ(engine(), reference());
    }
  }
}

TEST(NormalDraw, EqualsGccsCanonicalDouble) {
  std::mt19937 reference(5489U);
  std::mt19937 engine(5489U);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(canonicalDraw(engine), (std::generate_canonical<double, 53>(reference)));
  }
}

/// An engine that hands out a fixed sequence of outputs.
class ScriptedEngine {
 public:
  using result_type = std::uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffU; }
  explicit ScriptedEngine(std::vector<std::uint32_t> outputs) : outputs_(std::move(outputs)) {}
  result_type operator()() { return outputs_.at(next_++); }
  std::size_t used() const { return next_; }

 private:
  std::vector<std::uint32_t> outputs_;
  std::size_t next_ = 0;
};

TEST(NormalDraw, TheLargestOutputsGiveTheLargestDoubleBelowOne) {
  ScriptedEngine engine({0xffffffffU, 0xffffffffU});
  EXPECT_EQ(canonicalDraw(engine), std::nextafter(1.0, 0.0));
}

TEST(NormalDraw, RejectsTheCentreAndPointsOutsideTheCircle) {
  constexpr std::uint32_t half = 0x80000000U;
  // (0, 0): the centre; (-1, -1): outside; then (0.5, 0): accepted, r2 = 1/4.
  ScriptedEngine engine({0, half, 0, half, 0, 0, 0, 0, 0, 0xc0000000U, 0, half});
  NormalDraw draw(0, 1);
  const double mult = std::sqrt(-2 * std::log(0.25) / 0.25);
  EXPECT_EQ(draw(engine), 0.0 * mult);
  EXPECT_EQ(engine.used(), 12U);
  EXPECT_EQ(draw(engine), 0.5 * mult);
  EXPECT_EQ(engine.used(), 12U);
}

}  // namespace
