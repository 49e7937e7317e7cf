#pragma once

#include <ostream>
#include <vector>

#include "experiments/sweep/sweep.h"

namespace scan {

/// The three models side by side: their landing points beside the exact
/// orbit at z = 0, over a panel of what the landing on the plane changes (the
/// console's point minus the landed one, in um) and one of what relativity
/// changes (relativistic minus classical, both landed, in um).
void writeModelsSweepPlot(std::ostream& out, const SweepSettings& settings,
                          const ModelSweeps& sweeps);

}  // namespace scan
