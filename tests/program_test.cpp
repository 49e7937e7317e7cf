// The delivered executable, fed on standard input as a user or a script feeds
// it, its standard output compared byte for byte.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "support/dialogue_texts.h"
#include "support/run_command.h"
#include "support/sanitizers.h"

using namespace std::string_literals;

namespace {

/// Runs the console program with input on standard input.
ProgramRun runProgram(const std::string& input, Input from = Input::text,
                      Output to = Output::file) {
  return runCommand({ELECTRON_BEAM_PROGRAM}, input, from, to);
}

struct Dialogue {
  const char* name;
  std::string input;
  std::string output;
};

std::ostream& operator<<(std::ostream& out, const Dialogue& dialogue) {
  return out << dialogue.name;
}

class Program : public testing::TestWithParam<Dialogue> {};

TEST_P(Program, AnswersExactly) {
  const ProgramRun run = runProgram(GetParam().input);
  EXPECT_EQ(run.output, GetParam().output);
  EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    WithoutShots, Program,
    testing::Values(Dialogue{"NoInput", "", voltagePrompt + "\n"},
                    Dialogue{"BlankLines", "\n \n\t\r\n", voltagePrompt + "\n"},
                    Dialogue{"VoltageOutOfRange", "0.5\n10001\n1e-400\n",
                             voltagePrompt + voltageError + voltageError + voltageError + "\n"},
                    Dialogue{"MalformedEntries", "5cm\nabc\n1e999\n0x10\ninf\n1.2.3\n1e\n-10000\n",
                             voltagePrompt + voltageError + voltageError + voltageError +
                                 voltageError + voltageError + voltageError + voltageError +
                                 voltageError + "\n"},
                    Dialogue{"NumbersInEveryFormThenTheRangeDecides", ".5 1e5 +5. 1e3 -25E0 007e1",
                             voltagePrompt + voltageError + voltageError + xPrompt + xError +
                                 xError + xError + "\n"},
                    Dialogue{"XAndYRanges", "1000\n20.1\n-20.1\n0\n21\n",
                             voltagePrompt + xPrompt + xError + xError + yPrompt + yError + "\n"},
                    Dialogue{"EndInTheMiddleOfAQuestion", "1000 7", prompts + "\n"}),
    [](const testing::TestParamInfo<Dialogue>& test) { return test.param.name; });

/// Output of one shot: the announcement is exact; the landing point depends
/// on the random spread, so only its neighbourhood is pinned.
struct ShotLines {
  std::string announcement;
  double x;  ///< cm, where the electron lands without spread
  double y;
};

/// Checks that output, from position on, is prompts, announcement, a
/// detection line within 0.5 cm (ten standard deviations of the spread) of
/// the expected point, and the separator; returns the position after it.
std::size_t expectShot(const std::string& output, std::size_t position, const ShotLines& shot,
                       const std::string& before = prompts) {
  const std::string head = before + shot.announcement;
  EXPECT_EQ(output.substr(position, head.size()), head);
  position += head.size();
  static const std::regex detection(
      R"(Electron detected at \(x, y\) = \((-?\d+\.\d)cm, (-?\d+\.\d)cm\)\n)");
  std::smatch match;
  const std::string rest = output.substr(position);
  EXPECT_TRUE(std::regex_search(rest, match, detection, std::regex_constants::match_continuous))
      << rest;
  if (match.empty()) {
    return std::string::npos;
  }
  EXPECT_NEAR(std::stod(match[1]), shot.x, 0.5);
  EXPECT_NEAR(std::stod(match[2]), shot.y, 0.5);
  position += match.length(0);
  EXPECT_EQ(output.substr(position, separator.size()), separator);
  return position + separator.size();
}

TEST(ProgramShots, OneShotPerAcceptedSetAndTheFormatSwitchesAtTheFirstHit) {
  const ProgramRun run = runProgram("1000\n0\n0\n1000\n10\n-5\n");
  std::size_t position = expectShot(
      run.output, 0,
      {"Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 1000V)\n", -0.1, 0.1});
  position =
      expectShot(run.output, position,
                 {"Electron beam fired with parameters (x, y, V) = (10.0cm, -5.0cm, 1000.0V)\n",
                  10.16, -5.08});
  EXPECT_EQ(run.output.substr(position), voltagePrompt + "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ProgramShots, EntriesOnOneLineAnswerTheFollowingQuestions) {
  const ProgramRun run = runProgram("abc 1000 0 0\n");
  std::size_t position =
      expectShot(run.output, 0,
                 {"Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 1000V)\n", -0.1, 0.1},
                 voltagePrompt + voltageError + xPrompt + yPrompt);
  EXPECT_EQ(run.output.substr(position), voltagePrompt + "\n");
}

TEST(ProgramShots, CarriageReturnsBlanksAndAMissingFinalLineEnd) {
  const ProgramRun run = runProgram("\r\n  1000 \r\n\n\t0\r\n 0");
  std::size_t position = expectShot(
      run.output, 0,
      {"Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 1000V)\n", -0.1, 0.1});
  EXPECT_EQ(run.output.substr(position), voltagePrompt + "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ProgramShots, AMissIsReported) {
  const ProgramRun run = runProgram("10 0 0");
  EXPECT_EQ(run.output, prompts +
                            "Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 10V)\n"
                            "Electron not detected...\n" +
                            separator + voltagePrompt + "\n");
}

TEST(ProgramShots, TwoShotsWithTheSameSettingsAreSpreadIndependently) {
  // Each shot's spread is seeded from the clock: over a few runs of several
  // shots the printed landing points must not all agree.
  std::string input;
  for (int i = 0; i < 10; ++i) {
    input += "100 0 0\n";
  }
  const ProgramRun run = runProgram(input);
  static const std::regex detection(R"(Electron detected at [^\n]*)");
  std::set<std::string> lines;
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), detection);
       it != std::sregex_iterator(); ++it) {
    lines.insert(it->str());
  }
  EXPECT_GT(lines.size(), 1U);
}

