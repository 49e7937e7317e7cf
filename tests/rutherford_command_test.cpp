// The built beam-scan rutherford, run as a user runs it: its report, its CSV
// against beam-scan shots for the same seed, its picture and its options.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/rutherford/rutherford.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/orbit.h"
#include "random/spread.h"
#include "support/compare.h"
#include "support/programs.h"
#include "support/run_command.h"
#include "support/svg_check.h"

namespace {

/// The rows of a CSV text after its header, each split into its fields.
std::vector<std::vector<std::string>> rows(const std::string& csv) {
  std::vector<std::vector<std::string>> result;
  std::vector<std::string> lines = splitFields(csv, '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) {
      result.push_back(splitFields(lines[i]));
    }
  }
  return result;
}

constexpr int shots = 300;
constexpr std::uint64_t seed = 5;

TEST(RutherfordCommand, ReportsCsvAndPictureOfASmallRun) {
  TemporaryFile csv("");
  TemporaryFile svg("");
  const ProgramRun run =
      beamScan({"rutherford", "--count", std::to_string(shots), "--seed", std::to_string(seed),
                "--threads", "4", "--csv", csv.path(), "--svg", svg.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  // The report: the settings, a row per bin, the fits.
  const std::vector<std::string> lines = splitFields(run.output, '\n');
  ASSERT_GT(lines.size(), 15U) << run.output;
  EXPECT_EQ(lines[0],
            "beam-scan rutherford: 300 shots at 10000 V aimed at (5.435205, -2.59338) cm, seed 5");
  const std::regex binRow(R"((\d+(\.\d+)?) to (\d+(\.\d+)?) +(\d+) +\d+\.\d .*)");
  int bins = 0;
  int filled = 0;
  std::int64_t binned = 0;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, binRow)) {
      ++bins;
      filled += match[5] != "0" ? 1 : 0;
      binned += std::stoll(match[5]);
    }
  }
  // 300 shots: five bins of equal shares, 59 shots expected in each.
  EXPECT_EQ(bins, 5) << run.output;
  EXPECT_EQ(filled, 5) << run.output;
  EXPECT_GT(binned, shots * 9 / 10);
  EXPECT_NE(run.output.find("\nangle bins: 5 bins, each expecting an equal share of the shots, "
                            "over 98.0 % of the beam; a bin enters the fits with at least 25 "
                            "effective shots\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(std::regex_search(
      run.output,
      std::regex(R"(\nχ² against Rutherford, no free parameter, errors from the law: \d+\.\d for )"
                 "5 degrees of freedom\n")))
      << run.output;
  std::smatch exponent;
  ASSERT_TRUE(std::regex_search(run.output, exponent,
                                std::regex(R"(\nexponent: n = (\d+\.\d+) ± (\d+\.\d+) \(1σ\)\n)")))
      << run.output;
  const double n = std::stod(exponent[1]);
  const double error = std::stod(exponent[2]);
  EXPECT_GT(error, 0);
  EXPECT_NEAR(n, 4, 4 * error) << "a law of sin^-4 within its error";
  std::smatch charge;
  ASSERT_TRUE(std::regex_search(
      run.output, charge,
      std::regex(R"(\nfield charge from κ = tan\(Θ/2\)·b·u·v∞ shot by shot: (\S+) ± (\S+) C )"
                 R"(\(statistical; set: -8\.62193e-11 C\)\n)"
                 R"(  the flights' departure from the exact orbit through each launch: (\S+) C, )"
                 R"(an offset not in the ±; it exceeds the statistical error: the flights' )"
                 R"(accuracy limits the estimate\n)")))
      << run.output;
  EXPECT_NEAR(std::stod(charge[1]) / fieldCharge, 1, 1e-5);
  // The difference from the set charge is the flights' departure, printed to
  // two digits, and the statistical error far smaller.
  EXPECT_NEAR(std::stod(charge[1]) - fieldCharge, std::stod(charge[3]),
              0.05 * std::fabs(std::stod(charge[3])));

  // The CSV: shot k of beam-scan shots with the same settings and seed.
  const std::string table = readFile(csv.path());
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "index,seed,launch_x_m,launch_y_m,impact_parameter_m,azimuth_rad,deflection_rad,end,"
            "steps");
  const auto scattered = rows(table);
  ASSERT_EQ(scattered.size(), static_cast<std::size_t>(shots));
  TemporaryFile shotsCsv("");
  const ProgramRun shotsRun =
      beamScan({"shots", "--voltage", "10000", "--x", "5.435205", "--y", "-2.59338", "--count",
                std::to_string(shots), "--seed", std::to_string(seed), "--csv", shotsCsv.path()});
  ASSERT_EQ(shotsRun.exitStatus, 0) << shotsRun.errors;
  const auto fired = rows(readFile(shotsCsv.path()));
  ASSERT_EQ(fired.size(), scattered.size());
  const double b0 = orbitGeometry({0.05435205, -0.0259338, launchZ}, {0, 0, launchSpeed(10000)}).b0;
  for (std::size_t k = 0; k < scattered.size(); ++k) {
    const std::vector<std::string>& row = scattered[k];
    ASSERT_EQ(row.size(), 9U) << k;
    EXPECT_EQ(row[0], std::to_string(k));
    EXPECT_EQ(row[1], std::to_string(shotSeed(seed, static_cast<std::int64_t>(k))));
    // index, seed and launch point as the shots command writes them; its
    // steps and end are its last columns but one and last.
    EXPECT_EQ(row[2], fired[k][2]) << k;
    EXPECT_EQ(row[3], fired[k][3]) << k;
    EXPECT_EQ(row[7], fired[k][9]) << k;
    EXPECT_EQ(row[8], fired[k][8]) << k;
    const double x = std::strtod(row[2].c_str(), nullptr);
    const double y = std::strtod(row[3].c_str(), nullptr);
    const double b = std::strtod(row[4].c_str(), nullptr);
    EXPECT_EQ(b, std::hypot(x - chargePosition.x, y - chargePosition.y)) << k;
    EXPECT_EQ(std::strtod(row[5].c_str(), nullptr),
              std::atan2(y - chargePosition.y, x - chargePosition.x))
        << k;
    ASSERT_EQ(row[6].empty(), row[7] == "budget") << k;
    if (!row[6].empty()) {
      const double theta = std::strtod(row[6].c_str(), nullptr);
      EXPECT_NEAR(std::tan(theta / 2) * b / b0, 1, 1e-5) << k;
    }
  }

  // The picture: well formed, a point per bin with shots in both its panels.
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  const std::string picture = readFile(svg.path());
  EXPECT_EQ(xmlErrors(picture), "");
  EXPECT_EQ(xpath(picture, "count(//*[local-name()='circle'][@class='measured'])"),
            std::to_string(2 * filled + 1));
}

