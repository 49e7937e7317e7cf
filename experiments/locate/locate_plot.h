#pragma once

#include <limits>
#include <optional>
#include <ostream>

#include "experiments/locate/locate_fit.h"
#include "physics/charge.h"
#include "text/words.h"

namespace scan {

/// Draws a fit: on the detector the aims, the measured landings and their
/// means, the model's predicted landings and the residuals (magnified, as
/// the caption says); the estimated x and y with their ellipse holding 68 %
/// (1.52 sigma); and z against Q with theirs. The truth, when given, is
/// marked in both. Its texts come from words (keys "figure.*"), English
/// where it gives none. Each panel, with its axes' numbers and names left
/// of it, is at most columnWidth px wide (a page on a phone shows them one
/// under another): narrower than beam-scan's, which it draws by default, where that is
/// less.
void writeLocatePicture(std::ostream& out, const LocateData& data, const LocateFit& fit,
                        const std::optional<FieldCharge>& truth, const Words& words = Words(),
                        double columnWidth = std::numeric_limits<double>::infinity());

}  // namespace scan
