#pragma once

#include <optional>
#include <string>

// The three questions of the beam line: what each asks, what it answers to
// a value out of range, and the range in the unit the simulation uses.

/// One question and the range its answer must lie in.
struct Question {
  const char* prompt;  ///< asked before the first entry
  const char* error;   ///< written for an entry that is rejected
  double divisor;      ///< converts the entry to the unit of the range (cm to m: 100)
  double low;          ///< smallest accepted value, in the range's unit
  double high;         ///< largest accepted value, in the range's unit
};

/// The beam voltage, entered and kept in V.
inline constexpr Question voltageQuestion{
    "Beam accelerating voltage in V: ", "Invalid entry.  Voltage must be between 1 and 10000: ", 1,
    1, 10000};
/// The beam's x, entered in cm and kept in m.
inline constexpr Question xQuestion{
    "x-coordinate of the electron beam in cm: ",
    "Invalid entry.  x-coordinate must be between -20 and 20: ", 100, -0.2, 0.2};
/// The beam's y, entered in cm and kept in m.
inline constexpr Question yQuestion{
    "y-coordinate of the electron beam in cm: ",
    "Invalid entry.  y-coordinate must be between -20 and 20: ", 100, -0.2, 0.2};

/// The number an entry stands for (badEntry when it is not a number) in the
/// question's unit: divided by the question's divisor.
inline double questionValue(const Question& question, double number) {
  return number / question.divisor;
}

/// True when value, in the question's unit, lies in its range (bounds included).
inline bool isInRange(const Question& question, double value) {
  return !(value < question.low || value > question.high);
}

/// The value that the text answers to the question, exactly as the dialogue
/// computes it, or nothing when the dialogue would reject the text.
std::optional<double> answerFor(const Question& question, const std::string& text);

/// The number a user typed for value, an answer to the question: the
/// shortest entry (at most 17 significant digits) whose answer is value
/// exactly, so that an aim of 7 cm, kept as 0.07 m, is written back as 7, not
/// 7.0000000000000009. Files and reports write the aim so.
double typedEntry(const Question& question, double value);
