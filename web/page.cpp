// The WebAssembly side of the page: the console program's questions, shots
// and sentences, for the page's script. Everything the page shows is computed
// here, by the same code as the console program's.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "beam/constants.h"
#include "beam/flight.h"
#include "beam/orbit.h"
#include "beam/shot.h"
#include "beam/spread.h"
#include "beam/trace.h"
#include "entry/number_entry.h"
#include "entry/questions.h"

namespace {

using emscripten::val;

/// The three questions in the order of the page's fields.
const Question* const questions[] = {&voltageQuestion, &xQuestion, &yQuestion};

/// Planes at which the exact orbit is sampled: evenly spaced on the flight
/// from the gun to a metre before the detector, more densely over the last
/// metre, and densest around the charge, in the near view.
constexpr int farOrbitPlanes = 45;
constexpr int lastMetreOrbitPlanes = 150;
constexpr int nearOrbitPlanes = 200;
constexpr double lastMetre = 1;

/// Half the side of the view around the charge (m): a few times the closest
/// approach, within bounds.
constexpr double nearViewPerApproach = 4;
constexpr double smallestNearView = 0.005;
constexpr double largestNearView = 0.15;

/// Copies doubles out of the module's memory into a new Float64Array.
val float64Array(const std::vector<double>& values) {
  return val(emscripten::typed_memory_view(values.size(), values.data())).call<val>("slice");
}

void appendPoint(std::vector<double>& points, const Vector3d& p) {
  points.push_back(p.x);
  points.push_back(p.y);
  points.push_back(p.z);
}

/// The kept points of a traced flight, x, y and z in turn.
std::vector<double> pathCoordinates(const std::vector<PathPoint>& points) {
  std::vector<double> coordinates;
  coordinates.reserve(3 * points.size());
  for (const PathPoint& point : points) {
    appendPoint(coordinates, point.position);
  }
  return coordinates;
}

/// The exact orbit from the launch, sampled where it first crosses a series
/// of planes z = const up to the detector plane, densest within nearHalfSize
/// of the charge; it stops at the first plane that the orbit does not reach
/// (the electron turns back before it).
std::vector<double> exactOrbit(const Vector3d& position, const Vector3d& velocity,
                               double nearHalfSize) {
  std::vector<double> planes;
  const double lastMetreStart = -lastMetre;
  for (int i = 1; i <= farOrbitPlanes; ++i) {
    planes.push_back(launchZ + (lastMetreStart - launchZ) * i / farOrbitPlanes);
  }
  for (int i = 1; i <= lastMetreOrbitPlanes; ++i) {
    planes.push_back(lastMetreStart + lastMetre * i / lastMetreOrbitPlanes);
  }
  const double nearStart = chargePosition.z - nearHalfSize;
  const double nearEnd = std::fmin(chargePosition.z + nearHalfSize, 0.0);
  for (int i = 0; i <= nearOrbitPlanes; ++i) {
    planes.push_back(nearStart + (nearEnd - nearStart) * i / nearOrbitPlanes);
  }
  std::sort(planes.begin(), planes.end());
  std::vector<double> points;
  appendPoint(points, position);
  for (const double z : planes) {
    const OrbitCrossing crossing = exactCrossing(position, velocity, z);
    if (!crossing.crosses) {
      break;
    }
    appendPoint(points, crossing.position);
  }
  return points;
}

/// One visit of the page: its shots and the console's sentences about them.
/// One stream writes every sentence, so that its switch to fixed notation at
/// the first hit holds for the rest of the visit, as on the console.
class PageSession {
 public:
  /// A session whose shot k takes spread seed shotSeed(N, k) when runSeed is
  /// the decimal N, and a seed from the clock for every shot otherwise.
  explicit PageSession(const std::string& runSeed)
      : runSeed_(wholeNumber(runSeed, 0, UINT64_MAX)) {}

