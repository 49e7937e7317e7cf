#include "text/number_text.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace {

/// Significant digits that name every double uniquely.
constexpr int roundTripDigits = 17;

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