TEST(RutherfordCommand, AtLowVoltageTheBinsLieWhereTheBeamTurnsBack) {
  // At 100 V b0 = 3.9 mm, far above the beam's spread: every shot turns back,
  // and the bins and the fit lie above 120 degrees.
  const ProgramRun run =
      beamScan({"rutherford", "--voltage", "100", "--count", "400", "--seed", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors << run.output;
  const std::regex binRow(R"((\d+(\.\d+)?) to (\d+(\.\d+)?) +(\d+) .*)");
  int bins = 0;
  for (const std::string& line : splitFields(run.output, '\n')) {
    std::smatch match;
    if (std::regex_match(line, match, binRow)) {
      ++bins;
      EXPECT_GT(std::stod(match[1]), 120) << line;
    }
  }
  EXPECT_EQ(bins, 7) << run.output;
  EXPECT_NE(run.output.find("\nexponent: n = "), std::string::npos) << run.output;
}

TEST(RutherfordCommand, WhatCannotBeFittedIsSaidWithStatusOneAndTheFilesStay) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  };
  for (const Case& c :
       {Case{"too few shots",
             {"--count", "100"},
             "exponent: not fitted: 0 bins of 1 hold 25 effective shots or more, and the fit "
             "needs 3; fire more shots, or ask for 3 bins or more\n"},
        Case{"too few bins",
             {"--count", "300", "--bins", "2"},
             "exponent: not fitted: 2 bins of 2 hold 25 effective shots or more, and the fit "
             "needs 3;"},
        Case{"a range the beam hardly reaches",
             {"--count", "300", "--from", "100", "--to", "170"},
             "exponent: not fitted: 0 bins of 1 hold"},
        // Every shot turns back near 180 degrees, where sin(theta / 2) hardly
        // changes: the fit runs to the end of its range.
        Case{"3 V aimed at the charge",
             {"--count", "1000", "--voltage", "3"},
             "exponent: not fitted: the fit ends at n = 16, a limit of the exponents it searches "
             "(-4 to 16), so the bins do not determine it: from 178.6° to 179.9°"},
        Case{"30 V aimed at the charge",
             {"--count", "1000", "--voltage", "30"},
             "exponent: not fitted: the fit ends at n = 16, a limit of the exponents it "
             "searches"}}) {
    TemporaryFile csv("earlier\n");
    std::vector<std::string> arguments{"rutherford", "--seed", "4", "--csv", csv.path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = beamScan(arguments);
    EXPECT_EQ(run.exitStatus, 1) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("0 degrees of freedom"), std::string::npos) << run.output;
    EXPECT_EQ(readFile(csv.path()), "earlier\n") << c.name;
  }
}

