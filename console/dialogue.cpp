#include "console/dialogue.h"

#include <exception>
#include <ios>
#include <new>
#include <optional>

#include "console/shot.h"
#include "entry/number_entry.h"
#include "entry/questions.h"
#include "physics/constants.h"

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

/// Makes a failed read throw, while it lives: the stream then passes on what
/// failed (the system's error, or std::bad_alloc for an entry too large to
/// hold) instead of merely ending like the input.
class ThrowOnReadFailure {
 public:
  explicit ThrowOnReadFailure(std::istream& in) : in_(in), mask_(in.exceptions()) {
    in_.exceptions(mask_ | std::ios::badbit);
  }
  ~ThrowOnReadFailure() {
    const std::ios::iostate state = in_.rdstate();
    in_.clear();  // so that restoring the mask cannot throw
    in_.exceptions(mask_);
    in_.clear(state & ~mask_);
  }
  ThrowOnReadFailure(const ThrowOnReadFailure&) = delete;
  ThrowOnReadFailure& operator=(const ThrowOnReadFailure&) = delete;

 private:
  std::istream& in_;
  std::ios::iostate mask_;
};

/// The three questions, each until answered, or why the dialogue ends.
std::optional<DialogueEnd> askAll(std::istream& in, std::ostream& out, std::string* failure) {
  try {
    const ThrowOnReadFailure failures(in);
    std::optional<DialogueEnd> end = ask(voltageQuestion, beamVoltage, in, out);
    if (!end) {
      end = ask(xQuestion, beamX, in, out);
    }
    if (!end) {
      end = ask(yQuestion, beamY, in, out);
    }
    return end;
  } catch (const std::ios_base::failure& error) {
    if (failure != nullptr) {
      *failure = error.code().message();
    }
  } catch (const std::bad_alloc&) {
    if (failure != nullptr) {
      *failure = "an entry is too large to hold in memory";
    }
  } catch (const std::exception& error) {
    if (failure != nullptr) {
      *failure = error.what();  // a stream of the caller's that fails its own way
    }
  }
  return DialogueEnd::inputFailed;
}

}  // namespace

DialogueEnd runQuestionLoop(std::istream& in, std::ostream& out, SeedSource seedSource,
                            std::string* failure) {
  for (;;) {
    const std::optional<DialogueEnd> end = askAll(in, out, failure);
    if (end) {
      if (*end != DialogueEnd::outputFailed) {
        // Leave the shell's prompt, or the reason of a failure, on a fresh line.
        out << '\n' << std::flush;
      }
      return *end;
    }
    beamPosition =
        fireConsoleShot(Vector3d(beamX, beamY, 0), beamVoltage, seedSource(), out).launch;
  }
}
