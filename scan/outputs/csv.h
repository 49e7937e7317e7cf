#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "experiments/shots.h"

namespace scan {

/// Room for the longest text writeNumber makes: a sign, 17 digits, a point
/// and an exponent such as "e-308" (a negative subnormal is 24 characters).
inline constexpr std::size_t numberTextSize = 32;

/// Writes value at out with 17 significant digits, byte for byte as printf's
/// "%.17g" writes it: enough to read back as the same double. out has room
/// for numberTextSize characters; returns the end of what was written (no
/// terminating zero).
char* writeNumber(char* out, double value);

/// The text writeNumber writes for value.
std::string numberText(double value);

/// Writes the header row of the shots' CSV.
void writeCsvHeader(std::ostream& out);

/// Writes one shot's row; every number reads back to the same double.
void writeCsvRow(std::ostream& out, const ShotRecord& record);

}  // namespace scan
