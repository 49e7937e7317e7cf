#include "random/spread.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#include "random/mt19937_lazy.h"
#include "random/normal_draw.h"

std::uint64_t clockNanoseconds() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

std::uint32_t clockSeed() { return static_cast<std::uint32_t>(clockNanoseconds()); }

Vector3d applyBeamSpread(Vector3d position, double sigma) {
  return applyBeamSpread(position, sigma, clockSeed());
}

namespace {

/// The spread drawn from a freshly seeded generator.
template <typename Engine>
Vector3d spreadFrom(Vector3d position, double sigma, Engine& generator) {
  NormalDraw spread(0, sigma);
  // Two statements: the first draw must go to x and the second to y, and the
  // order in which function arguments are evaluated is unspecified.
  const double dx = spread(generator);
  const double dy = spread(generator);
  return {position.x + dx, position.y + dy, 0};
}

using Openings = Mt19937Openings<spreadBatch>;
using Seeds = std::array<std::uint32_t, spreadBatch>;

/// The opening words of a batch of seeds, in the instructions every build has.
Openings openingsPlain(const Seeds& seeds) { return Openings(seeds); }

#if defined(__x86_64__)
// The same compiled for wider vectors: AVX-512 multiplies sixteen 32-bit words
// at once, AVX2 eight, SSE2 only two. The words are integers, the same in each.
[[gnu::target("avx512f")]] Openings openingsAvx512(const Seeds& seeds) { return Openings(seeds); }
[[gnu::target("avx2")]] Openings openingsAvx2(const Seeds& seeds) { return Openings(seeds); }
#endif

/// The opening words of a batch of seeds, in the widest vectors this
/// processor has (chosen at the first call, not by the loader, which the
/// sanitizers' builds need).
Openings openingsOf(const Seeds& seeds) {
#if defined(__x86_64__)
  static const auto widest = [] {
    if (__builtin_cpu_supports("avx512f")) {
      return &openingsAvx512;
    }
    return __builtin_cpu_supports("avx2") ? &openingsAvx2 : &openingsPlain;
  }();
  return widest(seeds);
#else
  return openingsPlain(seeds);
#endif
}

}  // namespace

Vector3d applyBeamSpread(Vector3d position, double sigma, std::uint32_t seed) {
  std::mt19937 generator(seed);
  return spreadFrom(position, sigma, generator);
}

Vector3d quickBeamSpread(Vector3d position, double sigma, std::uint32_t seed) {
  LazyMt19937 generator(seed);
  return spreadFrom(position, sigma, generator);
}

void quickBeamSpreads(Vector3d position, double sigma, const std::uint32_t* seeds,
                      std::size_t count, Vector3d* spread) {
  for (std::size_t first = 0; first < count; first += spreadBatch) {
    const std::size_t n = std::min(spreadBatch, count - first);
    // A last batch that is not full is filled up with seeds whose spreads
    // are left unused.
    Seeds batch{};
    std::copy(seeds + first, seeds + first + n, batch.begin());
    const Openings openings = openingsOf(batch);
    for (std::size_t s = 0; s < n; ++s) {
      auto generator = openings.generator(s);
      spread[first + s] = spreadFrom(position, sigma, generator);
    }
  }
}

std::uint32_t shotSeed(std::uint64_t runSeed, std::int64_t index) {
  std::uint64_t z = runSeed + (static_cast<std::uint64_t>(index) + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<std::uint32_t>(z);
}
