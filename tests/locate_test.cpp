// Finding the field charge from the landings: the fit against the exact
// orbit, the mystery rule, the measurements' formats, and the chance of a
// landing read to cells.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

#include "experiments/locate/locate_fit.h"
#include "experiments/locate/measurements.h"
#include "experiments/locate/reading.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/mystery.h"
#include "physics/orbit.h"

namespace {

using scan::LocateData;
using scan::LocateFit;
using scan::LocateModel;
using scan::LocateParameters;
using scan::Measurement;

/// A shot at (x, y) cm and voltage landing where the exact orbit of charge
/// crosses the detector plane.
Measurement exactShot(double voltage, double x, double y, const FieldCharge& charge) {
  Measurement m;
  m.voltage = voltage;
  m.aimX = x;
  m.aimY = y;
  const OrbitCrossing crossing =
      exactCrossing({x / centimetresPerMetre, y / centimetresPerMetre, launchZ},
                    {0, 0, launchSpeed(voltage)}, 0, charge);
  m.detected = crossing.crosses && isOnDetector(crossing.position);
  m.landingX = crossing.position.x * centimetresPerMetre;
  m.landingY = crossing.position.y * centimetresPerMetre;
  return m;
}

TEST(Locate, RecoversTheChargeFromNoiselessLandingsOfTheExactOrbit) {
  const FieldCharge truth{{0.032, -0.041, -0.173}, -1.2e-10};
  LocateData data;
  for (const double voltage : {30.0, 300.0, 3000.0}) {
    for (int k = 0; k < 12; ++k) {
      const double angle = 2 * M_PI * k / 12;
      const double radius = 4 + k % 3 * 3;  // cm from the charge's foot
      data.add(exactShot(voltage, 3.2 + radius * std::cos(angle), -4.1 + radius * std::sin(angle),
                         truth),
               0);
    }
  }
  // The data have no spread: so the model's beam is 10 nm wide.
  LocateModel model;
  model.landing = scan::LandingRule::plane;
  model.spreadSigma = 1e-6;
  const LocateFit fit = scan::locateCharge(data, model);
  ASSERT_EQ(fit.status, scan::LocateStatus::found);
  const LocateParameters expected = scan::parametersOf(truth);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(fit.estimate(i), expected(i), 1e-4) << scan::parameterNames[i];  // 1 um
  }
  EXPECT_NEAR(fit.estimate(3) / expected(3), 1, 1e-6);
  EXPECT_LT(fit.chiSquare, 1e-6);
}

}  // namespace

namespace {

TEST(Mystery, FollowsTheDocumentedRule) {
  // Values from an independent implementation of the rule (MT19937-64 as the
  // C++ standard defines it, u = (w >> 11) 2^-53), in cm and pC.
  struct Case {
    std::uint64_t n;
    double x, y, z, q;
  };
  for (const Case c :
       {Case{0, -6.804132732590784, 9.842904192596574, -38.6150840954297, -100.86447811933228},
        Case{42, 5.103110659090779, 2.7806278770939485, -13.67491797381907, -28.92671440054997},
        Case{18446744073709551615ULL, -9.481722739801926, 4.358235627348481, -38.654328340560554,
             -80.45939246121367}}) {
    const LocateParameters p = scan::parametersOf(mysteryCharge(c.n));
    EXPECT_NEAR(p(0), c.x, 1e-12) << c.n;
    EXPECT_NEAR(p(1), c.y, 1e-12) << c.n;
    EXPECT_NEAR(p(2), c.z, 1e-12) << c.n;
    EXPECT_NEAR(p(3) / c.q, 1, 1e-14) << c.n;
  }
  for (int k = 0; k <= 271; ++k) {
    const double t = k / 100.0;  // over [0, ln 15]
    EXPECT_NEAR(mysteryExp(t) / std::exp(t), 1, 1e-14) << t;
  }
}

TEST(Mystery, SpreadsItsChargesOverTheirRanges) {
  constexpr int count = 4000;
  int belowMedian = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    const LocateParameters p = scan::parametersOf(mysteryCharge(n));
    ASSERT_TRUE(p(0) >= -10 && p(0) < 10 && p(1) >= -10 && p(1) < 10) << n;
    ASSERT_TRUE(p(2) >= -40 && p(2) < -5) << n;
    ASSERT_TRUE(p(3) <= -20 && p(3) > -300) << n;
    // Log-uniform: half the charges are smaller than the geometric mean.
    belowMedian += -p(3) < std::sqrt(20.0 * 300.0) ? 1 : 0;
  }
  EXPECT_NEAR(belowMedian, count / 2.0, 3 * std::sqrt(count / 4.0));
}

