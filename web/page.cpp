// The WebAssembly side of the page: the console program's questions, shots
// and sentences, and beam-scan's pictures of them, for the page's script.
// Everything the page shows is computed and drawn here, by the same code as
// the console program's and beam-scan's.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "entry/number_entry.h"
#include "entry/questions.h"
#include "experiments/locate/measurements.h"
#include "experiments/shots/hit_map.h"
#include "experiments/shots/shots.h"
#include "experiments/trace/trace.h"
#include "experiments/trace/trace_plot.h"
#include "experiments/trace/trace_report.h"
#include "flown.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/mystery.h"
#include "physics/run_shot.h"
#include "random/spread.h"
#include "text/console_lines.h"
#include "text/number_text.h"

namespace {

using emscripten::val;

/// The three questions in the order of the page's fields.
const Question* const questions[] = {&voltageQuestion, &xQuestion, &yQuestion};

/// The white space that the console's reading skips around an entry (the
/// classic locale's).
constexpr const char* entrySpace = " \t\n\v\f\r";

/// The entry that the console reads from a field's text: without the white
/// space around it.
std::string consoleEntry(const std::string& text) {
  const std::size_t first = text.find_first_not_of(entrySpace);
  if (first == std::string::npos) {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(entrySpace) - first + 1);
}

/// A length (cm) for the sentences read out: three decimals, a true minus sign.
std::string centimetres(double metres) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", metres * centimetresPerMetre);
  std::string digits(text);
  if (digits.front() != '-') {
    return digits;
  }
  return digits.find_first_not_of("-0.") == std::string::npos ? digits.substr(1)
                                                              : "\u2212" + digits.substr(1);
}

/// Where the electron landed, or why it was not detected, in words.
std::string outcomeSentence(const Flight& flight) {
  const std::string where =
      "(" + centimetres(flight.position.x) + " cm, " + centimetres(flight.position.y) + " cm)";
  if (isHit(flight)) {
    return "The electron landed on the detector at (x, y) = " + where + ".";
  }
  switch (flight.end) {
    case FlightEnd::crossedDetectorPlane:
      return "Not detected: the electron crossed the detector plane at (x, y) = " + where +
             ", outside the 40 cm \u00d7 40 cm window.";
    case FlightEnd::escaped:
      return flight.velocity.z < 0
                 ? "Not detected: the charge turned the electron back; it flew off towards the gun."
                 : "Not detected: the electron flew off beyond " +
                       std::to_string(static_cast<int>(escapeRadius)) +
                       " m without reaching the detector plane.";
    case FlightEnd::budgetSpent:
      return "Not detected: the flight spent its budget of " + std::to_string(stepBudget) +
             " steps before reaching the detector plane.";
  }
  return "Not detected.";
}

/// How the flight ended, by name, for the page's own sentences in its
/// language: "hit", "crossed" (the plane, outside the window), "turnedBack",
/// "escaped" or "budgetSpent".
const char* endName(const Flight& flight) {
  if (isHit(flight)) {
    return "hit";
  }
  switch (flight.end) {
    case FlightEnd::crossedDetectorPlane:
      return "crossed";
    case FlightEnd::escaped:
      return flight.velocity.z < 0 ? "turnedBack" : "escaped";
    case FlightEnd::budgetSpent:
      return "budgetSpent";
  }
  return "budgetSpent";
}

/// A setting of the beam as entered: voltage (V) and position (m).
struct Setting {
  double voltage;
  double x;
  double y;

  bool operator==(const Setting& other) const {
    return voltage == other.voltage && x == other.x && y == other.y;
  }
};

/// One visit of the page: its shots, the console's sentences about them, the
/// shots' measurements, and what the pictures show. One stream writes every
/// sentence, so that its switch to fixed notation at the first hit holds for
/// the rest of the visit, as on the console.
class PageSession {
 public:
  /// A session whose shot k takes spread seed shotSeed(N, k) when runSeed is
  /// the decimal N, and a seed from the clock for every shot otherwise; its
  /// field charge is the one that mystery hides when mystery is a decimal,
  /// hidden from every picture, and the console's otherwise.
  PageSession(const std::string& runSeed, const std::string& mystery)
      : runSeed_(wholeNumber(runSeed, 0, UINT64_MAX)),
        mystery_(wholeNumber(mystery, 0, UINT64_MAX)),
        charge_(mystery_ ? mysteryCharge(*mystery_) : FieldCharge{}) {}

  /// True when the shots' seeds derive from a run seed.
  bool seeded() const { return runSeed_.has_value(); }

