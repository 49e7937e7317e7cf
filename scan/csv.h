#pragma once

#include <ostream>
#include <vector>

#include "shots.h"

/// Name of how a flight ended, as the CSV writes it.
const char* flightEndName(FlightEnd end);

/// Writes one row per shot after a header row; every number reads back to the
/// same double.
void writeCsv(std::ostream& out, const std::vector<ShotRecord>& records);
