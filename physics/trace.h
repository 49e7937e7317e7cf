#pragma once

#include <cstdint>
#include <vector>

#include "physics/flight.h"
#include "physics/models.h"
#include "vector/3D_vector.h"

// The electron's path as a drawing needs it: a flight observer that keeps few
// of the integrated steps, yet enough that the straight segments between them
// follow every step to within a tolerance.

/// Largest distance (m) of any integrated step's position from the straight
/// segments between the points a path keeps.
inline constexpr double pathTolerance = 5e-6;

/// One kept point of a path.
struct PathPoint {
  std::int64_t step;  ///< the integration step after which it was taken; 0 is the launch
  Vector3d position;  ///< absolute (m)
  Vector3d velocity;  ///< m/s
};

/// A flight with its path.
struct TracedFlight {
  Flight flight;                  ///< the flight itself, as fly gives it
  std::vector<PathPoint> points;  ///< first the launch, last the flight's final state
  double closestApproach;         ///< smallest distance from the charge over every step (m)
};

/// A flight observer that keeps the points of the path which the drawing
/// needs, streaming: a point is kept only when the segment from the last kept
/// point could no longer pass within the tolerance of every step since. Its
/// memory is that of the kept points.
class PathRecorder {
 public:
  /// A recorder whose segments stay within tolerance (m) of every step.
  explicit PathRecorder(double tolerance = pathTolerance);

  /// Takes the launch (step 0) or the state after a step, as the flight shows it.
  void observe(std::int64_t step, const Vector3d& position, const Vector3d& relative,
               const Vector3d& velocity) {
    const double distance2 = relative.magnitudeSquared();
    if (distance2 < closest2_) {
      closest2_ = distance2;
    }
    latest_ = {step, position, velocity};
    if (step == 0) {
      start(latest_);
      return;
    }
    // A step this close to the last one taken into account is covered by it
    // (the segments pass that one within the tolerance less the margin): near
    // the charge, where steps are nanometres long, most steps end here.
    if ((position - last_.position).magnitudeSquared() > margin2_) {
      take(latest_);
    }
  }

  /// The kept points, the first the launch and the last the final state seen;
  /// the recorder is spent afterwards.
  std::vector<PathPoint> finish();

  /// Smallest distance from the charge (m) over every state seen so far.
  double closestApproach() const;

 private:
  /// A step's position seen from the last kept point.
  struct Candidate {
    Vector3d offset;   ///< from the last kept point (m)
    double distance2;  ///< |offset|^2 (m^2)
    double along;      ///< offset . axis_ (m)
    Vector3d slope;    ///< the part of offset across axis_, divided by along (when along > 0)
  };

  void start(const PathPoint& launch);
  void take(const PathPoint& point);
  Candidate measure(const Vector3d& position) const;
  bool accepts(const Candidate& c) const;
  void constrain(const Candidate& c);
  void keep(const PathPoint& point);

  double margin2_;     ///< squared distance (m^2) below which a step is covered by the last
  double tolerance_;   ///< what the segments must keep to each step taken (m)
  double tolerance2_;  ///< its square (m^2)
  std::vector<PathPoint> points_;
  PathPoint latest_{0, {0, 0, 0}, {0, 0, 0}};  ///< the last state seen
  PathPoint last_{0, {0, 0, 0}, {0, 0, 0}};    ///< the last state taken into account
  // Directions from the anchor (the last kept point) are written as axis_ + s,
  // s across axis_. A step at distance d with slope sigma lies within the
  // tolerance of every segment whose s is within tolerance / d of sigma; the
  // recorder keeps one disk (centre_, radius_) inside all of those disks.
  bool hasAxis_ = false;    ///< a step beyond the tolerance was taken since the anchor
  Vector3d axis_{0, 0, 1};  ///< unit direction of the first such step
  Vector3d centre_{0, 0, 0};
  double radius_ = 0;
  double radius2_ = 0;
  double reach2_ = 0;  ///< the largest squared distance of a step taken from the anchor
  double closest2_;
};

/// Fires an electron as launchElectron does, and records its path.
TracedFlight traceLaunch(double x, double y, double voltage, std::int32_t budget);

/// The same in the chosen model and the field of charge: traceLaunch itself
/// for the console's.
TracedFlight traceLaunch(const ModelChoice& model, double x, double y, double voltage,
                         std::int32_t budget, const FieldCharge& charge = FieldCharge{});
