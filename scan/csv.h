#pragma once

#include <ostream>
#include <vector>

#include "shots.h"

/// Writes one row per shot after a header row; every number reads back to the
/// same double.
void writeCsv(std::ostream& out, const std::vector<ShotRecord>& records);