/// The spread seed that the program takes from the fixed clock: the low 32
/// bits of its nanoseconds since the epoch.
std::uint32_t fixedClockSeed() {
  return static_cast<std::uint32_t>(std::uint64_t{FIXED_CLOCK_SECONDS} * 1000000000U +
                                    FIXED_CLOCK_NANOSECONDS);
}

TEST(ProgramShots, UnderAFixedClockEveryCoordinateIsTheSeededDialogues) {
  // Hits and misses, the format switch, rejections and several entries on a
  // line: the whole output, coordinates included, byte for byte.
  const std::string input = "1000\n0\n0\n100 10 -5\n5cm 10000 -7.5 3\r\n10 0 0\n37 5.4 -2.6";
  std::istringstream in(input);
  std::ostringstream expected;
  runQuestionLoop(in, expected, fixedClockSeed);
  const ProgramRun run = runCommand({ELECTRON_BEAM_PROGRAM}, input, Input::text, Output::file,
                                    {"LD_PRELOAD=" FIXED_CLOCK_LIBRARY});
  EXPECT_EQ(run.output, expected.str());
  EXPECT_EQ(run.exitStatus, 0);
  // The clock really was fixed: the first hit is the seeded one.
  EXPECT_NE(run.output.find("Electron detected at (x, y) = (-0.1cm, 0.1cm)\n"), std::string::npos)
      << run.output;
}

TEST(ProgramInput, ArgumentsAreIgnored) {
  // Standard input alone drives the program: what looks like an option is
  // not one, and the dialogue is the same with it as without.
  const std::string input = "0.5 abc 1000 25 3 -21";
  const ProgramRun plain = runProgram(input);
  for (const char* argument : {"--help", "--version", "-h", "1000"}) {
    const ProgramRun run = runCommand({ELECTRON_BEAM_PROGRAM, argument}, input);
    EXPECT_EQ(run.output, plain.output) << argument;
    EXPECT_EQ(run.exitStatus, 0) << argument;
  }
  EXPECT_EQ(plain.output, voltagePrompt + voltageError + voltageError + xPrompt + xError + yPrompt +
                              yError + "\n");
}

