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