TEST(Locate, RefusesDataThatCannotDetermineTheCharge) {
  const FieldCharge truth;
  LocateModel model;
  model.landing = scan::LandingRule::plane;
  struct Case {
    const char* plan;
    std::vector<std::array<double, 3>> shots;  // V, x, y
    scan::LocateStatus status;
  };
  const std::vector<Case> cases{
      {"one aim at one voltage",
       {{1000, 0, 0}, {1000, 0, 0}, {1000, 0, 0}},
       scan::LocateStatus::oneSetting},
      {"every shot missed", {{10, 19.5, 19.5}, {10, -19.5, 19.5}}, scan::LocateStatus::allMissed},
      // One aim at several voltages: every deflection points the same way.
      {"one aim at three voltages",
       {{100, 0, 0}, {1000, 0, 0}, {10000, 0, 0}},
       scan::LocateStatus::notDetermined},
  };
  for (const Case& c : cases) {
    LocateData data;
    for (const auto& s : c.shots) {
      data.add(exactShot(s[0], s[1], s[2], truth), 0);
    }
    const LocateFit fit = scan::locateCharge(data, model);
    EXPECT_EQ(fit.status, c.status) << c.plan;
    EXPECT_FALSE(fit.undetermined.empty()) << c.plan;
  }
}

TEST(Locate, ChiSquareTailAndErrorsAsText) {
  EXPECT_NEAR(scan::chiSquarePValue(3.841458820694124, 1), 0.05, 1e-9);
  EXPECT_NEAR(scan::chiSquarePValue(18.307038053275146, 10), 0.05, 1e-9);
  EXPECT_NEAR(scan::chiSquarePValue(1000, 1000), 0.4940, 1e-4);
  EXPECT_NEAR(scan::chiSquarePValue(124.3421134, 100), 0.05, 1e-6);
  EXPECT_EQ(valueWithError(5.43721, 0.0026), "5.4372 \u00b1 0.0026");
  EXPECT_EQ(valueWithError(-86.219, 1.3), "-86.2 \u00b1 1.3");
  EXPECT_EQ(valueWithError(-120.4, 12), "-120 \u00b1 12");
  // In scientific notation, as a charge in coulombs prints.
  EXPECT_EQ(valueWithErrorScientific(-8.62192612e-11, 3.94e-17), "-8.6219261e-11 \u00b1 3.9e-17");
  EXPECT_EQ(valueWithErrorScientific(-8.62192612e-11, 1e-9), "-8.62193e-11 \u00b1 1e-09");
  EXPECT_EQ(valueWithErrorScientific(-8.62192612e-11, 0), "-8.621926120e-11");
}

}  // namespace

