#include "experiments/sweep/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/sweep/sweep_csv.h"
#include "experiments/sweep/sweep_plot.h"
#include "experiments/sweep/sweep_table.h"
#include "plot/plot.h"
#include "support/compare.h"
#include "support/programs.h"
#include "support/run_command.h"
#include "support/svg_check.h"

namespace {

using scan::SweepPoint;
using scan::SweepSettings;

SweepSettings settingsFor(double from, double to, int count, bool logarithmic = true) {
  SweepSettings settings;
  settings.from = from;
  settings.to = to;
  settings.count = count;
  settings.logarithmic = logarithmic;
  return settings;
}

std::string table(const SweepSettings& settings, const std::vector<SweepPoint>& points) {
  std::ostringstream out;
  scan::printSweepTable(out, settings, points);
  return out.str();
}

std::string plot(const SweepSettings& settings, const std::vector<SweepPoint>& points) {
  std::ostringstream out;
  scan::writeSweepPlot(out, settings, points);
  return out.str();
}

TEST(Sweep, VoltagesRunFromEndToEndEvenlyInTheirLogarithmOrLinearly) {
  SweepSettings settings = settingsFor(10, 10000, 4);
  const std::vector<double> logarithmic = scan::sweepVoltages(settings);
  ASSERT_EQ(logarithmic.size(), 4U);
  EXPECT_EQ(logarithmic.front(), 10);
  EXPECT_EQ(logarithmic.back(), 10000);
  EXPECT_NEAR(logarithmic[1], 100, 1e-9);
  EXPECT_NEAR(logarithmic[2], 1000, 1e-9);
  settings.logarithmic = false;
  settings.to = 40;
  const std::vector<double> linear = scan::sweepVoltages(settings);
  EXPECT_EQ(linear, (std::vector<double>{10, 20, 30, 40}));
  settings.count = 1;
  EXPECT_EQ(scan::sweepVoltages(settings), std::vector<double>{10});
}

TEST(Sweep, CsvKeepsItsColumnsAndAddsTheDifferenceAtThePlane) {
  const std::vector<SweepPoint> points = scan::sweep(settingsFor(2, 2000, 13), 4);
  for (const SweepPoint& point : points) {
    // Below about 6.39 V the electron from the axis turns back, in both.
    EXPECT_EQ(point.crossed(), point.voltage > 6.4) << point.voltage;
    EXPECT_EQ(point.exact.crosses, point.crossed()) << point.voltage;
  }
  std::ostringstream csv;
  scan::writeSweepCsv(csv, points);
  const std::vector<std::string> lines = split(csv.str(), '\n');
  ASSERT_EQ(lines.size(), points.size() + 1);
  EXPECT_EQ(lines[0],
            "voltage_V,hit,end,steps,sim_x_m,sim_y_m,sim_z_m,exact_crosses,exact_x_m,exact_y_m,"
            "exact_at_sim_z_x_m,exact_at_sim_z_y_m,difference_x_um,difference_y_um,"
            "difference_at_z0_x_um,difference_at_z0_y_um");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const SweepPoint& p = points[i];
    const std::vector<std::string> f = split(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 16U);
    auto value = [&](std::size_t column) { return std::strtod(f[column].c_str(), nullptr); };
    EXPECT_TRUE(sameBits(value(0), p.voltage));
    EXPECT_TRUE(sameBits(value(4), p.flight.position.x));
    EXPECT_EQ(f[7], p.exact.crosses ? "1" : "0");
    if (!p.crossed()) {
      EXPECT_EQ(f[12], "nan");
      EXPECT_EQ(f[14], "nan");
      continue;
    }
    // The difference columns: from the exact orbit at the flight's z, then at z = 0.
    EXPECT_TRUE(sameBits(value(12), (p.flight.position.x - value(10)) * 1e6));
    EXPECT_TRUE(sameBits(value(13), (p.flight.position.y - value(11)) * 1e6));
    EXPECT_TRUE(sameBits(value(14), (p.flight.position.x - value(8)) * 1e6));
    EXPECT_TRUE(sameBits(value(15), (p.flight.position.y - value(9)) * 1e6));
  }
}

