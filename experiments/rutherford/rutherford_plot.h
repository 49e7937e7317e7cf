#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "experiments/rutherford/rutherford.h"
#include "experiments/rutherford/rutherford_data.h"

namespace scan {

/// Draws a scattering run as SVG: the measured dsigma/dOmega against the
/// angle on logarithmic axes, with its error bars and Rutherford's curve,
/// over their ratio; and tan(theta / 2) against b0 / b shot by shot, with the
/// line of slope 1.
void writeRutherfordPlot(std::ostream& out, const RutherfordSettings& settings,
                         const RutherfordResult& result, const std::vector<SlopePoint>& sample);

/// Draws measured counts and the law fitted to them, in the style of
/// writeRutherfordPlot: N against the angle on logarithmic axes, with the
/// fitted N = A / sin^n(theta / 2), over N sin^4(theta / 2) by angle, which the
/// law with n = 4 holds flat. title names the data.
void writeRutherfordDataPlot(std::ostream& out, const std::string& title,
                             const std::vector<AngleCount>& rows, const PowerLawFit& fit);

}  // namespace scan