namespace {

/// The shots that a text reads to, and how reading it ended.
std::pair<std::vector<Measurement>, scan::MeasurementsRead> readAll(const std::string& text) {
  std::istringstream in(text);
  std::vector<Measurement> shots;
  const scan::MeasurementsRead read = scan::readMeasurements(
      in, [&](const Measurement& m, scan::MeasurementsFormat) { shots.push_back(m); });
  return {shots, read};
}

TEST(Measurements, TheCsvReadsBackToTheSameBits) {
  Measurement hit;
  hit.voltage = 1234.5678901234567;
  hit.aimX = 0.1 + 0.2;
  hit.aimY = -19.999999999999996;
  hit.detected = true;
  hit.landingX = 1e-300;
  hit.landingY = -3.0000000000000004;
  Measurement miss;
  miss.voltage = 10;
  miss.aimX = 19;
  miss.aimY = 19;
  std::ostringstream out;
  scan::writeMeasurementsHeader(out);
  scan::writeMeasurementRow(out, hit);
  scan::writeMeasurementRow(out, miss);
  EXPECT_EQ(out.str().substr(out.str().find('\n') + 1),
            "1234.5678901234567,0.30000000000000004,-19.999999999999996,1e-300,"
            "-3.0000000000000004\n10,19,19,,\n");
  const auto [shots, read] = readAll(out.str());
  EXPECT_EQ(read.format, scan::MeasurementsFormat::csv);
  EXPECT_EQ(read.errorLine, 0);
  ASSERT_EQ(shots.size(), 2U);
  EXPECT_EQ(shots[0].voltage, hit.voltage);
  EXPECT_EQ(shots[0].aimX, hit.aimX);
  EXPECT_EQ(shots[0].aimY, hit.aimY);
  EXPECT_EQ(shots[0].landingX, hit.landingX);
  EXPECT_EQ(shots[0].landingY, hit.landingY);
  EXPECT_TRUE(shots[0].detected);
  EXPECT_FALSE(shots[1].detected);
}

TEST(Measurements, ATranscriptGivesItsShotsAndRoundsTheAimFromTheFirstHit) {
  // As tee saves it: the prompts before each announcement on its line, a
  // rejected entry, a miss before the first hit and a hit after it.
  const std::string transcript =
      "Beam accelerating voltage in V: x-coordinate of the electron beam in cm: Invalid entry.  "
      "x-coordinate must be between -20 and 20: y-coordinate of the electron beam in cm: Electron "
      "beam fired with parameters (x, y, V) = (19.5cm, -19.5cm, 10V)\r\n"
      "Electron not detected...\n"
      "------------------------------------------------\n"
      "Beam accelerating voltage in V: x-coordinate of the electron beam in cm: y-coordinate of "
      "the electron beam in cm: Electron beam fired with parameters (x, y, V) = (5.43521cm, "
      "-2cm, 1000V)\n"
      "Electron detected at (x, y) = (5.4cm, -2.1cm)\n"
      "------------------------------------------------\n"
      "Beam accelerating voltage in V: x-coordinate of the electron beam in cm: y-coordinate of "
      "the electron beam in cm: Electron beam fired with parameters (x, y, V) = (3.0cm, 1.0cm, "
      "300.0V)\n"
      "Electron detected at (x, y) = (3.1cm, 1.0cm)\n"
      "------------------------------------------------\n"
      "Beam accelerating voltage in V: \n";
  const auto [shots, read] = readAll(transcript);
  EXPECT_EQ(read.format, scan::MeasurementsFormat::transcript);
  EXPECT_EQ(read.errorLine, 0) << read.error;
  ASSERT_EQ(shots.size(), 3U);
  EXPECT_FALSE(shots[0].detected);
  EXPECT_EQ(shots[0].voltage, 10);
  EXPECT_EQ(shots[1].aimX, 5.43521);
  EXPECT_EQ(shots[1].landingY, -2.1);
  EXPECT_FALSE(shots[1].aimRounded);
  EXPECT_TRUE(shots[2].aimRounded);
  EXPECT_EQ(shots[2].voltage, 300);
  // A shot cut off before its outcome is named by its line.
  const auto cut = readAll(transcript.substr(0, transcript.rfind("Electron detected")));
  EXPECT_EQ(cut.second.errorLine, 7);
  EXPECT_EQ(cut.second.error, "a shot announced without its outcome");
  const auto neither = readAll("hello\n");
  EXPECT_EQ(neither.second.errorLine, 1);
}

TEST(LocateNextShot, WeighsEachSettingByItsChanceOfDetection) {
  // One shot at each of four aims at 300 V and 3 kV, -443.6 pC 11.9 cm
  // before the detector near its corner: the setting of most information,
  // its electrons thrown far by the charge, mostly lands outside the window
  // over the estimate's errors, and a shot that is not detected adds
  // nothing. The suggestion must be one that is detected.
  FieldCharge truth;
  truth.position = Vector3d(-0.186, -0.136, -0.119);
  truth.charge = -443.6e-12;
  LocateData data;
  for (const double voltage : {300.0, 3000.0}) {
    for (const std::array<double, 2> aim :
         {std::array<double, 2>{-10, -10}, {10, -10}, {-10, 10}, {10, 10}}) {
      data.add(exactShot(voltage, aim[0], aim[1], truth), 0);
    }
  }
  const LocateModel model;
  const LocateFit fit = scan::locateCharge(data, model);
  ASSERT_EQ(fit.status, scan::LocateStatus::found);
  // The grid's setting of most information among those whose mean landing
  // lies inside the window, its chance of detection aside.
  const double window = detectorHalfWidth * centimetresPerMetre;
  double best = -1;
  std::array<double, 3> unweighted{};
  for (const double voltage : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0}) {
    for (int i = 0; i <= 12; ++i) {
      for (int j = 0; j <= 12; ++j) {
        const double x = -18 + 3 * i;
        const double y = -18 + 3 * j;
        const scan::LandingPrediction p =
            scan::predictLanding(model, voltage, x, y, 0, 0, 0, fit.estimate, true);
        if (!p.lands || p.mean.cwiseAbs().maxCoeff() > window) {
          continue;
        }
        const Eigen::Matrix4d gain = p.gradient.transpose() * p.covariance.inverse() * p.gradient;
        const double score = (fit.fisher + gain).determinant();
        if (score > best) {
          best = score;
          unweighted = {voltage, x, y};
        }
      }
    }
  }
  const double unweightedChance =
      scan::detectionChance(model, unweighted[0], unweighted[1], unweighted[2], 0, fit);
  const scan::NextShot next = scan::nextShot(model, fit);
  ASSERT_TRUE(next.found);
  EXPECT_LT(unweightedChance, 0.5)
      << unweighted[0] << " V from (" << unweighted[1] << ", " << unweighted[2] << ") cm";
  EXPECT_GT(next.detectedChance, 0.8);
  EXPECT_EQ(next.detectedChance,
            scan::detectionChance(model, next.voltage, next.x, next.y, 0, fit));
  // And the true charge's electron, fired there, is detected.
  EXPECT_TRUE(exactShot(next.voltage, next.x, next.y, truth).detected)
      << next.voltage << " V from (" << next.x << ", " << next.y << ") cm";
}

