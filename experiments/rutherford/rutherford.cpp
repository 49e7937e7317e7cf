#include "experiments/rutherford/rutherford.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "physics/orbit.h"
#include "plot/units.h"

namespace scan {

namespace {

constexpr double radiansPerDegree = pi / 180;

/// The launch direction of every shot: the gun fires along +z.
constexpr Vector3d launchDirection{0, 0, 1};

/// Grid step of the first search; a golden-section search refines it.
constexpr double exponentStep = 0.05;

/// The default range leaves out this share of the beam on either side: the
/// innermost 1 % of impact parameters (the last degrees before head-on) and
/// the outermost 1 %, where a few shots of large weight would carry a bin.
constexpr double beamTail = 0.01;
/// The beam's radial distribution is tabulated over this many standard
/// deviations about the aim's offset, in this many intervals.
constexpr double beamReachSigmas = 10;
constexpr int beamTableIntervals = 20000;

/// I0(z) e^-z, the modified Bessel function of order 0 scaled to stay finite,
/// for z >= 0: its power series below 25, its asymptotic series above (whose
/// terms there fall below 1e-16 of the sum before they start to grow).
double scaledBesselI0(double z) {
  constexpr double seriesLimit = 25;
  if (z < seriesLimit) {
    const double quarterSquare = z * z / 4;
    double term = 1;
    double sum = 1;
    for (int k = 1; term > 1e-17 * sum; ++k) {
      term *= quarterSquare / (static_cast<double>(k) * k);
      sum += term;
    }
    return sum * std::exp(-z);
  }
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= 20; ++k) {
    const double odd = 2.0 * k - 1;
    term *= odd * odd / (8 * z * k);
    sum += term;
  }
  return sum / std::sqrt(2 * pi * z);
}

/// The density (1/m) of a shot's distance b from the charge's line, for a
/// circular Gaussian beam of beamSpreadSigma aimed offset from it (Rice's
/// distribution): b / sigma^2 exp(-(b^2 + s^2) / (2 sigma^2)) I0(b s / sigma^2).
double radialDensity(double b, double offset) {
  constexpr double sigma2 = beamSpreadSigma * beamSpreadSigma;
  const double d = b - offset;
  return b / sigma2 * std::exp(-d * d / (2 * sigma2)) * scaledBesselI0(b * offset / sigma2);
}

/// The area of the launch plane that a shot at distance b from the charge's
/// line stands for, up to the factor 1 / N: 2 pi b over the density of b.
/// The law is symmetric about the charge's line, so a shot stands for its
/// whole ring; weighting by the beam's density at the shot itself would be
/// unbiased too, but aimed beside the charge the far side of each ring, where
/// that density is vanishingly small, would give a few shots enormous weights.
/// Aimed at the charge both are 2 pi sigma^2 exp(b^2 / (2 sigma^2)).
double shotArea(double b, double offset) {
  constexpr double sigma2 = beamSpreadSigma * beamSpreadSigma;
  const double d = b - offset;
  return 2 * pi * sigma2 * std::exp(d * d / (2 * sigma2)) / scaledBesselI0(b * offset / sigma2);
}

/// The mean of shotArea over the ring of b from inner to outer (m): the
/// integral of 2 pi b shotArea(b) by Simpson's rule over the ring's area.
double meanShotArea(double inner, double outer, double offset) {
  constexpr int intervals = 512;
  const double h = (outer - inner) / intervals;
  double sum = 0;
  for (int i = 0; i <= intervals; ++i) {
    const double b = inner + h * i;
    const double factor = i == 0 || i == intervals ? 1 : (i % 2 == 1 ? 4 : 2);
    sum += factor * 2 * pi * b * shotArea(b, offset);
  }
  return sum * h / 3 / (pi * (outer * outer - inner * inner));
}

/// The cumulative distribution of b, tabulated once.
class RadialDistribution {
 public:
  explicit RadialDistribution(double offset)
      : low_(std::max(0.0, offset - beamReachSigmas * beamSpreadSigma)),
        step_((offset + beamReachSigmas * beamSpreadSigma - low_) / beamTableIntervals),
        cumulative_(beamTableIntervals + 1, 0.0) {
    double previous = radialDensity(low_, offset);
    for (int i = 1; i <= beamTableIntervals; ++i) {
      const double density = radialDensity(low_ + step_ * i, offset);
      cumulative_[i] = cumulative_[i - 1] + (previous + density) / 2 * step_;
      previous = density;
    }
    for (double& c : cumulative_) {
      c /= cumulative_.back();
    }
  }

