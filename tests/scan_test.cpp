#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "beam/constants.h"
#include "console/dialogue.h"
#include "scan/csv.h"
#include "scan/shots.h"
#include "support/run_command.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::uint32_t consoleSeed = 0;
std::uint32_t takeConsoleSeed() { return consoleSeed; }

/// Settings typed into the console program and the same as tool options.
struct Setting {
  const char* voltage;
  const char* x;
  const char* y;
};

TEST(BeamScan, AShotIsTheConsoleProgramsShotForTheSameSeed) {
  for (const Setting setting : {Setting{"1000", "0", "0"}, Setting{"500", "5.3", "-2.4"},
                                Setting{"10000", "-12.5", "7.25"}, Setting{"37", "0.1", "3"}}) {
    const double voltage = std::strtod(setting.voltage, nullptr);
    const double x = std::strtod(setting.x, nullptr) / 100;
    const double y = std::strtod(setting.y, nullptr) / 100;
    for (std::int64_t k = 0; k < 3; ++k) {
      const ShotRecord shot = fireShot(voltage, x, y, shotSeed(99, k), k);
      consoleSeed = shot.seed;
      std::istringstream in(std::string(setting.voltage) + " " + setting.x + " " + setting.y);
      std::ostringstream out;
      runQuestionLoop(in, out, takeConsoleSeed);
      // The console program launched from the very same point...
      EXPECT_TRUE(sameBits(beamPosition.x, shot.launchX));
      EXPECT_TRUE(sameBits(beamPosition.y, shot.launchY));
      // ...and reported the tool's landing point, or a miss.
      std::ostringstream line;
      if (shot.hit) {
        line << std::fixed << std::setprecision(1) << "Electron detected at (x, y) = ("
             << shot.flight.position.x * 100 << "cm, " << shot.flight.position.y * 100 << "cm)\n";
      } else {
        line << "Electron not detected...\n";
      }
      EXPECT_NE(out.str().find(line.str()), std::string::npos) << out.str();
    }
  }
}

void expectSameRecords(const std::vector<ShotRecord>& a, const std::vector<ShotRecord>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(a[i].index, b[i].index);
    EXPECT_EQ(a[i].seed, b[i].seed);
    EXPECT_TRUE(sameBits(a[i].launchX, b[i].launchX) && sameBits(a[i].launchY, b[i].launchY));
    EXPECT_TRUE(sameBits(a[i].flight.position.x, b[i].flight.position.x) &&
                sameBits(a[i].flight.position.y, b[i].flight.position.y) &&
                sameBits(a[i].flight.position.z, b[i].flight.position.z));
    EXPECT_EQ(a[i].flight.steps, b[i].flight.steps);
    EXPECT_EQ(a[i].flight.end, b[i].flight.end);
  }
}

TEST(BeamScan, ResultsDoNotDependOnTheNumberOfThreads) {
  ScanSettings settings;
  settings.voltage = 300;
  settings.x = 0.05;
  settings.y = -0.02;
  settings.count = 200;
  settings.seed = 2026;
  const std::vector<ShotRecord> one = fireShots(settings, 1);
  expectSameRecords(one, fireShots(settings, 8));
  // A different run seed gives different shots.
  settings.seed = 2027;
  EXPECT_NE(fireShots(settings, 8)[0].seed, one[0].seed);
}

TEST(BeamScan, SummaryOfAKnownSpot) {
  ScanSettings settings;
  settings.count = 400;
  settings.seed = 1;
  const ScanSummary summary = summarize(fireShots(settings, 4));
  EXPECT_EQ(summary.shots, 400);
  EXPECT_EQ(summary.hits, 400);
  // From the axis at 1000 V the spot lies near (-0.14, 0.07) cm, about as
  // wide as the beam's own spread.
  EXPECT_NEAR(summary.meanX, -0.143, 0.01);
  EXPECT_NEAR(summary.meanY, 0.068, 0.01);
  EXPECT_NEAR(summary.sigmaX, beamSpreadSigma * 100, 0.01);
  EXPECT_NEAR(summary.sigmaY, beamSpreadSigma * 100, 0.01);
  EXPECT_LE(summary.minSteps, summary.medianSteps);
  EXPECT_LE(summary.medianSteps, summary.maxSteps);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(text);
  while (std::getline(stream, field, separator)) {
    fields.push_back(field);
  }
  return fields;
}

TEST(BeamScan, CsvReadsBackToTheSameDoubles) {
  ScanSettings settings;
  settings.voltage = 20;  // some shots miss the window
  settings.count = 50;
  settings.seed = 5;
  const std::vector<ShotRecord> records = fireShots(settings, 4);
  std::ostringstream out;
  writeCsv(out, records);
  const std::vector<std::string> lines = split(out.str(), '\n');
  ASSERT_EQ(lines.size(), records.size() + 1);
  EXPECT_EQ(lines[0],
            "index,seed,launch_x_m,launch_y_m,hit,landing_x_m,landing_y_m,landing_z_m,steps,end");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::vector<std::string> f = split(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 10U);
    const ShotRecord& r = records[i];
    EXPECT_EQ(std::stoll(f[0]), r.index);
    EXPECT_EQ(std::stoul(f[1]), r.seed);
    EXPECT_TRUE(sameBits(std::strtod(f[2].c_str(), nullptr), r.launchX));
    EXPECT_TRUE(sameBits(std::strtod(f[3].c_str(), nullptr), r.launchY));
    EXPECT_EQ(f[4], r.hit ? "1" : "0");
    EXPECT_TRUE(sameBits(std::strtod(f[5].c_str(), nullptr), r.flight.position.x));
    EXPECT_TRUE(sameBits(std::strtod(f[6].c_str(), nullptr), r.flight.position.y));
    EXPECT_TRUE(sameBits(std::strtod(f[7].c_str(), nullptr), r.flight.position.z));
    EXPECT_EQ(std::stoll(f[8]), r.flight.steps);
    EXPECT_EQ(f[9], flightEndName(r.flight.end));
  }
}