  /// True when the field charge is a mystery's, which nothing shows.
  bool hidden() const { return mystery_.has_value(); }

  /// Starts a burst of shots ("Fire 100"). Without a run seed its shot k
  /// takes shotSeed(clock, k), as beam-scan's shots do without --seed: the
  /// browser's clock counts whole milliseconds, so clock seeds taken one per
  /// shot would repeat within a burst.
  void startBurst() {
    burstSeed_ = clockNanoseconds();
    burstShots_ = 0;
  }

  /// Ends the burst: each further shot takes its seed from the clock again.
  void endBurst() { burstSeed_.reset(); }

  /// Fires one shot from the three entries when the console would accept
  /// them all; returns {fired: false} otherwise, and nothing is fired. A
  /// fired shot comes back with the console's lines for it, its seed,
  /// landing (m), steps, and the sentence that says where it landed.
  val fire(const std::string& voltageText, const std::string& xText, const std::string& yText) {
    return fireShot(voltageText, xText, yText, std::nullopt, nullptr);
  }

  /// Fires a shot as fire does, with the spread seed given: a shot kept from
  /// an earlier visit, flown again to the same bits.
  val fireSeeded(const std::string& voltageText, const std::string& xText, const std::string& yText,
                 std::uint32_t seed) {
    return fireShot(voltageText, xText, yText, seed, nullptr);
  }

  /// The spread seed that fire would give the shot ahead-th from now (0 the
  /// next), for a worker to fly it (flyBeamShots) before acceptFlown adds it.
  std::uint32_t seedAhead(double ahead) const {
    const auto k = static_cast<std::int64_t>(ahead);
    return runSeed_     ? shotSeed(*runSeed_, shots_ + k)
           : burstSeed_ ? shotSeed(*burstSeed_, burstShots_ + k)
                        : clockSeed();
  }

  /// The next shot as fire makes it, from the entries, when a worker has
  /// flown it already: packed is its numbers from flyBeamShots, for the seed
  /// seedAhead(0) gave. Comes back as fire's.
  val acceptFlown(const std::string& voltageText, const std::string& xText,
                  const std::string& yText, const val& packed) {
    const std::vector<double> numbers = emscripten::convertJSArrayToNumberVector<double>(packed);
    assert(numbers.size() == flown::width);
    const flown::Shot shot = flown::unpack(numbers.data());
    if (!runSeed_ && burstSeed_) {
      ++burstShots_;
    }
    return fireShot(voltageText, xText, yText, shot.seed, &shot);
  }

  /// The shots so far as measurements, after their header row.
  std::string measurements() const {
    std::ostringstream file;
    scan::writeMeasurementsHeader(file);
    return file.str() + measurements_.str();
  }

  /// The hits of the latest setting, and whether its spot has an enlarged panel.
  val spot() const {
    val result = val::object();
    const scan::ScanSummary summary = statistics_.summary();
    result.set("hits", static_cast<double>(summary.hits));
    result.set("shots", static_cast<double>(summary.shots));
    result.set("meanX", summary.meanX);
    result.set("meanY", summary.meanY);
    result.set("sigmaX", summary.sigmaX);
    result.set("sigmaY", summary.sigmaY);
    result.set("enlarged", scan::hasSpotPanel(atSetting_, summary));
    return result;
  }

  /// Forgets every shot (not the count that seeds them, nor the sentences'
  /// notation, which the console keeps for its whole run).
  void clear() {
    all_ = scan::HitMapData();
    atSetting_ = scan::HitMapData();
    statistics_ = scan::ShotStatistics();
    setting_.reset();
    record_.reset();
    traced_.clear();
    measurements_.str("");
  }

  /// The detector window: every hit, the latest ringed, with the aim point,
  /// mean and 1 sigma ellipse of the latest setting; width px wide.
  std::string detectorFigure(double width) const {
    std::ostringstream out;
    const auto point = latest();
    scan::writeHitMapWindow(out, width, settings(), all_, statistics_.summary(),
                            point ? &*point : nullptr);
    return out.str();
  }

  /// The enlarged panel of the latest setting's spot, or the empty string
  /// while it has none.
  std::string spotFigure(double width) const {
    const scan::ScanSummary summary = statistics_.summary();
    if (!scan::hasSpotPanel(atSetting_, summary)) {
      return std::string();
    }
    std::ostringstream out;
    const auto point = latest();
    scan::writeHitMapSpot(out, width, settings(), atSetting_, summary, point ? &*point : nullptr);
    return out.str();
  }

