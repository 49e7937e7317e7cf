#include "dialogue.h"

#include <optional>

#include "beam/constants.h"
#include "beam/shot.h"
#include "entry/number_entry.h"
#include "entry/questions.h"

double beamVoltage = 0;
double beamX = 0;
double beamY = 0;
Vector3d beamPosition;

namespace {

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
    answer = questionValue(question, answer);
    if (isInRange(question, answer)) {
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