TEST(Sweep, TableShowsBothExactPointsAndSaysWhereTheDifferenceIsTaken) {
  // The two exact points lie apart by the crossing step's overshoot of the
  // plane times the orbit's slope there (it runs straight so near the
  // plane), while the flight differs from the one at its own z by 0.05 um.
  const std::vector<SweepPoint> points = scan::sweep(settingsFor(19.4, 19.4, 1), 1);
  const SweepPoint& p = points[0];
  ASSERT_TRUE(p.compared());
  const double apart = std::hypot(p.exact.position.x - p.exactAtSteps.position.x,
                                  p.exact.position.y - p.exactAtSteps.position.y);
  const Vector3d& v = p.exact.velocity;
  EXPECT_NEAR(apart, p.flight.position.z * std::hypot(v.x, v.y) / v.z, 1e-3 * apart);
  EXPECT_GT(apart * 1e6, 2.5);
  EXPECT_LT(std::fabs(p.differenceX()), 0.1);
  EXPECT_NEAR(std::hypot(p.planeDifferenceX(), p.planeDifferenceY()), apart * 1e6, 0.1);
  const std::string text = table(settingsFor(19.4, 19.4, 1), points);
  for (const char* expected :
       {"beam-scan sweep: 1 voltage: 19.4 V, beam at (0, 0) cm, no spread\n", "exact, same z (cm)",
        "exact, z = 0 (cm)", "difference (\u00b5m)",
        "difference: simulated minus exact at the same z (where the flight crossed)\n",
        "largest difference from the exact orbit: 0.0524 \u00b5m (at 19.4 V), the length of the "
        "difference vector\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("voltages"), std::string::npos) << text;
}

TEST(Sweep, TableColumnsStayAlignedForLandingsFarOffAxis) {
  // From 6.39 V to 6.41 V: turned back, escaped with an exact crossing
  // 1982 m off axis, and a landing 213 m off axis at 6.4 V.
  const SweepSettings settings = settingsFor(6.39, 6.41, 5, false);
  const std::string text = table(settings, scan::sweep(settings, 4));
  const std::vector<std::string> lines = split(text, '\n');
  ASSERT_EQ(lines.size(), 9U) << text;
  for (std::size_t i = 2; i < 7; ++i) {
    EXPECT_EQ(scan::plot::characters(lines[i]), scan::plot::characters(lines[1]))
        << lines[1] << "\n"
        << lines[i];
  }
  EXPECT_NE(lines[4].find("-21370.0815, 10196.6240"), std::string::npos) << lines[4];
  EXPECT_NE(lines[3].find("-198211.356, 94575.5248"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("escaped (beyond 1000 m)"), std::string::npos) << lines[3];
  EXPECT_NE(lines[2].find("turns back"), std::string::npos) << lines[2];
}

TEST(Sweep, NumbersFitTheirColumnWhateverTheirSize) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case c : {Case{1.5, "     1.5000"}, Case{-21370.08154, "-21370.0815"},
                       Case{-198211.3556, "-198211.356"}, Case{-12345678901.0, "-1.2346e+10"},
                       Case{1e300, "1.0000e+300"}, Case{-1e300, "-1.000e+300"}}) {
    EXPECT_EQ(scan::fitNumber(c.value, 11, 4), c.text) << c.value;
  }
}

TEST(Sweep, SaysSoWhenNoVoltageReachedThePlane) {
  const SweepSettings settings = settingsFor(2, 5, 3);
  const std::vector<SweepPoint> points = scan::sweep(settings, 2);
  const std::string text = table(settings, points);
  EXPECT_NE(text.find("no voltage reached the plane: no difference from the exact orbit\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("largest difference"), std::string::npos) << text;
  EXPECT_NE(plot(settings, points).find("no voltage reached the plane"), std::string::npos);
}

TEST(Sweep, PlotIsWellFormedAndShadesOnlyTheVoltagesThatDidNotArrive) {
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  struct Case {
    SweepSettings settings;
    int missed;
    const char* lines;  // of the exact orbit and of the two differences
  };
  for (const Case& c : {Case{settingsFor(2, 2000, 13), 3, "3"}, Case{settingsFor(3, 3, 1), 1, "0"},
                        Case{settingsFor(100, 10000, 1), 0, "3"}}) {
    const std::string svg = plot(c.settings, scan::sweep(c.settings, 4));
    EXPECT_EQ(xmlErrors(svg), "");
    EXPECT_EQ(xpath(svg, "count(//*[local-name()='rect'][@class='turned-back'])"),
              std::to_string(c.missed + 1));  // and the legend's key
    EXPECT_EQ(xpath(svg, "count(//*[local-name()='path'][@class='theory-x'])"), c.lines);
    EXPECT_NE(svg.find("simulated \u2212 exact (\u00b5m)"), std::string::npos);
    EXPECT_NE(svg.find("at the same z, where the flight crossed"), std::string::npos);
    if (c.settings.count == 1) {
      // One voltage: a narrow band, not the whole axis.
      const double band = std::strtod(
          xpath(svg, "string(//*[local-name()='rect'][@class='turned-back']/@width)").c_str(),
          nullptr);
      EXPECT_LT(band, 640 * 0.05);
      EXPECT_NE(svg.find(c.settings.from == 3 ? "1 voltage: 3 V" : "1 voltage: 100 V"),
                std::string::npos);
    }
  }
}

TEST(BeamScanCommand, SweepPrintsATableAndTheLargestDifference) {
  const ProgramRun run = beamScan({"sweep", "--x", "1", "--y", "-1", "--from", "100", "--to",
                                   "1000", "--count", "3", "--linear"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output.rfind("beam-scan sweep: 3 voltages from 100 V to 1000 V (linear), "
                             "beam at (1, -1) cm, no spread\n",
                             0),
            0U);
  EXPECT_NE(run.output.find("    550.0000  "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("largest difference from the exact orbit: "), std::string::npos);
}

TEST(BeamScanCommand, SweepOfOneVoltageFiresFromAndSaysSo) {
  const ProgramRun run = beamScan({"sweep", "--x", "0", "--y", "0", "--count", "1"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output.rfind("beam-scan sweep: 1 voltage: 1 V, beam at (0, 0) cm, no spread\n"
                             "(one voltage fires --from alone; --to is not used)\n",
                             0),
            0U)
      << run.output;
  EXPECT_NE(run.output.find("no voltage reached the plane"), std::string::npos) << run.output;
}

}  // namespace
