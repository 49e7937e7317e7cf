#pragma once

#include <ostream>
#include <vector>

#include "scan/sweep.h"

namespace scan {

/// The same voltages flown in the three models that beam-scan offers.
struct ModelSweeps {
  std::vector<SweepPoint> console;       ///< the console's model: the crossing step's end
  std::vector<SweepPoint> landed;        ///< classical, landing on the plane
  std::vector<SweepPoint> relativistic;  ///< relativistic, landing on the plane
};

/// Flies the sweep's voltages in each of the three models.
ModelSweeps sweepModels(const SweepSettings& settings, unsigned threads,
                        ProgressBar* progress = nullptr);

/// The three models side by side: their landing points beside the exact
/// orbit at z = 0, over a panel of what the landing on the plane changes (the
/// console's point minus the landed one, in um) and one of what relativity
/// changes (relativistic minus classical, both landed, in um).
void writeModelsSweepPlot(std::ostream& out, const SweepSettings& settings,
                          const ModelSweeps& sweeps);

}  // namespace scan
