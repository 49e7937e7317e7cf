#pragma once

#include <ostream>
#include <vector>

#include "experiments/sweep/sweep.h"

namespace scan {

/// Landing x and y against voltage (simulation as points, the exact orbit at
/// z = 0 as lines, the detector's edges dashed, the voltages that did not
/// reach the plane shaded), over two panels of the difference in um: from the
/// exact orbit at the z where the flight crossed, and from it at z = 0.
void writeSweepPlot(std::ostream& out, const SweepSettings& settings,
                    const std::vector<SweepPoint>& points);

}  // namespace scan
