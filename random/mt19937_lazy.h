#pragma once

#include <array>
#include <cstdint>

/// MT19937 that seeds and twists its state only as far as the words it hands
/// out need: the same words as std::mt19937 with the same seed, for a fraction
/// of the cost when only a few are drawn (a beam spread takes four to eight).
/// A UniformRandomBitGenerator, so std::normal_distribution takes it as it
/// takes std::mt19937, and draws the same numbers from it.
class LazyMt19937 {
 public:
  using result_type = std::uint32_t;

  /// std::mt19937's default seed.
  static constexpr result_type default_seed = 5489U;

  /// The generator seeded as std::mt19937(seed) would be.
  explicit LazyMt19937(result_type seed = default_seed) { state_[0] = seed; }

  /// The smallest word handed out.
  static constexpr result_type min() { return 0; }
  /// The largest word handed out.
  static constexpr result_type max() { return 0xffffffffU; }

  /// The next word: state word next_ twisted, then tempered.
  result_type operator()() {
    if (next_ == size) {
      next_ = 0;
    }
    const int i = next_;
    // A word is twisted from itself, the next word and the word 397 further
    // on (cyclically); in the first round those must hold their seeded values
    // first, where they have not been twisted already.
    if (seeded_ < size) {
      seedUpTo(i + shift + 1 < size ? i + shift + 1 : size);
    }
    const std::uint32_t y = (state_[index(i)] & upperMask) | (state_[index(i + 1)] & lowerMask);
    std::uint32_t x = state_[index(i + shift)] ^ (y >> 1U) ^ ((y & 1U) != 0 ? matrix : 0U);
    state_[index(i)] = x;
    ++next_;
    x ^= x >> 11U;
    x ^= (x << 7U) & 0x9d2c5680U;
    x ^= (x << 15U) & 0xefc60000U;
    x ^= x >> 18U;
    return x;
  }

 private:
  static constexpr int size = 624;   ///< words of state
  static constexpr int shift = 397;  ///< offset of the word mixed in
  static constexpr std::uint32_t matrix = 0x9908b0dfU;
  static constexpr std::uint32_t upperMask = 0x80000000U;
  static constexpr std::uint32_t lowerMask = 0x7fffffffU;

  static std::size_t index(int i) { return static_cast<std::size_t>(i % size); }

  /// Seeds the state's words below end that are not seeded yet.
  void seedUpTo(int end) {
    for (; seeded_ < end; ++seeded_) {
      const std::uint32_t previous = state_[index(seeded_ - 1)];
      state_[index(seeded_)] =
          1812433253U * (previous ^ (previous >> 30U)) + static_cast<std::uint32_t>(seeded_);
    }
  }

  std::array<std::uint32_t, size> state_{};
  int seeded_ = 1;  ///< words of the state that hold their seeded value or later ones
  int next_ = 0;    ///< the state word that the next call twists and hands out
};
