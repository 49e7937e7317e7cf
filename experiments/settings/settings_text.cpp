#include "experiments/settings/settings_text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "entry/number_entry.h"
#include "experiments/locate/measurements.h"
#include "physics/constants.h"
#include "physics/mystery.h"

namespace scan {

namespace {

/// True when text is decimal digits and nothing else, whatever their value.
bool isDecimalDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

/// The numbers of "X,Y,Z", or nothing unless there are exactly three.
std::optional<Vector3d> threeNumbers(const std::string& text) {
  double values[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    if ((comma == std::string::npos) != (i == 2)) {
      return std::nullopt;
    }
    const std::string field =
        text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!isNumber(field)) {
      return std::nullopt;
    }
    values[i] = numberValue(field);
    start = comma + 1;
  }
  return Vector3d(values[0], values[1], values[2]);
}

/// A number of the options' messages, as entered or as the ranges show it.
std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string rangeText(const Question& question) {
  return fmt::format(FMT_STRING("{:g}"), question.low * question.divisor) + " to " +
         fmt::format(FMT_STRING("{:g}"), question.high * question.divisor);
}

std::optional<std::string> readQuestion(const Question& question, const std::string& text,
                                        double& value) {
  const std::optional<double> answer = answerFor(question, text);
  if (!answer) {
    const std::string unit = question.divisor == centimetresPerMetre ? "cm" : "V";
    return "must be a number from " + rangeText(question) + " (" + unit + "), not \"" + text + "\"";
  }
  value = *answer;
  return std::nullopt;
}

std::optional<std::string> readWholeNumber(const std::string& text, std::uint64_t low,
                                           std::uint64_t high, std::uint64_t& value) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  if (!isDecimalDigits(text)) {
    return "must be a whole number from " + range + " in decimal digits, not \"" + text + "\"";
  }
  const std::optional<std::uint64_t> number = wholeNumber(text, low, high);
  if (!number) {
    return text + " is out of range: it must be from " + range;
  }
  value = *number;
  return std::nullopt;
}

std::optional<std::string> chargePlaceProblem(const Vector3d& position) {
  const Vector3d cm = position * centimetresPerMetre;
  const std::string across =
      "from " + shown(-chargeAcrossLimit) + " to " + shown(chargeAcrossLimit);
  if (!(std::fabs(cm.x) <= chargeAcrossLimit)) {
    return "x must be " + across + " cm, not " + shown(cm.x);
  }
  if (!(std::fabs(cm.y) <= chargeAcrossLimit)) {
    return "y must be " + across + " cm, not " + shown(cm.y);
  }
  if (!(cm.z >= chargeLowZ && cm.z <= chargeHighZ)) {
    return "z must be from " + shown(chargeLowZ) + " to " + shown(chargeHighZ) + " cm, not " +
           shown(cm.z);
  }
  if (!(std::fabs(position.z - launchZ) >= launchPlaneClearance)) {
    return "the charge must be at least 1 mm from the launch plane z = " +
           shown(launchZ * centimetresPerMetre) + " cm";
  }
  return std::nullopt;
}

std::optional<std::string> chargeSizeProblem(const std::string& entered) {
  const double pC = numberValue(entered);
  if (!(pC < 0)) {
    return "the charge must be negative, so that it repels the electron: from " +
           shown(chargeLowPicocoulombs) + " to " + shown(chargeHighPicocoulombs) + " pC, not " +
           entered;
  }
  if (!(pC >= chargeLowPicocoulombs && pC <= chargeHighPicocoulombs)) {
    return "the charge must be from " + shown(chargeLowPicocoulombs) + " to " +
           shown(chargeHighPicocoulombs) + " pC, not " + entered;
  }
  return std::nullopt;
}

std::optional<std::string> readChargeAt(const std::string& text, Vector3d& position) {
  const std::optional<Vector3d> cm = threeNumbers(text);
  if (!cm) {
    return "must be three numbers X,Y,Z (cm) separated by commas, not \"" + text + "\"";
  }
  const Vector3d place = *cm * (1 / centimetresPerMetre);
  if (std::optional<std::string> problem = chargePlaceProblem(place)) {
    return problem;
  }
  position = place;
  return std::nullopt;
}

std::optional<std::string> readChargeSize(const std::string& text, double& charge) {
  if (!isNumber(text)) {
    return "must be a number from -1000 to -1 (pC), not \"" + text + "\"";
  }
  // The range holds for the number as entered: -1000 is allowed, whatever
  // its round trip through coulombs gives.
  if (std::optional<std::string> problem = chargeSizeProblem(text)) {
    return problem;
  }
  charge = numberValue(text) * coulombsPerPicocoulomb;
  return std::nullopt;
}

std::optional<std::string> readAngle(const std::string& text, double& value) {
  constexpr double halfTurnDegrees = 180;
  const double number = isNumber(text) ? numberValue(text) : std::nan("");
  if (!(number > 0 && number <= halfTurnDegrees)) {
    return "must be a number of degrees above 0 and up to 180, not \"" + text + "\"";
  }
  value = number;
  return std::nullopt;
}

std::optional<std::string> readResolution(const std::string& text, double& value) {
  const double number = numberValue(text);
  if (!isNumber(text) || !(number >= 0 && number <= largestResolution)) {
    return "must be a number from 0 to 40 (cm), not \"" + text + "\"";
  }
  value = number;
  return std::nullopt;
}

std::string chargeDescription(const FieldCharge& charge) {
  const Vector3d cm = charge.position * centimetresPerMetre;
  return "(x, y, z) = (" + shown(cm.x) + ", " + shown(cm.y) + ", " + shown(cm.z) +
         ") cm, Q = " + shown(charge.charge / coulombsPerPicocoulomb) + " pC";
}

std::string revealLine(std::uint64_t mystery, const FieldCharge& charge) {
  return fmt::format(FMT_STRING("mystery {}: field charge at {}\n"),
                     static_cast<unsigned long long>(mystery), chargeDescription(charge).c_str());
}

}  // namespace scan
