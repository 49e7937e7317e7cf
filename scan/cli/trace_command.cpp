// beam-scan trace: a few shots with their paths, beside the exact orbit.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "experiments/trace.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "outputs/trace_report.h"
#include "pictures/trace_plot.h"

namespace scan {

namespace {

// What the command line fills in for one trace. The parse callbacks hold references to these
// fields, so the object must stay in place until the command has run.
struct TraceOptions {
  double voltage = 0;
  double x = 0;
  double y = 0;
  bool noSpread = false;
  std::int64_t count = 1;
  std::optional<std::uint64_t> seed;
  OutputOptions files;
  std::int64_t threads = coreCount();
  ModelChoice model;
  ChargeChoice charge;
};

// Prepares the output files before tracing, so that a bad path costs no work, then prints the
// report and writes the files last. The result is the exit status.
int runTrace(const TraceOptions& options) {
  TraceSettings settings;
  settings.voltage = options.voltage;
  settings.x = options.x;
  settings.y = options.y;
  settings.count = options.count;
  settings.spread = !options.noSpread;
  // Without spread no seed is drawn, and a fixed 0 stands in the settings.
  settings.seed = settings.spread ? runSeed(options.seed) : 0;
  settings.model = options.model;
  settings.charge = options.charge.charge;
  settings.chargeHidden = options.charge.mystery.has_value();

  OutputFiles outputs;
  // A value here means failure and is the exit status; empty means go on.
  if (const std::optional<int> status = prepareOutputs(outputs, options.files)) {
    return *status;
  }

  std::vector<TracedShot> shots;
  {
    // The block destroys the bar before the report is printed.
    ProgressBar bar(settings.count, "shots");
    shots = traceShots(settings, workerThreads(options.threads, settings.count), &bar);
  }
  std::ostringstream report;
  writeTraceReport(report, settings, shots);
  std::cout << chargeReportLine(options.charge).c_str();
  std::cout << report.str().c_str();
  // The callback runs after standard output is finished and before the files are committed. A file
  // that was not asked for has a null stream and is skipped.
  return finishOutputs(outputs, [&] {
    if (std::ostream* csv = outputs.stream("--csv")) {
      writeTraceCsv(*csv, shots);
    }
    if (std::ostream* svg = outputs.stream("--svg")) {
      writeTracePlot(*svg, settings, shots);
    }
  });
}

}  // namespace

Command addTraceCommand(CLI::App& app) {
  // The returned action shares ownership of the options, which keeps them alive after this
  // function returns.
  auto options = std::make_shared<TraceOptions>();
  CLI::App* command = app.add_subcommand(
      "trace", "fire a few electrons and follow their paths, beside the exact orbit");
  addBeamOptions(*command, options->voltage, options->x, options->y);
  CLI::Option* noSpread = command->add_flag(
      "--no-spread", options->noSpread, "fire the ideal beam from exactly (x, y), without spread");
  addSeedOption(*command, options->seed);
  // The option --seed must be added before this line, since get_option throws for a name it does
  // not know.
  noSpread->excludes(command->get_option("--seed"));
  addWholeNumberOption(*command, "--count", options->count, 1, maxTraceShots,
                       "number of electrons");
  addOutputOptions(*command, options->files, "the kept points of every path", "the paths");
  addThreadsOption(*command, options->threads);
  addModelOptions(*command, options->model);
  addChargeOptions(*command, options->charge);
  return {command, [options] { return runTrace(*options); }};
}

}  // namespace scan
