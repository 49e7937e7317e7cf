#pragma once

#include <cstddef>
#include <cstdint>

#include "vector/3D_vector.h"

// The beam's random transverse spread, and where its seeds come from.

/// Nanoseconds since the epoch on the wall clock: the one place the clock is read.
std::uint64_t clockNanoseconds();

/// Seed for the beam spread: the low 32 bits of the wall-clock time in
/// nanoseconds since the epoch.
std::uint32_t clockSeed();

/// Returns (x + d1, y + d2, 0), d1 then d2 drawn from a normal distribution of
/// standard deviation sigma (m) over a new MT19937 seeded from the clock.
Vector3d applyBeamSpread(Vector3d position, double sigma);
/// The same spread from a chosen seed, so that a shot can be repeated.
Vector3d applyBeamSpread(Vector3d position, double sigma, std::uint32_t seed);

/// applyBeamSpread(position, sigma, seed) bit for bit, from a Mersenne Twister
/// that works out only the words the two draws take rather than its whole
/// first state: about a quarter of the time, for beam-scan's many shots.
Vector3d quickBeamSpread(Vector3d position, double sigma, std::uint32_t seed);

/// Seeds whose spreads quickBeamSpreads works out side by side.
inline constexpr std::size_t spreadBatch = 32;

/// quickBeamSpread(position, sigma, seeds[i]) into spread[i] for each of the
/// count seeds, bit for bit, with the generators of spreadBatch seeds worked
/// out side by side: a fraction of the time of one at a time.
void quickBeamSpreads(Vector3d position, double sigma, const std::uint32_t* seeds,
                      std::size_t count, Vector3d* spread);

/// The spread seed of shot index in a run seeded with runSeed: a SplitMix64
/// step of the pair, cut to the 32 bits that seed the generator.
std::uint32_t shotSeed(std::uint64_t runSeed, std::int64_t index);
