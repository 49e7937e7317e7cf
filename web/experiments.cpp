// The page's experiments, on the WebAssembly side: Rutherford scattering as
// beam-scan rutherford runs it, shot for shot and call for call, so that the
// page prints the same numbers for the same seed and count (the page's
// workers fly the shots, and the run adds them in shot order); and the charge located from the
// page's shots as beam-scan locate locates it from their CSV, with a mystery's hidden charge.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "entry/number_entry.h"
#include "entry/questions.h"
#include "experiments/locate/locate_fit.h"
#include "experiments/locate/locate_plot.h"
#include "experiments/locate/locate_report.h"
#include "experiments/locate/measurements.h"
#include "experiments/rutherford/rutherford.h"
#include "experiments/rutherford/rutherford_plot.h"
#include "experiments/shots/shots.h"
#include "flown.h"
#include "physics/charge.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/lane_state.h"
#include "physics/lanes.h"
#include "physics/models.h"
#include "physics/mystery.h"
#include "physics/run_shot.h"
#include "random/spread.h"
#include "words_of.h"

namespace {

using emscripten::val;

/// The most shots of one scattering run on the page: about a minute of a
/// worker's time at 10 kV.
constexpr std::int64_t mostRutherfordShots = 20000;

/// The console's entry with the white space around it removed, or nothing
/// when the console would reject it.
std::optional<double> entryValue(const Question& question, const std::string& text) {
  constexpr const char* space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) {
    return answerFor(question, std::string());
  }
  return answerFor(question, text.substr(first, text.find_last_not_of(space) - first + 1));
}

/// A scattering run: shot k of run seed S is beam-scan's shot k for --seed
/// S, flown by the scalar flight that the lane engines equal bit for bit,
/// and added to the analysis in shot order, as beam-scan rutherford adds it.
class RutherfordRun {
 public:
  /// A run of count shots at the entries' voltage and aim, seeded with the
  /// decimal seedText, or from the clock when it is empty.
  RutherfordRun(const std::string& seedText, double voltage, double x, double y, double count)
      : seed_(seedText.empty() ? clockNanoseconds() : *wholeNumber(seedText, 0, UINT64_MAX)),
        settings_(settingsFor(voltage, x, y, static_cast<std::int64_t>(count))),
        analysis_(settings_) {}

  /// Adds the next count shots, flown by flyRutherfordShots for this run's
  /// seed from shot shots(), as their packed numbers; returns the shots so far.
  double add(const val& packed, double count) {
    const std::vector<double> numbers = emscripten::convertJSArrayToNumberVector<double>(packed);
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
      const flown::Shot shot = flown::unpack(&numbers[k * flown::width]);
      const scan::ShotRecord record{fired_,       shot.seed,          shot.launchX,
                                    shot.launchY, isHit(shot.flight), shot.flight};
      analysis_.add(
          scan::scatteredShot(record.launchX, record.launchY, record.flight, settings_.charge));
      statistics_.add(record);
      ++fired_;
    }
    return static_cast<double>(fired_);
  }

  /// What the shots so far come to: the run's seed (as text), the shots and
  /// hits, whether the exponent was fitted, and its text "n = X ± Y" and the
  /// charge's "Q ± dQ C" as beam-scan rutherford prints them; with drawn,
  /// also the figure: the two panels of beam-scan rutherford --svg, or the
  /// empty string before any bin can be fitted. One analysis makes both.
  val result(bool drawn) const {
    const scan::RutherfordResult result = analysis_.result();
    const scan::ScanSummary summary = statistics_.summary();
    val out = val::object();
    out.set("seed", std::to_string(seed_));
    out.set("shots", static_cast<double>(result.shots));
    out.set("count", static_cast<double>(settings_.count));
    out.set("hits", static_cast<double>(summary.hits));
    out.set("bins", static_cast<double>(result.bins.size()));
    out.set("fittedBins", result.fittedBins);
    out.set("fitted", result.exponent.found);
    out.set("exponent",
            result.exponent.found ? scan::exponentText(result.exponent) : std::string());
    out.set("charge", result.slopeShots > 0
                          ? scan::chargeText(result.charge.charge, result.charge.statistical)
                          : std::string());
    out.set("setCharge", settings_.charge.charge);
    out.set("b0", result.b0);
    std::ostringstream figure;
    if (drawn && result.fittedBins > 0) {
      scan::writeRutherfordPlot(figure, settings_, result, analysis_.slopeSample());
    }
    out.set("figure", figure.str());
    return out;
  }

 private:
  static scan::RutherfordSettings settingsFor(double voltage, double x, double y,
                                              std::int64_t count) {
    scan::RutherfordSettings settings;
    settings.voltage = voltage;
    settings.x = x;
    settings.y = y;
    settings.count = count;
    return settings;
  }

  std::uint64_t seed_;
  scan::RutherfordSettings settings_;
  scan::RutherfordAnalysis analysis_;
  scan::ShotStatistics statistics_;
  std::int64_t fired_ = 0;
};

