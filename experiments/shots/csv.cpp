#include "experiments/shots/csv.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace scan {

namespace {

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
