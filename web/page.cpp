// The WebAssembly side of the page: the console program's questions, shots
// and sentences, and beam-scan's pictures of them, for the page's script.
// Everything the page shows is computed and drawn here, by the same code as
// the console program's and beam-scan's.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <ios>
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
#include "text/true_minus.h"
#include "text/words.h"
#include "words_of.h"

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
  return withTrueMinus(text);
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

/// The hits that the page's pictures draw one by one, beyond which they
/// show their density (beam-scan's hit map: 20 000): the browser draws a
/// picture of more marks in more than a frame's time.
constexpr std::int64_t pagePointLimit = 10000;

/// How far the spot's area may have moved or grown from the one the page
/// shows, as a fraction of its half width, before the page draws it whole
/// in its own area. The axes are those of the area shown, so every mark
/// stays where it belongs; the area lags the mean +- 4 sigma by at most
/// this, while a burst at one setting adds its hits to the picture shown.
constexpr double spotAreaTolerance = 0.05;

/// True when the spot's area b is within spotAreaTolerance of a.
bool closeAreas(const scan::SpotFrame& a, const scan::SpotFrame& b) {
  const double allowed = spotAreaTolerance * a.halfWidth;
  return a.zoom == b.zoom && a.fourSigma == b.fourSigma &&
         std::abs(a.centerX - b.centerX) <= allowed && std::abs(a.centerY - b.centerY) <= allowed &&
         std::abs(a.halfWidth - b.halfWidth) <= allowed;
}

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

  /// The next count shots as fire makes them, from the entries, when a
  /// worker has flown them already: packed is their numbers from
  /// flyBeamShots, for the seeds seedAhead(0) to seedAhead(count - 1) gave.
  /// Comes back as {text: their console lines, detected: the hits among
  /// them, last: the last shot as fire gives it, and under a mystery seeds:
  /// their spread seeds, which keep them}, in one call for a block.
  val acceptFlown(const std::string& voltageText, const std::string& xText,
                  const std::string& yText, const val& packed, double count) {
    const std::vector<double> numbers = emscripten::convertJSArrayToNumberVector<double>(packed);
    const auto shots = static_cast<std::size_t>(count);
    assert(shots >= 1 && numbers.size() == shots * flown::width);
    std::string text;
    double detected = 0;
    val last = val::undefined();
    val seeds = val::array();
    for (std::size_t k = 0; k < shots; ++k) {
      const flown::Shot shot = flown::unpack(&numbers[k * flown::width]);
      if (hidden()) {
        seeds.call<void>("push", shot.seed);
      }
      if (!runSeed_ && burstSeed_) {
        ++burstShots_;
      }
      last = fireShot(voltageText, xText, yText, shot.seed, &shot, k + 1 == shots);
      text += lastText_;
      detected += isHit(shot.flight) ? 1 : 0;
    }
    val result = val::object();
    result.set("text", text);
    result.set("detected", detected);
    result.set("last", last);
    if (hidden()) {
      result.set("seeds", seeds);
    }
    return result;
  }

  /// The shots so far as measurements, after their header row.
  std::string measurements() const {
    std::ostringstream file;
    scan::writeMeasurementsHeader(file);
    return file.str() + measurements_.str();
  }

  /// The console's lines of the shots so far, as fire gave them: written
  /// again from their measurements, which hold every number the lines show,
  /// so that the page keeps no second copy of them.
  std::string transcript() const {
    std::ostringstream lines;
    if (fixedSinceClear_) {
      lines << std::fixed << std::setprecision(1);
    }
    std::istringstream file(measurements());
    const scan::MeasurementsRead read =
        scan::readMeasurements(file, [&](const scan::Measurement& shot, scan::MeasurementsFormat) {
          const Vector3d entered(questionValue(xQuestion, shot.aimX),
                                 questionValue(yQuestion, shot.aimY), 0);
          announceBeam(entered, shot.voltage, lines);
          reportLandingCentimetres(shot.detected, shot.landingX, shot.landingY, lines);
        });
    assert(read.errorLine == 0);
    static_cast<void>(read);
    return lines.str();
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
    result.set("allHits", static_cast<double>(all_.hits()));
    result.set("spotHits", static_cast<double>(atSetting_.hits()));
    result.set("dense", all_.dense());
    return result;
  }

  /// Forgets every shot (not the count that seeds them, nor the sentences'
  /// notation, which the console keeps for its whole run).
  void clear() {
    all_ = scan::HitMapData(pagePointLimit);
    atSetting_ = scan::HitMapData(pagePointLimit);
    statistics_ = scan::ShotStatistics();
    spotShown_.reset();
    setting_.reset();
    record_.reset();
    measurements_.str("");
    fixedSinceClear_ = (out_.flags() & std::ios::floatfield) == std::ios::fixed;
  }

  /// The detector window: every hit, the latest ringed, with the aim point,
  /// mean and 1 sigma ellipse of the latest setting; width px wide. Its hits
  /// from hit firstHit on, while they are points (spot().dense is false): a
  /// page that shows the earlier ones already adds these.
  std::string detectorFigure(double width, double firstHit) const {
    std::ostringstream out;
    const auto point = latest();
    scan::writeHitMapWindow(out, width, settings(), all_, statistics_.summary(),
                            point ? &*point : nullptr, words_, static_cast<std::int64_t>(firstHit));
    return out.str();
  }

  /// The enlarged panel of the latest setting's spot, or the empty string
  /// while it has none, as {svg, adding}. The panel follows the spot's mean
  /// and spread; a page that shows it, with the hits before firstHit, asks
  /// to keep its area: while the spot's own area stays within
  /// spotAreaTolerance of the one shown, svg keeps that area and holds the
  /// hits from firstHit on alone (adding), else it is the whole panel in
  /// the spot's own area, or, with onlyKept, empty.
  val spotFigure(double width, double firstHit, bool keep, bool onlyKept) {
    val result = val::object();
    const scan::ScanSummary summary = statistics_.summary();
    std::string svg;
    bool adding = false;
    if (scan::hasSpotPanel(atSetting_, summary)) {
      const scan::SpotFrame own = scan::hitMapSpotFrame(atSetting_, settings(), summary);
      adding = keep && spotShown_ && !atSetting_.dense() && closeAreas(*spotShown_, own);
      if (adding || !onlyKept) {
        if (!adding) {
          spotShown_ = own;
        }
        std::ostringstream out;
        const auto point = latest();
        scan::writeHitMapSpot(out, width, settings(), atSetting_, summary,
                              point ? &*point : nullptr, words_, &*spotShown_,
                              adding ? static_cast<std::int64_t>(firstHit) : 0);
        svg = out.str();
      }
    }
    result.set("svg", svg);
    result.set("adding", adding);
    return result;
  }

  /// The pictures' texts in the page's language: an object of keys
  /// ("figure.*") and their texts; a key not given keeps its English.
  void setPictureWords(const val& words) { words_ = wordsOf(words); }

  /// The key to the detector's and the spot's marks.
  std::string detectorKey(double width) const {
    std::ostringstream out;
    const bool spot = scan::hasSpotPanel(atSetting_, statistics_.summary());
    // The spot is a density only once its setting's hits are, after the window's.
    const scan::HitMarks hits = !all_.dense()                 ? scan::HitMarks::dots
                                : spot && !atSetting_.dense() ? scan::HitMarks::dotsAndDensity
                                                              : scan::HitMarks::density;
    scan::writeHitMapKey(out, width, spot, !hidden(), words_, hits);
    return out.str();
  }

 private:
  /// The shot of fire and fireSeeded: its spread seed given, or else as
  /// fire describes; flown already when done is not null. Its console lines
  /// are lastText_; the object that describes it is made only when asked.
  val fireShot(const std::string& voltageText, const std::string& xText, const std::string& yText,
               std::optional<std::uint32_t> given, const flown::Shot* done, bool described = true) {
    const std::optional<double> voltage = answerFor(voltageQuestion, consoleEntry(voltageText));
    const std::optional<double> x = answerFor(xQuestion, consoleEntry(xText));
    const std::optional<double> y = answerFor(yQuestion, consoleEntry(yText));
    if (!voltage || !x || !y) {
      val result = val::object();
      result.set("fired", false);
      return result;
    }
    const Setting setting{*voltage, *x, *y};
    if (!(setting_ && *setting_ == setting)) {
      setting_ = setting;
      atSetting_ = scan::HitMapData(
          pagePointLimit,
          scan::MapPoint{settings().x * centimetresPerMetre, settings().y * centimetresPerMetre});
      statistics_ = scan::ShotStatistics();
      spotShown_.reset();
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
    lastText_ = out_.str();
    out_.str("");

    const scan::ShotRecord record{shots_,        seed,  launch.position.x, launch.position.y,
                                  isHit(flight), flight};
    record_ = record;
    statistics_.add(record);
    if (record.hit) {
      all_.add(flight.position);
      atSetting_.add(flight.position);
    }
    scan::writeMeasurementRow(measurements_,
                              scan::measurementOf(*voltage, *x, *y, record.hit, flight.position));
    ++shots_;
    if (!described) {
      return val::undefined();
    }
    val result = val::object();

    result.set("fired", true);
    result.set("text", lastText_);
    result.set("index", static_cast<double>(record.index));
    result.set("voltage", *voltage);
    result.set("x", *x);
    result.set("y", *y);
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

  std::optional<std::uint64_t> runSeed_;
  std::optional<std::uint64_t> mystery_;
  FieldCharge charge_;
  std::int64_t shots_ = 0;
  std::optional<std::uint64_t> burstSeed_;
  std::int64_t burstShots_ = 0;
  std::ostringstream out_;

  std::optional<Setting> setting_;
  scan::HitMapData all_{pagePointLimit};
  scan::HitMapData atSetting_{pagePointLimit};
  scan::Words words_;
  scan::ShotStatistics statistics_;
  std::optional<scan::ShotRecord> record_;
  std::ostringstream measurements_;
  /// The console lines of the latest shot.
  std::string lastText_;
  /// The area of the enlarged spot as last drawn whole.
  std::optional<scan::SpotFrame> spotShown_;
  /// Whether the lines were in fixed notation already at the first shot
  /// since the last clear (the first hit switches them for good).
  bool fixedSinceClear_ = false;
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

/// The pictures of one shot flown again with its path kept, as beam-scan
/// trace draws it, in the beam line's own field: its side views (x against
/// z, y against z) and its orbit plane beside the exact hyperbola, for the
/// sizes (px) given in the object shot as sideXzWidth, sideXzHeight,
/// sideYzWidth, sideYzHeight and orbitWidth. shot names the shot as fire
/// described it (voltage, x and y in m, index, seed, and its landing and
/// steps, which the flight again must equal to the bit), or has no seed
/// before any shot: the empty beam line then; and, as words, the pictures'
/// texts in the page's language. A worker draws them, for the flight is the
/// console's whole shot again.
val tracePictures(const val& shot) {
  const scan::Words words = wordsOf(shot["words"]);
  const auto number = [&](const char* name) { return shot[name].as<double>(); };
  std::vector<scan::TracedShot> traced;
  if (!shot["seed"].isUndefined()) {
    scan::TraceSettings trace;
    trace.voltage = number("voltage");
    trace.x = number("x");
    trace.y = number("y");
    trace.count = 1;
    traced.push_back(scan::traceShot(trace, static_cast<std::int64_t>(number("index")),
                                     static_cast<std::uint32_t>(number("seed"))));
    const Flight& again = traced.front().traced.flight;
    assert(again.position.x == number("landingX") && again.position.y == number("landingY") &&
           again.position.z == number("landingZ") &&
           static_cast<double>(again.steps) == number("steps"));
    static_cast<void>(again);
  }
  val pictures = val::object();
  std::ostringstream out;
  scan::writeTraceSideView(out, number("sideXzWidth"), number("sideXzHeight"), true, traced, words);
  pictures.set("sideXz", out.str());
  out.str("");
  scan::writeTraceSideView(out, number("sideYzWidth"), number("sideYzHeight"), false, traced,
                           words);
  pictures.set("sideYz", out.str());
  out.str("");
  if (!traced.empty()) {
    scan::writeTraceOrbitPlane(out, number("orbitWidth"), traced, words);
  }
  pictures.set("orbit", out.str());
  return pictures;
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
      .function("transcript", &PageSession::transcript)
      .function("spot", &PageSession::spot)
      .function("clear", &PageSession::clear)
      .function("detectorFigure", &PageSession::detectorFigure)
      .function("spotFigure", &PageSession::spotFigure)
      .function("detectorKey", &PageSession::detectorKey)
      .function("setPictureWords", &PageSession::setPictureWords);
  emscripten::function("entryError", &entryError);
  emscripten::function("entryPrompt", &entryPrompt);
  emscripten::function("isSeedNumber", &isSeedNumber);
  emscripten::function("flyBeamShots", &flyBeamShots);
  emscripten::function("tracePictures", &tracePictures);
}