// The command line, as a user meets it.

ProgramRun beamScan(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{BEAM_SCAN_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, "");
}

struct Usage {
  const char* name;
  std::vector<std::string> arguments;
};

std::ostream& operator<<(std::ostream& out, const Usage& usage) { return out << usage.name; }

class UsageError : public testing::TestWithParam<Usage> {};

TEST_P(UsageError, ExitsWithStatusTwoBeforeAnyWork) {
  const ProgramRun run = beamScan(GetParam().arguments);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors, "");
}

const std::vector<std::string> good{"shots", "--voltage", "100", "--x", "0", "--y", "0"};

std::vector<std::string> with(std::vector<std::string> arguments, const std::string& option,
                              const std::string& value) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) {
      arguments[i + 1] = value;
      return arguments;
    }
  }
  arguments.push_back(option);
  arguments.push_back(value);
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageError,
    testing::Values(Usage{"NoSubcommand", {}}, Usage{"UnknownSubcommand", {"fire"}},
                    Usage{"MissingVoltage", {"shots", "--x", "0", "--y", "0"}},
                    Usage{"MissingY", {"shots", "--voltage", "100", "--x", "0"}},
                    Usage{"VoltageTooLow", with(good, "--voltage", "0.5")},
                    Usage{"VoltageTooHigh", with(good, "--voltage", "10001")},
                    Usage{"VoltageNotANumber", with(good, "--voltage", "5cm")},
                    Usage{"VoltageInfinite", with(good, "--voltage", "inf")},
                    Usage{"XOutOfRange", with(good, "--x", "20.1")},
                    Usage{"YOutOfRange", with(good, "--y", "-20.1")},
                    Usage{"CountZero", with(good, "--count", "0")},
                    Usage{"CountNotANumber", with(good, "--count", "many")},
                    Usage{"ThreadsZero", with(good, "--threads", "0")},
                    Usage{"SeedNegative", with(good, "--seed", "-1")},
                    Usage{"SeedTooLarge", with(good, "--seed", "18446744073709551616")},
                    Usage{"SeedNotWhole", with(good, "--seed", "1.5")},
                    Usage{"UnknownOption", with(good, "--colour", "red")},
                    Usage{"UnwritableCsv", with(good, "--csv", "/nonexistent/shots.csv")},
                    Usage{"UnwritableSvg", with(good, "--svg", "/nonexistent/map.svg")},
                    Usage{"SweepMissingX", {"sweep", "--y", "0"}},
                    Usage{"SweepFromTooLow", {"sweep", "--x", "0", "--y", "0", "--from", "0.5"}},
                    Usage{"SweepToNotANumber", {"sweep", "--x", "0", "--y", "0", "--to", "1e5V"}},
                    Usage{"SweepCountZero", {"sweep", "--x", "0", "--y", "0", "--count", "0"}},
                    Usage{"SweepUnwritableCsv",
                          {"sweep", "--x", "0", "--y", "0", "--csv", "/nonexistent/s.csv"}}),
    [](const testing::TestParamInfo<Usage>& test) { return test.param.name; });

TEST(BeamScanCommand, AWriteThatFailsAtTheEndExitsWithStatusOne) {
  const ProgramRun run = beamScan(with(with(good, "--count", "5"), "--csv", "/dev/full"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "beam-scan: writing /dev/full failed\n");
}

TEST(BeamScanCommand, HelpExitsWithStatusZero) {
  const ProgramRun run = beamScan({"shots", "--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("--voltage"), std::string::npos);
}

TEST(BeamScanCommand, PrintsTheSeedItPicksSoThatTheRunCanBeRepeated) {
  TemporaryFile first("");
  TemporaryFile second("");
  const ProgramRun run = beamScan(with(with(good, "--count", "20"), "--csv", first.path()));
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors, "");  // no progress bar when standard error is no terminal
  const std::size_t at = run.output.find("seed ");
  ASSERT_NE(at, std::string::npos) << run.output;
  const std::string seed = run.output.substr(at + 5, run.output.find('\n', at) - at - 5);
  const ProgramRun again =
      beamScan(with(with(with(good, "--count", "20"), "--csv", second.path()), "--seed", seed));
  ASSERT_EQ(again.exitStatus, 0) << again.errors;
  EXPECT_EQ(readFile(first.path()), readFile(second.path()));
  EXPECT_NE(run.output.find("hits: 20 of 20 (100.0 %)\n"), std::string::npos) << run.output;
}

}  // namespace
