#include "trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "beam/constants.h"
#include "beam/flight.h"
#include "beam/run_shot.h"
#include "run.h"

namespace scan {

namespace {

/// Points of the exact orbit on each side of its vertex.
constexpr int orbitPointsPerBranch = 300;

/// How a traced flight ended, in words.
std::string endInWords(const Flight& flight) {
  switch (flight.end) {
    case FlightEnd::crossedDetectorPlane:
      return isOnDetector(flight.position) ? "crossed the detector plane inside the window"
                                           : "crossed the detector plane outside the window";
    case FlightEnd::escaped:
      return "escaped beyond " + std::to_string(static_cast<int>(escapeRadius)) + " m";
    case FlightEnd::budgetSpent:
      return "spent its step budget";
  }
  return "ended";
}

}  // namespace

TracedShot traceShot(const TraceSettings& settings, std::int64_t index) {
  TracedShot shot{};
  shot.index = index;
  shot.spread = settings.spread;
  // The exact orbit is the classical one, through the classical launch.
  Launch launch = launchFrom(settings.x, settings.y, settings.voltage);
  if (settings.spread) {
    const RunShot spread = runShot(settings.seed, index, settings.x, settings.y, settings.voltage);
    shot.seed = spread.seed;
    launch = spread.launch;
  }
  shot.launch = launch.position;
  shot.velocity = launch.velocity;
  shot.traced = traceLaunch(settings.model, shot.launch.x, shot.launch.y, settings.voltage,
                            stepBudget, settings.charge);
  shot.exact = orbitGeometry(shot.launch, shot.velocity, settings.charge);
  shot.chargeAt = settings.charge.position;
  const Flight& flight = shot.traced.flight;
  shot.flownDeflection = angleBetween(shot.velocity, flight.velocity);
  shot.exactDeflectionThere = std::numeric_limits<double>::quiet_NaN();
  if (flight.end == FlightEnd::crossedDetectorPlane) {
    const OrbitCrossing there =
        exactCrossing(shot.launch, shot.velocity, flight.position.z, settings.charge);
    if (there.crosses) {
      shot.exactDeflectionThere = angleBetween(shot.velocity, there.velocity);
    }
  }
  return shot;
}

std::vector<Vector3d> exactOrbitPoints(const OrbitGeometry& g, double reach,
                                       const Vector3d& chargeAt) {
  // The repulsive branch about its centre, a e from the charge towards the
  // vertex: a (e + cosh H) e1 + b sinh H e2, at r = a (e cosh H + 1) from the
  // charge, with a = b0, b the impact parameter and e = sqrt(1 + b^2 / a^2).
  const double a = g.b0;
  const double b = g.impactParameter;
  const double e = std::sqrt(1 + (b / a) * (b / a));
  const Vector3d e1 = g.rungeLenz * (1 / g.rungeLenz.magnitude());
  const Vector3d turned = g.angularMomentum.cross(g.rungeLenz);
  const double turnedSize = turned.magnitude();
  // Head on there is no plane of motion; b, and so the sinh term, is zero.
  const Vector3d e2 = turnedSize > 0 ? turned * (1 / turnedSize) : Vector3d(0, 0, 0);
  const double farthest = std::acosh(std::max(1.0, (reach / a - 1) / e));
  std::vector<Vector3d> points;
  points.reserve(2 * orbitPointsPerBranch + 2);
  for (int side = -1; side <= 1; side += 2) {
    for (int k = 0; k <= orbitPointsPerBranch; ++k) {
      // From the far end in, then from the vertex out; evenly in H, which
      // crowds the points where the orbit bends.
      const int i = side < 0 ? orbitPointsPerBranch - k : k;
      const double h = side * farthest * i / orbitPointsPerBranch;
      points.push_back(chargeAt + e1 * (a * (e + std::cosh(h))) + e2 * (b * std::sinh(h)));
    }
  }
  return points;
}

std::vector<TracedShot> traceShots(const TraceSettings& settings, unsigned threads,
                                   ProgressBar* progress) {
  std::vector<TracedShot> shots;
  shots.reserve(static_cast<std::size_t>(std::max<std::int64_t>(settings.count, 0)));
  runInOrder<TracedShot>(
      settings.count, threads, [&](std::int64_t k) { return traceShot(settings, k); },
      [&](const TracedShot& shot) { shots.push_back(shot); }, progress);
  return shots;
}

void writeTraceReport(std::ostream& out, const TraceSettings& settings,
                      const std::vector<TracedShot>& shots) {
  char line[512];
  const std::string spread =
      settings.spread ? "seed " + std::to_string(settings.seed) : std::string("without spread");
  std::snprintf(line, sizeof line, "beam-scan trace: %lld shot%s at %g V from (%g, %g) cm, %s\n",
                static_cast<long long>(shots.size()), shots.size() == 1 ? "" : "s",
                settings.voltage, settings.x * centimetresPerMetre,
                settings.y * centimetresPerMetre, spread.c_str());
  out << line;
  if (!settings.model.isClassical()) {
    out << "model: " << modelDescription(settings.model) << '\n';
  }
  for (const TracedShot& shot : shots) {
    const Flight& flight = shot.traced.flight;
    const std::string seed =
        shot.spread ? "spread seed " + std::to_string(shot.seed) : std::string("no spread");
    std::snprintf(line, sizeof line, "shot %lld (%s): %lld steps, %s\n",
                  static_cast<long long>(shot.index), seed.c_str(),
                  static_cast<long long>(flight.steps), endInWords(flight).c_str());
    out << line;
    const Vector3d& p = flight.position;
    if (flight.end == FlightEnd::crossedDetectorPlane) {
      std::snprintf(line, sizeof line, "  landing point: (%.4f, %.4f) cm, %.4f mm past the plane\n",
                    p.x * centimetresPerMetre, p.y * centimetresPerMetre,
                    p.z * millimetresPerMetre);
    } else {
      std::snprintf(line, sizeof line, "  final point: (%.4f, %.4f, %.4f) m\n", p.x, p.y, p.z);
    }
    out << line;
    std::snprintf(line, sizeof line, "  closest approach: %.6g mm flown, %.6g mm exact\n",
                  shot.traced.closestApproach * millimetresPerMetre,
                  shot.exact.closestApproach * millimetresPerMetre);
    out << line;
    std::string there;
    if (!std::isnan(shot.exactDeflectionThere)) {
      char text[64];
      std::snprintf(text, sizeof text, ", %.4f deg exact there",
                    shot.exactDeflectionThere * degreesPerRadian);
      there = text;
    }
    std::snprintf(line, sizeof line,
                  "  deflection: %.4f deg flown (final velocity)%s, %.4f deg between the exact "
                  "orbit's asymptotes\n",
                  shot.flownDeflection * degreesPerRadian, there.c_str(),
                  shot.exact.deflection * degreesPerRadian);
    out << line;
    std::snprintf(line, sizeof line, "  impact parameter: %.6g mm; path: %zu points\n",
                  shot.exact.impactParameter * millimetresPerMetre, shot.traced.points.size());
    out << line;
  }
}

void writeTraceCsv(std::ostream& out, const std::vector<TracedShot>& shots) {
  out << "shot,seed,point,step,x_m,y_m,z_m,vx_m_s,vy_m_s,vz_m_s\n";
  // Seventeen significant digits name every double uniquely.
  char row[512];
  for (const TracedShot& shot : shots) {
    const std::string seed = shot.spread ? std::to_string(shot.seed) : std::string();
    std::size_t point = 0;
    for (const PathPoint& p : shot.traced.points) {
      std::snprintf(row, sizeof row, "%lld,%s,%zu,%lld,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                    static_cast<long long>(shot.index), seed.c_str(), point,
                    static_cast<long long>(p.step), p.position.x, p.position.y, p.position.z,
                    p.velocity.x, p.velocity.y, p.velocity.z);
      out << row;
      ++point;
    }
  }
}

}  // namespace scan
