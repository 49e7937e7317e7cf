#include "outputs/csv.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace scan {

namespace {

/// Significant digits that name every double uniquely.
constexpr int roundTripDigits = 17;

/// Room for a whole shot's row: two integers of at most 20 digits, five
/// numbers, a flag, a step count, the end's name and the separators.
constexpr std::size_t integerTextSize = 24;
constexpr std::size_t rowSize = 3 * integerTextSize + 5 * numberTextSize + 64;

template <typename Integer>
char* writeInteger(char* out, Integer value) {
  const std::to_chars_result written = std::to_chars(out, out + integerTextSize, value);
  assert(written.ec == std::errc());
  return written.ptr;
}

char* writeText(char* out, std::string_view text) {
  return std::copy(text.begin(), text.end(), out);
}

}  // namespace

char* writeNumber(char* out, double value) {
#if defined(__cpp_lib_to_chars)
  // The C++ library's fixed-precision form is printf's, without its locale
  // and parsing of a format, at a fraction of its cost.
  const std::to_chars_result written =
      std::to_chars(out, out + numberTextSize, value, std::chars_format::general, roundTripDigits);
  assert(written.ec == std::errc());
  return written.ptr;
#else
  // A library without to_chars for doubles (Emscripten's): printf itself.
  const int length = std::snprintf(out, numberTextSize, "%.*g", roundTripDigits, value);
  assert(length > 0 && static_cast<std::size_t>(length) < numberTextSize);
  return out + length;
#endif
}

std::string numberText(double value) {
  char text[numberTextSize];
  return {text, writeNumber(text, value)};
}

void writeCsvHeader(std::ostream& out) {
  out << "index,seed,launch_x_m,launch_y_m,hit,landing_x_m,landing_y_m,landing_z_m,steps,end\n";
}

void writeCsvRow(std::ostream& out, const ShotRecord& record) {
  char row[rowSize];
  char* end = row;
  const auto number = [&](double value) {
    end = writeNumber(end, value);
    *end++ = ',';
  };
  end = writeInteger(end, record.index);
  *end++ = ',';
  end = writeInteger(end, record.seed);
  *end++ = ',';
  number(record.launchX);
  number(record.launchY);
  *end++ = record.hit ? '1' : '0';
  *end++ = ',';
  const Vector3d& landing = record.flight.position;
  number(landing.x);
  number(landing.y);
  number(landing.z);
  end = writeInteger(end, record.flight.steps);
  *end++ = ',';
  end = writeText(end, flightEndName(record.flight.end));
  *end++ = '\n';
  assert(end <= row + rowSize);
  out.write(row, end - row);
}

}  // namespace scan