TEST(ProgramInput, ClosedStandardInputEndsTheProgram) {
  const ProgramRun run = runProgram("", Input::closed);
  EXPECT_EQ(run.output, voltagePrompt + "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ProgramInput, DevNullEndsTheProgram) {
  const ProgramRun run = runProgram("", Input::devNull);
  EXPECT_EQ(run.output, voltagePrompt + "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

/// A way the input can end, and how the program must end with it.
struct InputEnd {
  const char* name;
  Input from;
  std::string input;
  std::string output;
  int exitStatus;
  std::string errors;        ///< exactly
  long addressSpace;         ///< bytes the program may map (prlimit --as), or 0 for no limit
  std::size_t hugeEntry{};   ///< bytes of an entry put before the input, or 0
  Output to = Output::file;  ///< where standard output goes
};

std::ostream& operator<<(std::ostream& out, const InputEnd& end) { return out << end.name; }

class ProgramInputEnd : public testing::TestWithParam<InputEnd> {};

TEST_P(ProgramInputEnd, OnlyATrueEndOfInputIsSuccess) {
  const InputEnd& end = GetParam();
  std::vector<std::string> argv{ELECTRON_BEAM_PROGRAM};
  if (end.addressSpace > 0) {
    if (!memoryIsMeasurable || access("/usr/bin/prlimit", X_OK) != 0) {
      GTEST_SKIP() << "needs prlimit (util-linux) and a build without the sanitizers";
    }
    argv.insert(argv.begin(),
                {"/usr/bin/prlimit", "--as=" + std::to_string(end.addressSpace), "--"});
  }
  // The huge entry is made only here: held in the table, it would count in
  // the peak memory of every program that this test binary starts.
  const std::string input =
      end.hugeEntry > 0 ? std::string(end.hugeEntry, '1') + "\n" + end.input : end.input;
  const ProgramRun run = runCommand(argv, input, end.from, end.to);
  EXPECT_EQ(run.output, end.output);
  EXPECT_EQ(run.exitStatus, end.exitStatus);
  EXPECT_EQ(run.errors, end.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramInputEnd,
    testing::Values(
        InputEnd{"EndOfInput", Input::text, "1000 0", voltagePrompt + xPrompt + yPrompt + "\n", 0,
                 "", 0},
        InputEnd{"ClosedStandardInput", Input::closed, "", voltagePrompt + "\n", 0, "", 0},
        InputEnd{"ReadingAFolder", Input::folder, "", voltagePrompt + "\n", 1,
                 "electron-beam: cannot read standard input: Is a directory\n", 0},
        InputEnd{"ReadingADescriptorOpenForWriting", Input::writeOnly, "", voltagePrompt + "\n", 1,
                 "electron-beam: cannot read standard input: Bad file descriptor\n", 0},
        // An entry of 100 MB, more than a program limited to 50 MB can hold,
        // and a valid line after it that must not be taken as if nothing had
        // happened.
        InputEnd{"AnEntryTooLargeToHold", Input::text, "1000 0 0\n", voltagePrompt + "\n", 1,
                 "electron-beam: cannot read standard input: an entry is too large to hold in "
                 "memory\n",
                 50'000'000, 100'000'000},
        // The output fails (a full disk): the dialogue cannot say so, the
        // error stream does.
        InputEnd{"OutputThatFails", Input::text, "1000 0 0\n", "", 1,
                 "electron-beam: cannot write standard output: No space left on device\n", 0, 0,
                 Output::full}),
    [](const testing::TestParamInfo<InputEnd>& test) { return test.param.name; });

TEST(ProgramInput, NulAndNonAsciiBytesAreEntriesLikeAnyOther) {
  // Only space, tab, line feed, vertical tab, form feed and carriage return
  // separate entries; a NUL, a byte above 0x7F or a Unicode space does not.
  const std::string input =
      "\0 1000\0 \x80\xff \xc2\xa0 \0001000 1000\r\n\xe2\x80\x83 5\xc2\xb0 \x85"s;
  const ProgramRun run = runProgram(input);
  EXPECT_EQ(run.output, voltagePrompt + voltageError + voltageError + voltageError + voltageError +
                            voltageError + xPrompt + xError + xError + xError + "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ProgramInput, HundredThousandEntriesOnOneLine) {
  std::string input;
  std::string expected = voltagePrompt;
  for (int i = 0; i < 100000; ++i) {
    input += i % 2 == 0 ? "abc " : "0.5 ";
    expected += voltageError;
  }
  input += "10 0 0\n";
  expected += xPrompt + yPrompt +
              "Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 10V)\n"
              "Electron not detected...\n" +
              separator + voltagePrompt + "\n";
  const ProgramRun run = runProgram(input);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ProgramInput, EntriesOf64MiBAreReadWholeInBoundedMemory) {
  constexpr std::size_t size = std::size_t{64} << 20;
  // 64 MiB of leading zeros before a 5: a voltage of 5 V. Then 64 MiB of
  // ones, a number too large for any question.
  std::string input(size, '0');
  input += "5 " + std::string(size, '1') + " 0 0";
  const ProgramRun run = runProgram(input);
  EXPECT_EQ(run.output, voltagePrompt + xPrompt + xError + yPrompt +
                            "Electron beam fired with parameters (x, y, V) = (0cm, 0cm, 5V)\n"
                            "Electron not detected...\n" +
                            separator + voltagePrompt + "\n");
  EXPECT_EQ(run.exitStatus, 0);
  if (memoryIsMeasurable) {
    EXPECT_LT(run.maxResidentKiB * 1024, static_cast<long>(6 * size));
  }
}

TEST(ProgramOutput, AClosedPipeEndsTheProgram) {
  // A reader that goes away: the program must stop rather than go on
  // answering input that never ends for it.
  std::string input;
  for (int i = 0; i < 200000; ++i) {
    input += "abc\n";
  }
  const ProgramRun killed = runProgram(input, Input::text, Output::closedPipe);
  EXPECT_EQ(killed.signal, SIGPIPE);
  // With SIGPIPE ignored, as some shells and services start programs, the
  // failed write itself ends the dialogue.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  const ProgramRun ended = runProgram(input, Input::text, Output::closedPipe);
  signal(SIGPIPE, previous);
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_EQ(ended.errors, "electron-beam: cannot write standard output: Broken pipe\n");
}

}  // namespace