  /// The share of shots with b below this (m).
  double below(double b) const {
    const double position = (b - low_) / step_;
    if (!(position > 0)) {
      return 0;
    }
    if (position >= beamTableIntervals) {
      return 1;
    }
    const auto i = static_cast<std::size_t>(position);
    const double t = position - static_cast<double>(i);
    return cumulative_[i] + t * (cumulative_[i + 1] - cumulative_[i]);
  }

  /// The b (m) below which this share of the shots lies.
  double quantile(double share) const {
    const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), share);
    if (at == cumulative_.begin()) {
      return low_;
    }
    if (at == cumulative_.end()) {
      return low_ + step_ * beamTableIntervals;
    }
    const auto i = static_cast<std::size_t>(at - cumulative_.begin());
    const double t = (share - cumulative_[i - 1]) / (cumulative_[i] - cumulative_[i - 1]);
    return low_ + step_ * (static_cast<double>(i - 1) + t);
  }

 private:
  double low_;
  double step_;
  std::vector<double> cumulative_;
};

/// What the law makes of the aimed launch.
struct AimedLaunch {
  double kappa;            ///< m^3/s^2
  double speed;            ///< u, m/s
  double speedAtInfinity;  ///< m/s
  double offset;           ///< the aim's distance from the charge's line, m
  /// kappa / (u v_inf): the launch plane's b0, b_launch = launchB0 cot(theta / 2).
  double launchB0;
};

AimedLaunch aimedLaunch(const RutherfordSettings& settings) {
  AimedLaunch aim{};
  aim.kappa = fieldKappa(settings.charge);
  aim.speed = launchSpeed(settings.voltage);
  const Vector3d rel = Vector3d(settings.x, settings.y, launchZ) - settings.charge.position;
  aim.speedAtInfinity = std::sqrt(aim.speed * aim.speed + 2 * aim.kappa / rel.magnitude());
  aim.offset = std::hypot(rel.x, rel.y);
  aim.launchB0 = aim.kappa / (aim.speed * aim.speedAtInfinity);
  return aim;
}

/// kappa from one shot: its tan(theta / 2) and b_launch, at the launch speed
/// u and the launch's distance r0 from the charge. The law says kappa = t u
/// v_inf, t = tan(theta / 2) b_launch, with v_inf^2 = u^2 + 2 kappa / r0:
/// solved for kappa, so that the charge being measured is not assumed. The
/// launch direction is not quite the incoming asymptote's: from infinity to
/// r0 the charge has turned the velocity away from itself by b0 b / (2 r0^2)
/// (the impulse along a straight line), which lowers tan(theta / 2) by (b^2 +
/// b0^2) / (4 r0^2) of itself; that is put back, to first order (3.8e-8 at
/// 100 V, leaving 5e-11).
double kappaOfShot(double tanHalf, double b, double speed, double r0) {
  const double t = tanHalf * b;
  const double tr = t / r0;
  const double kappa = t * speed * speed * (tr + std::sqrt(tr * tr + 1));
  const double b0 = kappa / (speed * speed + 2 * kappa / r0);
  return kappa * (1 + (b * b + b0 * b0) / (4 * r0 * r0));
}

/// Pearson's chi^2 of the fitted bins against Rutherford's law, of shots in
/// all. The variance of a bin's mean of the shots' w 1[in bin] is (E[w^2 1]
/// - sigma^2) / N, and E[w^2 1] / N is the law's sigma times the bin's scale:
/// the error is the law's, not the bin's own.
double pearsonChiSquare(const std::vector<AngleBin>& bins, double shots) {
  double chi2 = 0;
  for (const AngleBin& bin : bins) {
    if (bin.fitted()) {
      const double variance = bin.rutherford * (bin.scale - bin.rutherford / shots);
      const double pull = (bin.crossSection - bin.rutherford) / std::sqrt(variance);
      chi2 += pull * pull;
    }
  }
  return chi2;
}

