#pragma once

#include <ostream>
#include <vector>

#include "experiments/trace/trace.h"

// beam-scan trace's report and CSV.

namespace scan {

/// Writes the per-shot report: seed, steps and end, landing point, closest
/// approach and deflection as flown and exact.
void writeTraceReport(std::ostream& out, const TraceSettings& settings,
                      const std::vector<TracedShot>& shots);

/// Writes the kept points of every shot after a header row: shot, seed
/// (empty without spread), point, step, position (m), velocity (m/s); every
/// number reads back to the same double.
void writeTraceCsv(std::ostream& out, const std::vector<TracedShot>& shots);

}  // namespace scan
