// beam-scan sweep: one electron per voltage without spread, beside the exact
// orbit.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/options.h"
#include "experiments/sweep/sweep.h"
#include "experiments/sweep/sweep_csv.h"
#include "experiments/sweep/sweep_models_plot.h"
#include "experiments/sweep/sweep_plot.h"
#include "experiments/sweep/sweep_table.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "physics/constants.h"
#include "plot/plot.h"

namespace scan {

namespace {

struct SweepOptions {
  double x = 0;
  double y = 0;
  double from = 1;
  double to = 10000;
  std::int64_t count = 50;
  bool linear = false;
  bool logOffset = false;
  OutputOptions files;
  std::int64_t threads = coreCount();
  ModelChoice model;
  ChargeChoice charge;
};

int runSweep(const SweepOptions& options) {
  SweepSettings settings;
  settings.x = options.x;
  settings.y = options.y;
  settings.from = options.from;
  settings.to = options.to;
  settings.count = static_cast<int>(options.count);
  settings.logarithmic = !options.linear;
  settings.model = options.model;
  settings.charge = options.charge.charge;

  OutputFiles outputs;
  if (const std::optional<int> status = prepareOutputs(outputs, options.files)) {
    return *status;
  }

  const unsigned threads = workerThreads(options.threads, settings.count);
  std::vector<SweepPoint> points;
  {
    ProgressBar bar(settings.count, "voltages");
    points = sweep(settings, threads, &bar);
  }
  // The models' picture needs the other models' sweeps: flown now, with their
  // progress, before the report.
  std::optional<ModelSweeps> models;
  if (!options.files.svg.empty() && !settings.model.isClassical()) {
    models = sweepModels(settings, threads, &points);
  }
  std::cout << chargeReportLine(options.charge).c_str();
  printSweepTable(std::cout, settings, points);
  if (!settings.model.isClassical()) {
    std::cout << fmt::format(
        FMT_STRING("model: {}; the differences are from the classical exact orbit at {}\n"),
        modelDescription(settings.model).c_str(),
        settings.model.landOnPlane ? "z = 0" : "the z where the flight crossed");
  }
  return finishOutputs(outputs, [&] {
    if (std::ostream* csv = outputs.stream("--csv")) {
      writeSweepCsv(*csv, points);
    }
    if (std::ostream* svg = outputs.stream("--svg")) {
      if (models) {
        writeModelsSweepPlot(*svg, settings, *models);
      } else {
        writeSweepPlot(*svg, settings, points,
                       options.logOffset ? LandingScale::logOffset : LandingScale::linear);
      }
    }
  });
}

}  // namespace

Command addSweepCommand(CLI::App& app) {
  auto options = std::make_shared<SweepOptions>();
  CLI::App* command = app.add_subcommand(
      "sweep", "one electron per voltage without spread, beside the exact orbit");
  addQuestionOption(*command, "--x", xQuestion, options->x, "beam x position")->required();
  addQuestionOption(*command, "--y", yQuestion, options->y, "beam y position")->required();
  addQuestionOption(*command, "--from", voltageQuestion, options->from,
                    "first voltage (default 1)");
  addQuestionOption(*command, "--to", voltageQuestion, options->to, "last voltage (default 10000)");
  addWholeNumberOption(*command, "--count", options->count, 1, maxSweepVoltages,
                       "number of voltages");
  command->add_flag("--linear", options->linear,
                    "space the voltages linearly (default: logarithmically)");
  addOutputOptions(*command, options->files, "one row per voltage", "the sweep");
  CLI::Option* svg = command->get_option("--svg");
  svg->description(svg->get_description() +
                   "; with --land-on-plane or --relativistic, the console's model, the landing "
                   "on the plane and relativity side by side");
  command
      ->add_flag("--log-offset", options->logOffset,
                 "--svg: draw the landing's distance from the aim, |x - aim x| and "
                 "|y - aim y|, on a logarithmic scale, where a deflection falling as 1/V is "
                 "a straight line (default: the landing point on a linear scale; the models' "
                 "picture keeps it)")
      ->needs(svg);
  addThreadsOption(*command, options->threads);
  addModelOptions(*command, options->model);
  addChargeOptions(*command, options->charge);
  return {command, [options] { return runSweep(*options); }};
}

}  // namespace scan
