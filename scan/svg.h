#pragma once

#include <ostream>
#include <vector>

#include "shots.h"

namespace scan {

/// Draws where the shots landed as an SVG picture: the 40 cm x 40 cm detector
/// window with its axes in cm, the projection of the field charge, each hit,
/// the mean and a one-standard-deviation ellipse, and a caption with the
/// settings; a second panel zooms on the spot when it is small.
void writeHitMap(std::ostream& out, const ScanSettings& settings,
                 const std::vector<ShotRecord>& records, const ScanSummary& summary);

}  // namespace scan
