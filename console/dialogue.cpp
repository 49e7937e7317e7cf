#include "dialogue.h"

#include <optional>

#include "beam/constants.h"
#include "number_entry.h"

double beamVoltage = 0;
double beamX = 0;
double beamY = 0;
Vector3d beamPosition;

namespace {

/// One of the three questions and the range its answer must lie in.
struct Question {
  const char* prompt;
  const char* error;
  double divisor;  ///< converts the entry to the unit of the range
  double low;
  double high;
};

constexpr Question voltageQuestion{
    "Beam accelerating voltage in V: ", "Invalid entry.  Voltage must be between 1 and 10000: ", 1,
    1, 10000};
constexpr Question xQuestion{"x-coordinate of the electron beam in cm: ",
                             "Invalid entry.  x-coordinate must be between -20 and 20: ", 100, -0.2,
                             0.2};
constexpr Question yQuestion{"y-coordinate of the electron beam in cm: ",
                             "Invalid entry.  y-coordinate must be between -20 and 20: ", 100, -0.2,
                             0.2};

/// Asks a question until an entry in its range arrives, storing every value
/// read in answer. Returns why it gave up, or nothing once answered.
std::optional<DialogueEnd> ask(const Question& question, double& answer, std::istream& in,
                               std::ostream& out) {
  out << question.prompt;
  for (;;) {
    // The prompt or message must be on screen before the read waits.
    if (!out.flush()) {
      return DialogueEnd::outputFailed;
    }
    const std::optional<double> entry = readEntry(in);
    if (!entry) {
      return DialogueEnd::inputEnded;
    }
    answer = *entry;
    answer = answer / question.divisor;
    if (!(answer < question.low || answer > question.high)) {
      return std::nullopt;
    }
    out << question.error;
  }
}

}  // namespace

DialogueEnd runQuestionLoop(std::istream& in, std::ostream& out, SeedSource seedSource) {
  for (;;) {
    std::optional<DialogueEnd> end = ask(voltageQuestion, beamVoltage, in, out);
    if (!end) {
      end = ask(xQuestion, beamX, in, out);
    }
    if (!end) {
      end = ask(yQuestion, beamY, in, out);
    }
    if (end) {
      if (*end == DialogueEnd::inputEnded) {
        // Leave the shell's prompt on a fresh line.
        out << '\n' << std::flush;
      }
      return *end;
    }
    beamPosition = Vector3d(beamX, beamY, 0);
    announceBeam(beamPosition, beamVoltage, out);
    beamPosition = applyBeamSpread(beamPosition, beamSpreadSigma, seedSource());
    fireBeam(beamPosition, beamVoltage, out);
  }
}
