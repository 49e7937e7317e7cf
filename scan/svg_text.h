#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Small helpers shared by the pictures beam-scan draws.

namespace scan {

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

/// The multiples of step from low to high, both included (to rounding); each
/// computed from its index, so that no error accumulates.
inline std::vector<double> ticksBetween(double low, double high, double step) {
  std::vector<double> ticks;
  const double first = std::ceil(low / step - 1e-9);
  for (int i = 0;; ++i) {
    const double t = (first + i) * step;
    if (t > high + 1e-9 * step) {
      break;
    }
    ticks.push_back(std::fabs(t) < step / 2 ? 0.0 : t);
  }
  return ticks;
}

}  // namespace scan
