#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

// The number rule written out by hand, independently of the stream extraction
// that the program uses: the grammar as a recogniser, the range as a bound.

namespace oracle {

/// Smallest magnitude that rounds to infinity as a float: FLT_MAX plus half
/// its unit in the last place, 2^128 - 2^103.
inline const long double floatOverflow = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// True when text is [+-] digits [. digits] [(e|E) [+-] digits], with at
/// least one digit before the exponent.
inline bool isDecimal(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digits = [&] {
    std::size_t count = 0;
    for (; i < n && isDigit(text[i]); ++i) {
      ++count;
    }
    return count;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  std::size_t mantissaDigits = digits();
  if (i < n && text[i] == '.') {
    ++i;
    mantissaDigits += digits();
  }
  if (mantissaDigits == 0) {
    return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return false;
    }
  }
  return i == n;
}

/// True when text is a decimal whose value a float can hold; tiny values
/// count, being rounded to zero or a subnormal.
inline bool isNumber(const std::string& text) {
  return isDecimal(text) && std::fabs(std::strtold(text.c_str(), nullptr)) < floatOverflow;
}

}  // namespace oracle
