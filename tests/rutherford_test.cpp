// Rutherford scattering from shots: the per-shot angle against the exact
// law, and the weighting and the fits on samples drawn from a known law.

#include "experiments/rutherford/rutherford.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "experiments/rutherford/rutherford_plot.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/orbit.h"
#include "support/svg_check.h"

namespace {

constexpr double pi = 3.14159265358979323846;

/// Simpson's rule of f over [a, b] in an even number of intervals.
double simpson(const std::function<double(double)>& f, double a, double b, int intervals) {
  const double h = (b - a) / intervals;
  double sum = f(a) + f(b);
  for (int i = 1; i < intervals; ++i) {
    sum += f(a + h * i) * (i % 2 == 1 ? 4 : 2);
  }
  return sum * h / 3;
}

TEST(RutherfordFormulas, BinIntegralsAgreeWithQuadrature) {
  struct Case {
    double n;
    double from;  // rad
    double to;
  };
  for (const Case c : {Case{4, 0.17, 0.26}, Case{3, 0.1, 1.0}, Case{2, 0.3, 0.5},
                       Case{2 + 1e-12, 0.3, 0.5}, Case{0, 0.5, 3.0}, Case{6.5, 0.2, 0.9}}) {
    const double quadrature =
        simpson([&c](double t) { return 2 * pi * std::sin(t) * std::pow(std::sin(t / 2), -c.n); },
                c.from, c.to, 2000);
    EXPECT_NEAR(scan::powerLawIntegral(c.n, c.from, c.to) / quadrature, 1, 1e-10) << c.n;
  }
  // Rutherford's law is the law n = 4 with the amplitude (b0 / 2)^2.
  const double b0 = 3.87e-5;
  EXPECT_NEAR(scan::rutherfordCrossSection(b0, 0.2, 0.8) /
                  (b0 * b0 / 4 * scan::powerLawIntegral(4, 0.2, 0.8)),
              1, 1e-12);
  EXPECT_NEAR(scan::solidAngle(0, pi), 4 * pi, 1e-12);
  EXPECT_NEAR(scan::solidAngle(0.2, 0.8), scan::powerLawIntegral(0, 0.2, 0.8), 1e-12);
}

TEST(RutherfordShot, ImpactParameterAndAzimuthAreThoseOfTheLaunchAboutTheChargeLine) {
  struct Case {
    double dx;  // m, launch offset from the charge's line
    double dy;
    double azimuth;  // rad
  };
  for (const Case c :
       {Case{1e-3, 0, 0}, Case{0, 2e-4, pi / 2}, Case{-3e-4, 0, pi}, Case{3e-4, -3e-4, -pi / 4}}) {
    const scan::ScatteredShot shot =
        scan::scatteredShot(chargePosition.x + c.dx, chargePosition.y + c.dy, 0.5);
    EXPECT_NEAR(shot.impactParameter, std::hypot(c.dx, c.dy), 1e-15);
    EXPECT_NEAR(shot.azimuth, c.azimuth, 1e-9);
  }
}

TEST(RutherfordShot, TheFlightsAngleIsRutherfordsFromHeadOnToFarOff) {
  // Real flights at 10 kV past the charge: the angle from the outgoing
  // asymptote of the final state obeys tan(theta / 2) = b0 / b shot by shot,
  // for electrons that cross the detector plane and for those that turn back.
  // With b the launch line's distance and b0 = kappa / v_inf^2, the law says
  // tan(theta / 2) b / b0 = v_inf / u (1 + 3.9e-6, u the launch speed: the
  // launch is 9.9 m from the charge, not infinitely far); the flight's energy
  // error (at most 1.5e-6 at 10 kV) moves it a little.
  constexpr double voltage = 10000;
  const double speed = launchSpeed(voltage);
  const OrbitGeometry aimed =
      orbitGeometry({chargePosition.x, chargePosition.y, launchZ}, {0, 0, speed});
  const double b0 = aimed.b0;
  for (const double ratio : {0.1, 0.3, 1.0, 3.0, 10.0, 30.0, 100.0}) {
    const double x = chargePosition.x + ratio * b0 * 0.6;
    const double y = chargePosition.y - ratio * b0 * 0.8;
    const Flight flight = launchElectron(x, y, voltage, stepBudget);
    ASSERT_NE(flight.end, FlightEnd::budgetSpent) << ratio;
    EXPECT_EQ(flight.end, ratio <= 1 ? FlightEnd::escaped : FlightEnd::crossedDetectorPlane);
    const scan::ScatteredShot shot = scan::scatteredShot(x, y, flight);
    ASSERT_TRUE(shot.deflection.has_value());
    EXPECT_NEAR(std::tan(*shot.deflection / 2) * shot.impactParameter / b0,
                aimed.speedAtInfinity / speed, 2e-6)
        << ratio;
    EXPECT_NEAR(*shot.deflection, 2 * std::atan(1 / ratio), 1e-4) << ratio;
  }
}

TEST(RutherfordShot, AShotOutOfStepsHasNoAngle) {
  const Flight flight{
      {0, 0, -0.1}, {0, 0, 1e7}, 2 * std::int64_t{stepBudget}, FlightEnd::budgetSpent};
  EXPECT_FALSE(scan::scatteredShot(0, 0, flight).deflection.has_value());
  scan::RutherfordAnalysis analysis{scan::RutherfordSettings{}};
  analysis.add(scan::scatteredShot(0, 0, flight));
  EXPECT_EQ(analysis.result().outOfBudget, 1);
  EXPECT_EQ(analysis.result().slopeShots, 0);
}

TEST(RutherfordShot, ThePlotsSampleIsBoundedAndKeepsTheRareShots) {
  // Thousands of shots at one impact parameter, then a single one near
  // head-on: the common ones fill their cell of the sample, the rare one
  // still gets in.
  scan::RutherfordAnalysis analysis{scan::RutherfordSettings{}};
  const double b0 = analysis.result().b0;
  const auto shotAt = [b0](double b) {
    return scan::scatteredShot(chargePosition.x + b, chargePosition.y, 2 * std::atan(b0 / b));
  };
  for (int k = 0; k < 5000; ++k) {
    analysis.add(shotAt(beamSpreadSigma));
  }
  analysis.add(shotAt(b0 / 50));
  const std::vector<scan::SlopePoint>& sample = analysis.slopeSample();
  ASSERT_EQ(sample.size(), static_cast<std::size_t>(scan::slopeSampleCellLimit) + 1);
  EXPECT_NEAR(sample.back().b0OverB, 50, 1e-9);
  EXPECT_NEAR(sample.back().tanHalfAngle, 50, 1e-9);
}

TEST(RutherfordFit, FindsTheExponentOfExactBins) {
  // Bins that follow a law exactly, with 1 % errors: the fit lands on its
  // exponent, with a chi^2 of nothing.
  for (const double n : {3.0, 3.7, 4.0, 5.2}) {
    std::vector<scan::AngleBin> bins;
    for (int i = 0; i < 8; ++i) {
      const double from = 0.2 + 0.1 * i;
      const double sigma = 7e-9 * scan::powerLawIntegral(n, from, from + 0.1);
      bins.push_back({from, from + 0.1, 10000, 10000, sigma, sigma / 100, 0, 0, sigma / 10000});
    }
    const scan::ExponentFit fit = scan::fitExponent(bins);
    ASSERT_TRUE(fit.found);
    EXPECT_NEAR(fit.n, n, 1e-6);
    EXPECT_LT(fit.deviance, 1e-9);
    EXPECT_EQ(fit.freedom, 6);
    EXPECT_GT(fit.error, 0);
    EXPECT_LT(fit.error, 0.05);
  }
}

/// v_inf / u of the default launch at 10 kV.
double aimedRatio() {
  const double speed = launchSpeed(10000);
  return orbitGeometry({chargePosition.x, chargePosition.y, launchZ}, {0, 0, speed})
             .speedAtInfinity /
         speed;
}

/// A scattering law: the deflection of a shot with impact parameter b (m),
/// and the cross-section it gives between two angles (rad), for b0 (m).
struct Law {
  double n;  ///< its exponent
  std::function<double(double b, double b0)> deflection;
  std::function<double(double from, double to, double b0)> crossSection;
};

/// Rutherford's law: for the launch line's b, tan(theta / 2) = b0 v_inf / (u b).
Law rutherford() {
  return {
      4, [](double b, double b0) { return 2 * std::atan(b0 * aimedRatio() / b); },
      [](double from, double to, double b0) { return scan::rutherfordCrossSection(b0, from, to); }};
}

/// The law A sin^-3(theta / 2): the area pi b^2 of the shots deflected beyond
/// theta is 8 pi A (1 / sin(theta / 2) - 1).
Law inverseCube() {
  constexpr double amplitude = 6.6e-9;  // m^2: about 20 degrees at b = sigma
  return {3, [](double b, double) { return 2 * std::asin(1 / (1 + b * b / (8 * amplitude))); },
          [](double from, double to, double) {
            return amplitude * scan::powerLawIntegral(3, from, to);
          }};
}

TEST(RutherfordFit, RecoversTheLawOfASyntheticBeam) {
  // Shots drawn from the Gaussian beam about the aim point, each deflected
  // exactly as the law says: the weighted bins must follow the law within
  // their errors, and the fit must find its exponent.
  struct Case {
    const char* name;
    Law law;
    double aimOffset;  // m, from the charge's line
  };
  constexpr int shots = 40000;
  for (const Case& c : {Case{"Rutherford, aimed at the charge", rutherford(), 0},
                        Case{"Rutherford, aimed 0.3 mm beside it", rutherford(), 3e-4},
                        Case{"sin^-3, aimed at the charge", inverseCube(), 0}}) {
    scan::RutherfordSettings settings;
    settings.x = chargePosition.x + c.aimOffset;
    settings.fromDegrees = 10;
    settings.toDegrees = 50;
    settings.bins = 16;
    scan::RutherfordAnalysis analysis(settings);
    const double b0 = analysis.result().b0;
    std::mt19937_64 generator(20261220);
    std::normal_distribution<double> spread(0, beamSpreadSigma);
    for (int k = 0; k < shots; ++k) {
      const double x = settings.x + spread(generator);
      const double y = settings.y + spread(generator);
      const double b = std::hypot(x - chargePosition.x, y - chargePosition.y);
      analysis.add(scan::scatteredShot(x, y, c.law.deflection(b, b0)));
    }
    const scan::RutherfordResult result = analysis.result();
    ASSERT_EQ(result.bins.size(), 16U) << c.name;
    double chi2 = 0;
    for (const scan::AngleBin& bin : result.bins) {
      ASSERT_GT(bin.shots, 50) << c.name;
      const double pull = (bin.crossSection - c.law.crossSection(bin.from, bin.to, b0)) / bin.error;
      EXPECT_LT(std::fabs(pull), 4) << c.name << ", bin from " << bin.from;
      EXPECT_LT(bin.error, 0.2 * bin.crossSection) << c.name;
      chi2 += pull * pull;
    }
    EXPECT_LT(chi2, 40) << c.name << ": 16 degrees of freedom";
    if (c.law.n == 4) {
      EXPECT_LT(result.chiSquare, 40) << c.name;
      EXPECT_EQ(result.fittedBins, 16) << c.name;
      // Every angle is the law's, so the slope is v_inf / u and the charge
      // the set one, but for the launch's own small turn (b^2 + b0^2) / (4
      // r0^2) that the estimate puts back and this law leaves out.
      EXPECT_NEAR(result.slope, aimedRatio(), 1e-12) << c.name;
      EXPECT_NEAR(result.charge.charge / fieldCharge, 1, 1e-8) << c.name;
      EXPECT_EQ(result.slopeShots, shots) << c.name;
    }
    ASSERT_TRUE(result.exponent.found) << c.name;
    EXPECT_NEAR(result.exponent.n, c.law.n, 3 * result.exponent.error) << c.name;
    EXPECT_LT(result.exponent.error, 0.1) << c.name;
    EXPECT_EQ(result.exponent.freedom, 14) << c.name;
    EXPECT_GT(analysis.slopeSample().size(), 500U) << c.name;
    EXPECT_LE(analysis.slopeSample().size(), scan::slopeSampleLimit) << c.name;
  }
}

TEST(RutherfordPlot, IsWellFormedWithOnePointPerBinAndPerSampledShot) {
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  // A synthetic Rutherford beam; the last bins stay empty, and no point may
  // stand for them.
  scan::RutherfordSettings settings;
  settings.fromDegrees = 10;
  settings.toDegrees = 170;
  settings.bins = 16;
  scan::RutherfordAnalysis analysis(settings);
  const double b0 = analysis.result().b0;
  std::mt19937_64 generator(7);
  std::normal_distribution<double> spread(0, beamSpreadSigma);
  for (int k = 0; k < 500; ++k) {
    const double x = settings.x + spread(generator);
    const double y = settings.y + spread(generator);
    const double b = std::hypot(x - chargePosition.x, y - chargePosition.y);
    analysis.add(scan::scatteredShot(x, y, 2 * std::atan(b0 / b)));
  }
  const scan::RutherfordResult result = analysis.result();
  int filled = 0;
  for (const scan::AngleBin& bin : result.bins) {
    filled += bin.shots > 0 ? 1 : 0;
  }
  ASSERT_LT(filled, 16);
  std::ostringstream out;
  scan::writeRutherfordPlot(out, settings, result, analysis.slopeSample());
  const std::string svg = out.str();
  EXPECT_EQ(xmlErrors(svg), "");
  // A measured point in the cross-section and in the ratio panel per bin
  // with shots, and one in the legend; a point per sampled shot in both the
  // shot panels, and one in each of their legends.
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='circle'][@class='measured'])"),
            std::to_string(2 * filled + 1));
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='circle'][@class='shot'])"),
            std::to_string(2 * analysis.slopeSample().size() + 2));
  EXPECT_NE(svg.find("dσ/dΩ (mm²/sr)"), std::string::npos);
  EXPECT_NE(svg.find("tan(Θ/2) = b0/b"), std::string::npos);
}