/// Shots first to first + count - 1 of the run of seed seed aimed at (x, y)
/// (m) at voltage (V), each as beam-scan's shot of that index flies it in
/// setup, flown by engine and packed.
val flyRun(std::uint64_t seed, double voltage, double x, double y, double first, double count,
           const FlightSetup& setup, LaneEngine engine) {
  std::vector<RunShot> shots(static_cast<std::size_t>(count));
  runShotBlock(seed, static_cast<std::int64_t>(first), static_cast<std::int64_t>(count), x, y,
               voltage, setup.model, shots.data());
  std::vector<double> packed;
  flown::flyAndPack(packed, shots, setup, engine);
  return val::global("Float64Array")
      .new_(emscripten::typed_memory_view(packed.size(), packed.data()));
}

/// Shots first to first + count - 1 of the scattering run of seed seedText
/// (decimal) at the entries' voltage (V) and aim (m), each as beam-scan's
/// shot of that index flies it, packed for RutherfordRun::add: what the
/// page's workers fly.
val flyRutherfordShots(const std::string& seedText, double voltage, double x, double y,
                       double first, double count) {
  const scan::RutherfordSettings settings;
  return flyRun(*wholeNumber(seedText, 0, UINT64_MAX), voltage, x, y, first, count,
                {settings.model, settings.charge}, flown::burstEngine());
}

/// The lane engines of the page's module, by name, separated by spaces.
std::string laneEngines() {
  std::string names;
  for (const LaneEngine engine : supportedLaneEngines()) {
    names += (names.empty() ? "" : " ") + std::string(laneEngineName(engine));
  }
  return names;
}

/// The name of the lane engine that flies the page's bursts.
std::string burstEngineName() { return laneEngineName(flown::burstEngine()); }

/// A kernel of the simd128 module as the page's module calls it: a slot of
/// its table of functions, where the page put the kernel.
LaneKernel kernelInSlot(std::uint32_t slot) {
  // A function's address in WebAssembly is its slot in the table.
  return reinterpret_cast<LaneKernel>(static_cast<std::uintptr_t>(slot));
}

/// Takes the simd128 kernels from the page, by the slots of the module's
/// table that hold them, before the first flight: the page loads them, as
/// a module of their own, where the browser validates WebAssembly SIMD.
void offerSimd128Slots(std::uint32_t classicalAll, std::uint32_t classicalTail,
                       std::uint32_t relativisticAll, std::uint32_t relativisticTail) {
  EngineKernels kernels{};
  kernels.MotionKernels<ClassicalMotion>::all = kernelInSlot(classicalAll);
  kernels.MotionKernels<ClassicalMotion>::tail = kernelInSlot(classicalTail);
  kernels.MotionKernels<RelativisticMotion>::all = kernelInSlot(relativisticAll);
  kernels.MotionKernels<RelativisticMotion>::tail = kernelInSlot(relativisticTail);
  kernels.width = laneShape(LaneEngine::simd128).width;
  offerSimd128Kernels(kernels);
}

/// Shots first to first + count - 1 of the run of seed seedText (decimal),
/// aimed at (x, y) (m) at voltage (V), in the model (relativistic motion,
/// landing on the plane) and the field of mystery mysteryText (decimal) or
/// the beam line's own charge (''), flown by the lane engine named engine
/// and packed as flyRutherfordShots packs them; nothing for an engine that
/// the module lacks. The browser test holds every engine to the scalar
/// flight's bits with it.
val flyRunShots(const std::string& engine, const std::string& seedText, double voltage, double x,
                double y, double first, double count, bool relativistic, bool landOnPlane,
                const std::string& mysteryText) {
  const std::optional<LaneEngine> chosen = laneEngineFromName(engine);
  if (!chosen || !isLaneEngineSupported(*chosen)) {
    return val::global("Float64Array").new_(0);
  }
  ModelChoice model;
  model.relativistic = relativistic;
  model.landOnPlane = landOnPlane;
  const std::optional<std::uint64_t> mystery = wholeNumber(mysteryText, 0, UINT64_MAX);
  return flyRun(*wholeNumber(seedText, 0, UINT64_MAX), voltage, x, y, first, count,
                {model, mystery ? mysteryCharge(*mystery) : FieldCharge{}}, *chosen);
}

