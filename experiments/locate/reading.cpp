#include "experiments/locate/reading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scan {

namespace {

/// Beyond this argument (of erfc), erfc is taken from its asymptotic series
/// in the log: erfc(25) is 1e-273, near the smallest normal double.
constexpr double erfcSeriesFrom = 25;

/// ln Q(x), Q the standard normal's upper tail, for x >= 0.
double logUpperTail(double x) {
  const double t = x / std::sqrt(2.0);
  if (t < erfcSeriesFrom) {
    return std::log(0.5 * std::erfc(t));
  }
  // erfc(t) = exp(-t^2) / (t sqrt(pi)) (1 - 1/(2t^2) + 3/(4t^4) - 15/(8t^6) ...).
  const double u = 1 / (t * t);
  const double pi = std::acos(-1.0);
  return std::log(0.5) - t * t - std::log(t * std::sqrt(pi)) +
         std::log1p(u * (-0.5 + u * (0.75 - u * 1.875)));
}

/// ln of the standard normal density at x.
double logDensity(double x) {
  const double pi = std::acos(-1.0);
  return -0.5 * x * x - 0.5 * std::log(2 * pi);
}

/// ln L of the counts for landings normal about mean, with no shared
/// offset.
double cellValue(const CellCounts& counts, double width, double mean, double sigma) {
  double value = 0;
  for (const auto& [cell, count] : counts) {
    const double centre = static_cast<double>(cell) * width;
    value += static_cast<double>(count) * logNormalInterval((centre - width / 2 - mean) / sigma,
                                                            (centre + width / 2 - mean) / sigma);
  }
  return value;
}

/// The integral over t of phi(t)^2 / (Phi(t) Phi(-t)), phi and Phi the
/// standard normal's density and distribution (to 17 digits, by mpmath).
constexpr double edgeInformation = 1.8063945711372507;

/// The spot narrower than a cell by this factor has its cell's edges
/// apart by 8 sigma or more, each edge's information free of the other's.
constexpr double narrowSpot = 8;

}  // namespace

std::int64_t cellOf(double reading, double width) {
  return static_cast<std::int64_t>(std::llround(reading / width));
}

double logNormalInterval(double lower, double upper) {
  if (!(upper > lower)) {
    return -std::numeric_limits<double>::infinity();
  }
  if (upper <= 0) {
    return logNormalInterval(-upper, -lower);
  }
  if (lower >= 0) {
    // Q(lower) - Q(upper), both tails in the log.
    const double high = logUpperTail(lower);
    return high + std::log1p(-std::exp(logUpperTail(upper) - high));
  }
  // Across the centre: two positive parts, neither small.
  return std::log(0.5 * (std::erf(upper / std::sqrt(2.0)) - std::erf(lower / std::sqrt(2.0))));
}

