// The law N = A / sin^n(theta / 2) fitted to counts against the angle: exact
// counts recovered, the error bars checked by pulls over seeded sets, the
// reader's rules and the picture.

#include "experiments/rutherford/rutherford_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/rutherford/rutherford_plot.h"
#include "support/svg_check.h"

namespace {

/// Geiger and Marsden's angles, degrees.
const std::vector<double> angles{150, 135, 120, 105, 75, 60, 45, 37.5, 30, 22.5, 15};
constexpr double amplitude = 28.5;
constexpr double rutherfordExponent = 4;

/// A / sin^4(theta / 2).
double law(double angleDegrees) {
  return amplitude / std::pow(std::sin(angleDegrees * M_PI / 360), rutherfordExponent);
}

TEST(PowerLawFit, RecoversExactCountsWithAndWithoutErrors) {
  for (const bool withErrors : {false, true}) {
    std::vector<scan::AngleCount> rows;
    rows.reserve(angles.size());
    for (const double angle : angles) {
      rows.push_back({angle, law(angle), withErrors ? std::optional<double>(3.0) : std::nullopt});
    }
    const scan::PowerLawFit fit = scan::fitPowerLaw(rows);
    EXPECT_EQ(fit.weighted, withErrors);
    EXPECT_NEAR(fit.n, rutherfordExponent, 1e-12);
    EXPECT_NEAR(fit.logA, std::log(amplitude), 1e-12);
    EXPECT_NEAR(fit.chiSquare, 0, 1e-16);
    EXPECT_EQ(fit.freedom, 9);
    for (const double angle : angles) {
      EXPECT_NEAR(fit.at(angle) / law(angle), 1, 1e-12) << angle;
    }
  }
}

struct Pulls {
  double mean = 0;
  double deviation = 0;
};

/// The pulls (n - 4) / sigma_n over many seeded sets of counts, each with
/// ln N scattered by a normal of standard deviation sigma.
Pulls pullsOf(bool withErrors, double sigma) {
  constexpr int sets = 4000;
  std::vector<double> pulls;
  for (int set = 0; set < sets; ++set) {
    std::mt19937_64 random(static_cast<std::uint64_t>(set) + 1);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<scan::AngleCount> rows;
    for (const double angle : angles) {
      const double truth = law(angle);
      rows.push_back({angle, truth * std::exp(noise(random)),
                      withErrors ? std::optional<double>(sigma * truth) : std::nullopt});
    }
    const scan::PowerLawFit fit = scan::fitPowerLaw(rows);
    pulls.push_back((fit.n - rutherfordExponent) / fit.nError);
  }
  Pulls result;
  for (const double pull : pulls) {
    result.mean += pull / sets;
  }
  for (const double pull : pulls) {
    result.deviation += (pull - result.mean) * (pull - result.mean) / (sets - 1);
  }
  result.deviation = std::sqrt(result.deviation);
  return result;
}

TEST(PowerLawFit, ErrorsFromTheColumnGiveUnitPulls) {
  // ln N's error is sigma_N / N, exact for the noise drawn in ln N.
  const Pulls pulls = pullsOf(true, 0.05);
  EXPECT_NEAR(pulls.mean, 0, 0.05);
  EXPECT_NEAR(pulls.deviation, 1, 0.04);
}

TEST(PowerLawFit, ErrorsFromTheScatterGiveStudentsPulls) {
  // An error estimated from 9 degrees of freedom makes the pull Student's
  // t, whose standard deviation is sqrt(9 / 7).
  const Pulls pulls = pullsOf(false, 0.05);
  EXPECT_NEAR(pulls.mean, 0, 0.05);
  EXPECT_NEAR(pulls.deviation, std::sqrt(9.0 / 7.0), 0.05);
}

TEST(AngleCounts, ReadsCommentsAMarkAndAnErrorColumn) {
  std::istringstream in(
      "\xEF\xBB\xBF# a source\r\nangle_deg,counts,error\r\n150, 22.2, "
      "1.5\n\n60,320,18\n30,5260,72");
  const scan::AngleCountsRead read = scan::readAngleCounts(in);
  ASSERT_EQ(read.errorLine, 0) << read.error;
  EXPECT_TRUE(read.withErrors);
  ASSERT_EQ(read.rows.size(), 3U);
  EXPECT_EQ(read.rows[0].angleDegrees, 150);
  EXPECT_EQ(read.rows[0].counts, 22.2);
  EXPECT_EQ(read.rows[0].error, 1.5);
  EXPECT_EQ(read.rows[2].counts, 5260);
}

TEST(RutherfordDataPlot, IsWellFormedWithOnePointPerAnglePerPanel) {
  std::vector<scan::AngleCount> rows;
  rows.reserve(angles.size());
  for (const double angle : angles) {
    rows.push_back({angle, law(angle) * (1 + 0.01 * angle / 150), 2.0});
  }
  std::ostringstream svg;
  scan::writeRutherfordDataPlot(svg, "test", rows, scan::fitPowerLaw(rows));
  const std::string text = svg.str();
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint not found (Debian: libxml2-utils)";
  }
  EXPECT_EQ(xmlErrors(text), "");
  // A point per angle in each of the two panels, and the legend's key.
  EXPECT_EQ(xpath(text, "count(//*[local-name()='circle'][@class='measured'])"),
            std::to_string(2 * angles.size() + 1));
  EXPECT_NE(text.find("n = "), std::string::npos);
}

}  // namespace
