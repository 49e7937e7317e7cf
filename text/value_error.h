#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

// A value with its error, as every report writes it. Header-only: it needs
// {fmt}, which the console's build goes without.

/// The decimals that show an error to its first two significant digits,
/// 1 - floor(log10 error), from 0 to 12; 3 for an error that is not positive
/// and finite.
inline int decimalsForError(double error) {
  if (!(error > 0) || !std::isfinite(error)) {
    return 3;
  }
  return std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, 12);
}

/// "value ± error" in fixed notation, both to decimalsForError(error).
inline std::string valueWithError(double value, double error) {
  const int decimals = decimalsForError(error);
  return fmt::format(FMT_STRING("{:.{}f} \u00b1 {:.{}f}"), value, decimals, error, decimals);
}

/// "value ± error" in scientific notation, as for a charge in coulombs,
/// "-8.6219261e-11 ± 3.9e-17": the value to the digits that the error leaves
/// (5 to 15 significant), the error to two; the value to ten significant
/// digits without a positive, finite error.
inline std::string valueWithErrorScientific(double value, double error) {
  constexpr int withoutError = 9;  // decimals of the mantissa
  if (!(error > 0) || !std::isfinite(error) || !(value != 0)) {
    return fmt::format(FMT_STRING("{:.{}e}"), value, withoutError);
  }
  const int digits =
      static_cast<int>(std::floor(std::log10(std::fabs(value))) - std::floor(std::log10(error))) +
      1;
  return fmt::format(FMT_STRING("{:.{}e} \u00b1 {:.2g}"), value, std::clamp(digits, 5, 15), error);
}