/// Why the page's scattering run cannot start from these entries (voltage,
/// x and y as the console reads them, and the count of shots), or the
/// empty string when it can.
std::string rutherfordError(const std::string& voltage, const std::string& x, const std::string& y,
                            const std::string& count) {
  if (!entryValue(voltageQuestion, voltage)) {
    return voltageQuestion.error;
  }
  if (!entryValue(xQuestion, x)) {
    return xQuestion.error;
  }
  if (!entryValue(yQuestion, y)) {
    return yQuestion.error;
  }
  if (!wholeNumber(count, 1, mostRutherfordShots)) {
    return "The number of shots must be a whole number from 1 to " +
           std::to_string(mostRutherfordShots) + ".";
  }
  return std::string();
}

/// The entries' values as the run takes them: voltage (V), x and y (m), and
/// the count; call only when rutherfordError is empty.
val rutherfordEntries(const std::string& voltage, const std::string& x, const std::string& y,
                      const std::string& count) {
  val out = val::object();
  out.set("voltage", *entryValue(voltageQuestion, voltage));
  out.set("x", *entryValue(xQuestion, x));
  out.set("y", *entryValue(yQuestion, y));
  out.set("count", static_cast<double>(*wholeNumber(count, 1, mostRutherfordShots)));
  return out;
}

/// A mystery's charge, each parameter as "%.4f" in its unit, and, when the
/// fit found one, each parameter's pull (estimate - truth) / error as
/// "%+.2f": numbers for the page's sentences in its language.
val revealNumbers(const FieldCharge& truth, const scan::LocateFit& fit) {
  const scan::LocateParameters real = scan::parametersOf(truth);
  val out = val::object();
  val values = val::array();
  for (int i = 0; i < 4; ++i) {
    values.call<void>("push", fmt::format(FMT_STRING("{:.4f}"), real(i)));
  }
  out.set("truth", values);
  if (fit.status == scan::LocateStatus::found) {
    const scan::LocateParameters errors = scan::parameterErrors(fit);
    val pulls = val::array();
    for (int i = 0; i < 4; ++i) {
      pulls.call<void>("push",
                       fmt::format(FMT_STRING("{:+.2f}"), (fit.estimate(i) - real(i)) / errors(i)));
    }
    out.set("pulls", pulls);
  }
  return out;
}

/// The next shot's setting and its chance of detection, when there is one,
/// as beam-scan locate writes them.
void setNextShot(val& out, const scan::NextShot& next) {
  out.set("next", next.found);
  if (next.found) {
    out.set("nextVoltage", fmt::format(FMT_STRING("{:g}"), next.voltage));
    out.set("nextX", fmt::format(FMT_STRING("{:g}"), next.x));
    out.set("nextY", fmt::format(FMT_STRING("{:g}"), next.y));
    out.set("nextChance", scan::detectedChanceFigure(next));
  }
}

/// The name of a fit's status, for the page's sentence of why the data do
/// not determine the charge.
const char* statusName(scan::LocateStatus status) {
  switch (status) {
    case scan::LocateStatus::found:
      return "found";
    case scan::LocateStatus::allMissed:
      return "allMissed";
    case scan::LocateStatus::oneSetting:
      return "oneSetting";
    case scan::LocateStatus::noFit:
      return "noFit";
    case scan::LocateStatus::atBoundary:
      return "atBoundary";
    case scan::LocateStatus::ambiguous:
      return "ambiguous";
    case scan::LocateStatus::notParabolic:
      return "notParabolic";
    default:
      return "notDetermined";
  }
}

