// beam-scan rutherford: the scattering experiment of the beam line. The
// beam's spread scans the impact parameter; each shot's deflection, weighted
// by the beam's density, gives the cross-section against the angle.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/rutherford_data.h"
#include "entry/number_entry.h"
#include "experiments/rutherford/rutherford.h"
#include "experiments/rutherford/rutherford_plot.h"
#include "experiments/shots/csv.h"
#include "experiments/shots/shots.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "physics/constants.h"
#include "plot/plot.h"
#include "plot/units.h"
#include "run/run.h"

namespace scan {

namespace {

/// The report's cross-sections are in mm^2/sr.
constexpr double squareMillimetresPerSquareMetre = 1e6;

struct RutherfordOptions {
  /// The beam, the count and the bins as the options set them; the
  /// defaults are read by the console's rule, as if typed.
  RutherfordSettings settings = [] {
    RutherfordSettings defaults;
    defaults.voltage = *answerFor(voltageQuestion, defaultRutherfordVoltage);
    defaults.x = *answerFor(xQuestion, defaultRutherfordX);
    defaults.y = *answerFor(yQuestion, defaultRutherfordY);
    return defaults;
  }();
  std::optional<std::uint64_t> seed;
  std::int64_t bins = 0;  ///< 0: by default, from the count
  OutputOptions files;
  std::int64_t threads = coreCount();
  ChargeChoice charge;
  bool aimGiven = false;  ///< --x or --y given; else the aim follows a set charge
  std::string data;       ///< --data: counts to fit instead of shots to fire
};

/// The options that --data goes with: the files it writes.
bool goesWithData(const std::string& name) {
  return name == "--data" || name == "--csv" || name == "--svg" || name == "--no-wait" ||
         name == "--help";
}

/// Adds an angle option in degrees: a number by the console's number rule,
/// above 0 and at most 180.
void addAngleOption(CLI::App& command, const std::string& name, std::optional<double>& value,
                    const std::string& what) {
  command
      .add_option_function<std::string>(
          name,
          [&value, name](const std::string& text) {
            double number = 0;
            if (const std::optional<std::string> problem = readAngle(text, number)) {
              throw CLI::ValidationError(name, *problem);
            }
            value = number;
          },
          what + " in degrees, above 0 and up to 180 (default: where the beam reaches)")
      ->type_name("DEGREES");
}

/// The header row of the scattering CSV.
void writeRutherfordCsvHeader(std::ostream& out) {
  out << "index,seed,launch_x_m,launch_y_m,impact_parameter_m,azimuth_rad,deflection_rad,end,"
         "steps\n";
}

/// One shot's row; every number reads back to the same double, and a shot
/// without an angle leaves it empty.
void writeRutherfordCsvRow(std::ostream& out, const ShotRecord& record, const ScatteredShot& shot) {
  // Seventeen significant digits name every double uniquely.
  out << record.index << ',' << record.seed;
  for (const double value : {record.launchX, record.launchY, shot.impactParameter, shot.azimuth}) {
    out << ',' << numberText(value);
  }
  out << ',' << (shot.deflection ? numberText(*shot.deflection) : std::string()) << ','
      << flightEndName(record.flight.end) << ',' << record.flight.steps << '\n';
}

/// Why the exponent was not fitted, and what would help, in words.
std::string notFittedReason(const RutherfordResult& result, const ScanSummary& summary) {
  if (summary.maxSteps <= 1) {
    // The first step, sized by the field at the gun, carried every electron
    // past the charge and the detector: no flight felt the field.
    return "every flight took a single step past the charge, so no shot was scattered; the "
           "field is too weak at this distance for the flights to measure it";
  }
  if (result.exponent.atLimit) {
    const double from = result.binning.edges.front();
    const double to = result.binning.edges.back();
    return fmt::format(
        FMT_STRING(
            "the fit ends at n = {:.3g}, a limit of the exponents it searches ({:g} to {:g}), so "
            "the bins "
            "do not determine it: from {:.4g}° to {:.4g}° sin(Θ/2) changes by only {:.2g} %; fire "
            "at a higher voltage, or aim where the beam reaches a wider range of angles"),
        result.exponent.n, lowestExponent, highestExponent, from * degreesPerRadian,
        to * degreesPerRadian, 100 * (std::sin(to / 2) / std::sin(from / 2) - 1));
  }
  // Fewer bins than the fit needs cannot be mended by fewer still.
  const std::string advice =
      result.bins.size() < static_cast<std::size_t>(minimumFitBins)
          ? fmt::format(FMT_STRING("fire more shots, or ask for {} bins or more"), minimumFitBins)
          : "fire more shots, or ask for fewer bins or a range where the beam reaches";
  return fmt::format(
      FMT_STRING("{} of {} hold{} {:g} effective shots or more, and the fit needs {}; {}"),
      countOf(result.fittedBins, "bin").c_str(), result.bins.size(),
      result.fittedBins == 1 ? "s" : "", minimumEffectiveShots, minimumFitBins, advice.c_str());
}

/// Prints the report; returns whether the fits could be made.
bool printReport(const RutherfordSettings& settings, const ScanSettings& shots,
                 const RutherfordResult& result, const ScanSummary& summary, double seconds,
                 unsigned threads) {
  const std::uint64_t seed = shots.seed;
  std::cout << fmt::format(
      FMT_STRING("beam-scan rutherford: {} at {:g} V aimed at ({:.7g}, {:.7g}) cm, seed {}\n"),
      countOf(result.shots, "shot").c_str(), settings.voltage, settings.x * centimetresPerMetre,
      settings.y * centimetresPerMetre, static_cast<unsigned long long>(seed));
  if (!shots.model.isClassical()) {
    std::cout << fmt::format(FMT_STRING("model: {}\n"), modelDescription(shots.model).c_str());
  }
  const double launchRatio = result.speedAtInfinity / result.launchSpeed;
  std::cout << fmt::format(
      FMT_STRING(
          "b0 = κ/v∞² = {:.3f} µm; the beam's spread σ = {:g} mm scans the impact parameter b\n"),
      result.b0 * micrometresPerMetre, beamSpreadSigma * millimetresPerMetre);
  std::cout << fmt::format(
      FMT_STRING(
          "b: the law's tan(Θ/2) = b0/b takes b = |h|/v∞, the incoming asymptote's distance from "
          "the charge; each launch line passes b·v∞/u from it (v∞/u = {:.8f})\n"),
      launchRatio);
  const std::size_t binCount = result.bins.size();
  std::cout << fmt::format(
      FMT_STRING("angle bins: {}, {}, over {:.1f} % of the beam; a bin enters the fits with at "
                 "least {:g} effective shots\n"),
      countOf(static_cast<std::int64_t>(binCount), "bin").c_str(),
      result.binning.equalShares ? "each expecting an equal share of the shots" : "equal in angle",
      100 * result.binning.beamShare, minimumEffectiveShots);
  std::cout << fmt::format(
      FMT_STRING("hits: {} of {} ({:.1f} %); shots without an angle (out of steps): {}\n"),
      static_cast<long long>(summary.hits), static_cast<long long>(summary.shots),
      100.0 * static_cast<double>(summary.hits) / static_cast<double>(summary.shots),
      static_cast<long long>(result.outOfBudget));
  // The header's columns are counted in characters: printf would count the
  // bytes of its UTF-8.
  std::cout
      << "angle (°)         shots  effective   dσ/dΩ (mm²/sr)           Rutherford   measured / "
         "Rutherford\n";
  bool leftOut = false;
  for (const AngleBin& bin : result.bins) {
    const double scale = squareMillimetresPerSquareMetre / bin.solidAngle;
    const std::string angles = fmt::format(FMT_STRING("{:.4g} to {:.4g}"),
                                           bin.from * degreesPerRadian, bin.to * degreesPerRadian);
    std::cout << fmt::format(FMT_STRING("{:<15} {:>7} {:>10.1f}   "), angles.c_str(),
                             static_cast<long long>(bin.shots), bin.effectiveShots);
    if (bin.shots > 0) {
      const double error = bin.error * scale;
      const int decimals = std::min(decimalsForError(error), 9);
      std::cout << fmt::format(
          FMT_STRING("{1:>10.{0}f} ± {3:<9.{2}f} {4:>12.4g}   {5:.3f} ± {6:.3f}{7}\n"), decimals,
          bin.crossSection * scale, decimals, error, bin.rutherford * scale,
          bin.crossSection / bin.rutherford, bin.error / bin.rutherford, bin.fitted() ? "" : " *");
    } else {
      std::cout << fmt::format(FMT_STRING("{:>10}{:>12} {:>12.4g}{:>19} *\n"), "-", "",
                               bin.rutherford * scale, "");
    }
    leftOut = leftOut || !bin.fitted();
  }
  if (leftOut) {
    std::cout << fmt::format(
        FMT_STRING("*: fewer than {:g} effective shots, left out of the fits\n"),
        minimumEffectiveShots);
  }
  if (result.fittedBins > 0) {
    std::cout << fmt::format(
        FMT_STRING(
            "χ² against Rutherford, no free parameter, errors from the law: {:.1f} for {}\n"),
        result.chiSquare,
        countOf(result.fittedBins, "degree of freedom", "degrees of freedom").c_str());
  }
  const bool fitted = result.exponent.found;
  if (fitted) {
    std::cout << "exponent: " << exponentText(result.exponent) << " (1σ)\n";
    std::cout << fmt::format(
        FMT_STRING("exponent fit: −2 ln L, Poisson in the effective shots, = {:.1f} for {}\n"),
        result.exponent.deviance,
        countOf(result.exponent.freedom, "degree of freedom", "degrees of freedom").c_str());
  } else {
    std::cout << "exponent: not fitted: " << notFittedReason(result, summary) << "\n";
  }
  std::cout << fmt::format(
      FMT_STRING(
          "slope of tan(Θ/2) against b0/b: {:.8f} ± {:.2g} over {} (b the launch line's; the law: "
          "v∞/u)\n"),
      result.slope, result.slopeError, countOf(result.slopeShots, "shot").c_str());
  const ChargeEstimate& charge = result.charge;
  std::cout << fmt::format(
      FMT_STRING(
          "field charge from κ = tan(Θ/2)·b·u·v∞ shot by shot: {} (statistical; set: {:g} C)\n"),
      chargeText(charge.charge, charge.statistical).c_str(), settings.charge.charge);
  std::cout << fmt::format(
      FMT_STRING(
          "  the flights' departure from the exact orbit through each launch: {:+.2g} C, an offset "
          "not in the ±{}\n"),
      charge.systematic,
      charge.limitedByFlights()
          ? "; it exceeds the statistical error: the flights' accuracy limits the estimate"
          : "");
  std::cout << fmt::format(FMT_STRING("steps per shot: min {}, median {}, max {}\n"),
                           static_cast<long long>(summary.minSteps),
                           static_cast<long long>(summary.medianSteps),
                           static_cast<long long>(summary.maxSteps));
  std::cout << fmt::format(FMT_STRING("run time: {:.3f} s on {} ({:.0f} shots/s)\n"), seconds,
                           countOf(threads, "thread").c_str(),
                           seconds > 0 ? static_cast<double>(summary.shots) / seconds : 0.0);
  return fitted;
}

int runRutherford(const RutherfordOptions& options) {
  if (options.charge.mystery) {
    // The report sets the measurement beside the law of the charge that
    // scattered the shots: with a hidden charge it would give it away.
    printError(
        "rutherford compares the shots with the law of the charge that scattered them, "
        "so it cannot keep that charge hidden: --mystery is for shots, sweep, trace and "
        "locate");
    return usageError;
  }
  RutherfordSettings settings = options.settings;
  applyCharge(options.charge, settings);
  // By default the beam is aimed at the charge, the one set too.
  if (options.charge.set && !options.aimGiven) {
    settings.x = settings.charge.position.x;
    settings.y = settings.charge.position.y;
  }
  if (options.bins > 0) {
    settings.bins = static_cast<int>(options.bins);
  }
  ScanSettings shots;
  static_cast<BeamSettings&>(shots) = settings;
  shots.count = settings.count;
  shots.seed = runSeed(options.seed);
  if (const std::optional<std::string> problem = emptyBinningProblem(settings, "--from", "--to")) {
    printError(*problem);
    return usageError;
  }

  OutputFiles outputs;
  if (const std::optional<int> status = prepareOutputs(outputs, options.files)) {
    return *status;
  }
  std::ostream* csv = outputs.stream("--csv");
  std::ostream* svg = outputs.stream("--svg");
  if (csv != nullptr) {
    writeRutherfordCsvHeader(*csv);
  }

  RutherfordAnalysis analysis(settings);
  ShotStatistics statistics;
  const RunTiming run = runShots(shots, options.threads, [&](const ShotRecord& record) {
    const ScatteredShot shot =
        scatteredShot(record.launchX, record.launchY, record.flight, settings.charge);
    analysis.add(shot);
    statistics.add(record);
    if (csv != nullptr) {
      writeRutherfordCsvRow(*csv, record, shot);
    }
  });
  const RutherfordResult result = analysis.result();
  if (!printReport(settings, shots, result, statistics.summary(), run.seconds, run.threads)) {
    // Nothing was measured: the earlier files stay as they were.
    std::fflush(stdout);
    outputs.discard();
    return EXIT_FAILURE;
  }
  return finishOutputs(outputs, [&] {
    if (svg != nullptr) {
      writeRutherfordPlot(*svg, settings, result, analysis.slopeSample());
    }
  });
}

}  // namespace

Command addRutherfordCommand(CLI::App& app) {
  auto options = std::make_shared<RutherfordOptions>();
  CLI::App* command = app.add_subcommand(
      "rutherford",
      "Rutherford scattering: the cross-section against the angle from the beam's spread");
  addQuestionOption(*command, "--voltage", voltageQuestion, options->settings.voltage,
                    std::string("beam voltage (default ") + defaultRutherfordVoltage + ")");
  CLI::Option* x = addQuestionOption(*command, "--x", xQuestion, options->settings.x,
                                     std::string("beam x position (default ") + defaultRutherfordX +
                                         ", the charge's, or a set charge's)");
  CLI::Option* y = addQuestionOption(*command, "--y", yQuestion, options->settings.y,
                                     std::string("beam y position (default ") + defaultRutherfordY +
                                         ", the charge's, or a set charge's)");
  addWholeNumberOption(*command, "--count", options->settings.count, 1, maxShots,
                       "number of electrons");
  addSeedOption(*command, options->seed);
  addAngleOption(*command, "--from", options->settings.fromDegrees,
                 "lower edge of the first angle bin");
  addAngleOption(*command, "--to", options->settings.toDegrees, "upper edge of the last angle bin");
  // The default is no number but a rule; the helper would print "default 0".
  addWholeNumberOption(*command, "--bins", options->bins, 1, maxRutherfordBins, "")
      ->description("angle bins between them, 1 to " + std::to_string(maxRutherfordBins) +
                    " (default: from --count, each bin expecting at least " +
                    CLI::detail::to_string(shotsPerDefaultBin) + " shots, at most " +
                    std::to_string(mostDefaultBins) +
                    " bins; equal in angle with --from or --to, else equal shares of the beam)");
  addOutputOptions(*command, options->files, "one row per shot", "the cross-section and the law");
  addThreadsOption(*command, options->threads);
  addModelOptions(*command, options->settings.model);
  addChargeOptions(*command, options->charge);
  command
      ->add_option("--data", options->data,
                   "fit N ∝ sin⁻ⁿ(Θ/2) to the counts of a CSV of angle_deg,counts[,error] "
                   "(such as data/geiger-marsden-1913-gold.csv) instead of firing shots; "
                   "--csv writes N·sin⁴(Θ/2) and the fitted N by angle")
      ->type_name("FILE");
  return {command, [options, command, x, y] {
            if (!options->data.empty()) {
              for (const CLI::Option* option : command->get_options()) {
                if (option->count() > 0 && !goesWithData(option->get_name())) {
                  printError(option->get_name() +
                             " is for firing shots: with --data, rutherford fits the file's "
                             "counts and takes only --csv, --svg and --no-wait");
                  return usageError;
                }
              }
              return runRutherfordData(options->data, options->files);
            }
            options->aimGiven = x->count() > 0 || y->count() > 0;
            return runRutherford(*options);
          }};
}

}  // namespace scan