  /// True when the shots' seeds derive from a run seed.
  bool seeded() const { return runSeed_.has_value(); }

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
  /// launch and landing (m), and, when asked for, its path and exact orbit.
  val fire(const std::string& voltageText, const std::string& xText, const std::string& yText,
           bool withPath) {
    val result = val::object();
    const std::optional<double> voltage = answerFor(voltageQuestion, voltageText);
    const std::optional<double> x = answerFor(xQuestion, xText);
    const std::optional<double> y = answerFor(yQuestion, yText);
    if (!voltage || !x || !y) {
      result.set("fired", false);
      return result;
    }
    // The console's shot, call for call.
    const Vector3d entered(*x, *y, 0);
    announceBeam(entered, *voltage, out_);
    const std::uint32_t seed = runSeed_     ? shotSeed(*runSeed_, shots_)
                               : burstSeed_ ? shotSeed(*burstSeed_, burstShots_++)
                                            : clockSeed();
    ++shots_;
    const Vector3d launch = applyBeamSpread(entered, beamSpreadSigma, seed);
    // The traced flight is launchElectron's to the last bit, with its path.
    const TracedFlight traced =
        withPath ? traceLaunch(launch.x, launch.y, *voltage, stepBudget)
                 : TracedFlight{launchElectron(launch.x, launch.y, *voltage, stepBudget), {}, 0};
    const Flight& flight = traced.flight;
    reportFlight(flight, out_);
    // The stream keeps its format but not its text: memory stays flat.
    result.set("text", out_.str());
    out_.str("");

    result.set("fired", true);
    result.set("seed", seed);
    result.set("launchX", launch.x);
    result.set("launchY", launch.y);
    result.set("hit", isHit(flight));
    result.set("landingX", flight.position.x);
    result.set("landingY", flight.position.y);
    result.set("landingZ", flight.position.z);
    result.set("end", std::string(flightEndName(flight.end)));
    result.set("steps", static_cast<double>(flight.steps));
    if (withPath) {
      const double nearHalfSize = std::clamp(nearViewPerApproach * traced.closestApproach,
                                             smallestNearView, largestNearView);
      const Launch start = launchFrom(launch.x, launch.y, *voltage);
      result.set("path", float64Array(pathCoordinates(traced.points)));
      result.set("orbit", float64Array(exactOrbit(start.position, start.velocity, nearHalfSize)));
      result.set("nearHalfSize", nearHalfSize);
    }
    return result;
  }

 private:
  std::optional<std::uint64_t> runSeed_;
  std::int64_t shots_ = 0;
  std::optional<std::uint64_t> burstSeed_;
  std::int64_t burstShots_ = 0;
  std::ostringstream out_;
};

/// The console's message for an entry in field (0 voltage, 1 x, 2 y), or the
/// empty string when the console would accept it.
std::string entryError(int field, const std::string& text) {
  assert(field >= 0 && field < 3);
  const Question& question = *questions[field];
  return answerFor(question, text) ? std::string() : std::string(question.error);
}

/// The console's question for field (0 voltage, 1 x, 2 y).
std::string entryPrompt(int field) {
  assert(field >= 0 && field < 3);
  return questions[field]->prompt;
}

/// The fixed geometry of the beam line, for the pictures (m).
val beamLine() {
  val line = val::object();
  line.set("chargeX", chargePosition.x);
  line.set("chargeY", chargePosition.y);
  line.set("chargeZ", chargePosition.z);
  line.set("detectorHalfWidth", detectorHalfWidth);
  line.set("launchZ", launchZ);
  line.set("spreadSigma", beamSpreadSigma);
  return line;
}

}  // namespace

EMSCRIPTEN_BINDINGS(electron_beam_page) {
  emscripten::class_<PageSession>("PageSession")
      .constructor<std::string>()
      .function("seeded", &PageSession::seeded)
      .function("startBurst", &PageSession::startBurst)
      .function("endBurst", &PageSession::endBurst)
      .function("fire", &PageSession::fire);
  emscripten::function("entryError", &entryError);
  emscripten::function("entryPrompt", &entryPrompt);
  emscripten::function("beamLine", &beamLine);
}