TEST(RutherfordCommand, AWeakDistantChargeScattersOrTheCauseIsNamed) {
  // -1 pC a metre before the detector: its flights, once a single step past
  // the charge that scattered nothing, now fly it and measure the law. Where
  // every flight were a single step, more shots would not help, and the
  // refusal must say so rather than ask for them.
  const ProgramRun run = beamScan(
      {"rutherford", "--count", "200", "--seed", "1", "--charge", "-1", "--charge-at", "0,0,-100"});
  if (run.output.find("\nsteps per shot: min 1, median 1, max 1\n") != std::string::npos) {
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("\nexponent: not fitted: every flight took a single step past the "
                              "charge, so no shot was scattered;"),
              std::string::npos)
        << run.output;
  } else {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("\nexponent: n = "), std::string::npos) << run.output;
  }
}

TEST(RutherfordCommand, TheChargesStatisticalErrorIsTheSpreadOverSeeds) {
  // At 10 kV the flights' departure from the exact orbit, some 4.5e-7 of the
  // charge, is the whole of the difference from the set charge and a
  // thousand times the statistical error; folded into the ± it made every
  // pull +1.00. The ± alone must be the estimate's spread from seed to seed.
  constexpr int seeds = 10;
  std::vector<double> charges;
  std::vector<double> errors;
  for (int s = 0; s < seeds; ++s) {
    const ProgramRun run = beamScan(
        {"rutherford", "--count", "200", "--seed", std::to_string(100 + s), "--threads", "4"});
    // The charge is printed whether or not the exponent's three bins fit.
    std::smatch charge;
    ASSERT_TRUE(std::regex_search(run.output, charge,
                                  std::regex(R"(shot by shot: (\S+) ± (\S+) C \(statistical)")))
        << run.output;
    charges.push_back(std::stod(charge[1]));
    errors.push_back(std::stod(charge[2]));
  }
  double mean = 0;
  for (const double q : charges) {
    mean += q / seeds;
  }
  double squares = 0;
  for (int s = 0; s < seeds; ++s) {
    const double pull =
        (charges[static_cast<std::size_t>(s)] - mean) / errors[static_cast<std::size_t>(s)];
    squares += pull * pull / (seeds - 1);
  }
  // The pulls about the seeds' mean: their spread is 1 for an honest error,
  // 0.94 for these seeds. Ten seeds' spread scatters more than a normal
  // one's: a shot's charge is skewed as b^2 is, and a run of 200 without its
  // share of glancing shots has both its mean and its error off (seeds 1 to
  // 20 of 300 shots give 1.42). 0.5 to 2.2 holds it with a wide margin.
  const double spread = std::sqrt(squares);
  EXPECT_GT(spread, 0.5);
  EXPECT_LT(spread, 2.2);
}

/// The charge that the analysis takes from one flight launched at distance b
/// (m) from the charge's line, at azimuth phi (rad), at 10 kV.
double chargeOfOneFlight(double b, double phi) {
  const scan::RutherfordSettings settings;
  const double x = settings.x + b * std::cos(phi);
  const double y = settings.y + b * std::sin(phi);
  scan::RutherfordAnalysis analysis(settings);
  analysis.add(scan::scatteredShot(x, y, launchElectron(x, y, settings.voltage, stepBudget)));
  return analysis.result().charge.charge;
}

