#include "rutherford.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>

#include "beam/orbit.h"
#include "units.h"

namespace scan {

namespace {

constexpr double radiansPerDegree = pi / 180;

/// The launch direction of every shot: the gun fires along +z.
constexpr Vector3d launchDirection{0, 0, 1};

/// Exponents searched for the least chi^2: far wider than any law a run of
/// these shots could suggest.
constexpr double lowestExponent = -4;
constexpr double highestExponent = 16;
/// Grid step of the first search; a golden-section search refines it.
constexpr double exponentStep = 0.01;

/// 1 / n(d) up to the factor 1 / N: the area of the beam's cross-section that
/// a shot launched at distance d from the aim point stands for, with the
/// beam's areal density N / (2 pi sigma^2) exp(-d^2 / (2 sigma^2)).
double shotArea(double dx, double dy) {
  constexpr double sigma2 = beamSpreadSigma * beamSpreadSigma;
  return 2 * pi * sigma2 * std::exp((dx * dx + dy * dy) / (2 * sigma2));
}

/// chi^2 of the bins against amplitude * model(bin), the amplitude at its
/// least-squares optimum; bins without shots are left out.
double chiSquareOfLaw(const std::vector<AngleBin>& bins,
                      const std::function<double(const AngleBin&)>& model) {
  double overlap = 0;
  double norm = 0;
  for (const AngleBin& bin : bins) {
    if (bin.shots > 0) {
      const double m = model(bin);
      overlap += bin.crossSection * m / (bin.error * bin.error);
      norm += m * m / (bin.error * bin.error);
    }
  }
  const double amplitude = overlap / norm;
  double chi2 = 0;
  for (const AngleBin& bin : bins) {
    if (bin.shots > 0) {
      const double pull = (bin.crossSection - amplitude * model(bin)) / bin.error;
      chi2 += pull * pull;
    }
  }
  return chi2;
}

/// The point between inside (where f < level) and outside (f >= level) at
/// which f crosses level, by bisection.
double crossing(const std::function<double(double)>& f, double level, double inside,
                double outside) {
  for (int i = 0; i < 100; ++i) {
    const double middle = (inside + outside) / 2;
    (f(middle) < level ? inside : outside) = middle;
  }
  return (inside + outside) / 2;
}

}  // namespace

ScatteredShot scatteredShot(double launchX, double launchY, std::optional<double> deflection) {
  const double dx = launchX - chargePosition.x;
  const double dy = launchY - chargePosition.y;
  return {launchX, launchY, std::hypot(dx, dy), std::atan2(dy, dx), deflection};
}

ScatteredShot scatteredShot(double launchX, double launchY, const Flight& flight) {
  if (flight.end == FlightEnd::budgetSpent) {
    return scatteredShot(launchX, launchY, std::nullopt);
  }
  const OrbitGeometry orbit = orbitGeometry(flight.position, flight.velocity);
  return scatteredShot(launchX, launchY, angleBetween(launchDirection, orbit.outgoing));
}

double rutherfordCrossSection(double b0, double from, double to) {
  // b = b0 cot(theta / 2): the ring of impact parameters that lands in the bin.
  const double outer = 1 / std::tan(from / 2);
  const double inner = 1 / std::tan(to / 2);
  return pi * b0 * b0 * (outer * outer - inner * inner);
}

double powerLawIntegral(double n, double from, double to) {
  // With u = sin(theta / 2), sin(theta) dtheta = 4 u du, so the integral is
  // 8 pi (u2^(2 - n) - u1^(2 - n)) / (2 - n), written to stay exact at n = 2.
  const double u1 = std::sin(from / 2);
  const double u2 = std::sin(to / 2);
  const double a = 2 - n;
  const double logRatio = std::log(u2 / u1);
  const double shape = a == 0 ? logRatio : std::expm1(a * logRatio) / a;
  return 8 * pi * std::pow(u1, a) * shape;
}

double solidAngle(double from, double to) { return 2 * pi * (std::cos(from) - std::cos(to)); }

ExponentFit fitExponent(const std::vector<AngleBin>& bins) {
  const int used = static_cast<int>(
      std::count_if(bins.begin(), bins.end(), [](const AngleBin& bin) { return bin.shots > 0; }));
  if (used < 3) {
    return {false, 0, 0, 0, used - 2};
  }
  const std::function<double(double)> chi2 = [&bins](double n) {
    return chiSquareOfLaw(
        bins, [n](const AngleBin& bin) { return powerLawIntegral(n, bin.from, bin.to); });
  };
  // The least chi^2 on a grid, then golden-section search around it.
  const int gridPoints = static_cast<int>((highestExponent - lowestExponent) / exponentStep);
  double best = lowestExponent;
  double bestChi2 = chi2(best);
  for (int i = 1; i <= gridPoints; ++i) {
    const double n = lowestExponent + exponentStep * i;
    const double value = chi2(n);
    if (value < bestChi2) {
      best = n;
      bestChi2 = value;
    }
  }
  double low = best - exponentStep;
  double high = best + exponentStep;
  const double golden = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 100; ++i) {
    const double a = high - golden * (high - low);
    const double b = low + golden * (high - low);
    if (chi2(a) < chi2(b)) {
      high = b;
    } else {
      low = a;
    }
  }
  const double n = (low + high) / 2;
  const double least = chi2(n);
  // Where chi^2 rises by 1 on either side, searched outwards from the least.
  const double level = least + 1;
  double right = n + exponentStep;
  while (chi2(right) < level && right < highestExponent * 4) {
    right += right - n;
  }
  double left = n - exponentStep;
  while (chi2(left) < level && left > lowestExponent * 4) {
    left -= n - left;
  }
  const double upper = crossing(chi2, level, n, right);
  const double lower = crossing(chi2, level, n, left);
  return {true, n, (upper - lower) / 2, least, used - 2};
}

