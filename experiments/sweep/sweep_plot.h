#pragma once

#include <ostream>
#include <vector>

#include "experiments/sweep/sweep.h"

namespace scan {

/// How the sweep's picture draws the landing: the landing points themselves
/// on a linear scale, or their distances from the aim point, |x - aim x|
/// and |y - aim y|, on a logarithmic one, where a deflection that falls as
/// 1/V is a straight line.
enum class LandingScale { linear, logOffset };

/// Landing x and y against voltage (simulation as points, the exact orbit at
/// z = 0 as lines, the detector's edges dashed, the voltages that did not
/// reach the plane shaded), over two panels of the difference in um: from the
/// exact orbit at the z where the flight crossed, and from it at z = 0.
/// Points beyond a panel's range are marked at its edge.
void writeSweepPlot(std::ostream& out, const SweepSettings& settings,
                    const std::vector<SweepPoint>& points,
                    LandingScale scale = LandingScale::linear);

}  // namespace scan
