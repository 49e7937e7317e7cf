#include "experiments/trace/trace.h"
#include "experiments/trace/trace_plot.h"
#include "experiments/trace/trace_report.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "physics/constants.h"
#include "physics/flight.h"
#include "random/spread.h"
#include "support/compare.h"
#include "support/programs.h"
#include "support/run_command.h"
#include "support/svg_check.h"

namespace {

scan::TraceSettings settingsNearTheCharge() {
  scan::TraceSettings settings;
  settings.voltage = 100;
  settings.x = 0.05;
  settings.y = -0.02;
  settings.count = 6;
  settings.seed = 2026;
  return settings;
}

TEST(TraceShots, ShotKIsTheShotOfShotsForTheSameSeed) {
  const scan::TraceSettings settings = settingsNearTheCharge();
  const std::vector<scan::TracedShot> shots = scan::traceShots(settings, 3);
  ASSERT_EQ(shots.size(), 6U);
  for (std::int64_t k = 0; k < settings.count; ++k) {
    const scan::TracedShot& shot = shots[static_cast<std::size_t>(k)];
    // The spread and flight as beam-scan shots and the console fire them.
    const std::uint32_t seed = shotSeed(settings.seed, k);
    const Vector3d launch = applyBeamSpread({settings.x, settings.y, 0}, beamSpreadSigma, seed);
    const Flight flight = launchElectron(launch.x, launch.y, settings.voltage, stepBudget);
    EXPECT_EQ(shot.index, k);
    EXPECT_TRUE(shot.spread);
    EXPECT_EQ(shot.seed, seed);
    EXPECT_TRUE(sameBits(shot.launch, Vector3d(launch.x, launch.y, launchZ)));
    EXPECT_EQ(shot.traced.flight.steps, flight.steps);
    EXPECT_EQ(shot.traced.flight.end, flight.end);
    const PathPoint& last = shot.traced.points.back();
    EXPECT_EQ(last.step, flight.steps);
    EXPECT_TRUE(sameBits(last.position, flight.position));
    EXPECT_TRUE(sameBits(last.velocity, flight.velocity));
  }
  // The spread moved the shots apart.
  EXPECT_NE(shots[0].launch.x, shots[1].launch.x);
}

TEST(TraceShots, WithoutSpreadEveryShotIsTheIdealBeam) {
  scan::TraceSettings settings = settingsNearTheCharge();
  settings.spread = false;
  settings.count = 2;
  const std::vector<scan::TracedShot> shots = scan::traceShots(settings, 2);
  const Flight flight = launchElectron(settings.x, settings.y, settings.voltage, stepBudget);
  for (const scan::TracedShot& shot : shots) {
    EXPECT_FALSE(shot.spread);
    EXPECT_TRUE(sameBits(shot.launch, Vector3d(settings.x, settings.y, launchZ)));
    EXPECT_TRUE(sameBits(shot.traced.points.back().position, flight.position));
  }
}

TEST(TraceShots, ResultsDoNotDependOnTheNumberOfThreads) {
  const scan::TraceSettings settings = settingsNearTheCharge();
  const std::vector<scan::TracedShot> one = scan::traceShots(settings, 1);
  const std::vector<scan::TracedShot> many = scan::traceShots(settings, 6);
  ASSERT_EQ(one.size(), many.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(one[i].traced.points.size(), many[i].traced.points.size());
    for (std::size_t j = 0; j < one[i].traced.points.size(); ++j) {
      EXPECT_EQ(one[i].traced.points[j].step, many[i].traced.points[j].step);
      EXPECT_TRUE(sameBits(one[i].traced.points[j].position, many[i].traced.points[j].position));
    }
  }
}

TEST(TraceShots, DeflectionThereIsTheFlownOneAndTheAsymptotesBendFurther) {
  // Near the charge at 100 V the path still bends at the detector plane.
  const scan::TracedShot shot = scan::traceShot(settingsNearTheCharge(), 0);
  ASSERT_EQ(shot.traced.flight.end, FlightEnd::crossedDetectorPlane);
  EXPECT_NEAR(shot.flownDeflection, shot.exactDeflectionThere, 1e-6);
  EXPECT_GT(shot.exact.deflection, shot.flownDeflection);
  // An electron that turns back has no crossing to compare with.
  scan::TraceSettings back = settingsNearTheCharge();
  back.voltage = 1;
  EXPECT_TRUE(std::isnan(scan::traceShot(back, 0).exactDeflectionThere));
}

/// Distance (m) of point from the polyline through points.
double distanceFromPolyline(const Vector3d& point, const std::vector<Vector3d>& points) {
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vector3d ab = points[i + 1] - points[i];
    const Vector3d ap = point - points[i];
    const double length2 = ab.magnitudeSquared();
    const double t = length2 > 0 ? std::clamp(ap.dot(ab) / length2, 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, (ap - ab * t).magnitude());
  }
  return nearest;
}

