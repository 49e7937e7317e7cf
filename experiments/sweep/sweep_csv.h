#pragma once

#include <ostream>
#include <vector>

#include "experiments/sweep/sweep.h"

namespace scan {

/// One row per voltage, numbers that read back to the same doubles. The
/// difference columns are simulated minus the exact orbit at the flight's z
/// (exact_at_sim_z_*); the last two are simulated minus the exact orbit at
/// z = 0 (exact_*).
void writeSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points);

}  // namespace scan
