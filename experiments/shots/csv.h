#pragma once

#include <ostream>
#include <string>

#include "entry/number_text.h"
#include "experiments/shots.h"

namespace scan {

/// Writes the header row of the shots' CSV.
void writeCsvHeader(std::ostream& out);

/// Writes one shot's row; every number reads back to the same double.
void writeCsvRow(std::ostream& out, const ShotRecord& record);

}  // namespace scan
