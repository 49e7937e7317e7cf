// beam-scan sweep: one electron per voltage without spread, beside the exact
// orbit.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "beam/constants.h"
#include "command.h"
#include "options.h"
#include "outputs.h"
#include "report.h"
#include "svg_text.h"
#include "sweep.h"

namespace scan {

namespace {

/// The most voltages one sweep fires.
constexpr std::int64_t maxVoltages = 100000;

struct SweepOptions {
  double x = 0;
  double y = 0;
  double from = 1;
  double to = 10000;
  std::int64_t count = 50;
  bool linear = false;
  std::string csv;
  std::string svg;
  std::int64_t threads = coreCount();
};

void printTable(const SweepSettings& settings, const std::vector<SweepPoint>& points) {
  std::printf(
      "beam-scan sweep: %d voltages from %g V to %g V (%s), beam at (%g, %g) cm, no spread\n",
      settings.count, settings.from, settings.to, settings.logarithmic ? "logarithmic" : "linear",
      settings.x * centimetresPerMetre, settings.y * centimetresPerMetre);
  std::printf("%12s  %22s  %22s  %22s  %8s\n", "voltage (V)", "simulated x, y (cm)",
              "exact x, y (cm)", "difference x, y (um)", "steps");
  double worst = 0;
  for (const SweepPoint& point : points) {
    const Vector3d& sim = point.flight.position;
    const bool crossed = point.flight.end == FlightEnd::crossedDetectorPlane;
    const std::string simulated =
        crossed ? format("%9.4f, %9.4f", sim.x * centimetresPerMetre, sim.y * centimetresPerMetre)
                : "turned back";
    const std::string exact =
        point.exact.crosses ? format("%9.4f, %9.4f", point.exact.position.x * centimetresPerMetre,
                                     point.exact.position.y * centimetresPerMetre)
                            : "turned back";
    std::string difference;
    if (crossed && point.exactAtSteps.crosses) {
      const double dx = (sim.x - point.exactAtSteps.position.x) * 1e6;
      const double dy = (sim.y - point.exactAtSteps.position.y) * 1e6;
      worst = std::max({worst, std::fabs(dx), std::fabs(dy)});
      difference = format("%9.4f, %9.4f", dx, dy);
    }
    std::printf("%12.4f  %22s  %22s  %22s  %8lld\n", point.voltage, simulated.c_str(),
                exact.c_str(), difference.c_str(), static_cast<long long>(point.flight.steps));
  }
  std::printf("largest difference from the exact orbit: %.4f um\n", worst);
}

int runSweep(const SweepOptions& options) {
  SweepSettings settings;
  settings.x = options.x;
  settings.y = options.y;
  settings.from = options.from;
  settings.to = options.to;
  settings.count = static_cast<int>(options.count);
  settings.logarithmic = !options.linear;

  OutputFiles outputs;
  outputs.add("--csv", options.csv);
  outputs.add("--svg", options.svg);
  if (const std::optional<std::string> problem = outputs.check()) {
    printError(*problem);
    return usageError;
  }
  if (const std::optional<std::string> problem = outputs.open()) {
    printError(*problem);
    return usageError;
  }

  std::vector<SweepPoint> points;
  {
    ProgressBar bar(settings.count, "voltages");
    points = sweep(settings, workerThreads(options.threads, settings.count), &bar);
  }
  printTable(settings, points);
  if (!finishStandardOutput()) {
    return EXIT_FAILURE;
  }
  if (std::ostream* csv = outputs.stream("--csv")) {
    writeSweepCsv(*csv, points);
  }
  if (std::ostream* svg = outputs.stream("--svg")) {
    writeSweepPlot(*svg, settings, points);
  }
  if (const std::optional<std::string> problem = outputs.commit()) {
    printError(*problem);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace

Command addSweepCommand(CLI::App& app) {
  auto options = std::make_shared<SweepOptions>();
  CLI::App* command = app.add_subcommand(
      "sweep", "one electron per voltage without spread, beside the exact orbit");
  addQuestionOption(*command, "--x", xQuestion, options->x, "beam x position")->required();
  addQuestionOption(*command, "--y", yQuestion, options->y, "beam y position")->required();
  addQuestionOption(*command, "--from", voltageQuestion, options->from,
                    "lowest voltage (default 1)");
  addQuestionOption(*command, "--to", voltageQuestion, options->to,
                    "highest voltage (default 10000)");
  addWholeNumberOption(*command, "--count", options->count, 1, maxVoltages, "number of voltages");
  command->add_flag("--linear", options->linear,
                    "space the voltages linearly (default: logarithmically)");
  command->add_option("--csv", options->csv, "write one row per voltage to this CSV file")
      ->type_name("FILE");
  command->add_option("--svg", options->svg, "plot the sweep into this SVG file")
      ->type_name("FILE");
  addThreadsOption(*command, options->threads);
  return {command, [options] { return runSweep(*options); }};
}

}  // namespace scan
