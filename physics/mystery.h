#pragma once

#include <cstdint>

#include "physics/charge.h"

// The hidden charge of a mystery number, by a rule that any platform with
// IEEE-754 doubles follows to the last bit (the page computes it too):
//
//   1. A 64-bit Mersenne Twister (std::mt19937_64) is seeded with N.
//   2. Its next four words w1..w4 give u_k = (w_k >> 11) * 2^-53, each in [0, 1).
//   3. In metres, x = -0.1 + 0.2 * u1, y = -0.1 + 0.2 * u2 and
//      z = -0.4 + (-0.05 - -0.4) * u3: x and y uniform from -10 to 10 cm, z
//      from -40 to -5 cm.
//   4. In coulombs, Q = -(20 * mysteryExp(u4 * ln 15)) * 1e-12: -20 pC times
//      15^u4, |Q| log-uniform from 20 to 300 pC. mysteryExp uses additions,
//      multiplications and divisions alone, so no library's exp is involved.

/// The smallest and largest x and y of a mystery charge (m).
inline constexpr double mysteryHalfWidth = 0.1;
/// The z range of a mystery charge (m).
inline constexpr double mysteryLowZ = -0.40;
inline constexpr double mysteryHighZ = -0.05;
/// The magnitude range of a mystery charge (pC); the charge is negative.
inline constexpr double mysteryLowPicocoulombs = 20;
inline constexpr double mysteryHighPicocoulombs = 300;

/// Coulombs per picocoulomb.
inline constexpr double coulombsPerPicocoulomb = 1e-12;

/// exp(t) for t from 0 to 3 by a fixed sequence of IEEE operations: a Taylor
/// series of exp(t / 16) to 18 terms, squared four times. Relative error
/// about 1e-15.
double mysteryExp(double t);

/// The charge that mystery number n hides, by the rule above.
FieldCharge mysteryCharge(std::uint64_t n);
