#pragma once

#include <cstddef>
#include <string>

// Numbers as the program's files write them: the form that reads back to the
// same double, for beam-scan's CSV files and the page's download alike.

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
