#pragma once

#include <string>

#include "outputs/outputs.h"

namespace scan {

/// `rutherford --data FILE`: fits N = A / sin^n(theta / 2) to the counts
/// of a CSV of angle_deg,counts[,error], prints n, the fit's quality and
/// N sin^4(theta / 2) by angle, and writes the table (--csv) and the picture
/// (--svg). Returns the exit status: 2 for a file it cannot read.
int runRutherfordData(const std::string& file, const OutputOptions& files);

}  // namespace scan
