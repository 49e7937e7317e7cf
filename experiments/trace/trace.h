#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "physics/beam_settings.h"
#include "physics/orbit.h"
#include "physics/trace.h"
#include "plot/units.h"
#include "run/progress.h"
#include "vector/3D_vector.h"

// beam-scan trace: a few shots with their paths, beside the exact orbit.

namespace scan {

/// The most shots one trace takes: paths are for looking at.
inline constexpr std::int64_t maxTraceShots = 300;

/// The settings of a trace.
struct TraceSettings : BeamSettings {
  std::int64_t count = 1;  ///< shots
  bool spread = true;      ///< false: the ideal beam from exactly (x, y)
  std::uint64_t seed = 0;  ///< run seed; shot k's spread seed derives from it as for shots
};

/// One traced shot, and the exact orbit through its launch.
struct TracedShot {
  std::int64_t index;
  bool spread;          ///< whether the beam spread moved the launch
  std::uint32_t seed;   ///< the spread's seed (when spread)
  Vector3d launch;      ///< launch position after the spread (m)
  Vector3d velocity;    ///< launch velocity (m/s)
  TracedFlight traced;  ///< the flight, its kept points and the closest approach as flown
  OrbitGeometry exact;  ///< the exact orbit through the launch
  Vector3d chargeAt;    ///< where the field charge is (m), which the orbit's geometry is about
  bool chargeHidden;    ///< a mystery's: the pictures do not mark it
  /// The angle (rad) of the final velocity from the launch direction, as flown.
  double flownDeflection;
  /// The angle of the exact orbit's velocity at the flight's final z, when
  /// the flight crossed the detector plane and the orbit does too; else NaN.
  /// There, 11.5 cm past the charge, the path is still bending.
  double exactDeflectionThere;
};

/// Shot index of a trace: with the spread, the very shot that `shots` fires
/// as its shot index for the same settings and seed (the same spread seed,
/// launch, flight and final bits); without it, the ideal beam.
TracedShot traceShot(const TraceSettings& settings, std::int64_t index);

/// Shot index of a trace with the given spread seed (when settings.spread),
/// as the console fires a shot that takes that seed.
TracedShot traceShot(const TraceSettings& settings, std::int64_t index, std::uint32_t seed);

/// Absolute points (m) along the exact orbit of geometry g, out to reach from
/// the charge, from the far end of the incoming branch through the vertex to
/// the far end of the outgoing one, evenly in the hyperbolic anomaly.
std::vector<Vector3d> exactOrbitPoints(const OrbitGeometry& g, double reach,
                                       const Vector3d& chargeAt = chargePosition);

/// All shots of a trace on the given number of threads, in shot order; the
/// results do not depend on the number of threads. Their memory is that of
/// the kept points, at most maxTraceShots times 20 000 of them.
std::vector<TracedShot> traceShots(const TraceSettings& settings, unsigned threads,
                                   ProgressBar* progress = nullptr);

/// What an experimenter has of a trace whose charge is hidden: the aim
/// (the launch), the landing and the outcome. Each shot keeps the launch
/// point and, when it landed in the window, the landing's position; every
/// point between them, the landing's velocity and step, the steps flown, the
/// final state of a shot not detected, the deflection, the closest approach
/// and the exact orbit are dropped (NaN or 0). A path would give the charge
/// away: angular momentum about it, conserved along the path, gives
/// equations that are linear in where it is.
void keepWhatAnExperimenterHas(std::vector<TracedShot>& shots);

}  // namespace scan
