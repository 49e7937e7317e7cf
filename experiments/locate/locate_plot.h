#pragma once

#include <optional>
#include <ostream>

#include "experiments/locate/locate_fit.h"
#include "physics/charge.h"

namespace scan {

/// Draws a fit: on the detector the aims, the measured landings and their
/// means, the model's predicted landings and the residuals (magnified, as
/// the caption says); the estimated x and y with their 1 sigma ellipse; and
/// z against Q with theirs. The truth, when given, is marked in both.
void writeLocatePicture(std::ostream& out, const LocateData& data, const LocateFit& fit,
                        const std::optional<FieldCharge>& truth);

}  // namespace scan
