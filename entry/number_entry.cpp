#include "entry/number_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

/// Index of the first character at or after i that is not a decimal digit.
std::size_t skipDigits(const std::string& text, std::size_t i) {
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
  }
  return i;
}

/// Index after an optional sign at i.
std::size_t skipSign(const std::string& text, std::size_t i) {
  return i < text.size() && (text[i] == '+' || text[i] == '-') ? i + 1 : i;
}

}  // namespace

bool isNumber(const std::string& text) {
  // The rule is that of GCC's float extraction from a stream in the classic
  // locale, written out: other standard libraries extract more (libc++, in
  // the WebAssembly page, takes hexadecimal, inf and nan too, and fails on
  // values too small for a float), and every build must accept the same.
  // First the decimal form: [+-] digits [. digits] [(e|E) [+-] digits], with
  // at least one digit before the exponent.
  std::size_t i = skipSign(text, 0);
  const std::size_t integerEnd = skipDigits(text, i);
  std::size_t mantissaDigits = integerEnd - i;
  i = integerEnd;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionEnd = skipDigits(text, i + 1);
    mantissaDigits += fractionEnd - (i + 1);
    i = fractionEnd;
  }
  if (mantissaDigits == 0) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const std::size_t exponentStart = skipSign(text, i + 1);
    i = skipDigits(text, exponentStart);
    if (i == exponentStart) {
      return false;
    }
  }
  // Then the range: the extraction fails where the correctly rounded float
  // is infinite, and takes values that round to zero or a subnormal.
  return i == text.size() && std::isfinite(std::strtof(text.c_str(), nullptr));
}

double numberValue(const std::string& entry) {
  if (!isNumber(entry)) {
    return badEntry;
  }
  // The float extraction only decides acceptance; the value is the double
  // conversion, where a value too small for either simply becomes 0.
  return std::strtod(entry.c_str(), nullptr);
}

std::optional<double> readEntry(std::istream& in) {
  std::string entry;
  if (!(in >> entry)) {
    return std::nullopt;
  }
  return numberValue(entry);
}

double readNumber(std::istream& in) { return readEntry(in).value_or(badEntry); }

std::optional<std::uint64_t> wholeNumber(const std::string& text, std::uint64_t low,
                                         std::uint64_t high) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // Leading zeros are decimal: skip them, then at most 20 digits remain.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
  const std::string digits = text.substr(first);
  if (digits.size() > 20) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char digit : digits) {
    const auto d = static_cast<std::uint64_t>(digit - '0');
    if (value > (UINT64_MAX - d) / 10) {
      return std::nullopt;  // beyond 2^64 - 1
    }
    value = value * 10 + d;
  }
  if (value < low || value > high) {
    return std::nullopt;
  }
  return value;
}
