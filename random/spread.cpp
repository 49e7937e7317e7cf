#include "random/spread.h"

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

/// The spread from a generator of type Engine seeded with seed.
template <typename Engine>
Vector3d spreadFrom(Vector3d position, double sigma, std::uint32_t seed) {
  Engine generator(seed);
  NormalDraw spread(0, sigma);
  // Two statements: the first draw must go to x and the second to y, and the
  // order in which function arguments are evaluated is unspecified.
  const double dx = spread(generator);
  const double dy = spread(generator);
  return {position.x + dx, position.y + dy, 0};
}

}  // namespace

Vector3d applyBeamSpread(Vector3d position, double sigma, std::uint32_t seed) {
  return spreadFrom<std::mt19937>(position, sigma, seed);
}

Vector3d quickBeamSpread(Vector3d position, double sigma, std::uint32_t seed) {
  return spreadFrom<LazyMt19937>(position, sigma, seed);
}

std::uint32_t shotSeed(std::uint64_t runSeed, std::int64_t index) {
  std::uint64_t z = runSeed + (static_cast<std::uint64_t>(index) + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<std::uint32_t>(z);
}
