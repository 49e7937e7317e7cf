#pragma once

#include <ostream>
#include <string>

#include "experiments/shots/shots.h"
#include "text/number_text.h"

namespace scan {

/// Writes the header row of the shots' CSV.
void writeCsvHeader(std::ostream& out);

/// Writes one shot's row; every number reads back to the same double.
void writeCsvRow(std::ostream& out, const ShotRecord& record);

}  // namespace scan
