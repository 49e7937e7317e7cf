#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// Small helpers shared by the pictures beam-scan draws.

/// printf into a string, of any length.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

/// A tick spacing of 1, 2 or 5 times a power of ten giving about five ticks
/// over span.
inline double tickStep(double span) {
  const double raw = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) {
      return factor * power;
    }
  }
  return 10 * power;
}

/// Decimals enough to tell ticks step apart.
inline int tickDecimals(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}
