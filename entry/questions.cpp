#include "entry/questions.h"

#include "entry/number_entry.h"

std::optional<double> answerFor(const Question& question, const std::string& text) {
  const double value = questionValue(question, numberValue(text));
  if (!isInRange(question, value)) {
    return std::nullopt;
  }
  return value;
}