/// A setting of the scattering experiment: the voltage and the aim's offset
/// from the charge's line along x.
struct Setting {
  const char* name;
  double voltage;  // V
  double offset;   // m
};

constexpr Setting settingsTable[] = {{"10 kV aimed at the charge", 10000, 0},
                                     {"1 kV aimed at the charge", 1000, 0},
                                     {"300 V aimed at the charge", 300, 0},
                                     {"100 V aimed at the charge", 100, 0},
                                     {"10 kV aimed 2 mm beside it", 10000, 2e-3}};

scan::RutherfordSettings settingsOf(const Setting& setting, std::int64_t count) {
  scan::RutherfordSettings settings;
  settings.voltage = setting.voltage;
  settings.x = chargePosition.x + setting.offset;
  settings.count = count;
  return settings;
}

TEST(RutherfordBins, FollowTheBeamAndEachExpectsEnoughShots) {
  // The default bins: each expects an equal share of the beam, found here by
  // drawing it; together the central 98 %; at 100 V all above 120 degrees.
  constexpr std::int64_t count = 10000;
  constexpr int draws = 200000;
  for (const Setting& setting : settingsTable) {
    const scan::RutherfordSettings settings = settingsOf(setting, count);
    const scan::AngleBinning binning = scan::angleBinning(settings);
    ASSERT_EQ(binning.edges.size(), 21U) << setting.name;
    EXPECT_TRUE(binning.equalShares);
    EXPECT_NEAR(binning.beamShare, 0.98, 1e-3) << setting.name;
    if (setting.voltage == 100) {
      EXPECT_GT(binning.edges.front(), 120 * pi / 180) << setting.name;
    }
    scan::RutherfordAnalysis analysis(settings);
    std::mt19937_64 generator(11);
    std::normal_distribution<double> spread(0, beamSpreadSigma);
    std::vector<int> counts(binning.edges.size() - 1, 0);
    const double b0 = analysis.result().b0;
    const double ratio = analysis.result().speedAtInfinity / analysis.result().launchSpeed;
    for (int k = 0; k < draws; ++k) {
      const double b = std::hypot(setting.offset + spread(generator), spread(generator));
      const double theta = 2 * std::atan(b0 * ratio / b);
      for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] += theta >= binning.edges[i] && theta < binning.edges[i + 1] ? 1 : 0;
      }
    }
    const double expected = binning.beamShare / static_cast<double>(counts.size()) * draws;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      EXPECT_NEAR(counts[i], expected, 5 * std::sqrt(expected)) << setting.name << ", bin " << i;
    }
    EXPECT_GE(binning.beamShare * count / static_cast<double>(counts.size()), 50) << setting.name;
  }
  // --from, --to and --bins override; with a range the bins are equal in angle.
  scan::RutherfordSettings settings;
  settings.fromDegrees = 10;
  settings.toDegrees = 50;
  settings.bins = 4;
  const scan::AngleBinning binning = scan::angleBinning(settings);
  ASSERT_EQ(binning.edges.size(), 5U);
  EXPECT_FALSE(binning.equalShares);
  for (int i = 0; i <= 4; ++i) {
    EXPECT_NEAR(binning.edges[static_cast<std::size_t>(i)] * 180 / pi, 10 + 10 * i, 1e-12);
  }
  // Few shots make few bins; a range above the beam's reach makes none.
  settings = scan::RutherfordSettings{};
  settings.count = 300;
  EXPECT_EQ(scan::angleBinning(settings).edges.size(), 6U);
  settings.fromDegrees = 170;
  settings.toDegrees.reset();
  EXPECT_TRUE(scan::angleBinning(settings).edges.empty());
}

