#include "entry/questions.h"

#include <cstdio>
#include <cstdlib>

#include "entry/number_entry.h"

std::optional<double> answerFor(const Question& question, const std::string& text) {
  const double value = questionValue(question, numberValue(text));
  if (!isInRange(question, value)) {
    return std::nullopt;
  }
  return value;
}

double typedEntry(const Question& question, double value) {
  // 17 significant digits tell every double apart: the loop always ends.
  constexpr int roundTripDigits = 17;
  const double entered = value * question.divisor;
  for (int digits = 1; digits < roundTripDigits; ++digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, entered);
    const double shortest = std::strtod(text, nullptr);
    if (questionValue(question, shortest) == value) {
      return shortest;
    }
  }
  return entered;
}