  /// The key to the detector's and the spot's marks.
  std::string detectorKey(double width) const {
    std::ostringstream out;
    scan::writeHitMapKey(out, width, scan::hasSpotPanel(atSetting_, statistics_.summary()),
                         !hidden());
    return out.str();
  }

  /// The latest shot from the side (x against z when showX, else y), as
  /// beam-scan trace draws it; the empty beam line before any shot.
  std::string sideFigure(bool showX, double width, double height) {
    std::ostringstream out;
    scan::writeTraceSideView(out, width, height, showX, latestTraced());
    return out.str();
  }

  /// The latest shot around the charge, in its orbit plane, beside the exact
  /// hyperbola; the empty string before any shot.
  std::string orbitPlaneFigure(double width) {
    // The view is drawn about the charge: a hidden charge has none.
    if (!record_ || hidden()) {
      return std::string();
    }
    std::ostringstream out;
    scan::writeTraceOrbitPlane(out, width, latestTraced());
    return out.str();
  }

 private:
  /// The shot of fire and fireSeeded: its spread seed given, or else as
  /// fire describes; flown already when done is not null.
  val fireShot(const std::string& voltageText, const std::string& xText, const std::string& yText,
               std::optional<std::uint32_t> given, const flown::Shot* done) {
    val result = val::object();
    const std::optional<double> voltage = answerFor(voltageQuestion, consoleEntry(voltageText));
    const std::optional<double> x = answerFor(xQuestion, consoleEntry(xText));
    const std::optional<double> y = answerFor(yQuestion, consoleEntry(yText));
    if (!voltage || !x || !y) {
      result.set("fired", false);
      return result;
    }
    const Setting setting{*voltage, *x, *y};
    if (!(setting_ && *setting_ == setting)) {
      setting_ = setting;
      atSetting_ = scan::HitMapData();
      statistics_ = scan::ShotStatistics();
    }
    // The console's shot, call for call.
    const Vector3d entered(*x, *y, 0);
    announceBeam(entered, *voltage, out_);
    const std::uint32_t seed = given        ? *given
                               : runSeed_   ? shotSeed(*runSeed_, shots_)
                               : burstSeed_ ? shotSeed(*burstSeed_, burstShots_++)
                                            : clockSeed();
    const Launch launch = done ? Launch{Vector3d(done->launchX, done->launchY, 0), Vector3d()}
                               : spreadLaunch(seed, *x, *y, *voltage);
    const Flight flight = done ? done->flight : fly(launch, {ModelChoice{}, charge_});
    reportLanding(isHit(flight), flight.position, out_);
    // The stream keeps its format but not its text: memory stays flat.
    result.set("text", out_.str());
    out_.str("");

    const scan::ShotRecord record{shots_,        seed,  launch.position.x, launch.position.y,
                                  isHit(flight), flight};
    record_ = record;
    traced_.clear();
    statistics_.add(record);
    if (record.hit) {
      all_.add(flight.position);
      atSetting_.add(flight.position);
    }
    scan::writeMeasurementRow(measurements_,
                              scan::measurementOf(*voltage, *x, *y, record.hit, flight.position));
    ++shots_;

    result.set("fired", true);
    result.set("seed", seed);
    result.set("hit", record.hit);
    result.set("landingX", flight.position.x);
    result.set("landingY", flight.position.y);
    result.set("landingZ", flight.position.z);
    result.set("steps", static_cast<double>(flight.steps));
    result.set("outcome", outcomeSentence(flight));
    result.set("end", std::string(endName(flight)));
    result.set("escapeRadius", escapeRadius);
    result.set("stepBudget", stepBudget);
    return result;
  }

  scan::ScanSettings settings() const {
    scan::ScanSettings settings;
    if (setting_) {
      settings.voltage = setting_->voltage;
      settings.x = setting_->x;
      settings.y = setting_->y;
    }
    settings.charge = charge_;
    settings.chargeHidden = hidden();
    return settings;
  }

  /// Where the latest shot landed (cm), when it hit.
  std::optional<scan::HitMapData::Point> latest() const {
    if (!record_ || !record_->hit) {
      return std::nullopt;
    }
    return scan::HitMapData::Point{record_->flight.position.x * centimetresPerMetre,
                                   record_->flight.position.y * centimetresPerMetre};
  }