/// The deviance -2 ln(L / L_saturated) of the fitted bins against amplitude
/// * model(bin), the amplitude at its optimum. Bin j's crossSection / scale
/// counts as Poisson with mean amplitude model_j / scale.
double devianceOfLaw(const std::vector<AngleBin>& bins,
                     const std::function<double(const AngleBin&)>& model) {
  double observed = 0;
  double expectedPerAmplitude = 0;
  for (const AngleBin& bin : bins) {
    if (bin.fitted()) {
      observed += bin.crossSection / bin.scale;
      expectedPerAmplitude += model(bin) / bin.scale;
    }
  }
  // d/dA of the deviance vanishes where the expected shots sum to the observed.
  const double amplitude = observed / expectedPerAmplitude;
  double deviance = 0;
  for (const AngleBin& bin : bins) {
    if (bin.fitted()) {
      const double n = bin.crossSection / bin.scale;
      const double nu = amplitude * model(bin) / bin.scale;
      deviance += 2 * (nu - n + n * std::log(n / nu));
    }
  }
  return deviance;
}

/// The point between inside (where f < level) and outside (f >= level) at
/// which f crosses level, by bisection.
double crossing(const std::function<double(double)>& f, double level, double inside,
                double outside) {
  for (int i = 0; i < 60; ++i) {
    const double middle = (inside + outside) / 2;
    (f(middle) < level ? inside : outside) = middle;
  }
  return (inside + outside) / 2;
}

}  // namespace

double chargeOfKappa(double kappa) { return kappa * electronMass / electronCharge / coulombFactor; }

std::optional<std::string> emptyBinningProblem(const RutherfordSettings& settings,
                                               const std::string& from, const std::string& to) {
  if (!angleBinning(settings).edges.empty()) {
    return std::nullopt;
  }
  RutherfordSettings reachable = settings;
  reachable.fromDegrees.reset();
  reachable.toDegrees.reset();
  reachable.bins.reset();
  const AngleBinning reach = angleBinning(reachable);
  return fmt::format(
      FMT_STRING("{} must be below {} (by default, the beam reaches from {:.4g}° to {:.4g}°)"),
      from, to, reach.edges.front() * degreesPerRadian, reach.edges.back() * degreesPerRadian);
}

AngleBinning angleBinning(const RutherfordSettings& settings) {
  const AimedLaunch aim = aimedLaunch(settings);
  const RadialDistribution beam(aim.offset);
  // b_launch = launchB0 cot(theta / 2), and back.
  const auto angleOf = [&aim](double b) { return 2 * std::atan2(aim.launchB0, b); };
  const auto distanceOf = [&aim](double theta) { return aim.launchB0 / std::tan(theta / 2); };
  const double from = settings.fromDegrees ? *settings.fromDegrees * radiansPerDegree
                                           : angleOf(beam.quantile(1 - beamTail));
  const double to = settings.toDegrees ? *settings.toDegrees * radiansPerDegree
                                       : angleOf(beam.quantile(beamTail));
  AngleBinning binning{{}, !settings.fromDegrees && !settings.toDegrees, 0};
  if (!(from < to)) {
    return binning;
  }
  // The farthest b (the lowest angle) is the upper end of the share.
  const double lowShare = beam.below(to >= pi ? 0 : distanceOf(to));
  const double highShare = beam.below(distanceOf(from));
  binning.beamShare = highShare - lowShare;
  const int bins =
      settings.bins
          ? *settings.bins
          : std::clamp(static_cast<int>(binning.beamShare * static_cast<double>(settings.count) /
                                        shotsPerDefaultBin),
                       1, mostDefaultBins);
  binning.edges.push_back(from);
  for (int k = 1; k < bins; ++k) {
    const double share = static_cast<double>(k) / bins;
    binning.edges.push_back(binning.equalShares
                                ? angleOf(beam.quantile(highShare - share * binning.beamShare))
                                : from + (to - from) * share);
  }
  binning.edges.push_back(to);
  return binning;
}

ScatteredShot scatteredShot(double launchX, double launchY, std::optional<double> deflection,
                            const FieldCharge& charge) {
  const double dx = launchX - charge.position.x;
  const double dy = launchY - charge.position.y;
  return {launchX, launchY, std::hypot(dx, dy), std::atan2(dy, dx), deflection};
}