CellMoments cellMoments(const CellCounts& counts, double width, double sigma,
                        double sharedVariance) {
  // ln L without the shared offset is concave in the mean landing (a sum of
  // logs of a normal's cells), so it falls away on either side of its peak;
  // the peak lies within the cells read or a few spots beyond them, where
  // each cell's chance of holding the readings is far below 10^-14.
  const auto value = [&](double mean) { return cellValue(counts, width, mean, sigma); };
  constexpr double reach = 8;  // spots
  double shots = 0;
  for (const auto& [cell, count] : counts) {
    shots += static_cast<double>(count);
  }
  const double low = (static_cast<double>(counts.begin()->first) - 0.5) * width - reach * sigma;
  const double high = (static_cast<double>(counts.rbegin()->first) + 0.5) * width + reach * sigma;
  // The peak by golden sections, and the edges below, to a hundredth of the
  // narrowest the likelihood can be (a spot over the root of the shots, or
  // a cell): they only place the quadrature.
  const double finest = 1e-2 * std::min(sigma / std::sqrt(shots), width);
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = low;
  double b = high;
  double inner = b - ratio * (b - a);
  double outer = a + ratio * (b - a);
  double innerValue = value(inner);
  double outerValue = value(outer);
  constexpr int maxSteps = 200;  // (0.618^200: the bounds meet long before)
  for (int step = 0; step < maxSteps && b - a > finest; ++step) {
    if (innerValue >= outerValue) {
      b = outer;
      outer = inner;
      outerValue = innerValue;
      inner = b - ratio * (b - a);
      innerValue = value(inner);
    } else {
      a = inner;
      inner = outer;
      innerValue = outerValue;
      outer = a + ratio * (b - a);
      outerValue = value(outer);
    }
  }
  const double peak = innerValue >= outerValue ? inner : outer;
  const double top = std::max(innerValue, outerValue);
  // Where ln L has fallen by 40 on either side (e^-40: nothing of the
  // moments lies beyond), by bisection.
  constexpr double fallen = 40;
  const auto edge = [&](double inside, double outside) {
    for (int step = 0; step < 100 && std::fabs(outside - inside) > finest; ++step) {
      const double middle = (inside + outside) / 2;
      (value(middle) >= top - fallen ? inside : outside) = middle;
    }
    return outside;
  };
  const double from = edge(peak, low);
  const double to = edge(peak, high);
  // Simpson's rule about the peak, the steep edges of a flat top spanning
  // eight or more of its intervals where the spot is a twentieth of a cell.
  constexpr int intervals = 256;
  const double h = (to - from) / intervals;
  double area = 0;
  double first = 0;
  double second = 0;
  for (int k = 0; k <= intervals; ++k) {
    const double u = from + h * k;
    const double weight = k == 0 || k == intervals ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
    const double l = weight * std::exp(value(u) - top);
    area += l;
    first += l * (u - peak);
    second += l * (u - peak) * (u - peak);
  }
  const double shift = first / area;
  CellMoments moments;
  moments.mean = peak + shift;
  // The shared offset spreads the likelihood by its normal density, which
  // keeps the mean and the area and adds its variance.
  moments.variance = second / area - shift * shift + sharedVariance;
  moments.logArea = top + std::log(area * h / 3);
  return moments;
}

double cellInformation(double width, double sigma) {
  if (!(width > 0)) {
    return 1 / (sigma * sigma);
  }
  if (!(sigma <= width)) {
    // A spot wider than a cell: the rounding is noise of variance w^2 / 12
    // to a part in 10^5 (and a spot that is no number tells nothing).
    return std::isfinite(sigma) ? 1 / (sigma * sigma + width * width / 12) : 0;
  }
  if (sigma < width / narrowSpot) {
    // Only a mean within a few sigma of an edge tells where it is, each
    // edge alone: over a cell, (1 / (w sigma)) times the integral of
    // phi(t)^2 / (Phi(t) Phi(-t)) over t.
    return edgeInformation / (width * sigma);
  }
  // The sum over cells of P'^2 / P, at phases through the cell (a periodic
  // function of the phase, smooth over sigma, which is 2 phases or more),
  // the cells within 8 sigma of the mean.
  constexpr int phases = 16;
  constexpr double reach = 8;
  double total = 0;
  const auto cells = static_cast<std::int64_t>(std::ceil(reach * sigma / width)) + 1;
  for (int p = 0; p < phases; ++p) {
    const double mean = (p + 0.5) / phases * width - width / 2;
    for (std::int64_t c = -cells; c <= cells; ++c) {
      const double a = ((static_cast<double>(c) - 0.5) * width - mean) / sigma;
      const double b = ((static_cast<double>(c) + 0.5) * width - mean) / sigma;
      const double logP = logNormalInterval(a, b);
      if (!std::isfinite(logP)) {
        continue;
      }
      const double slope =
          (std::exp(logDensity(a) - logP) - std::exp(logDensity(b) - logP)) / sigma;
      total += std::exp(logP) * slope * slope;
    }
  }
  return total / phases;
}

}  // namespace scan
