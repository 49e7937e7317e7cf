// beam-scan's --land-on-plane and --relativistic: the shots they fire, and the
// built tool run with them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/shots/shots.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/models.h"
#include "run/run.h"
#include "support/flights.h"
#include "support/programs.h"
#include "support/run_command.h"
#include "support/svg_check.h"

namespace {

TEST(ModelShots, EachChoiceFliesItsModelAndNoneIsTheConsolesShot) {
  scan::ScanSettings settings;
  settings.voltage = 10000;
  settings.x = 0.05;
  settings.y = -0.02;
  settings.seed = 42;
  for (std::int64_t k = 0; k < 5; ++k) {
    const scan::ShotRecord console = scan::fireShot(settings, k);
    EXPECT_TRUE(sameFlight(console.flight,
                           launchElectron(console.launchX, console.launchY, 10000, stepBudget)));
    for (const ModelChoice choice : {ModelChoice{false, false}, ModelChoice{true, false},
                                     ModelChoice{false, true}, ModelChoice{true, true}}) {
      settings.model = choice;
      const scan::ShotRecord record = scan::fireShot(settings, k);
      EXPECT_EQ(record.seed, console.seed);
      EXPECT_EQ(record.launchX, console.launchX);
      const Flight expected = withModel(choice, [&](auto model) {
        return launchObservedElectron<decltype(model)>(record.launchX, record.launchY, 10000,
                                                       stepBudget);
      });
      EXPECT_TRUE(sameFlight(record.flight, expected)) << k;
      EXPECT_EQ(record.hit, isHit(record.flight));
      EXPECT_EQ(static_cast<bool>(sameFlight(record.flight, console.flight)), choice.isClassical())
          << k;
      settings.model = ModelChoice{};
    }
  }
}

TEST(ModelShots, ARunFliesItsModelWhateverTheEngineAndThreads) {
  // The lane engines fly the console's model only; a run in another model
  // must not reach them.
  scan::ScanSettings settings;
  settings.voltage = 1000;
  settings.x = 0.02;
  settings.y = -0.01;
  settings.count = 24;
  settings.seed = 7;
  settings.model = ModelChoice{true, true};
  for (const unsigned threads : {1U, 3U}) {
    std::int64_t next = 0;
    scan::fireShots(settings, threads, [&](const scan::ShotRecord& record) {
      EXPECT_EQ(record.index, next);
      EXPECT_TRUE(sameFlight(record.flight, scan::fireShot(settings, next).flight)) << next;
      EXPECT_EQ(record.flight.position.z, 0.0);
      ++next;
    });
    EXPECT_EQ(next, settings.count);
  }
}

TEST(ModelCommands, ShotsSayWhichModelTheyFlewAndLandOnThePlane) {
  const TemporaryFile csv("");
  const TemporaryFile svg("");
  const ProgramRun run = beamScan({"shots", "--voltage", "1000", "--x", "2", "--y", "-1", "--count",
                                   "40", "--seed", "42", "--relativistic", "--land-on-plane",
                                   "--csv", csv.path(), "--svg", svg.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(readFile(svg.path()).find("seed 42; model: relativistic, landing on the plane"),
            std::string::npos);
  EXPECT_NE(run.output.find("seed 42\nmodel: relativistic, landing on the plane\nhits: 40 of 40"),
            std::string::npos)
      << run.output;
  std::istringstream rows(readFile(csv.path()));
  std::string row;
  std::getline(rows, row);  // the header
  int landed = 0;
  while (std::getline(rows, row)) {
    // landing_z_m is the eighth column.
    std::size_t at = 0;
    for (int column = 0; column < 7; ++column) {
      at = row.find(',', at) + 1;
    }
    EXPECT_EQ(row.substr(at, row.find(',', at) - at), "0") << row;
    ++landed;
  }
  EXPECT_EQ(landed, 40);

  const ProgramRun classical =
      beamScan({"shots", "--voltage", "1000", "--x", "2", "--y", "-1", "--count", "5"});
  ASSERT_EQ(classical.exitStatus, 0) << classical.errors;
  EXPECT_EQ(classical.output.find("model:"), std::string::npos) << classical.output;
}

TEST(ModelCommands, TraceAndRutherfordFlyTheModelAndSaySo) {
  // The trace's last row is where the chosen flight ended; landed, at z = 0.
  const TemporaryFile paths("");
  const ProgramRun trace = beamScan({"trace", "--voltage", "1000", "--x", "0", "--y", "0",
                                     "--no-spread", "--land-on-plane", "--csv", paths.path()});
  ASSERT_EQ(trace.exitStatus, 0) << trace.errors;
  EXPECT_NE(trace.output.find("without spread\nmodel: classical, landing on the plane\n"),
            std::string::npos)
      << trace.output;
  const std::string rows = readFile(paths.path());
  const std::string last = rows.substr(rows.rfind('\n', rows.size() - 2) + 1);
  const Flight landed = withModel(ModelChoice{true, false}, [](auto model) {
    return launchObservedElectron<decltype(model)>(0, 0, 1000, stepBudget);
  });
  std::ostringstream expected;
  expected.precision(17);
  expected << landed.position.x << ',' << landed.position.y << ',' << landed.position.z;
  EXPECT_NE(last.find(expected.str()), std::string::npos) << last << " vs " << expected.str();

  // Relativity steepens Rutherford's slope at 10 kV by 2 gamma / (gamma + 1).
  const ProgramRun rutherford =
      beamScan({"rutherford", "--count", "200", "--seed", "3", "--relativistic"});
  ASSERT_EQ(rutherford.exitStatus, 0) << rutherford.errors;
  EXPECT_NE(rutherford.output.find("seed 3\nmodel: relativistic\n"), std::string::npos)
      << rutherford.output;
  const std::string slopeLine = "slope of tan(Θ/2) against b0/b: ";
  const std::size_t at = rutherford.output.find(slopeLine);
  ASSERT_NE(at, std::string::npos) << rutherford.output;
  const double slope = std::strtod(rutherford.output.c_str() + at + slopeLine.size(), nullptr);
  EXPECT_GT(slope, 1.002);
  EXPECT_LT(slope, 1.0097);
}

TEST(ModelCommands, SweepLandedOnThePlaneMeetsTheExactOrbitWithinAMicrometre) {
  // From the axis and the window's corners, 10 V to 10 kV: measured 0.11 um
  // from the axis and 0.50 um at most from (-20, -20) cm.
  for (const auto& [x, y] : {std::pair{"0", "0"}, std::pair{"-19", "17"}, std::pair{"-20", "-20"},
                             std::pair{"20", "20"}}) {
    const ProgramRun run = beamScan({"sweep", "--x", x, "--y", y, "--from", "10", "--to", "10000",
                                     "--count", "30", "--land-on-plane"});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.output.find("model: classical, landing on the plane; the differences are from "
                              "the classical exact orbit at z = 0\n"),
              std::string::npos)
        << run.output;
    const std::string label = "largest difference from the exact orbit: ";
    const std::size_t at = run.output.find(label);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_LT(std::strtod(run.output.c_str() + at + label.size(), nullptr), 1.0)
        << x << ", " << y << "\n"
        << run.output;
  }
}

TEST(ModelCommands, SweepDrawsTheThreeModelsSideBySide) {
  const TemporaryFile svg("");
  const ProgramRun run = beamScan({"sweep", "--x", "5", "--y", "-2.5", "--from", "100", "--to",
                                   "10000", "--count", "5", "--relativistic", "--svg", svg.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  const std::string picture = readFile(svg.path());
  EXPECT_EQ(picture.rfind("<?xml", 0), 0U);
  if (haveXmllint()) {
    EXPECT_EQ(xmlErrors(picture), "");
  }
  for (const char* text : {"Three models of the flight", "What the landing changes",
                           "What relativity changes", "relativistic, landed", "</svg>"}) {
    EXPECT_NE(picture.find(text), std::string::npos) << text;
  }
  // Without the options the plot is the sweep's own.
  const TemporaryFile plain("");
  ASSERT_EQ(beamScan({"sweep", "--x", "5", "--y", "-2.5", "--from", "100", "--to", "10000",
                      "--count", "5", "--svg", plain.path()})
                .exitStatus,
            0);
  EXPECT_EQ(readFile(plain.path()).find("Three models"), std::string::npos);
}

}  // namespace