TEST(Reading, TheChanceOfACellHoldsFarInTheTails) {
  // ln P(a < Z < b) against 50-digit values; a difference of cumulative
  // probabilities would give -inf or 0 in most of these rows.
  struct Row {
    double a;
    double b;
    double expected;
  };
  const Row rows[] = {
      {40, 41, -804.6084420137537882},   {-41, -40, -804.6084420137537882},
      {8, 8.001, -39.83069131185552883}, {30, HUGE_VAL, -454.3212439563431971},
      {0.5, 0.6, -3.373064226942795910}, {-0.3, 0.2, -1.623683238868319995},
      {5, 200, -15.06499839398872574},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(scan::logNormalInterval(r.a, r.b), r.expected, 1e-12 * std::fabs(r.expected))
        << r.a << " to " << r.b;
  }
}

TEST(Reading, ACellsMomentsAreTheLikelihoodsOverTheMeanLanding) {
  // The mean, variance and area of a setting's likelihood over its mean
  // landing, against fine trapezoids over the mean and the shared offset:
  // shots in one cell far wider than the spot (a flat top, variance near
  // w^2 / 12), shots split at a cell's edge (a narrow peak), one shot alone,
  // and a spot spread over many cells.
  struct Row {
    scan::CellCounts counts;
    double width;   ///< cm
    double sigma;   ///< cm
    double shared;  ///< cm^2
  };
  const Row rows[] = {
      {{{3, 20}}, 1, 0.05, 0},
      {{{3, 20}}, 1, 0.05, 0.03 * 0.03},
      {{{3, 14}, {4, 6}}, 0.5, 0.05, 0.03 * 0.03},
      {{{-7, 1}}, 1, 0.05, 0},
      {{{-1, 3}, {0, 3}, {1, 9}, {2, 5}}, 0.1, 0.3, 0.01},
  };
  const double pi = std::acos(-1.0);
  for (const Row& r : rows) {
    const auto likelihood = [&](double mean) {
      double value = 0;
      for (const auto& [cell, count] : r.counts) {
        const double centre = static_cast<double>(cell) * r.width;
        value += static_cast<double>(count) *
                 scan::logNormalInterval((centre - r.width / 2 - mean) / r.sigma,
                                         (centre + r.width / 2 - mean) / r.sigma);
      }
      return std::exp(value);
    };
    const double low = (static_cast<double>(r.counts.begin()->first) - 1) * r.width - 3;
    const double high = (static_cast<double>(r.counts.rbegin()->first) + 1) * r.width + 3;
    constexpr int steps = 12000;
    constexpr int offsetSteps = 80;
    const double h = (high - low) / steps;
    const double reach = 8 * std::sqrt(r.shared);
    double area = 0;
    double first = 0;
    double second = 0;
    for (int k = 0; k <= steps; ++k) {
      const double mean = low + h * k;
      double l = likelihood(mean);
      if (r.shared > 0) {
        l = 0;
        for (int j = 0; j <= offsetSteps; ++j) {
          const double u = -reach + 2 * reach * j / offsetSteps;
          const double weight = (j == 0 || j == offsetSteps ? 0.5 : 1.0) * 2 * reach / offsetSteps;
          l += weight * std::exp(-u * u / (2 * r.shared)) / std::sqrt(2 * pi * r.shared) *
               likelihood(mean + u);
        }
      }
      const double weight = (k == 0 || k == steps ? 0.5 : 1.0) * h;
      area += weight * l;
      first += weight * l * mean;
      second += weight * l * mean * mean;
    }
    const double mean = first / area;
    const double variance = second / area - mean * mean;
    const scan::CellMoments m = scan::cellMoments(r.counts, r.width, r.sigma, r.shared);
    EXPECT_NEAR(m.mean, mean, 1e-6 * r.width) << r.width << " cm cells, spot " << r.sigma;
    EXPECT_NEAR(m.variance, variance, 1e-4 * variance) << r.width << " cm cells, spot " << r.sigma;
    EXPECT_NEAR(m.logArea, std::log(area), 1e-4) << r.width << " cm cells, spot " << r.sigma;
  }
}

TEST(Reading, ACellsInformationMeetsItsLimits) {
  // The information of one reading about its mean, over where the mean lies
  // in its cell: 1 / sigma^2 unrounded; 1 / (sigma^2 + w^2 / 12) for a spot
  // as wide as a cell or wider; for a narrow spot, edgeInformation / (w
  // sigma) from the edges alone, against 30-digit sums over 64 phases.
  struct Row {
    double width;
    double sigma;
    double expected;
    double tolerance;  ///< relative
  };
  const Row rows[] = {
      {0, 0.05, 400, 1e-15},
      {1, 1, 0.92308481645709940, 1e-4},
      {1, 0.5, 3.0032605627652567, 1e-6},
      {1, 0.3, 5.8859281190084930, 1e-6},
      {1, 0.125, 1.8063945711372507 / 0.125, 1e-6},
      {1, 0.05, 36.127891422745012, 1e-6},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(scan::cellInformation(r.width, r.sigma), r.expected, r.tolerance * r.expected)
        << r.width << " cm cells, spot " << r.sigma << " cm";
  }
}

}  // namespace