TEST(TraceShots, TheDrawnExactOrbitRunsThroughTheFlownPoints) {
  // Beams 7 mm off the charge at 100 V and 0.1 to 2 mm off at 10 kV (where a
  // path keeps few points), and one that turns back.
  std::vector<scan::TracedShot> shots = scan::traceShots(settingsNearTheCharge(), 2);
  scan::TraceSettings close;
  close.voltage = 10000;
  close.x = chargePosition.x;
  close.y = chargePosition.y;
  close.count = 4;
  close.seed = 3;
  for (const scan::TracedShot& shot : scan::traceShots(close, 2)) {
    shots.push_back(shot);
  }
  scan::TraceSettings back = settingsNearTheCharge();
  back.voltage = 10;
  shots.push_back(scan::traceShot(back, 0));
  for (const scan::TracedShot& shot : shots) {
    const double reach = 3 * shot.exact.closestApproach;
    const std::vector<Vector3d> orbit = scan::exactOrbitPoints(shot.exact, reach);
    ASSERT_EQ(orbit.size() % 2, 0U);
    // The two branches meet at the vertex, the closest approach from the charge.
    EXPECT_NEAR((orbit[orbit.size() / 2] - chargePosition).magnitude(), shot.exact.closestApproach,
                1e-12);
    EXPECT_NEAR((orbit.front() - chargePosition).magnitude(), reach, 1e-9 * reach);
    double worst = 0;
    for (const PathPoint& point : shot.traced.points) {
      if ((point.position - chargePosition).magnitude() < reach) {
        worst = std::max(worst, distanceFromPolyline(point.position, orbit));
      }
    }
    // Measured: 0.25 nm to 12 nm, and 0.19 um for the one that turns back.
    EXPECT_LT(worst, 0.5e-6) << shot.exact.impactParameter;
  }
}

TEST(TraceCsv, OneRowPerKeptPointReadingBackToTheSameDoubles) {
  for (const bool spread : {true, false}) {
    scan::TraceSettings settings = settingsNearTheCharge();
    settings.spread = spread;
    settings.count = 3;
    const std::vector<scan::TracedShot> shots = scan::traceShots(settings, 3);
    std::ostringstream out;
    scan::writeTraceCsv(out, shots);
    const std::vector<std::string> lines = splitFields(out.str(), '\n');
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "shot,seed,point,step,x_m,y_m,z_m,vx_m_s,vy_m_s,vz_m_s");
    EXPECT_EQ(lines.back(), "");  // the last row ends with a line end
    std::size_t row = 1;
    for (const scan::TracedShot& shot : shots) {
      for (std::size_t i = 0; i < shot.traced.points.size(); ++i, ++row) {
        ASSERT_LT(row, lines.size());
        const std::vector<std::string> f = splitFields(lines[row]);
        ASSERT_EQ(f.size(), 10U) << lines[row];
        const PathPoint& p = shot.traced.points[i];
        EXPECT_EQ(f[0], std::to_string(shot.index));
        EXPECT_EQ(f[1], spread ? std::to_string(shot.seed) : std::string());
        EXPECT_EQ(f[2], std::to_string(i));
        EXPECT_EQ(f[3], std::to_string(p.step));
        const double values[] = {p.position.x, p.position.y, p.position.z,
                                 p.velocity.x, p.velocity.y, p.velocity.z};
        for (int c = 0; c < 6; ++c) {
          EXPECT_TRUE(sameBits(std::strtod(f[4 + c].c_str(), nullptr), values[c])) << f[4 + c];
        }
      }
    }
    EXPECT_EQ(row + 1, lines.size());
  }
}

// The built beam-scan trace, as a user runs it.

