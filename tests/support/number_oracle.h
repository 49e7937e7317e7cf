#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// The number rule written out by hand, independently of the stream extraction
// that the program uses: the grammar as a recogniser, the range decided on the
// decimal digits themselves, with no floating-point rounding on the way.

namespace oracle {

/// The smallest magnitude that rounds to infinity as a float, 2^128 - 2^103,
/// in decimal digits: halfway between FLT_MAX and 2^128, where rounding to
/// even goes up, since FLT_MAX's last bit is odd.
inline const std::string floatOverflowDigits = "340282356779733661637539395458142568448";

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

/// True when the magnitude of a decimal (one that isDecimal accepts) lies
/// below 2^128 - 2^103. The value is read as its significant digits D and the
/// count of its integer digits, both exactly; two such values compare as the
/// counts do, or, when the counts are equal, as the digit strings do.
inline bool isBelowFloatOverflow(const std::string& text) {
  std::string significant;    // the mantissa's digits without leading zeros
  std::int64_t fraction = 0;  // how many of the mantissa's digits follow the point
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') {
    ++i;
  }
  bool afterPoint = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      afterPoint = true;
      continue;
    }
    fraction += afterPoint ? 1 : 0;
    if (!significant.empty() || text[i] != '0') {
      significant += text[i];
    }
  }
  if (significant.empty()) {
    return true;  // zero, whatever its exponent
  }
  // The exponent, saturated far beyond any entry's length, which decides alike.
  constexpr std::int64_t saturation = 1'000'000'000'000'000;
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < text.size()) {
    ++i;
    negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') {
      ++i;
    }
    for (; i < text.size(); ++i) {
      exponent = std::min(saturation, exponent * 10 + (text[i] - '0'));
    }
  }
  const std::int64_t integerDigits =
      static_cast<std::int64_t>(significant.size()) - fraction + (negative ? -exponent : exponent);
  const auto thresholdDigits = static_cast<std::int64_t>(floatOverflowDigits.size());
  if (integerDigits != thresholdDigits) {
    return integerDigits < thresholdDigits;
  }
  // The same count of integer digits: compare digit by digit, the shorter
  // string padded with zeros.
  const std::size_t length = std::max(significant.size(), floatOverflowDigits.size());
  significant.resize(length, '0');
  std::string threshold = floatOverflowDigits;
  threshold.resize(length, '0');
  return significant < threshold;
}

/// True when text is a decimal whose value a float can hold; tiny values
/// count, being rounded to zero or a subnormal.
inline bool isNumber(const std::string& text) {
  return isDecimal(text) && isBelowFloatOverflow(text);
}

}  // namespace oracle