  /// The latest shot flown again with its path kept, once: the same seed
  /// gives the same flight to the last bit.
  const std::vector<scan::TracedShot>& latestTraced() {
    if (record_ && traced_.empty()) {
      scan::TraceSettings trace;
      trace.voltage = setting_->voltage;
      trace.x = setting_->x;
      trace.y = setting_->y;
      trace.count = 1;
      trace.charge = charge_;
      trace.chargeHidden = hidden();
      traced_.push_back(scan::traceShot(trace, record_->index, record_->seed));
      const Flight& again = traced_.front().traced.flight;
      assert(again.position.x == record_->flight.position.x &&
             again.position.y == record_->flight.position.y &&
             again.position.z == record_->flight.position.z &&
             again.steps == record_->flight.steps);
      static_cast<void>(again);
    }
    return traced_;
  }

  std::optional<std::uint64_t> runSeed_;
  std::optional<std::uint64_t> mystery_;
  FieldCharge charge_;
  std::int64_t shots_ = 0;
  std::optional<std::uint64_t> burstSeed_;
  std::int64_t burstShots_ = 0;
  std::ostringstream out_;

  std::optional<Setting> setting_;
  scan::HitMapData all_;
  scan::HitMapData atSetting_;
  scan::ShotStatistics statistics_;
  std::optional<scan::ShotRecord> record_;
  std::vector<scan::TracedShot> traced_;
  std::ostringstream measurements_;
};

/// The console's message for an entry in field (0 voltage, 1 x, 2 y), or the
/// empty string when the console would accept it.
std::string entryError(int field, const std::string& text) {
  assert(field >= 0 && field < 3);
  const Question& question = *questions[field];
  return answerFor(question, consoleEntry(text)) ? std::string() : std::string(question.error);
}

/// The console's question for field (0 voltage, 1 x, 2 y).
std::string entryPrompt(int field) {
  assert(field >= 0 && field < 3);
  return questions[field]->prompt;
}

/// The shots of the given spread seeds (an array) from the entries, which the
/// console accepts, in the field of mystery mysteryText (decimal) or the
/// beam line's own charge (''), each as fire flies it, packed for
/// PageSession::acceptFlown: what the page's workers fly.
val flyBeamShots(const std::string& voltageText, const std::string& xText, const std::string& yText,
                 const std::string& mysteryText, const val& seeds) {
  const double voltage = *answerFor(voltageQuestion, consoleEntry(voltageText));
  const double x = *answerFor(xQuestion, consoleEntry(xText));
  const double y = *answerFor(yQuestion, consoleEntry(yText));
  const std::optional<std::uint64_t> mystery = wholeNumber(mysteryText, 0, UINT64_MAX);
  const FieldCharge charge = mystery ? mysteryCharge(*mystery) : FieldCharge{};
  std::vector<RunShot> shots;
  for (const double number : emscripten::convertJSArrayToNumberVector<double>(seeds)) {
    const auto seed = static_cast<std::uint32_t>(number);
    shots.push_back({seed, spreadLaunch(seed, x, y, voltage)});
  }
  std::vector<double> packed;
  flown::flyAndPack(packed, shots, {ModelChoice{}, charge});
  return val::global("Float64Array")
      .new_(emscripten::typed_memory_view(packed.size(), packed.data()));
}

/// True when text is a run seed or a mystery number, as beam-scan takes them:
/// a whole number from 0 to 2^64 - 1.
bool isSeedNumber(const std::string& text) { return wholeNumber(text, 0, UINT64_MAX).has_value(); }

}  // namespace

EMSCRIPTEN_BINDINGS(electron_beam_page) {
  emscripten::class_<PageSession>("PageSession")
      .constructor<std::string, std::string>()
      .function("seeded", &PageSession::seeded)
      .function("hidden", &PageSession::hidden)
      .function("startBurst", &PageSession::startBurst)
      .function("endBurst", &PageSession::endBurst)
      .function("fire", &PageSession::fire)
      .function("fireSeeded", &PageSession::fireSeeded)
      .function("seedAhead", &PageSession::seedAhead)
      .function("acceptFlown", &PageSession::acceptFlown)
      .function("measurements", &PageSession::measurements)
      .function("spot", &PageSession::spot)
      .function("clear", &PageSession::clear)
      .function("detectorFigure", &PageSession::detectorFigure)
      .function("spotFigure", &PageSession::spotFigure)
      .function("detectorKey", &PageSession::detectorKey)
      .function("sideFigure", &PageSession::sideFigure)
      .function("orbitPlaneFigure", &PageSession::orbitPlaneFigure);
  emscripten::function("entryError", &entryError);
  emscripten::function("entryPrompt", &entryPrompt);
  emscripten::function("isSeedNumber", &isSeedNumber);
  emscripten::function("flyBeamShots", &flyBeamShots);
}
