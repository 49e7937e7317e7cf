// beam-scan shots: many electrons with the beam spread, a summary, CSV and a
// hit map.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/options.h"
#include "experiments/locate/measurements.h"
#include "experiments/shots/csv.h"
#include "experiments/shots/hit_map.h"
#include "experiments/shots/shots.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "physics/constants.h"
#include "plot/plot.h"
#include "run/run.h"

namespace scan {

namespace {

struct ShotsOptions {
  ScanSettings settings;  ///< the beam and the count, as the options set them
  std::optional<std::uint64_t> seed;
  OutputOptions files;
  std::int64_t threads = coreCount();
  ChargeChoice charge;
  std::string measurements;  ///< --measurements
};

void printSummary(const ScanSettings& settings, const ScanSummary& summary, const RunTiming& run,
                  const std::string& chargeReport) {
  std::cout << fmt::format(FMT_STRING("beam-scan: {} at {:g} V from ({:g}, {:g}) cm, seed {}\n"),
                           countOf(summary.shots, "shot").c_str(), settings.voltage,
                           settings.x * centimetresPerMetre, settings.y * centimetresPerMetre,
                           static_cast<unsigned long long>(settings.seed));
  if (!settings.model.isClassical()) {
    std::cout << fmt::format(FMT_STRING("model: {}\n"), modelDescription(settings.model).c_str());
  }
  std::cout << chargeReport;
  std::cout << fmt::format(
      FMT_STRING("hits: {} of {} ({:.1f} %)\n"), static_cast<long long>(summary.hits),
      static_cast<long long>(summary.shots),
      100.0 * static_cast<double>(summary.hits) / static_cast<double>(summary.shots));
  if (summary.hits > 0) {
    std::cout << fmt::format(FMT_STRING("mean landing point: ({:.4f}, {:.4f}) cm\n"), summary.meanX,
                             summary.meanY);
    std::cout << fmt::format(FMT_STRING("standard deviation: ({:.4f}, {:.4f}) cm\n"),
                             summary.sigmaX, summary.sigmaY);
  }
  std::cout << fmt::format(FMT_STRING("steps per shot: min {}, median {}, max {}\n"),
                           static_cast<long long>(summary.minSteps),
                           static_cast<long long>(summary.medianSteps),
                           static_cast<long long>(summary.maxSteps));
  std::cout << fmt::format(
      FMT_STRING("run time: {:.3f} s on {} ({:.0f} shots/s)\n"), run.seconds,
      countOf(run.threads, "thread").c_str(),
      run.seconds > 0 ? static_cast<double>(summary.shots) / run.seconds : 0.0);
}

int runShots(const ShotsOptions& options) {
  ScanSettings settings = options.settings;
  settings.seed = runSeed(options.seed);
  applyCharge(options.charge, settings);

  OutputFiles outputs;
  outputs.add("--measurements", options.measurements);
  if (const std::optional<int> status = prepareOutputs(outputs, options.files)) {
    return *status;
  }
  std::ostream* csv = outputs.stream("--csv");
  std::ostream* svg = outputs.stream("--svg");
  std::ostream* measurements = outputs.stream("--measurements");
  if (csv != nullptr) {
    writeCsvHeader(*csv);
  }
  if (measurements != nullptr) {
    writeMeasurementsHeader(*measurements);
  }

  ShotStatistics statistics;
  HitMapData hitMap(hitMapPointLimit,
                    MapPoint{settings.x * centimetresPerMetre, settings.y * centimetresPerMetre});
  const RunTiming run = runShots(settings, options.threads, [&](const ShotRecord& record) {
    statistics.add(record);
    if (csv != nullptr) {
      writeCsvRow(*csv, record);
    }
    if (measurements != nullptr) {
      writeMeasurementRow(*measurements, measurementOf(settings.voltage, settings.x, settings.y,
                                                       record.hit, record.flight.position));
    }
    if (svg != nullptr && record.hit) {
      hitMap.add(record.flight.position);
    }
  });
  const ScanSummary summary = statistics.summary();
  printSummary(settings, summary, run, chargeReportLine(options.charge));
  return finishOutputs(outputs, [&] {
    if (svg != nullptr) {
      writeHitMap(*svg, settings, hitMap, summary);
    }
  });
}

}  // namespace

Command addShotsCommand(CLI::App& app) {
  auto options = std::make_shared<ShotsOptions>();
  CLI::App* command =
      app.add_subcommand("shots", "fire electrons with the beam spread, summarise and draw them");
  addBeamOptions(*command, options->settings);
  addWholeNumberOption(*command, "--count", options->settings.count, 1, maxShots,
                       "number of electrons");
  addSeedOption(*command, options->seed);
  addOutputOptions(*command, options->files, "one row per shot", "the hit map");
  addThreadsOption(*command, options->threads);
  addChargeOptions(*command, options->charge);
  addFileOption(*command, "--measurements", options->measurements,
                "write the shots as an experimenter has them (voltage, aim, landing) to this "
                "CSV file, for beam-scan locate");
  return {command, [options] { return runShots(*options); }};
}

}  // namespace scan