ScatteredShot scatteredShot(double launchX, double launchY, const Flight& flight,
                            const FieldCharge& charge) {
  if (flight.end == FlightEnd::budgetSpent) {
    return scatteredShot(launchX, launchY, std::nullopt, charge);
  }
  // The exact orbit of the field the flights were computed in.
  const OrbitGeometry orbit = orbitGeometry(flight.position, flight.velocity, charge);
  return scatteredShot(launchX, launchY, angleBetween(launchDirection, orbit.outgoing), charge);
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
      std::count_if(bins.begin(), bins.end(), [](const AngleBin& bin) { return bin.fitted(); }));
  if (used < minimumFitBins) {
    return {false, 0, 0, 0, used - 2};
  }
  const std::function<double(double)> deviance = [&bins](double n) {
    return devianceOfLaw(
        bins, [n](const AngleBin& bin) { return powerLawIntegral(n, bin.from, bin.to); });
  };
  // The least deviance on a grid, then golden-section search around it.
  const int gridPoints = static_cast<int>((highestExponent - lowestExponent) / exponentStep);
  double best = lowestExponent;
  double bestDeviance = deviance(best);
  for (int i = 1; i <= gridPoints; ++i) {
    const double n = lowestExponent + exponentStep * i;
    const double value = deviance(n);
    if (value < bestDeviance) {
      best = n;
      bestDeviance = value;
    }
  }
  double low = best - exponentStep;
  double high = best + exponentStep;
  const double golden = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 60; ++i) {
    const double a = high - golden * (high - low);
    const double b = low + golden * (high - low);
    if (deviance(a) < deviance(b)) {
      high = b;
    } else {
      low = a;
    }
  }
  const double n = (low + high) / 2;
  const double least = deviance(n);
  // Where the deviance rises by 1 on either side, searched outwards from the
  // least: the 1 sigma interval of n, the amplitude profiled out.
  const double level = least + 1;
  double right = n + exponentStep;
  while (deviance(right) < level && right < highestExponent * 4) {
    right += right - n;
  }
  double left = n - exponentStep;
  while (deviance(left) < level && left > lowestExponent * 4) {
    left -= n - left;
  }
  const double upper = crossing(deviance, level, n, right);
  const double lower = crossing(deviance, level, n, left);
  // A least deviance at the range's end (within a grid step), or an interval
  // that reaches past it, says only that the bins do not hold n in the range.
  const bool atLimit = n <= lowestExponent + exponentStep || n >= highestExponent - exponentStep ||
                       lower <= lowestExponent || upper >= highestExponent;
  return {!atLimit, n, (upper - lower) / 2, least, used - 2, atLimit};
}

std::string exponentText(const ExponentFit& fit) {
  return "n = " + valueWithError(fit.n, fit.error);
}

std::string chargeText(double charge, double error) {
  return valueWithErrorScientific(charge, error) + " C";
}

void RutherfordAnalysis::RunningMean::add(double value) {
  ++count;
  const double delta = value - mean;
  mean += delta / static_cast<double>(count);
  squares += delta * (value - mean);
}

double RutherfordAnalysis::RunningMean::error() const {
  if (count < 2) {
    return 0;
  }
  const auto n = static_cast<double>(count);
  return std::sqrt(squares / (n - 1) / n);
}

RutherfordAnalysis::RutherfordAnalysis(const RutherfordSettings& settings)
    : settings_(settings),
      binning_(angleBinning(settings)),
      slopeSampleCells_(slopeSampleCells, 0) {
  assert(binning_.edges.size() >= 2);
  const AimedLaunch aim = aimedLaunch(settings);
  kappa_ = aim.kappa;
  launchSpeed_ = aim.speed;
  speedAtInfinity_ = aim.speedAtInfinity;
  b0_ = aim.kappa / (aim.speedAtInfinity * aim.speedAtInfinity);
  launchB0_ = aim.launchB0;
  aimOffset_ = aim.offset;
  bins_.resize(binning_.edges.size() - 1);
  slopeSample_.reserve(slopeSampleLimit);
}

