#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "experiments/sweep/sweep.h"

namespace scan {

/// The voltages of a sweep in words: "60 voltages from 1 V to 10000 V
/// (logarithmic)", or "1 voltage: 100 V".
std::string describeVoltages(const SweepSettings& settings);

/// value in exactly width characters, right-aligned: with the given
/// decimals if they fit, else with fewer, else in scientific notation.
std::string fitNumber(double value, int width, int decimals);

/// Prints the sweep's heading, one row per voltage (voltage; the simulated
/// landing point; the exact orbit at the flight's z and at z = 0, in cm; the
/// difference at the flight's z, in um; steps), columns aligned for every
/// value, and the largest difference, or that no voltage reached the plane.
void printSweepTable(std::ostream& out, const SweepSettings& settings,
                     const std::vector<SweepPoint>& points);

}  // namespace scan
