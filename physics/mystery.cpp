#include "physics/mystery.h"

#include <random>

namespace {

/// 2^-53: the spacing of the doubles just below 1.
constexpr double unitSpacing = 1.0 / 9007199254740992.0;
/// ln 15 rounded to the nearest double.
constexpr double lnRatio = 2.70805020110221006599600;
/// Terms of the series and squarings of mysteryExp.
constexpr int seriesTerms = 18;
constexpr int squarings = 4;

/// The next number of the rule, in [0, 1).
double nextUnit(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * unitSpacing;
}

}  // namespace

double mysteryExp(double t) {
  const double reduced = t / 16;  // exact: a power of two
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= seriesTerms; ++k) {
    term = term * reduced / k;
    sum = sum + term;
  }
  for (int i = 0; i < squarings; ++i) {
    sum = sum * sum;
  }
  return sum;
}

FieldCharge mysteryCharge(std::uint64_t n) {
  std::mt19937_64 generator(n);
  // One statement per draw: the order of the draws is the rule.
  const double ux = nextUnit(generator);
  const double uy = nextUnit(generator);
  const double uz = nextUnit(generator);
  const double uq = nextUnit(generator);
  FieldCharge hidden;
  hidden.position.x = -mysteryHalfWidth + 2 * mysteryHalfWidth * ux;
  hidden.position.y = -mysteryHalfWidth + 2 * mysteryHalfWidth * uy;
  hidden.position.z = mysteryLowZ + (mysteryHighZ - mysteryLowZ) * uz;
  const double picocoulombs = mysteryLowPicocoulombs * mysteryExp(uq * lnRatio);
  hidden.charge = -picocoulombs * coulombsPerPicocoulomb;
  return hidden;
}