TEST(RutherfordCommand, TheChargesStatisticalPullsAtTenKilovoltsAreStandardNormal) {
  // The estimate is the mean over the shots of a charge that the flights
  // make a little off the set one, by an amount that grows with b^2 (from
  // -7e-9 of it near head-on to +5e-8 at 2 mm). Its statistical error
  // describes the scatter about that mean's expectation over the beam: the
  // set charge plus the flights' expected offset. Not about the set charge
  // alone, over a thousand sigma away; nor about the set charge plus the
  // printed offset, the mean departure of the same shots, against which the
  // pull would be a constant near 0. The expectation is taken here apart
  // from any run: aimed at the charge, t = b^2 / (2 sigma^2) of the beam is
  // exponential, and the charge of one flight is close to a polynomial of
  // low degree in t (linear, with a t^2 term 3 % of it), which Gauss-Laguerre
  // quadrature of five nodes integrates exactly. Two azimuths, as the
  // flights' Cartesian steps could tell them apart.
  constexpr std::array<double, 5> nodes{0.26356031971814087, 1.4134030591065168, 3.596425771040722,
                                        7.085810005858837, 12.640800844275782};
  constexpr std::array<double, 5> weights{0.5217556105828085, 0.398666811083176,
                                          0.07594244968170769, 0.0036117586799220545,
                                          2.3369972385776248e-05};
  double expected = 0;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const double b = beamSpreadSigma * std::sqrt(2 * nodes[k]);
    expected += weights[k] * (chargeOfOneFlight(b, 0.3) + chargeOfOneFlight(b, 2.2)) / 2;
  }

  // 30 runs of 400 shots: a pull's share within 1 sigma then has an error of
  // 8.5 %, the pulls' mean one of 0.18 and their spread one of 0.13; the
  // bounds are 3 of those errors wide or more. The charge of a shot is
  // skewed as t is (skewness 2); the mean of 400 is close to normal (0.1).
  constexpr int runs = 30;
  const std::regex charge(
      R"(shot by shot: (\S+) ± (\S+) C \(statistical; set: \S+ C\)\n)"
      R"(  the flights' departure from the exact orbit through each launch: (\S+) C)");
  std::vector<double> pulls;
  double offsets = 0;
  for (int s = 0; s < runs; ++s) {
    const ProgramRun run = beamScan(
        {"rutherford", "--count", "400", "--seed", std::to_string(7000 + s), "--threads", "4"});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match, charge)) << run.output;
    pulls.push_back((std::stod(match[1]) - expected) / std::stod(match[2]));
    offsets += std::stod(match[3]) / runs;
  }
  // The printed offset is the one that the expectation holds, to its two
  // digits.
  EXPECT_NEAR(expected - fieldCharge, offsets, 0.05 * std::fabs(offsets));
  double mean = 0;
  int within = 0;
  for (const double pull : pulls) {
    mean += pull / runs;
    within += std::fabs(pull) < 1 ? 1 : 0;
  }
  double squares = 0;
  for (const double pull : pulls) {
    squares += (pull - mean) * (pull - mean) / (runs - 1);
  }
  const double spread = std::sqrt(squares);
  std::printf(
      "charge's pulls over %d runs against the set charge plus the expected offset %+.3g C: "
      "mean %+.2f, sd %.2f, %d within 1 sigma\n",
      runs, expected - fieldCharge, mean, spread, within);
  EXPECT_LT(std::fabs(mean), 0.6) << mean;
  EXPECT_GT(spread, 0.6) << spread;
  EXPECT_LT(spread, 1.45) << spread;
  EXPECT_GE(within, 13) << "of " << runs << " within 1 sigma";
  EXPECT_LE(within, 28) << "of " << runs << " within 1 sigma";
}

