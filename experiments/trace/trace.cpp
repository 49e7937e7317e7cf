#include "experiments/trace/trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/run_shot.h"
#include "random/spread.h"
#include "run/run.h"

namespace scan {

namespace {

/// Points of the exact orbit on each side of its vertex.
constexpr int orbitPointsPerBranch = 300;

}  // namespace

TracedShot traceShot(const TraceSettings& settings, std::int64_t index) {
  return traceShot(settings, index, settings.spread ? shotSeed(settings.seed, index) : 0);
}

TracedShot traceShot(const TraceSettings& settings, std::int64_t index, std::uint32_t seed) {
  TracedShot shot{};
  shot.index = index;
  shot.spread = settings.spread;
  // The exact orbit is the classical one, through the classical launch.
  Launch launch = ::launch(settings.x, settings.y, settings.voltage);
  if (settings.spread) {
    shot.seed = seed;
    launch = spreadLaunch(seed, settings.x, settings.y, settings.voltage);
  }
  shot.launch = launch.position;
  shot.velocity = launch.velocity;
  shot.traced = traceLaunch(settings.model, shot.launch.x, shot.launch.y, settings.voltage,
                            stepBudget, settings.charge);
  shot.exact = orbitGeometry(shot.launch, shot.velocity, settings.charge);
  shot.chargeAt = settings.charge.position;
  shot.chargeHidden = settings.chargeHidden;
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

void keepWhatAnExperimenterHas(std::vector<TracedShot>& shots) {
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  const Vector3d unknownVector(unknown, unknown, unknown);
  for (TracedShot& shot : shots) {
    Flight& flight = shot.traced.flight;
    std::vector<PathPoint> kept{shot.traced.points.front()};
    if (flight.end == FlightEnd::crossedDetectorPlane && isOnDetector(flight.position)) {
      // On the detector's plane, z = 0: how far past it the last step went
      // would tell the field's strength there.
      kept.push_back({0, Vector3d(flight.position.x, flight.position.y, 0), unknownVector});
    } else {
      flight.position = unknownVector;  // not detected: nobody saw where it went
    }
    shot.traced.points = std::move(kept);
    flight.velocity = unknownVector;
    flight.steps = 0;
    shot.traced.closestApproach = unknown;
    shot.exact = OrbitGeometry{};
    shot.chargeAt = unknownVector;
    shot.chargeHidden = true;
    shot.flownDeflection = unknown;
    shot.exactDeflectionThere = unknown;
  }
}

}  // namespace scan