/// The fit of the charge to the page's shots, as beam-scan locate makes it
/// from their CSV (read as a CSV is: to the full precision, resolution 0),
/// in the figures of beam-scan locate's report: found, the estimates' lines
/// and the table of correlations as beam-scan writes them,
/// the chi-square, degrees of freedom and p, and the shots detected (at how
/// many settings) and not; or the status, the parameters that the data do
/// not determine, and the solutions, edges or profile that say why. With a mystery
/// (its decimal text) and reveal, also its charge and each parameter's
/// pull, which the picture marks too. The next shot's setting and its
/// chance of detection when there is one. The page words the sentences
/// around these figures in its language, and gives the picture its texts
/// (words, as for the beam's pictures), drawn as beam-scan draws it and
/// with its panels at most narrowColumn px wide (for a narrow box, where
/// the page shows them one under another).
val locateShots(const std::string& csv, const std::string& mysteryText, bool reveal,
                const val& words, double narrowColumn) {
  std::istringstream in(csv);
  scan::LocateData data;
  const scan::MeasurementsRead read = scan::readMeasurements(
      in, [&](const scan::Measurement& shot, scan::MeasurementsFormat) { data.add(shot, 0); });
  val out = val::object();
  if (read.errorLine != 0) {
    out.set("found", false);
    out.set("errorLine", static_cast<double>(read.errorLine));
    out.set("error", read.error);
    return out;
  }
  const scan::LocateModel model;
  const scan::LocateFit fit = scan::locateCharge(data, model);
  out.set("found", fit.status == scan::LocateStatus::found);
  out.set("status", std::string(statusName(fit.status)));
  out.set("detected", static_cast<double>(data.detected()));
  out.set("settings", static_cast<double>(scan::settingsDetected(data)));
  out.set("missed", static_cast<double>(data.shots() - data.detected()));
  std::optional<FieldCharge> truth;
  const std::optional<std::uint64_t> mystery = wholeNumber(mysteryText, 0, UINT64_MAX);
  if (reveal && mystery) {
    truth = mysteryCharge(*mystery);
  }
  if (truth) {
    out.set("revealed", revealNumbers(*truth, fit));
  }
  if (fit.status != scan::LocateStatus::found) {
    val names = val::array();
    for (const auto k : fit.undetermined) {
      names.call<void>("push", std::string(scan::parameterNames[k]));
    }
    out.set("undetermined", names);
    if (fit.status == scan::LocateStatus::ambiguous) {
      const scan::LocateParameters errors = scan::parameterErrors(fit);
      out.set("solution", scan::solutionText(fit.estimate, errors));
      out.set("other", scan::solutionText(fit.other, errors));
      out.set("deviance", scan::devianceFigure(fit));
    }
    if (fit.status == scan::LocateStatus::atBoundary) {
      out.set("edges", scan::regionEdgesText(fit));
    }
    if (fit.status == scan::LocateStatus::notParabolic) {
      const scan::ProfileShortfall shortfall = scan::profileShortfall(fit);
      out.set("profiled", std::string(scan::parameterNames[shortfall.parameter]));
      out.set("profiledUnit", std::string(scan::parameterUnits[shortfall.parameter]));
      out.set("profiledAt", shortfall.at);
      out.set("profileRise", shortfall.rise);
    }
    setNextShot(out, scan::nextShotFor(model, fit, data));
    return out;
  }
  std::ostringstream estimates;
  scan::writeEstimates(estimates, fit);
  out.set("estimates", estimates.str());
  std::ostringstream correlations;
  scan::writeCorrelations(correlations, fit);
  out.set("correlations", correlations.str());
  out.set("chiSquare", scan::chiSquareFigure(fit));
  out.set("degreesOfFreedom", static_cast<double>(fit.degreesOfFreedom));
  out.set("pValue", scan::pValueFigure(fit));
  setNextShot(out, scan::nextShotFor(model, fit, data));
  const scan::Words pictureWords = wordsOf(words);
  std::ostringstream figure;
  scan::writeLocatePicture(figure, data, fit, truth, pictureWords);
  out.set("figure", figure.str());
  std::ostringstream narrow;
  scan::writeLocatePicture(narrow, data, fit, truth, pictureWords, narrowColumn);
  out.set("narrowFigure", narrow.str());
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(electron_beam_experiments) {
  emscripten::class_<RutherfordRun>("RutherfordRun")
      .constructor<std::string, double, double, double, double>()
      .function("add", &RutherfordRun::add)
      .function("result", &RutherfordRun::result);
  emscripten::function("flyRutherfordShots", &flyRutherfordShots);
  emscripten::function("laneEngines", &laneEngines);
  emscripten::function("burstEngine", &burstEngineName);
  emscripten::function("offerSimd128Slots", &offerSimd128Slots);
  emscripten::function("flyRunShots", &flyRunShots);
  emscripten::function("rutherfordError", &rutherfordError);
  emscripten::function("rutherfordEntries", &rutherfordEntries);
  emscripten::function("locateShots", &locateShots);
}