RutherfordAnalysis::RutherfordAnalysis(const RutherfordSettings& settings)
    : settings_(settings),
      from_(settings.fromDegrees * radiansPerDegree),
      to_(settings.toDegrees * radiansPerDegree),
      bins_(static_cast<std::size_t>(settings.bins)),
      slopeSampleCells_(slopeSampleCells, 0) {
  assert(settings.bins > 0 && settings.fromDegrees < settings.toDegrees);
  const Launch aim = launchFrom(settings.x, settings.y, settings.voltage);
  const OrbitGeometry aimed = orbitGeometry(aim.position, aim.velocity);
  b0_ = aimed.b0;
  speedAtInfinity_ = aimed.speedAtInfinity;
  slopeSample_.reserve(slopeSampleLimit);
}

void RutherfordAnalysis::add(const ScatteredShot& shot) {
  ++shots_;
  if (!shot.deflection) {
    ++outOfBudget_;
    return;
  }
  const double theta = *shot.deflection;
  if (theta >= from_ && theta <= to_) {
    const double position = (theta - from_) / (to_ - from_) * settings_.bins;
    const auto index = std::min(static_cast<std::size_t>(position), bins_.size() - 1);
    const double area = shotArea(shot.launchX - settings_.x, shot.launchY - settings_.y);
    BinSums& bin = bins_[index];
    ++bin.shots;
    bin.weight += area;
    bin.weightSquared += area * area;
  }
  if (shot.impactParameter > 0) {
    const double tanHalf = std::tan(theta / 2);
    const double ratio = tanHalf * shot.impactParameter / b0_;
    ++slopeShots_;
    const double delta = ratio - ratioMean_;
    ratioMean_ += delta / static_cast<double>(slopeShots_);
    ratioSquares_ += delta * (ratio - ratioMean_);
    const double b0OverB = b0_ / shot.impactParameter;
    const double cell =
        std::floor((std::log10(b0OverB) + slopeSampleDecades) * slopeSampleCellsPerDecade);
    const auto index = static_cast<std::size_t>(
        std::clamp(cell, 0.0, static_cast<double>(slopeSampleCells_.size() - 1)));
    if (slopeSampleCells_[index] < slopeSampleCellLimit) {
      ++slopeSampleCells_[index];
      slopeSample_.push_back({b0OverB, tanHalf});
    }
  }
}

RutherfordResult RutherfordAnalysis::result() const {
  RutherfordResult r{};
  r.b0 = b0_;
  r.speedAtInfinity = speedAtInfinity_;
  r.shots = shots_;
  r.outOfBudget = outOfBudget_;
  // With no shots yet every bin is empty; the division must not make NaN.
  const double shots = static_cast<double>(std::max<std::int64_t>(shots_, 1));
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    const double width = (to_ - from_) / settings_.bins;
    const double from = from_ + width * static_cast<double>(i);
    const double to = i + 1 == bins_.size() ? to_ : from + width;
    const BinSums& sums = bins_[i];
    r.bins.push_back({from, to, sums.shots, sums.weight / shots,
                      std::sqrt(sums.weightSquared) / shots, rutherfordCrossSection(b0_, from, to),
                      solidAngle(from, to)});
  }
  for (const AngleBin& bin : r.bins) {
    if (bin.shots > 0) {
      const double pull = (bin.crossSection - bin.rutherford) / bin.error;
      r.chiSquare += pull * pull;
      ++r.freedom;
    }
  }
  r.exponent = fitExponent(r.bins);
  r.slopeShots = slopeShots_;
  // Each shot's tan(theta / 2) scatters in proportion to itself, so the
  // least-squares slope through the origin weighs each shot by the inverse
  // square of its b0 / b: it is the mean of tan(theta / 2) b / b0.
  r.slope = ratioMean_;
  r.slopeError = slopeShots_ > 1 ? std::sqrt(ratioSquares_ / static_cast<double>(slopeShots_ - 1) /
                                             static_cast<double>(slopeShots_))
                                 : 0;
  const double kappa = r.slope * b0_ * speedAtInfinity_ * speedAtInfinity_;
  r.fieldCharge = std::copysign(kappa * electronMass / (std::fabs(coulombFactor) * electronCharge),
                                fieldCharge);
  return r;
}

}  // namespace scan
