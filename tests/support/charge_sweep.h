#pragma once

#include <cmath>

#include "physics/constants.h"

/// Calls visit(x, y, voltage) for beams on a square grid around the field
/// charge's own x and y, (2 halfSteps + 1)² of them spacing metres apart, each
/// at voltages from 1 to 10000 V, voltagesPerDecade of them per decade
/// (equal steps of the logarithm), the ends included.
template <typename Visit>
void forBeamsAroundTheCharge(int halfSteps, double spacing, int voltagesPerDecade, Visit visit) {
  constexpr int decades = 4;  // 1 V to 10000 V
  for (int i = -halfSteps; i <= halfSteps; ++i) {
    for (int j = -halfSteps; j <= halfSteps; ++j) {
      const double x = chargePosition.x + i * spacing;
      const double y = chargePosition.y + j * spacing;
      for (int k = 0; k <= decades * voltagesPerDecade; ++k) {
        visit(x, y, std::pow(10.0, static_cast<double>(k) / voltagesPerDecade));
      }
    }
  }
}
