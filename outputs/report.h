#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "text/counts.h"

// What every command writes besides its own report: errors and the final
// check of standard output.

namespace scan {

/// Exit status for a usage error: a missing or bad value, an unwritable file.
inline constexpr int usageError = 2;

/// The text as a message may show it: control characters (those of ASCII,
/// DEL, the C1 controls U+0080 to U+009F, and the bidirectional controls
/// such as U+202E) and bytes that are no UTF-8 character as \xHH escapes, so
/// that an argument echoed back cannot move the cursor, clear the terminal,
/// reorder the message or break its line; a backslash as \\. Everything
/// else is kept as it is.
std::string printable(const std::string& text);

/// Writes "beam-scan: message" and a line end to standard error, the message
/// made printable.
void printError(const std::string& message);

/// The seed to run with: the one given, or one from the clock.
std::uint64_t runSeed(const std::optional<std::uint64_t>& given);

/// Flushes standard output. Returns why it could not be written (a full
/// disk, a closed pipe), if it could not.
std::optional<std::string> standardOutputProblem();

/// Flushes standard output. Returns false, after saying so on standard error,
/// when the report could not be written (a full disk, a closed pipe).
bool finishStandardOutput();

}  // namespace scan
