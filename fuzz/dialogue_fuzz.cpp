// Coverage-guided fuzzing of the question loop: arbitrary bytes as standard
// input, through the same reading code as the program. Every transcript is
// checked against a model of the dialogue built on an independent statement
// of the number rule:
//   - the loop ends, at the end of input, with one line end;
//   - it writes only the prompts, the messages, announcements, outcome lines
//     and separators;
//   - every accepted triple fires exactly one shot and every rejected entry
//     writes exactly one message.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "tests/support/number_oracle.h"

namespace {

std::uint32_t fixedSeed() { return 1234567; }

struct Question {
  const char* prompt;
  const char* error;
  double divisor;
  double low;
  double high;
};

const Question questions[] = {
    {"Beam accelerating voltage in V: ", "Invalid entry.  Voltage must be between 1 and 10000: ", 1,
     1, 10000},
    {"x-coordinate of the electron beam in cm: ",
     "Invalid entry.  x-coordinate must be between -20 and 20: ", 100, -0.2, 0.2},
    {"y-coordinate of the electron beam in cm: ",
     "Invalid entry.  y-coordinate must be between -20 and 20: ", 100, -0.2, 0.2},
};

[[noreturn]] void fail(const std::string& what, const std::string& rest) {
  std::fprintf(stderr, "transcript check failed: %s\nat: \"%.200s\"\n", what.c_str(), rest.c_str());
  std::abort();
}

/// Walks the program's output as the model expects it.
class Transcript {
 public:
  explicit Transcript(std::string text) : text_(std::move(text)) {}

  void expect(const std::string& literal) {
    if (text_.compare(position_, literal.size(), literal) != 0) {
      fail("expected \"" + literal + "\"", text_.substr(position_));
    }
    position_ += literal.size();
  }

  /// Matches pattern here and returns its groups.
  std::smatch match(const std::regex& pattern, const char* what) {
    std::smatch groups;
    rest_ = text_.substr(position_);
    if (!std::regex_search(rest_, groups, pattern, std::regex_constants::match_continuous)) {
      fail(std::string("expected ") + what, rest_);
    }
    position_ += static_cast<std::size_t>(groups.length(0));
    return groups;
  }

  void expectEnd() const {
    if (position_ != text_.size()) {
      fail("unexpected text after the end", text_.substr(position_));
    }
  }

 private:
  std::string text_;
  std::string rest_;
  std::size_t position_ = 0;
};

/// Entries as the stream splits them: runs of anything but the six
/// white-space characters of the classic locale.
std::vector<std::string> entries(const std::string& input) {
  std::vector<std::string> result;
  std::string current;
  for (const char c : input) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      if (!current.empty()) {
        result.push_back(current);
        current.clear();
      }
    } else {
      current += c;
    }
  }
  if (!current.empty()) {
    result.push_back(current);
  }
  return result;
}

void expectNear(const std::string& printed, double value, const char* what,
                const std::string& context) {
  // Printed with six significant digits, or with one decimal after a hit.
  if (!(std::fabs(std::strtod(printed.c_str(), nullptr) - value) <=
        0.05 + 1e-5 * std::fabs(value))) {
    fail(std::string(what) + " printed as " + printed, context);
  }
}

void expectShot(Transcript& transcript, double voltage, double x, double y) {
  static const std::regex announcement(
      R"(Electron beam fired with parameters \(x, y, V\) = \((\S+)cm, (\S+)cm, (\S+)V\)\n)");
  static const std::regex outcome(
      R"((Electron not detected\.\.\.\n|Electron detected at \(x, y\) = \((-?\d+\.\d)cm, (-?\d+\.\d)cm\)\n))");
  const std::smatch announced = transcript.match(announcement, "the announcement");
  expectNear(announced[1], x * 100, "x", announced[0]);
  expectNear(announced[2], y * 100, "y", announced[0]);
  expectNear(announced[3], voltage, "voltage", announced[0]);
  const std::smatch result = transcript.match(outcome, "an outcome line");
  if (result[2].matched) {
    for (const std::string& coordinate : {result[2].str(), result[3].str()}) {
      if (std::fabs(std::strtod(coordinate.c_str(), nullptr)) > 20.05) {
        fail("a hit outside the detector", result[0]);
      }
    }
  }
  transcript.expect("------------------------------------------------\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  if (runQuestionLoop(in, out, fixedSeed) != DialogueEnd::inputEnded) {
    fail("the dialogue did not end at the end of input", out.str());
  }

  Transcript transcript(out.str());
  std::size_t question = 0;
  double answers[3] = {0, 0, 0};
  transcript.expect(questions[0].prompt);
  for (const std::string& entry : entries(input)) {
    const double value = oracle::isNumber(entry) ? std::strtod(entry.c_str(), nullptr) : -10000.0;
    const Question& asked = questions[question];
    const double answer = value / asked.divisor;
    if (answer < asked.low || answer > asked.high) {
      transcript.expect(asked.error);
      continue;
    }
    answers[question] = answer;
    if (++question == 3) {
      expectShot(transcript, answers[0], answers[1], answers[2]);
      question = 0;
    }
    transcript.expect(questions[question].prompt);
  }
  transcript.expect("\n");
  transcript.expectEnd();
  return 0;
}
