#include "physics/trace.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

/// The share of the tolerance given to the steps that are not measured one by
/// one: each lies within this share of one that is.
constexpr double marginShare = 0.1;

}  // namespace

PathRecorder::PathRecorder(double tolerance)
    : margin2_(marginShare * tolerance * marginShare * tolerance),
      tolerance_((1 - marginShare) * tolerance),
      tolerance2_(tolerance_ * tolerance_),
      closest2_(std::numeric_limits<double>::infinity()) {}

void PathRecorder::start(const PathPoint& launch) {
  points_.clear();
  last_ = launch;
  keep(launch);
}

void PathRecorder::take(const PathPoint& point) {
  Candidate candidate = measure(point.position);
  if (!accepts(candidate)) {
    // The segment to the last step taken was still good: keep that step.
    keep(last_);
    candidate = measure(point.position);
  }
  constrain(candidate);
  last_ = point;
}

PathRecorder::Candidate PathRecorder::measure(const Vector3d& position) const {
  Candidate c{position - points_.back().position, 0, 0, {0, 0, 0}};
  c.distance2 = c.offset.magnitudeSquared();
  if (hasAxis_) {
    c.along = c.offset.dot(axis_);
    if (c.along > 0) {
      c.slope = (c.offset - axis_ * c.along) * (1 / c.along);
    }
  }
  return c;
}

bool PathRecorder::accepts(const Candidate& c) const {
  if (!hasAxis_) {
    return true;  // every step taken since the anchor is within the tolerance of it
  }
  // Beyond every step taken since the anchor (so that each projects inside the
  // segment), ahead of it, and in the disk of directions.
  return c.distance2 >= reach2_ && c.along > 0 &&
         (c.slope - centre_).magnitudeSquared() <= radius2_;
}

void PathRecorder::keep(const PathPoint& point) {
  points_.push_back(point);
  hasAxis_ = false;
  reach2_ = 0;
}

void PathRecorder::constrain(const Candidate& c) {
  if (c.distance2 <= tolerance2_) {
    return;  // within the tolerance of the anchor, so of every segment from it
  }
  if (c.distance2 > reach2_) {
    reach2_ = c.distance2;
  }
  const double distance = std::sqrt(c.distance2);
  // The slopes whose segments pass this step within the tolerance.
  const double radius = tolerance_ / distance;
  if (!hasAxis_) {
    hasAxis_ = true;
    axis_ = c.offset * (1 / distance);
    centre_ = {0, 0, 0};
    radius_ = radius;
  } else {
    // The largest disk inside both the kept disk and this step's, which
    // overlap: the candidate's slope passed the test, so it lies in the first.
    const Vector3d apart = c.slope - centre_;
    const double gap = apart.magnitude();
    if (gap + radius <= radius_) {
      centre_ = c.slope;
      radius_ = radius;
    } else if (gap + radius_ > radius) {
      centre_ += apart * ((gap - radius + radius_) / 2 / gap);
      radius_ = (radius_ + radius - gap) / 2;
    }
  }
  radius2_ = radius_ * radius_;
}

std::vector<PathPoint> PathRecorder::finish() {
  if (points_.empty()) {
    return {};
  }
  if (latest_.step != last_.step) {
    take(latest_);  // the final state, though close to the last one taken
  }
  if (last_.step != points_.back().step) {
    points_.push_back(last_);
  }
  return std::move(points_);
}

double PathRecorder::closestApproach() const { return std::sqrt(closest2_); }

TracedFlight traceLaunch(double x, double y, double voltage, std::int32_t budget) {
  return traceLaunch(ModelChoice{}, x, y, voltage, budget);
}

TracedFlight traceLaunch(const ModelChoice& model, double x, double y, double voltage,
                         std::int32_t budget, const FieldCharge& charge) {
  return withModel(model, [&](auto chosen) {
    PathRecorder recorder;
    const Flight flight =
        launchObservedElectron<decltype(chosen)>(x, y, voltage, budget, charge, recorder);
    const double closest = recorder.closestApproach();
    TracedFlight traced{flight, recorder.finish(), closest};
    // The last point is the flight's final state: for a model that lands on
    // the plane, the landed one, which no step reached.
    traced.points.back().position = flight.position;
    traced.points.back().velocity = flight.velocity;
    return traced;
  });
}
