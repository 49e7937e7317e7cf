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
#include "experiments/trace/trace.h"
#include "experiments/trace/trace_plot.h"
#include "experiments/trace/trace_report.h"
#include "outputs/outputs.h"
#include "outputs/report.h"

namespace scan {

namespace {

struct TraceOptions {
  TraceSettings settings;  ///< the beam and the count, as the options set them
  bool noSpread = false;
  std::optional<std::uint64_t> seed;
  OutputOptions files;
  std::int64_t threads = coreCount();
  ChargeChoice charge;
};

int runTrace(const TraceOptions& options) {
  TraceSettings settings = options.settings;
  settings.spread = !options.noSpread;
  settings.seed = settings.spread ? runSeed(options.seed) : 0;
  applyCharge(options.charge, settings);

  OutputFiles outputs;
  if (const std::optional<int> status = prepareOutputs(outputs, options.files)) {
    return *status;
  }

  std::vector<TracedShot> shots;
  {
    ProgressBar bar(settings.count, "shots");
    shots = traceShots(settings, workerThreads(options.threads, settings.count), &bar);
  }
  if (settings.chargeHidden) {
    keepWhatAnExperimenterHas(shots);
  }
  std::ostringstream report;
  writeTraceReport(report, settings, shots);
  std::cout << chargeReportLine(options.charge);
  std::cout << report.str();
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
  auto options = std::make_shared<TraceOptions>();
  CLI::App* command = app.add_subcommand(
      "trace",
      "fire a few electrons and follow their paths, beside the exact orbit; with --mystery, "
      "only what an experimenter has: the aim, the landing and the outcome, and no path");
  addBeamOptions(*command, options->settings);
  CLI::Option* noSpread = command->add_flag(
      "--no-spread", options->noSpread, "fire the ideal beam from exactly (x, y), without spread");
  addSeedOption(*command, options->seed);
  noSpread->excludes(command->get_option("--seed"));
  addWholeNumberOption(*command, "--count", options->settings.count, 1, maxTraceShots,
                       "number of electrons");
  addOutputOptions(*command, options->files, "the kept points of every path", "the paths");
  addThreadsOption(*command, options->threads);
  addChargeOptions(*command, options->charge);
  return {command, [options] { return runTrace(*options); }};
}

}  // namespace scan