/// The rows of a CSV file, each split into its fields, after the header.
std::vector<std::vector<std::string>> csvRows(const std::string& path, std::string& header) {
  std::vector<std::string> lines = splitFields(readFile(path), '\n');
  std::vector<std::vector<std::string>> rows;
  header = lines.empty() ? std::string() : lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) {
      rows.push_back(splitFields(lines[i]));
    }
  }
  return rows;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(TraceCommand, LastRowOfEachShotIsTheShotOfShotsBitForBit) {
  const TemporaryFile traceCsv("");
  const TemporaryFile shotsCsv("");
  const std::vector<std::string> beam{"--voltage", "100",     "--x", "5",      "--y",
                                      "-2",        "--count", "4",   "--seed", "20261220"};
  std::vector<std::string> trace{"trace", "--csv", traceCsv.path()};
  std::vector<std::string> shots{"shots", "--csv", shotsCsv.path()};
  trace.insert(trace.end(), beam.begin(), beam.end());
  shots.insert(shots.end(), beam.begin(), beam.end());
  const ProgramRun traced = beamScan(trace);
  ASSERT_EQ(traced.exitStatus, 0) << traced.errors;
  ASSERT_EQ(beamScan(shots).exitStatus, 0);
  EXPECT_EQ(
      traced.output.rfind("beam-scan trace: 4 shots at 100 V from (5, -2) cm, seed 20261220\n", 0),
      0U)
      << traced.output;

  std::string header;
  const std::vector<std::vector<std::string>> rows = csvRows(traceCsv.path(), header);
  EXPECT_EQ(header, "shot,seed,point,step,x_m,y_m,z_m,vx_m_s,vy_m_s,vz_m_s");
  std::string shotsHeader;
  const std::vector<std::vector<std::string>> landings = csvRows(shotsCsv.path(), shotsHeader);
  ASSERT_EQ(landings.size(), 4U);
  ASSERT_EQ(shotsHeader.rfind("index,seed,launch_x_m,launch_y_m,hit,landing_x_m,landing_y_m,"
                              "landing_z_m,steps,end",
                              0),
            0U);
  std::size_t row = 0;
  for (const std::vector<std::string>& landing : landings) {
    // The shot's first row is its launch, from the shots' launch point.
    ASSERT_LT(row, rows.size());
    ASSERT_EQ(rows[row].size(), 10U);
    EXPECT_EQ(rows[row][0], landing[0]);
    EXPECT_EQ(rows[row][1], landing[1]);
    EXPECT_EQ(rows[row][2], "0");
    EXPECT_EQ(rows[row][3], "0");
    EXPECT_TRUE(sameBits(number(rows[row][4]), number(landing[2])));
    EXPECT_TRUE(sameBits(number(rows[row][5]), number(landing[3])));
    EXPECT_TRUE(sameBits(number(rows[row][6]), launchZ));
    // Its rows count up from 0, and the last is where shots says it landed.
    std::size_t point = 0;
    while (row + 1 < rows.size() && rows[row + 1][0] == landing[0]) {
      ++row;
      ++point;
      EXPECT_EQ(rows[row][2], std::to_string(point));
    }
    EXPECT_TRUE(sameBits(number(rows[row][4]), number(landing[5])));
    EXPECT_TRUE(sameBits(number(rows[row][5]), number(landing[6])));
    EXPECT_TRUE(sameBits(number(rows[row][6]), number(landing[7])));
    EXPECT_EQ(rows[row][3], landing[8]);
    ++row;
  }
  EXPECT_EQ(row, rows.size());
}

