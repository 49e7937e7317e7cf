#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "beam/constants.h"
#include "scan/run.h"
#include "scan/shots.h"
#include "scan/svg.h"
#include "scan/sweep.h"
#include "support/run_command.h"

namespace {

using namespace scan;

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

/// xmllint's answer to an XPath query on file, or nothing without xmllint.
std::string xpath(const std::string& file, const std::string& query) {
  std::string answer = runCommand({"/usr/bin/xmllint", "--xpath", query, file}, "").output;
  while (!answer.empty() && answer.back() == '\n') {
    answer.pop_back();
  }
  return answer;
}

TEST(BeamScan, SvgIsWellFormedWithOnePointPerHit) {
  if (access("/usr/bin/xmllint", X_OK) != 0) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  // A small spot on the axis, and a wide one near the charge with misses.
  for (const bool small : {true, false}) {
    ScanSettings settings;
    settings.voltage = small ? 1000 : 200;
    settings.x = small ? 0 : 0.053;
    settings.y = small ? 0 : -0.024;
    settings.count = 300;
    settings.seed = 11;
    std::vector<ShotRecord> records;
    ShotStatistics statistics;
    fireShots(settings, 4, [&](const ShotRecord& r) {
      records.push_back(r);
      statistics.add(r);
    });
    const ScanSummary summary = statistics.summary();
    std::ostringstream svg;
    writeHitMap(svg, settings, records, summary);
    TemporaryFile file(svg.str());
    const ProgramRun check = runCommand({"/usr/bin/xmllint", "--noout", file.path()}, "");
    EXPECT_EQ(check.exitStatus, 0) << check.errors;
    EXPECT_EQ(xpath(file.path(), "count(//*[local-name()='circle'][@class='shot'])"),
              std::to_string(summary.hits));
    const bool zoomed = xpath(file.path(), "count(//*[@class='shot-zoom'])") != "0";
    EXPECT_EQ(zoomed, small) << "a panel for the small spot only";
    if (!small) {
      EXPECT_LT(summary.hits, summary.shots);
    }
    EXPECT_EQ(xpath(file.path(), "count(//*[local-name()='ellipse'][@class='sigma'])"),
              zoomed ? "2" : "1");
  }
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
  if (access("/usr/bin/xmllint", X_OK) != 0) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  std::ostringstream svg;
  writeSweepPlot(svg, settings, points);
  TemporaryFile file(svg.str());
  EXPECT_EQ(runCommand({"/usr/bin/xmllint", "--noout", file.path()}, "").exitStatus, 0);
  EXPECT_EQ(xpath(file.path(), "count(//*[local-name()='circle'][@class='sim-x'])"),
            std::to_string(crossed + 1));  // and one in the legend
  EXPECT_EQ(xpath(file.path(), "count(//*[local-name()='path'][@class='theory-x'])"),
            "3");  // landing, difference, legend
}

// The command line, as a user meets it.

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
