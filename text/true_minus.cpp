#include "text/true_minus.h"

std::string withTrueMinus(const std::string& digits) {
  if (digits.empty() || digits.front() != '-') {
    return digits;
  }
  std::string magnitude = digits.substr(1);
  // Only zeros and a point: no digit says the value is negative.
  if (magnitude.find_first_not_of("0.") == std::string::npos) {
    return magnitude;
  }
  return trueMinus + magnitude;
}
