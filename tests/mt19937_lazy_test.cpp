#include "random/mt19937_lazy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace {

/// Seeds 0 to 999, the largest ones, and 4000 spread over the whole range.
std::vector<std::uint32_t> manySeeds() {
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t seed = 0; seed < 1000; ++seed) {
    seeds.push_back(seed);
    seeds.push_back(0xffffffffU - seed);
  }
  std::mt19937_64 spread(2026);
  for (int k = 0; k < 4000; ++k) {
    seeds.push_back(static_cast<std::uint32_t>(spread()));
  }
  return seeds;
}

TEST(LazyMt19937, HandsOutTheWordsOfStdMt19937ForEachSeed) {
  for (const std::uint32_t seed : manySeeds()) {
    std::mt19937 reference(seed);
    LazyMt19937 lazy(seed);
    for (int k = 0; k < 300; ++k) {
      ASSERT_EQ(lazy(), reference()) << "seed " << seed << ", word " << k;
    }
  }
}

TEST(LazyMt19937, StaysWithStdMt19937ThroughManyTwists) {
  std::mt19937 reference(12345);
  LazyMt19937 lazy(12345);
  for (int k = 0; k < 10 * 624 + 17; ++k) {
    ASSERT_EQ(lazy(), reference()) << "word " << k;
  }
  EXPECT_EQ(LazyMt19937()(), std::mt19937()());
}

TEST(LazyMt19937, GivesTheBeamSpreadsOfStdMt19937) {
  for (const std::uint32_t seed : manySeeds()) {
    std::mt19937 reference(seed);
    LazyMt19937 lazy(seed);
    std::normal_distribution<double> fromReference(0, 0.0005);
    std::normal_distribution<double> fromLazy(0, 0.0005);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(fromLazy(lazy), fromReference(reference)) << "seed " << seed << ", draw " << k;
    }
  }
}

TEST(LazyMt19937, IsAUniformRandomBitGenerator) {
  // std::mt19937 hands out its 32-bit words as uint_fast32_t, 64 bits wide here.
  static_assert(std::is_same_v<LazyMt19937::result_type, std::uint32_t>);
  static_assert(LazyMt19937::min() == std::mt19937::min());
  static_assert(LazyMt19937::max() == std::mt19937::max());
  EXPECT_EQ(LazyMt19937::default_seed, std::mt19937::default_seed);
}

TEST(Mt19937Openings, EachSeedsGeneratorHandsOutTheWordsOfStdMt19937) {
  // Through the opening words, the rest and a whole twist of the state.
  const std::vector<std::uint32_t> all = manySeeds();
  constexpr std::size_t seeds = 8;
  for (std::size_t first = 0; first + seeds <= all.size(); first += seeds) {
    std::array<std::uint32_t, seeds> batch{};
    std::copy(all.begin() + static_cast<std::ptrdiff_t>(first),
              all.begin() + static_cast<std::ptrdiff_t>(first + seeds), batch.begin());
    const Mt19937Openings<seeds> openings(batch);
    for (std::size_t s = 0; s < seeds; ++s) {
      std::mt19937 reference(batch[s]);
      auto generator = openings.generator(s);
      for (int k = 0; k < (s == 0 ? 700 : 40); ++k) {
        ASSERT_EQ(generator(), reference()) << "seed " << batch[s] << ", word " << k;
      }
    }
  }
}

}  // namespace
