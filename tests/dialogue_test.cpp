#include "console/dialogue.h"

#include <gtest/gtest.h>

#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include "support/dialogue_texts.h"

namespace {

std::uint32_t fixedSeed() { return 42; }

/// Runs the question loop on input with the spread seeded by fixedSeed.
std::string converse(const std::string& input, DialogueEnd expectedEnd = DialogueEnd::inputEnded) {
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(runQuestionLoop(in, out, fixedSeed), expectedEnd);
  return out.str();
}

/// An input that the dialogue answers without firing a shot.
struct Exchange {
  const char* name;
  std::string input;
  std::string output;
};

std::ostream& operator<<(std::ostream& out, const Exchange& value) { return out << value.name; }

class Rejection : public testing::TestWithParam<Exchange> {};

TEST_P(Rejection, WritesTheMessageOfTheQuestionAndReadsAgain) {
  EXPECT_EQ(converse(GetParam().input), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, Rejection,
    testing::Values(
        Exchange{"EmptyInput", "", voltagePrompt + "\n"},
        Exchange{"BlankLinesWriteNothing", "\n\n  \t\n", voltagePrompt + "\n"},
        Exchange{"VoltageBelowOne", "0.5", voltagePrompt + voltageError + "\n"},
        Exchange{"VoltageAboveTenThousand", "10000.001\n10001\n1e38\n",
                 voltagePrompt + voltageError + voltageError + voltageError + "\n"},
        Exchange{"VoltageOfTinyNumberReadsAsZero", "1e-400\n", voltagePrompt + voltageError + "\n"},
        Exchange{"MalformedVoltages", "5cm abc 1e999 0x10 inf 1.2.3 1e -10000",
                 voltagePrompt + std::string() + voltageError + voltageError + voltageError +
                     voltageError + voltageError + voltageError + voltageError + voltageError +
                     "\n"},
        Exchange{"XOutOfRange", "1000 20.1 -20.1 abc",
                 voltagePrompt + xPrompt + xError + xError + xError + "\n"},
        Exchange{"YOutOfRange", "1000 0 20.1 -20.1 5cm", prompts + yError + yError + yError + "\n"},
        Exchange{"EndInsideAQuestion", "1000 5", voltagePrompt + xPrompt + yPrompt + "\n"}),
    [](const testing::TestParamInfo<Exchange>& test) { return test.param.name; });

}  // namespace

namespace {

TEST(Dialogue, ShotsFollowTheAnswersAndTheFirstHitFixesTheFormat) {
  // With a fixed seed the spread, and so every printed coordinate, is fixed.
  EXPECT_EQ(converse("1000\n0\n0\n1\n20\n-20\n10000 -20 20\n100\r\n0\r\n0\r\n"),
            prompts +
                "Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 1000V)\n"
                "Electron detected at (x, y) = (-0.2cm, 0.1cm)\n" +
                separator + prompts +
                "Electron beam fired with parameters (x, y, V) = (20.0cm, -20.0cm, 1.0V)\n"
                "Electron not detected...\n" +
                separator + prompts +
                "Electron beam fired with parameters (x, y, V) = (-20.0cm, 20.0cm, 10000.0V)\n"
                "Electron not detected...\n" +
                separator + prompts +
                "Electron beam fired with parameters (x, y, V) = (0.0cm, 0.0cm, 100.0V)\n"
                "Electron detected at (x, y) = (-1.5cm, 0.7cm)\n" +
                separator + voltagePrompt + "\n");
}

TEST(Dialogue, EntriesOnOneLineAreTriedInTurnAndATinyNumberIsZero) {
  EXPECT_EQ(converse("abc 5 1e-400 21 -0.5e1 x"),
            voltagePrompt + voltageError + xPrompt + yPrompt + yError +
                "Electron beam fired with parameters (x, y, V) = (0cm, -5cm, 5V)\n"
                "Electron not detected...\n" +
                separator + voltagePrompt + voltageError + "\n");
}

TEST(Dialogue, KeepsTheAcceptedValuesAndTheShotsPosition) {
  converse("2000 abc 3 99 -4");
  EXPECT_EQ(beamVoltage, 2000);
  EXPECT_EQ(beamX, 0.03);
  EXPECT_EQ(beamY, -0.04);
  // The shot's position is the spread one.
  EXPECT_EQ(beamPosition.x, applyBeamSpread({0.03, -0.04, 0}, 0.0005, fixedSeed()).x);
  EXPECT_EQ(beamPosition.z, 0);
}

/// A stream buffer that gives its text and then fails, as a disk or a
/// terminal that hangs up does: its next read throws what a file's would.
class FailingInput : public std::streambuf {
 public:
  explicit FailingInput(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override {
    throw std::ios_base::failure("read failed", std::make_error_code(std::errc::io_error));
  }

 private:
  std::string text_;
};

TEST(Dialogue, AReadThatFailsIsNoEndOfInputAndSaysWhy) {
  // The failure comes in the middle of the y entry: what was answered
  // stands, then one line end, and the reason.
  FailingInput buffer("1000 0 5");
  std::istream in(&buffer);
  std::ostringstream out;
  std::string failure;
  EXPECT_EQ(runQuestionLoop(in, out, fixedSeed, &failure), DialogueEnd::inputFailed);
  EXPECT_EQ(out.str(), prompts + "\n");
  EXPECT_EQ(failure, std::make_error_code(std::errc::io_error).message());
  EXPECT_EQ(in.exceptions(), std::ios::goodbit) << "the stream's own mask is given back";
  EXPECT_TRUE(in.bad());
}

TEST(Dialogue, StopsWhenTheOutputFails) {
  std::istringstream in("1000 0 0 1000 0 0");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(runQuestionLoop(in, out, fixedSeed), DialogueEnd::outputFailed);
}

}  // namespace
