#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "physics/constants.h"
#include "physics/step_types.h"
#include "vector/3D_vector.h"

// The flight's arithmetic, written once: the field of the charge, the adaptive
// step of each motion and the rule for how a flight ends, as templates over
// the number type. The scalar flight instantiates them with double and
// Vector3d; the lane engines (physics/lane_kernel.h) with their packs of
// registers, which have the same operators. So every lane does the scalar
// flight's operations in the scalar flight's order, and lands on its bits.
//
// The functions themselves are in physics/step_body.inl, included here for the
// scalar flight and again inside each engine's kernel (physics/lane_kernel.h),
// where they are compiled for that engine's instruction set alone: always
// inlined, with internal linkage, so no copy built for a wider instruction
// set can stand in for the scalar flight's.

/// Why a flight stopped.
enum class FlightEnd {
  crossedDetectorPlane,  ///< a step carried the electron past z = 0
  escaped,               ///< it went beyond the escape radius
  budgetSpent,           ///< it used up its steps without doing either
};

/// A function of the flight's arithmetic, always inlined into its caller, at
/// namespace scope.
#define ELECTRON_BEAM_STEP_FUNCTION [[gnu::always_inline]] inline
#define ELECTRON_BEAM_STEP_NAMESPACE_BEGIN
#define ELECTRON_BEAM_STEP_NAMESPACE_END
#include "physics/step_body.inl"
#undef ELECTRON_BEAM_STEP_NAMESPACE_END
#undef ELECTRON_BEAM_STEP_NAMESPACE_BEGIN
#undef ELECTRON_BEAM_STEP_FUNCTION

/// The end rule after a step: why a flight at position (absolute, m) stops
/// after steps of its maxSteps, or nothing while it flies on. A crossing of
/// the detector plane comes first, then the spent budget, then the escape.
inline std::optional<FlightEnd> flightEndAfterStep(const Vector3d& position, std::int64_t steps,
                                                   std::int64_t maxSteps) {
  if (isPastDetectorPlane(position)) {
    return FlightEnd::crossedDetectorPlane;
  }
  if (steps >= maxSteps) {
    return FlightEnd::budgetSpent;
  }
  if (isBeyondEscapeRadius(position)) {
    return FlightEnd::escaped;
  }
  return std::nullopt;
}

/// The same rule at the launch, which is no crossing: a flight allowed no
/// step has spent its budget, and one launched beyond the escape radius has
/// escaped.
inline std::optional<FlightEnd> flightEndAtLaunch(const Vector3d& position, std::int64_t maxSteps) {
  if (maxSteps <= 0) {
    return FlightEnd::budgetSpent;
  }
  if (isBeyondEscapeRadius(position)) {
    return FlightEnd::escaped;
  }
  return std::nullopt;
}

/// The end rule in one: flightEndAtLaunch at step 0, flightEndAfterStep after.
inline std::optional<FlightEnd> flightEnd(const Vector3d& position, std::int64_t steps,
                                          std::int64_t maxSteps) {
  return steps == 0 ? flightEndAtLaunch(position, maxSteps)
                    : flightEndAfterStep(position, steps, maxSteps);
}
