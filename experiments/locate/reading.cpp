#include "experiments/locate/reading.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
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

/// ln L of the counts for landings at mean with no shared offset, and its
/// first two derivatives in the mean.
struct Terms {
  double value = 0;
  double slope = 0;
  double curvature = 0;
};

Terms cellTerms(const CellCounts& counts, double width, double mean, double sigma) {
  Terms terms;
  for (const auto& [cell, count] : counts) {
    const auto n = static_cast<double>(count);
    const double centre = static_cast<double>(cell) * width;
    const double a = (centre - width / 2 - mean) / sigma;
    const double b = (centre + width / 2 - mean) / sigma;
    const double logP = logNormalInterval(a, b);
    // d P / d mean = (phi(a) - phi(b)) / sigma, each density over P taken in
    // the log, where both would underflow.
    const double ra = std::exp(logDensity(a) - logP);
    const double rb = std::exp(logDensity(b) - logP);
    const double slope = (ra - rb) / sigma;
    terms.value += n * logP;
    terms.slope += n * slope;
    terms.curvature += n * ((a * ra - b * rb) / (sigma * sigma) - slope * slope);
  }
  return terms;
}

/// The integral over t of phi(t)^2 / (Phi(t) Phi(-t)), phi and Phi the
/// standard normal's density and distribution (to 17 digits, by mpmath).
constexpr double edgeInformation = 1.8063945711372507;

/// The spot narrower than a cell by this factor has its cell's edges
/// apart by 8 sigma or more, each edge's information free of the other's.
constexpr double narrowSpot = 8;

/// Gauss-Hermite nodes and weights (for the weight exp(-t^2)), by the
/// eigenvalues of the Jacobi matrix of the Hermite polynomials.
constexpr int hermiteNodes = 8;

struct Hermite {
  std::array<double, hermiteNodes> node{};
  std::array<double, hermiteNodes> weight{};
};

const Hermite& hermite() {
  static const Hermite rule = [] {
    Eigen::Matrix<double, hermiteNodes, hermiteNodes> jacobi =
        Eigen::Matrix<double, hermiteNodes, hermiteNodes>::Zero();
    for (int k = 1; k < hermiteNodes; ++k) {
      jacobi(k, k - 1) = jacobi(k - 1, k) = std::sqrt(k / 2.0);
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, hermiteNodes, hermiteNodes>> eigen(
        jacobi);
    Hermite h;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < hermiteNodes; ++k) {
      h.node[static_cast<std::size_t>(k)] = eigen.eigenvalues()(k);
      const double v = eigen.eigenvectors()(0, k);
      h.weight[static_cast<std::size_t>(k)] = std::sqrt(pi) * v * v;
    }
    return h;
  }();
  return rule;
}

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

/// ln L with the shared offset, and its derivatives in mean: L is the
/// integral over the shifted mean v of exp(ln L(v)) times the normal
/// density of v about mean with the shared variance K, found by
/// Gauss-Hermite quadrature about the integrand's peak (a log-concave
/// integrand: a normal density times probabilities of a normal's cells).
/// Then d ln L / d mean = (E v - mean) / K and d^2 ln L / d mean^2 =
/// Var v / K^2 - 1 / K, over the integrand.
CellLikelihood cellLikelihood(const CellCounts& counts, double width, double mean, double sigma,
                              double sharedVariance) {
  if (!(sharedVariance > 0)) {
    const Terms t = cellTerms(counts, width, mean, sigma);
    return {t.value, t.slope, std::min(t.curvature, 0.0)};
  }
  const double k = sharedVariance;
  // The peak of g(v) = ln L(v) - (v - mean)^2 / (2K), by Newton's steps,
  // halved while they do not climb; g'' <= -1 / K.
  const auto g = [&](double v, Terms* t) {
    const Terms terms = cellTerms(counts, width, v, sigma);
    if (t != nullptr) {
      *t = terms;
    }
    return terms.value - (v - mean) * (v - mean) / (2 * k);
  };
  double v = mean;
  Terms t;
  double value = g(v, &t);
  constexpr int maxSteps = 60;
  for (int step = 0; step < maxSteps; ++step) {
    const double slope = t.slope - (v - mean) / k;
    const double curvature = std::min(t.curvature, 0.0) - 1 / k;
    double move = -slope / curvature;
    Terms trialTerms;
    double trial = g(v + move, &trialTerms);
    while (!(trial >= value) && std::fabs(move) > 1e-15 * (std::fabs(v) + sigma)) {
      move /= 2;
      trial = g(v + move, &trialTerms);
    }
    if (!(trial >= value)) {
      break;
    }
    v += move;
    value = trial;
    t = trialTerms;
    // Near enough the peak for the quadrature about it: a millionth of the
    // integrand's width.
    if (std::fabs(move) * std::sqrt(1 / k - std::min(t.curvature, 0.0)) <= 1e-6) {
      break;
    }
  }
  const double spread = 1 / std::sqrt(1 / k - std::min(t.curvature, 0.0));
  const Hermite& rule = hermite();
  std::array<double, hermiteNodes> logs{};
  std::array<double, hermiteNodes> at{};
  double largest = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const double x = rule.node[i];
    at[i] = v + std::sqrt(2.0) * spread * x;
    logs[i] = std::log(rule.weight[i]) + x * x + g(at[i], nullptr);
    largest = std::max(largest, logs[i]);
  }
  double sum = 0;
  double first = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const double w = std::exp(logs[i] - largest);
    sum += w;
    first += w * (at[i] - v);
  }
  const double shift = first / sum;  // E v - v
  double second = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const double d = at[i] - v - shift;
    second += std::exp(logs[i] - largest) * d * d;
  }
  const double pi = std::acos(-1.0);
  CellLikelihood l;
  // The normal density's factor 1 / sqrt(2 pi K) and the change of
  // variable's sqrt(2) spread.
  l.value = largest + std::log(sum) + std::log(std::sqrt(2.0) * spread / std::sqrt(2 * pi * k));
  l.slope = (v + shift - mean) / k;
  l.curvature = std::min(second / sum / (k * k) - 1 / k, 0.0);
  return l;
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