/// A whole number from the environment variable name if it is set (the long
/// check in scripts/rutherford-pulls sets them), else fallback.
int fromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : fallback;
}

/// Mean and standard deviation of values.
std::pair<double, double> meanAndDeviation(const std::vector<double>& values) {
  double mean = 0;
  for (const double v : values) {
    mean += v;
  }
  mean /= static_cast<double>(values.size());
  double squares = 0;
  for (const double v : values) {
    squares += (v - mean) * (v - mean);
  }
  return {mean, std::sqrt(squares / static_cast<double>(values.size() - 1))};
}

TEST(RutherfordPseudoExperiments, ExponentAndChargeAreUnbiasedWithHonestErrors) {
  // Runs of the Gaussian beam whose every angle is the exact orbit's through
  // its launch, through the very estimator: the exponent's pulls (n - 4) /
  // sigma must centre on 0 with a spread of 1, and the charge must be the set
  // one. Bins whose errors came from their own weights (a Neyman chi^2) gave
  // a mean pull of +0.4 at 10 kV.
  const int experiments = fromEnvironment("RUTHERFORD_PSEUDO_EXPERIMENTS", 300);
  const std::int64_t shots = fromEnvironment("RUTHERFORD_PSEUDO_SHOTS", 2000);
  for (const Setting& setting : settingsTable) {
    const scan::RutherfordSettings settings = settingsOf(setting, shots);
    const double speed = launchSpeed(setting.voltage);
    std::vector<double> pulls;
    double worstCharge = 0;
    for (int e = 0; e < experiments; ++e) {
      scan::RutherfordAnalysis analysis(settings);
      std::mt19937_64 generator(static_cast<std::uint64_t>(1000 + e));
      std::normal_distribution<double> spread(0, beamSpreadSigma);
      for (std::int64_t k = 0; k < shots; ++k) {
        const double x = settings.x + spread(generator);
        const double y = settings.y + spread(generator);
        const OrbitGeometry exact = orbitGeometry({x, y, launchZ}, {0, 0, speed});
        analysis.add(scan::scatteredShot(x, y, angleBetween({0, 0, 1}, exact.outgoing)));
      }
      const scan::RutherfordResult result = analysis.result();
      ASSERT_TRUE(result.exponent.found) << setting.name << ", experiment " << e;
      pulls.push_back((result.exponent.n - 4) / result.exponent.error);
      worstCharge = std::max(worstCharge, std::fabs(result.charge.charge / fieldCharge - 1));
    }
    const auto [mean, deviation] = meanAndDeviation(pulls);
    const double meanError = 1 / std::sqrt(static_cast<double>(experiments));
    std::printf(
        "%s: %d pseudo-experiments of %lld shots: pull mean %+.3f +- %.3f, sd %.3f; "
        "largest charge error %.2g of the set charge\n",
        setting.name, experiments, static_cast<long long>(shots), mean, meanError, deviation,
        worstCharge);
    EXPECT_LT(std::fabs(mean), 0.1 + 3 * meanError) << setting.name;
    EXPECT_GT(deviation, 0.85) << setting.name;
    EXPECT_LT(deviation, 1.15) << setting.name;
    EXPECT_LT(worstCharge, 1e-9) << setting.name;
  }
}

}  // namespace
