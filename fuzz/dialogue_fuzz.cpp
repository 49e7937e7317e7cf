// Coverage-guided fuzzing of the question loop. The first four bytes of the
// input (little-endian) seed the beam spread of every shot, so that the fuzzer
// can reach any spread, the longest flights near the charge included; the rest
// is standard input, through the same reading code as the program. Every
// transcript is checked against a model of the dialogue built on an
// independent statement of the number rule:
//   - the loop ends, at the end of input, with one line end;
//   - it writes only the prompts, the messages, announcements, outcome lines
//     and separators, each to the byte;
//   - every accepted triple fires exactly one shot and every rejected entry
//     writes exactly one message;
//   - each shot's outcome is the one that the same spread and flight give
//     (a hit where it landed, or a miss), and announcements switch from six
//     significant digits to fixed notation with one decimal after the first hit.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "random/spread.h"
#include "support/number_oracle.h"

namespace {

/// Bytes of the input that seed the beam spread.
constexpr std::size_t seedBytes = 4;

/// The spread seed of the current input; the dialogue takes its seeds from a
/// plain function, so the seed lives here.
std::uint32_t inputSeed = 0;

std::uint32_t seedFromInput() { return inputSeed; }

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

  void expectEnd() const {
    if (position_ != text_.size()) {
      fail("unexpected text after the end", text_.substr(position_));
    }
  }

 private:
  std::string text_;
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

/// A number as the program's stream prints it: by default with six
/// significant digits (%g), in fixed notation with one decimal once set so.
std::string printed(double value, bool fixed) {
  char text[64];
  std::snprintf(text, sizeof text, fixed ? "%.1f" : "%g", value);
  return text;
}

/// Expects one shot from voltage (V), x and y (m), as entered: its
/// announcement, the outcome that its spread and flight give, and the
/// separator. Sets fixed from the first hit on.
void expectShot(Transcript& transcript, double voltage, double x, double y, bool& fixed) {
  transcript.expect("Electron beam fired with parameters (x, y, V) = (" +
                    printed(x * centimetresPerMetre, fixed) + "cm, " +
                    printed(y * centimetresPerMetre, fixed) + "cm, " + printed(voltage, fixed) +
                    "V)\n");
  const Vector3d spread = applyBeamSpread({x, y, 0}, beamSpreadSigma, inputSeed);
  const Flight flight = launchElectron(spread.x, spread.y, voltage, stepBudget);
  if (isHit(flight)) {
    fixed = true;
    transcript.expect("Electron detected at (x, y) = (" +
                      printed(flight.position.x * centimetresPerMetre, true) + "cm, " +
                      printed(flight.position.y * centimetresPerMetre, true) + "cm)\n");
  } else {
    transcript.expect("Electron not detected...\n");
  }
  transcript.expect("------------------------------------------------\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t seedSize = size < seedBytes ? size : seedBytes;
  inputSeed = 0;
  for (std::size_t i = 0; i < seedSize; ++i) {
    inputSeed |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  }
  const std::string input(reinterpret_cast<const char*>(data) + seedSize, size - seedSize);
  std::istringstream in(input);
  std::ostringstream out;
  if (runQuestionLoop(in, out, seedFromInput) != DialogueEnd::inputEnded) {
    fail("the dialogue did not end at the end of input", out.str());
  }

  Transcript transcript(out.str());
  std::size_t question = 0;
  double answers[3] = {0, 0, 0};
  bool fixed = false;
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
      expectShot(transcript, answers[0], answers[1], answers[2], fixed);
      question = 0;
    }
    transcript.expect(questions[question].prompt);
  }
  transcript.expect("\n");
  transcript.expectEnd();
  return 0;
}
