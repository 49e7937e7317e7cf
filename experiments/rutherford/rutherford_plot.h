#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "experiments/rutherford/rutherford.h"

namespace scan {

/// Draws a scattering run as SVG: the measured dsigma/dOmega against the
/// angle on logarithmic axes, with its error bars and Rutherford's curve,
/// over their ratio; and tan(theta / 2) against b0 / b shot by shot, with the
/// line of slope 1.
void writeRutherfordPlot(std::ostream& out, const RutherfordSettings& settings,
                         const RutherfordResult& result, const std::vector<SlopePoint>& sample);

}  // namespace scan
