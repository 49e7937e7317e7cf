#pragma once

#include <ostream>
#include <vector>

#include "beam/flight.h"
#include "beam/orbit.h"
#include "progress.h"

namespace scan {

// One electron per voltage over a range, without spread: the simulated
// landing point beside the exact orbit's.

/// The settings of a voltage sweep.
struct SweepSettings {
  double x = 0;  ///< beam position, m
  double y = 0;
  double from = 1;  ///< V
  double to = 10000;
  int count = 50;
  bool logarithmic = true;
};

/// One voltage of a sweep.
struct SweepPoint {
  double voltage;
  Flight flight;               ///< the integrated flight
  OrbitCrossing exact;         ///< the exact orbit at the detector plane z = 0
  OrbitCrossing exactAtSteps;  ///< the exact orbit at the z where the flight stopped
};

/// The voltages of a sweep: from, to and count - 2 between, evenly spaced in
/// their logarithm or linearly.
std::vector<double> sweepVoltages(const SweepSettings& settings);

/// Fires one electron per voltage (without spread) and finds the exact orbit.
std::vector<SweepPoint> sweep(const SweepSettings& settings, unsigned threads,
                              ProgressBar* progress = nullptr);

/// One row per voltage, numbers that read back to the same doubles.
void writeSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points);

/// Landing x and y against voltage (simulation as points, exact orbit as
/// lines, the detector's edges marked) over the difference in micrometres.
void writeSweepPlot(std::ostream& out, const SweepSettings& settings,
                    const std::vector<SweepPoint>& points);

}  // namespace scan
