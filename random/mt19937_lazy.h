#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

/// MT19937's three rules, written once for the generators below: the
/// seeding of word i from word i - 1, the twist of a word from itself, the
/// next word and the word 397 further on, and the tempering of a word handed
/// out.
namespace mt19937 {

inline constexpr int size = 624;   ///< words of state
inline constexpr int shift = 397;  ///< offset of the word mixed in by the twist

/// State word i (0 < i < size) as seeding makes it from word i - 1.
inline std::uint32_t seeded(std::uint32_t previous, std::uint32_t i) {
  return 1812433253U * (previous ^ (previous >> 30U)) + i;
}

/// A state word twisted from itself, the next word and the word shift further on.
inline std::uint32_t twisted(std::uint32_t word, std::uint32_t next, std::uint32_t far) {
  constexpr std::uint32_t matrix = 0x9908b0dfU;
  constexpr std::uint32_t upperMask = 0x80000000U;
  constexpr std::uint32_t lowerMask = 0x7fffffffU;
  const std::uint32_t y = (word & upperMask) | (next & lowerMask);
  return far ^ (y >> 1U) ^ ((y & 1U) != 0 ? matrix : 0U);
}

/// A twisted word as it is handed out.
inline std::uint32_t tempered(std::uint32_t x) {
  x ^= x >> 11U;
  x ^= (x << 7U) & 0x9d2c5680U;
  x ^= (x << 15U) & 0xefc60000U;
  x ^= x >> 18U;
  return x;
}

}  // namespace mt19937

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
    const std::uint32_t x =
        mt19937::twisted(state_[index(i)], state_[index(i + 1)], state_[index(i + shift)]);
    state_[index(i)] = x;
    ++next_;
    return mt19937::tempered(x);
  }

 private:
  static constexpr int size = mt19937::size;
  static constexpr int shift = mt19937::shift;

  static std::size_t index(int i) { return static_cast<std::size_t>(i % size); }

  /// Seeds the state's words below end that are not seeded yet.
  void seedUpTo(int end) {
    for (; seeded_ < end; ++seeded_) {
      state_[index(seeded_)] =
          mt19937::seeded(state_[index(seeded_ - 1)], static_cast<std::uint32_t>(seeded_));
    }
  }

  std::array<std::uint32_t, size> state_{};
  int seeded_ = 1;  ///< words of the state that hold their seeded value or later ones
  int next_ = 0;    ///< the state word that the next call twists and hands out
};

/// The first words that std::mt19937 hands out for each of Seeds seeds,
/// worked out side by side. Seeding one generator as far as its first words
/// need is a chain of some 400 dependent multiplications, which leaves the
/// processor waiting on each; the chains of several seeds run together, one
/// step of every seed at a time, in the vector registers where the compiler
/// can.
template <std::size_t Seeds>
class Mt19937Openings {
 public:
  /// Words worked out for each seed: four tries of a polar normal draw, which
  /// all but 1 in 470 beam spreads stay within (a try is accepted with
  /// probability pi / 4).
  static constexpr int words = 16;

  /// The opening words of every seed. Always inlined, so that a caller
  /// compiled for a wider instruction set runs the chains in it.
  [[gnu::always_inline]] explicit Mt19937Openings(const std::array<std::uint32_t, Seeds>& seeds)
      : seeds_(seeds) {
    using mt19937::shift;
    static_assert(words + 1 < shift && shift + words <= mt19937::size,
                  "the words are twisted in the first round from seeded words alone");
    // Word w is twisted from seeded words w, w + 1 and w + shift: the chain
    // is kept at 0 .. words and at shift .. shift + words - 1.
    std::array<std::array<std::uint32_t, Seeds>, words + 1> low{};
    std::array<std::array<std::uint32_t, Seeds>, words> high{};
    std::array<std::uint32_t, Seeds> chain = seeds;
    low[0] = chain;
    std::uint32_t i = 1;
    for (; i <= words; ++i) {
      advance(chain, i);
      low[i] = chain;
    }
    for (; i < shift; ++i) {
      advance(chain, i);
    }
    for (; i < shift + words; ++i) {
      advance(chain, i);
      high[i - shift] = chain;
    }
    for (std::size_t w = 0; w < words; ++w) {
      for (std::size_t s = 0; s < Seeds; ++s) {
        words_[w][s] = mt19937::tempered(mt19937::twisted(low[w][s], low[w + 1][s], high[w][s]));
      }
    }
  }

  /// The generator of seed s: std::mt19937(seeds[s]), word for word.
  class Generator {
   public:
    using result_type = std::uint32_t;

    /// The smallest word handed out.
    static constexpr result_type min() { return 0; }
    /// The largest word handed out.
    static constexpr result_type max() { return 0xffffffffU; }

    /// The next word: an opening word, and beyond them one that a
    /// LazyMt19937 of the same seed works out.
    result_type operator()() {
      if (drawn_ < words) {
        return openings_.words_[static_cast<std::size_t>(drawn_++)][s_];
      }
      if (!rest_) {
        rest_.emplace(openings_.seeds_[s_]);
        for (int w = 0; w < words; ++w) {
          (*rest_)();
        }
      }
      return (*rest_)();
    }

   private:
    friend class Mt19937Openings;
    Generator(const Mt19937Openings& openings, std::size_t s) : openings_(openings), s_(s) {}

    const Mt19937Openings& openings_;
    std::size_t s_;
    int drawn_ = 0;
    std::optional<LazyMt19937> rest_;
  };

  /// The generator of seed s, which hands out the opening words first.
  Generator generator(std::size_t s) const { return Generator(*this, s); }

 private:
  /// One seeding step of every chain: each becomes state word i of its seed.
  [[gnu::always_inline]] static void advance(std::array<std::uint32_t, Seeds>& chain,
                                             std::uint32_t i) {
    for (std::uint32_t& word : chain) {
      word = mt19937::seeded(word, i);
    }
  }

  std::array<std::uint32_t, Seeds> seeds_;
  std::array<std::array<std::uint32_t, Seeds>, words> words_{};
};
