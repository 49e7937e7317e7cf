// beam-scan sweep: one electron per voltage without spread, beside the exact
// orbit.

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
#include "sweep.h"
#include "sweep_csv.h"
#include "sweep_plot.h"
#include "sweep_table.h"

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
  printSweepTable(stdout, settings, points);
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
