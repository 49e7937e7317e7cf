#pragma once

#include <gtest/gtest.h>

#include "physics/flight.h"
#include "support/compare.h"

// The one comparison of flights that the tests share.

/// Whether two flights agree to the last bit: landing, velocity, steps and
/// end. A failure names the first part that differs.
inline testing::AssertionResult sameFlight(const Flight& a, const Flight& b) {
  if (!sameBits(a.position, b.position)) {
    return testing::AssertionFailure()
           << "positions differ: (" << a.position.x << ", " << a.position.y << ", " << a.position.z
           << ") against (" << b.position.x << ", " << b.position.y << ", " << b.position.z << ")";
  }
  if (!sameBits(a.velocity, b.velocity)) {
    return testing::AssertionFailure() << "velocities differ";
  }
  if (a.steps != b.steps) {
    return testing::AssertionFailure() << "steps differ: " << a.steps << " against " << b.steps;
  }
  if (a.end != b.end) {
    return testing::AssertionFailure()
           << "ends differ: " << flightEndName(a.end) << " against " << flightEndName(b.end);
  }
  return testing::AssertionSuccess();
}