void RutherfordAnalysis::add(const ScatteredShot& shot) {
  ++shots_;
  if (!shot.deflection) {
    ++outOfBudget_;
    return;
  }
  const double theta = *shot.deflection;
  const double b = shot.impactParameter;
  const std::vector<double>& edges = binning_.edges;
  if (theta >= edges.front() && theta <= edges.back()) {
    const auto above = std::upper_bound(edges.begin(), edges.end(), theta);
    const auto index =
        std::min(static_cast<std::size_t>(above - edges.begin()) - 1, bins_.size() - 1);
    const double area = shotArea(b, aimOffset_);
    BinSums& bin = bins_[index];
    ++bin.shots;
    bin.weight += area;
    bin.weightSquared += area * area;
  }
  if (b > 0) {
    const double tanHalf = std::tan(theta / 2);
    ratio_.add(tanHalf * b / b0_);
    const Vector3d launch{shot.launchX, shot.launchY, launchZ};
    const double r0 = (launch - settings_.charge.position).magnitude();
    const double flown = kappaOfShot(tanHalf, b, launchSpeed_, r0);
    flownKappa_.add(flown);
    // The same shot on the exact orbit through its launch, in the field the
    // flights were computed in.
    const OrbitGeometry exact =
        orbitGeometry(launch, launchDirection * launchSpeed_, settings_.charge);
    const double exactTheta = angleBetween(launchDirection, exact.outgoing);
    departure_.add(flown - kappaOfShot(std::tan(exactTheta / 2), b, launchSpeed_, r0));
    const double b0OverB = b0_ / b;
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
  r.launchSpeed = launchSpeed_;
  r.shots = shots_;
  r.outOfBudget = outOfBudget_;
  r.binning = binning_;
  // With no shots yet every bin is empty; the division must not make NaN.
  const double shots = static_cast<double>(std::max<std::int64_t>(shots_, 1));
  // The weights are areas of the launch plane, where b_launch = b v_inf / u;
  // the law's cross-section is an area of the incoming asymptote's plane.
  const double toAsymptote = (launchSpeed_ / speedAtInfinity_) * (launchSpeed_ / speedAtInfinity_);
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    const double from = binning_.edges[i];
    const double to = binning_.edges[i + 1];
    const BinSums& sums = bins_[i];
    // The variance of a mean of N weights w 1[in bin], in full:
    // (sum w^2 - (sum w)^2 / N) / (N (N - 1)).
    const double deviations = std::max(0.0, sums.weightSquared - sums.weight * sums.weight / shots);
    const double variance = shots > 1 ? deviations / (shots * (shots - 1)) : sums.weightSquared;
    // The ring of b_launch that Rutherford's law sends into the bin; past
    // the reach of a double (a ring far out in the beam's tail), the bin's
    // own mean weight stands in.
    const double inner = to >= pi ? 0 : launchB0_ / std::tan(to / 2);
    const double outer = launchB0_ / std::tan(from / 2);
    double meanArea = meanShotArea(inner, outer, aimOffset_);
    if (!std::isfinite(meanArea) && sums.weight > 0) {
      meanArea = sums.weightSquared / sums.weight;
    }
    r.bins.push_back({from, to, sums.shots,
                      sums.weightSquared > 0 ? sums.weight * sums.weight / sums.weightSquared : 0,
                      sums.weight / shots * toAsymptote, std::sqrt(variance) * toAsymptote,
                      rutherfordCrossSection(b0_, from, to), solidAngle(from, to),
                      meanArea / shots * toAsymptote});
  }
  r.fittedBins = static_cast<int>(std::count_if(r.bins.begin(), r.bins.end(),
                                                [](const AngleBin& bin) { return bin.fitted(); }));
  r.chiSquare = pearsonChiSquare(r.bins, shots);
  r.exponent = fitExponent(r.bins);
  r.slopeShots = ratio_.count;
  r.slope = ratio_.mean;
  r.slopeError = ratio_.error();
  ChargeEstimate& charge = r.charge;
  charge.shots = flownKappa_.count;
  charge.charge = chargeOfKappa(flownKappa_.mean);
  charge.statistical = std::fabs(chargeOfKappa(flownKappa_.error()));
  charge.systematic = chargeOfKappa(departure_.mean);
  return r;
}

}  // namespace scan