TEST(RutherfordCommand, ASetChargeIsAimedAtAndMeasured) {
  // -200 pC at (2, 3, -20) cm: by default the beam is aimed at it.
  const ProgramRun run = beamScan({"rutherford", "--count", "1000", "--seed", "3", "--charge-at",
                                   "2,3,-20", "--charge", "-200"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors << run.output;
  EXPECT_NE(run.output.find("aimed at (2, 3) cm"), std::string::npos) << run.output;
  const std::regex charge(
      R"(shot by shot: (-?[0-9.e+-]+) ± ([0-9.e+-]+) C \(statistical; set: -2e-10 C\)\n)"
      R"(  the flights' departure from the exact orbit through each launch: ([0-9.e+-]+) C)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(run.output, match, charge)) << run.output;
  // Off the set charge by the flights' departure from the orbit (printed to
  // two digits), within its statistical error.
  EXPECT_LE(std::fabs(std::stod(match[1]) + 2e-10 - std::stod(match[3])),
            0.05 * std::fabs(std::stod(match[3])) + 3 * std::stod(match[2]))
      << match[0];
  EXPECT_LT(std::fabs(std::stod(match[1]) + 2e-10), 1e-5 * 2e-10) << match[0];
}

struct Usage {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;  ///< a part of what standard error must say
};

std::ostream& operator<<(std::ostream& out, const Usage& usage) { return out << usage.name; }

class RutherfordUsage : public testing::TestWithParam<Usage> {};

TEST_P(RutherfordUsage, ExitsWithStatusTwoBeforeAnyWorkAndSaysWhy) {
  std::vector<std::string> arguments{"rutherford", "--count", "3"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const ProgramRun run = beamScan(arguments);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, RutherfordUsage,
    testing::Values(
        Usage{"FromZero", {"--from", "0"}, "--from: must be a number of degrees above 0"},
        Usage{"ToBeyondAHalfTurn", {"--to", "180.5"}, "up to 180, not \"180.5\""},
        Usage{"FromNotANumber", {"--from", "ten"}, "not \"ten\""},
        Usage{"FromWithUnit", {"--from", "10deg"}, "not \"10deg\""},
        Usage{"FromAboveTo", {"--from", "50", "--to", "10"}, "--from must be below --to"},
        Usage{"FromAtTo", {"--from", "20", "--to", "20"}, "--from must be below --to"},
        Usage{"BinsZero", {"--bins", "0"}, "--bins: 0 is out of range"},
        Usage{"VoltageTooHigh", {"--voltage", "10001"}, "--voltage: must be a number"},
        Usage{"XOutOfRange", {"--x", "21"}, "--x: must be a number from -20 to 20 (cm)"},
        Usage{"UnwritableSvg", {"--svg", "/nonexistent/r.svg"}, "No such file or directory"},
        Usage{"HiddenCharge", {"--mystery", "7"}, "cannot keep that charge hidden"},
        Usage{"ChargeOutOfRange", {"--charge", "-2000"}, "--charge"}),
    [](const testing::TestParamInfo<Usage>& test) { return test.param.name; });

/// Geiger and Marsden's counts for gold, as shipped.
const std::string goldFile = std::string(DATA_FOLDER) + "/geiger-marsden-1913-gold.csv";

TEST(RutherfordData, FitsGeigerAndMarsdensGoldAsShipped) {
  TemporaryFile csv("");
  TemporaryFile svg("");
  const ProgramRun run =
      beamScan({"rutherford", "--data", goldFile, "--csv", csv.path(), "--svg", svg.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output,
            "beam-scan rutherford: " + goldFile +
                ", 11 angles from 15° to 150°\n"
                "fit: ln N = ln A − n·ln sin(Θ/2), least squares with equal weights (the file has "
                "no error column); n's error from the scatter of the residuals\n"
                "exponent: n = 4.163 ± 0.027 (1σ); Rutherford's law: n = 4\n"
                "residual scatter in ln N: 0.0584 for 9 degrees of freedom\n"
                "angle (°)            N   N·sin⁴(Θ/2)      fitted N   N / fitted\n"
                "      150         33.1         28.81          32.5        1.020\n"
                "      135           43         31.33          39.1        1.101\n"
                "      120         51.9         29.19          51.1        1.015\n"
                "      105         69.5         27.53          73.6        0.944\n"
                "       75          211         28.98         221.8        0.951\n"
                "       60          477         29.81         503.2        0.948\n"
                "       45         1435         30.78        1531.7        0.937\n"
                "     37.5         3300         35.23        3165.7        1.042\n"
                "       30         7800         35.00        7802.0        1.000\n"
                "     22.5        27300         39.55       25306.6        1.079\n"
                "       15       132000         38.31      134834.5        0.979\n");
  const std::vector<std::vector<std::string>> table = rows(readFile(csv.path()));
  ASSERT_EQ(table.size(), 11U);
  EXPECT_EQ(table[0], (std::vector<std::string>{"150", "33.100000000000001", "28.813970432632466",
                                                "32.456544070608516"}));
  EXPECT_EQ(xmlErrors(readFile(svg.path())), "");
}

TEST(RutherfordData, WeighsByTheErrorColumnAndSaysSo) {
  TemporaryFile counts(
      "angle_deg,counts,error\n150,22.2,2\n105,47.3,3\n60,320,8\n30,5260,70\n15,105400,320\n");
  const ProgramRun run = beamScan({"rutherford", "--data", counts.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("weighted least squares"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("χ² = "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("      150    22.2 ± 2 "), std::string::npos) << run.output;
}

struct BadData {
  const char* name;
  std::string content;  ///< the file's text
  int status;
  std::string message;
};

class RutherfordBadData : public testing::TestWithParam<BadData> {};

TEST_P(RutherfordBadData, IsRefusedByLineWithAStatus) {
  TemporaryFile counts(GetParam().content);
  const ProgramRun run = beamScan({"rutherford", "--data", counts.path()});
  EXPECT_EQ(run.exitStatus, GetParam().status);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
}

const std::string goodRows = "150,22.2\n60,320\n15,105400\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RutherfordBadData,
    testing::Values(
        BadData{"Empty", "", 2, ":1: no header \"angle_deg,counts\""},
        BadData{"WrongHeader", "theta,N\n" + goodRows, 2, ":1: the header must be"},
        BadData{"MissingField", "angle_deg,counts\n150\n60,320\n15,10\n", 2,
                ":2: a row needs 2 fields, not 1"},
        BadData{"ExtraField", "angle_deg,counts\n150,22.2,1\n" + goodRows, 2,
                ":2: a row needs 2 fields, not 3"},
        BadData{"AngleZero", "angle_deg,counts\n0,5\n" + goodRows, 2,
                ":2: the angle must be a number of degrees above 0 and up to 180, not \"0\""},
        BadData{"AngleBeyondAHalfTurn", "angle_deg,counts\n" + goodRows + "181,3\n", 2,
                ":5: the angle"},
        BadData{"AngleWithUnit", "angle_deg,counts\n150deg,22.2\n", 2, "not \"150deg\""},
        BadData{"AngleTwice", "# source\nangle_deg,counts\n" + goodRows + "60,300\n", 2,
                ":6: the angle 60 is given twice"},
        BadData{"CountsZero", "angle_deg,counts\n" + goodRows + "30,0\n", 2,
                ":5: the counts must be a number above 0"},
        BadData{"CountsNotANumber", "angle_deg,counts\n30,many\n", 2, "not \"many\""},
        BadData{"ErrorNegative", "angle_deg,counts,error\n30,5260,-1\n", 2,
                ":2: the error must be a number above 0, not \"-1\""},
        BadData{"TooFewAngles", "angle_deg,counts\n150,22.2\n60,320\n", 2,
                "the fit needs 3 angles or more, and the file has 2"},
        BadData{"LineTooLong", "angle_deg,counts\n" + std::string(70000, '1') + "\n", 2,
                ":2: a line longer than 65536 bytes"}),
    [](const testing::TestParamInfo<BadData>& test) { return test.param.name; });

TEST(RutherfordData, RefusesAFolderAMissingFileShotOptionsAndItsOwnInputAsOutput) {
  // A copy: a fault here would replace the file named as output.
  TemporaryFile copy(readFile(goldFile));
  const std::string own = copy.path();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--data", "/"}, "cannot read /: Is a directory"},
      {{"--data", "/nonexistent/counts.csv"}, "cannot read /nonexistent/counts.csv: No such file"},
      {{"--data", goldFile, "--count", "5"}, "--count is for firing shots"},
      {{"--data", own, "--csv", own}, "the fit would replace its own data"},
  };
  for (const auto& test : cases) {
    std::vector<std::string> arguments{"rutherford"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    const ProgramRun run = beamScan(arguments);
    EXPECT_EQ(run.exitStatus, 2) << test.message;
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
  }
  EXPECT_EQ(readFile(own), readFile(goldFile));
}

}  // namespace
