#include "scan/sweep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/svg_check.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(text);
  while (std::getline(stream, field, separator)) {
    fields.push_back(field);
  }
  return fields;
}

TEST(Sweep, VoltagesRunFromEndToEndEvenlyInTheirLogarithmOrLinearly) {
  SweepSettings settings;
  settings.from = 10;
  settings.to = 10000;
  settings.count = 4;
  const std::vector<double> logarithmic = sweepVoltages(settings);
  ASSERT_EQ(logarithmic.size(), 4U);
  EXPECT_EQ(logarithmic.front(), 10);
  EXPECT_EQ(logarithmic.back(), 10000);
  EXPECT_NEAR(logarithmic[1], 100, 1e-9);
  EXPECT_NEAR(logarithmic[2], 1000, 1e-9);
  settings.logarithmic = false;
  settings.to = 40;
  const std::vector<double> linear = sweepVoltages(settings);
  EXPECT_EQ(linear, (std::vector<double>{10, 20, 30, 40}));
  settings.count = 1;
  EXPECT_EQ(sweepVoltages(settings), std::vector<double>{10});
}

TEST(Sweep, CsvAndPlotOfASweepThroughTheTurningVoltage) {
  SweepSettings settings;
  settings.from = 2;
  settings.to = 2000;
  settings.count = 13;
  const std::vector<SweepPoint> points = sweep(settings, 4);
  int crossed = 0;
  for (const SweepPoint& point : points) {
    const bool flightCrossed = point.flight.end == FlightEnd::crossedDetectorPlane;
    crossed += flightCrossed ? 1 : 0;
    // Below about 6.39 V the electron from the axis turns back, in both.
    EXPECT_EQ(flightCrossed, point.voltage > 6.4) << point.voltage;
    EXPECT_EQ(point.exact.crosses, flightCrossed) << point.voltage;
  }
  std::ostringstream csv;
  writeSweepCsv(csv, points);
  const std::vector<std::string> lines = split(csv.str(), '\n');
  ASSERT_EQ(lines.size(), points.size() + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::vector<std::string> f = split(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 14U);
    EXPECT_TRUE(sameBits(std::strtod(f[0].c_str(), nullptr), points[i].voltage));
    EXPECT_TRUE(sameBits(std::strtod(f[4].c_str(), nullptr), points[i].flight.position.x));
    EXPECT_EQ(f[7], points[i].exact.crosses ? "1" : "0");
  }
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  std::ostringstream svg;
  writeSweepPlot(svg, settings, points);

  EXPECT_EQ(xmlErrors(svg.str()), "");
  EXPECT_EQ(xpath(svg.str(), "count(//*[local-name()='circle'][@class='sim-x'])"),
            std::to_string(crossed + 1));  // and one in the legend
  EXPECT_EQ(xpath(svg.str(), "count(//*[local-name()='path'][@class='theory-x'])"),
            "3");  // landing, difference, legend
}

ProgramRun beamScan(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{BEAM_SCAN_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, "");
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

}  // namespace