TEST(TraceCommand, WithoutSpreadTheSeedIsEmptyAndTheShotIsTheIdealBeams) {
  const TemporaryFile csv("");
  const ProgramRun run = beamScan({"trace", "--voltage", "1000", "--x", "-3.5", "--y", "12",
                                   "--no-spread", "--csv", csv.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // The entry rule: the console's own conversion of the entered text.
  const Flight flight =
      launchElectron(std::strtod("-3.5", nullptr) / centimetresPerMetre,
                     std::strtod("12", nullptr) / centimetresPerMetre, 1000, stepBudget);
  std::string header;
  const std::vector<std::vector<std::string>> rows = csvRows(csv.path(), header);
  ASSERT_GE(rows.size(), 2U);
  for (const std::vector<std::string>& row : rows) {
    ASSERT_EQ(row.size(), 10U);
    EXPECT_EQ(row[1], "");
  }
  const std::vector<std::string>& last = rows.back();
  EXPECT_EQ(last[3], std::to_string(flight.steps));
  EXPECT_TRUE(
      sameBits(Vector3d(number(last[4]), number(last[5]), number(last[6])), flight.position));
  EXPECT_TRUE(
      sameBits(Vector3d(number(last[7]), number(last[8]), number(last[9])), flight.velocity));
  EXPECT_NE(run.output.find("from (-3.5, 12) cm, without spread\nshot 0 (no spread): "),
            std::string::npos)
      << run.output;
}

TEST(TraceCommand, ReportsEachShotBesideTheExactOrbit) {
  // The ideal beam 2 mm beside the charge's line at 1 kV: the report is the
  // library's, and its text is pinned. (The impact parameter is that of the
  // asymptote, a little less than the launch line's 2 mm.)
  const ProgramRun run =
      beamScan({"trace", "--voltage", "1000", "--x", "5.635205", "--y", "-2.59338", "--no-spread"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  scan::TraceSettings settings;
  settings.voltage = 1000;
  settings.x = std::strtod("5.635205", nullptr) / centimetresPerMetre;
  settings.y = std::strtod("-2.59338", nullptr) / centimetresPerMetre;
  settings.spread = false;
  std::ostringstream expected;
  scan::writeTraceReport(expected, settings, {scan::traceShot(settings, 0)});
  EXPECT_EQ(run.output, expected.str());
  EXPECT_EQ(run.output,
            "beam-scan trace: 1 shot at 1000 V from (5.63521, -2.59338) cm, without spread\n"
            "shot 0 (no spread): 99647 steps, crossed the detector plane inside the window\n"
            "  landing point: (10.2857, -2.5934) cm, 0.0914 mm past the plane\n"
            "  closest approach: 2.42452 mm flown, 2.42452 mm exact\n"
            "  deflection: 21.9254 deg flown (final velocity), 21.9254 deg exact there, 21.9268 "
            "deg between the exact orbit's asymptotes\n"
            "  impact parameter: 1.99992 mm of the incoming asymptote (|h|/v\u221e, the law's b), "
            "2 mm of the launch line; path: 18 points\n");
}

TEST(TraceCommand, WithoutASeedItPrintsTheOneItTook) {
  const TemporaryFile first("");
  const TemporaryFile again("");
  const ProgramRun run =
      beamScan({"trace", "--voltage", "300", "--x", "1", "--y", "1", "--csv", first.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  const std::size_t at = run.output.find(", seed ");
  ASSERT_NE(at, std::string::npos) << run.output;
  const std::string seed = run.output.substr(at + 7, run.output.find('\n', at) - at - 7);
  const ProgramRun repeated = beamScan(
      {"trace", "--voltage", "300", "--x", "1", "--y", "1", "--seed", seed, "--csv", again.path()});
  ASSERT_EQ(repeated.exitStatus, 0) << repeated.errors;
  EXPECT_EQ(readFile(first.path()), readFile(again.path()));
  EXPECT_EQ(repeated.output, run.output);
}

TEST(TraceCommand, PictureIsWellFormedWithEveryShotInItsColour) {
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  const TemporaryFile svg("");
  const ProgramRun run = beamScan({"trace", "--voltage", "100", "--x", "5", "--y", "-2", "--count",
                                   "3", "--seed", "7", "--svg", svg.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  const std::string picture = readFile(svg.path());
  EXPECT_EQ(xmlErrors(picture), "");
  for (const std::string shot : {"0", "1", "2"}) {
    const std::string path = "path" + shot;
    // Both side views draw the path, and the legend names it.
    EXPECT_EQ(xpath(picture, "count(//*[local-name()='path'][@class='" + path + "'])"), "2");
    EXPECT_EQ(xpath(picture, "count(//*[local-name()='path'][@class='exact" + shot + "'])"), "1");
    EXPECT_EQ(xpath(picture, "count(//*[@class='asymptote" + shot + "'])"), "2");
    EXPECT_NE(xpath(picture,
                    "count(//*[local-name()='circle'][@class='flown" + std::string(shot) + "'])"),
              "0");
  }
  EXPECT_NE(picture.find("stretched"), std::string::npos);
  EXPECT_NE(picture.find("Θ = "), std::string::npos);
  EXPECT_NE(picture.find("b = "), std::string::npos);
}

/// The angular-momentum attack on a trace's CSV: h = (r - c) x v is the
/// same at every point, so r x v = c x v + h, linear in the charge's place c
/// and h. Returns c by least squares over the rows that hold a velocity,
/// or nothing where those rows cannot determine it.
std::optional<Vector3d> chargeFromPath(const std::vector<std::vector<std::string>>& rows) {
  std::vector<Eigen::Matrix<double, 3, 6>> blocks;
  std::vector<Eigen::Vector3d> sides;
  for (const std::vector<std::string>& row : rows) {
    if (row[7].empty()) {
      continue;
    }
    const Eigen::Vector3d r(number(row[4]), number(row[5]), number(row[6]));
    const Eigen::Vector3d v(number(row[7]), number(row[8]), number(row[9]));
    const double scale = 1 / v.norm();  // the equations in metres
    Eigen::Matrix3d cross;              // c x v = cross * c
    cross << 0, v.z(), -v.y(), -v.z(), 0, v.x(), v.y(), -v.x(), 0;
    Eigen::Matrix<double, 3, 6> block;
    block << cross * scale, Eigen::Matrix3d::Identity() * scale;
    blocks.push_back(block);
    sides.push_back(r.cross(v) * scale);
  }
  Eigen::MatrixXd system(3 * static_cast<Eigen::Index>(blocks.size()), 6);
  Eigen::VectorXd side(system.rows());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    system.block<3, 6>(3 * static_cast<Eigen::Index>(i), 0) = blocks[i];
    side.segment<3>(3 * static_cast<Eigen::Index>(i)) = sides[i];
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(system);
  if (qr.rank() < 6) {
    return std::nullopt;
  }
  const Eigen::VectorXd solution = qr.solve(side);
  return Vector3d(solution(0), solution(1), solution(2));
}

TEST(TraceCommand, AHiddenChargesTraceHoldsNoPathToRecoverItFrom) {
  // The attack works on a path: the console's charge, in the open.
  const TemporaryFile open("");
  ASSERT_EQ(beamScan({"trace", "--voltage", "1000", "--x", "3", "--y", "0", "--no-spread", "--csv",
                      open.path()})
                .exitStatus,
            0);
  std::string header;
  const std::optional<Vector3d> found = chargeFromPath(csvRows(open.path(), header));
  ASSERT_TRUE(found);
  EXPECT_LT((*found - chargePosition).magnitude(), 1e-4);
  const TemporaryFile openPicture("");
  ASSERT_EQ(beamScan({"trace", "--voltage", "1000", "--x", "3", "--y", "0", "--no-spread", "--svg",
                      openPicture.path()})
                .exitStatus,
            0);
  EXPECT_NE(readFile(openPicture.path()).find("class=\"path"), std::string::npos);

  // Under a mystery: the gun and the landing, no velocity there, and nothing
  // to solve.
  for (const char* mystery : {"5", "138"}) {
    const TemporaryFile hidden("");
    const TemporaryFile svg("");
    const ProgramRun run =
        beamScan({"trace", "--voltage", "1000", "--x", "3", "--y", "0", "--count", "3", "--mystery",
                  mystery, "--csv", hidden.path(), "--svg", svg.path()});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const std::vector<std::vector<std::string>> rows = csvRows(hidden.path(), header);
    ASSERT_GE(rows.size(), 3U);
    for (const std::vector<std::string>& row : rows) {
      ASSERT_EQ(row.size(), 10U);
      if (row[2] == "0") {
        EXPECT_EQ(number(row[6]), launchZ) << "the gun";
      } else {
        EXPECT_EQ(row[2], "1") << "no point beyond the gun and the landing";
        EXPECT_EQ(number(row[6]), 0) << "the landing, on the detector's plane";
        EXPECT_EQ(row[3] + row[7] + row[8] + row[9], "") << "no step or velocity at the landing";
      }
    }
    EXPECT_FALSE(chargeFromPath(rows)) << "mystery " << mystery;
    // The picture draws no path (the style names its classes; no mark uses
    // them), only the gun and the landings.
    const std::string picture = readFile(svg.path());
    EXPECT_EQ(picture.find("class=\"path"), std::string::npos);
    EXPECT_NE(picture.find("<circle class=\"flown"), std::string::npos);
  }
}

}  // namespace
