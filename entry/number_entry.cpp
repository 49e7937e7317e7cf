#include "number_entry.h"

#include <cstdlib>
#include <locale>
#include <sstream>

bool isNumber(const std::string& text) {
  // The stream's own float extraction is the rule: it accepts exactly the
  // decimal forms, and fails on values beyond the range of a float.
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  stream >> std::noskipws;
  float value = 0;
  stream >> value;
  return !stream.fail() && stream.eof();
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
