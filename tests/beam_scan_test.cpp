// The built beam-scan, run as a user runs it: arguments, standard streams,
// files, signals and exit statuses.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "physics/lanes.h"
#include "support/programs.h"
#include "support/run_command.h"
#include "support/sanitizers.h"

namespace {

const std::vector<std::string> good{"shots", "--voltage", "100", "--x", "0", "--y", "0"};

/// The arguments with option set to value, added when it is not there yet.
std::vector<std::string> with(std::vector<std::string> arguments, const std::string& option,
                              const std::string& value) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) {
      arguments[i + 1] = value;
      return arguments;
    }
  }
  arguments.push_back(option);
  arguments.push_back(value);
  return arguments;
}

/// A folder of its own, removed with what it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() : path_(testing::TempDir() + "beam-scan-XXXXXX") {
    EXPECT_NE(mkdtemp(path_.data()), nullptr);
  }
  ~TemporaryFolder() {
    // Depth first, links not followed: the folder and all it holds.
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
          std::remove(path);
          return 0;  // on with the rest
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  /// Writes text into the named file.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }

  /// Every name in the folder, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    if (DIR* folder = opendir(path_.c_str())) {
      while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          found.push_back(name);
        }
      }
      closedir(folder);
    }
    return found;
  }

 private:
  std::string path_;
};

struct Usage {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;  ///< a part of what standard error must say
};

std::ostream& operator<<(std::ostream& out, const Usage& usage) { return out << usage.name; }

class UsageError : public testing::TestWithParam<Usage> {};

TEST_P(UsageError, ExitsWithStatusTwoBeforeAnyWorkAndSaysWhy) {
  const ProgramRun run = beamScan(GetParam().arguments);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
  // Whatever the arguments hold, the messages hold no control character
  // but their line ends: none can reach the terminal.
  EXPECT_TRUE(std::none_of(run.errors.begin(), run.errors.end(), [](char c) {
    return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f;
  })) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageError,
    testing::Values(
        Usage{"NoCommand", {}, "beam-scan: a command is required: shots, sweep"},
        Usage{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'; the commands are"},
        Usage{"MissingVoltage", {"shots", "--x", "0", "--y", "0"}, "--voltage is required"},
        Usage{"MissingY", {"shots", "--voltage", "100", "--x", "0"}, "--y is required"},
        Usage{"VoltageTooLow", with(good, "--voltage", "0.5"),
              "beam-scan shots: --voltage: must be a number from 1 to 10000 (V), not \"0.5\""},
        Usage{"VoltageTooHigh", with(good, "--voltage", "10001"), "--voltage: must be a number"},
        Usage{"VoltageNotANumber", with(good, "--voltage", "5cm"), "not \"5cm\""},
        Usage{"VoltageInfinite", with(good, "--voltage", "inf"), "not \"inf\""},
        Usage{"XOutOfRange", with(good, "--x", "20.1"),
              "--x: must be a number from -20 to 20 (cm), not \"20.1\""},
        Usage{"YOutOfRange", with(good, "--y", "-20.1"), "--y: must be a number from -20 to 20"},
        Usage{"CountZero", with(good, "--count", "0"),
              "--count: 0 is out of range: it must be from 1 to 100000000"},
        Usage{"CountTooLarge", with(good, "--count", "100000001"), "out of range"},
        Usage{
            "CountNotANumber", with(good, "--count", "many"),
            "--count: must be a whole number from 1 to 100000000 in decimal digits, not \"many\""},
        Usage{"CountHexadecimal", with(good, "--count", "0x10"), "not \"0x10\""},
        Usage{"CountWithExponent", with(good, "--count", "1e3"), "not \"1e3\""},
        Usage{"ThreadsZero", with(good, "--threads", "0"), "--threads: 0 is out of range"},
        Usage{"SeedNegative", with(good, "--seed", "-1"), "--seed: must be a whole number"},
        Usage{"SeedTooLarge", with(good, "--seed", "18446744073709551616"),
              "--seed: 18446744073709551616 is out of range: it must be from 0 to "
              "18446744073709551615"},
        Usage{"SeedNotWhole", with(good, "--seed", "1.5"), "not \"1.5\""},
        Usage{"CountBeyondTwoToThe64", with(good, "--count", "18446744073709551616"),
              "--count: 18446744073709551616 is out of range: it must be from 1 to 100000000"},
        Usage{"ThreadsBeyondTwoToThe64", with(good, "--threads", "99999999999999999999999"),
              "--threads: 99999999999999999999999 is out of range: it must be from 1 to 4096"},
        Usage{"CommandAfterOptionsEnd",
              {"--", "shots", "--voltage", "1000", "--x", "2", "--y", "-1"},
              "beam-scan: unexpected arguments: -- shots --voltage 1000 --x 2 --y -1; name the "
              "command first, with no '--' before it\nRun 'beam-scan --help' for the options.\n"},
        Usage{"ArgumentsAfterOptionsEnd",
              {"shots", "--voltage", "1000", "--x", "2", "--y", "-1", "--", "--seed", "1"},
              "beam-scan shots: unexpected arguments: -- --seed 1\n"},
        Usage{"EmptyCsvName", with(good, "--csv", ""),
              "beam-scan shots: --csv: must name a file, not \"\""},
        Usage{"EmptySvgName", with(good, "--svg", ""), "--svg: must name a file, not \"\""},
        Usage{"EmptyMeasurementsName", with(good, "--measurements", ""),
              "--measurements: must name a file, not \"\""},
        Usage{"NextOptionTakenForAFileName",
              {"shots", "--voltage", "100", "--x", "0", "--y", "0", "--csv", "--land-on-plane"},
              "beam-scan shots: --csv: must name a file, not \"--land-on-plane\"; a file of that "
              "name is ./--land-on-plane\n"},
        Usage{"HelpForAnUnknownCommand",
              {"help", "nosuch"},
              "beam-scan: help: unknown command 'nosuch'; the commands are shots, sweep"},
        Usage{"RawC1ByteInAValue",
              with(good, "--voltage",
                   "1\x9b"
                   "31m"),
              "--voltage: must be a number from 1 to 10000 (V), not \"1\\x9b31m\""},
        Usage{"BidirectionalOverrideInAValue",
              with(good, "--x",
                   "\xe2\x80\xae"
                   "1"),
              "not \"\\xe2\\x80\\xae1\""},
        Usage{"BackslashInAValue", with(good, "--x", "\\x1b"), "not \"\\\\x1b\""},
        Usage{"EscapeSequenceInAValue", with(good, "--x", "\x1b[2J"),
              "--x: must be a number from -20 to 20 (cm), not \"\\x1b[2J\""},
        Usage{"ControlCharactersInACommand",
              {"\x1b]0;title\x07\r\xc2\x9b"},
              "unknown command '\\x1b]0;title\\x07\\x0d\\xc2\\x9b'"},
        Usage{"ControlCharactersInAFileName", with(good, "--csv", "/nonexistent/\n\x1b[2J.csv"),
              "cannot write --csv file /nonexistent/\\x0a\\x1b[2J.csv: No such file"},
        Usage{"NameLongerThanTheFolderTakes",
              with(good, "--csv", testing::TempDir() + std::string(252, 'a') + ".csv"),
              "aaaa.csv: File name too long\n"},
        Usage{"PathLongerThanPathMax", with(good, "--csv", "/" + std::string(4095, '/') + "a"),
              "File name too long\n"},
        Usage{"UnknownOption", with(good, "--colour", "red"), "unexpected arguments: --colour red"},
        Usage{"OptionTwice",
              {"shots", "--voltage", "100", "--x", "0", "--y", "0", "--x", "1"},
              "beam-scan shots: --x: given more than once"},
        Usage{"OptionWithoutValue",
              {"shots", "--voltage", "100", "--x", "0", "--y", "0", "--count"},
              "beam-scan shots: --count: needs a value"},
        Usage{"MissingFolder", with(good, "--csv", "/nonexistent/shots.csv"),
              "cannot write --csv file /nonexistent/shots.csv: No such file or directory"},
        Usage{"Folder", with(good, "--svg", "/tmp"),
              "cannot write --svg file /tmp: Is a directory"},
        Usage{"SameFileTwice", with(with(good, "--csv", "/tmp/x.out"), "--svg", "/tmp/x.out"),
              "--csv and --svg name the same file, /tmp/x.out"},
        Usage{"SameFileByAnotherName",
              with(with(good, "--csv", "/tmp/y.out"), "--svg", "/tmp/../tmp/y.out"),
              "--csv and --svg name the same file"},
        Usage{"StandardOutput", with(good, "--csv", "/dev/stdout"),
              "--csv names standard output, which carries the report"},
        Usage{"Dash", with(good, "--svg", "-"), "--svg names standard output"},
        Usage{"SweepMissingX", {"sweep", "--y", "0"}, "--x is required"},
        Usage{"SweepFromTooLow",
              {"sweep", "--x", "0", "--y", "0", "--from", "0.5"},
              "beam-scan sweep: --from: must be a number from 1 to 10000 (V)"},
        Usage{"SweepLogOffsetWithoutPicture",
              {"sweep", "--x", "0", "--y", "0", "--log-offset"},
              "--log-offset requires --svg"},
        Usage{"SweepToNotANumber", {"sweep", "--x", "0", "--y", "0", "--to", "1e5V"}, "1e5V"},
        Usage{"SweepCountZero",
              {"sweep", "--x", "0", "--y", "0", "--count", "0"},
              "--count: 0 is out of range"},
        Usage{"SweepUnwritableCsv",
              {"sweep", "--x", "0", "--y", "0", "--csv", "/nonexistent/s.csv"},
              "No such file or directory"},
        Usage{"TraceMissingVoltage", {"trace", "--x", "0", "--y", "0"}, "--voltage is required"},
        Usage{"TraceXOutOfRange",
              {"trace", "--voltage", "100", "--x", "20.1", "--y", "0"},
              "beam-scan trace: --x: must be a number from -20 to 20 (cm), not \"20.1\""},
        Usage{"TraceCountTooLarge",
              {"trace", "--voltage", "100", "--x", "0", "--y", "0", "--count", "301"},
              "--count: 301 is out of range: it must be from 1 to 300"},
        Usage{"TraceNoSpreadWithASeed",
              {"trace", "--voltage", "100", "--x", "0", "--y", "0", "--no-spread", "--seed", "3"},
              "beam-scan trace: --no-spread excludes --seed"},
        Usage{"TraceSeedNotWhole",
              {"trace", "--voltage", "100", "--x", "0", "--y", "0", "--seed", "1.5"},
              "not \"1.5\""},
        Usage{"TraceUnwritableSvg",
              {"trace", "--voltage", "100", "--x", "0", "--y", "0", "--svg", "/nonexistent/t.svg"},
              "cannot write --svg file /nonexistent/t.svg: No such file or directory"},
        Usage{"LocateChargeAtWithoutAPicture",
              {"locate", "--charge-at", "1,2,-10", "--csv", "/tmp/never.csv", "m.csv"},
              "beam-scan locate: --charge-at: only marks the true charge on the picture, and the "
              "fit does not use it: give --svg FILE too, or leave it out\n"},
        Usage{"LocateChargeWithoutAPicture",
              {"locate", "--charge", "-50", "m.csv"},
              "beam-scan locate: --charge: only marks the true charge on the picture"}),
    [](const testing::TestParamInfo<Usage>& test) { return test.param.name; });

TEST(BeamScanCommand, HelpIsShownForTheToolAndForEachCommand) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"help"}, {"--help"}, {"help", "shots"}, {"shots", "--help"}}) {
    const ProgramRun run = beamScan(arguments);
    EXPECT_EQ(run.exitStatus, 0) << arguments.back();
    EXPECT_EQ(run.errors, "");
    EXPECT_NE(run.output.find(arguments.size() == 1 ? "sweep" : "--voltage"), std::string::npos)
        << run.output;
  }
}

TEST(BeamScanCommand, CountAndThreadsAreDecimalAndThreadsNoMoreThanShots) {
  const ProgramRun run = beamScan(with(with(good, "--count", "010"), "--threads", "4096"));
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output.rfind("beam-scan: 10 shots at 100 V from (0, 0) cm, seed ", 0), 0U)
      << run.output;
  // No more workers than the engine's lanes need for ten shots.
  const std::int64_t lanes = laneCount(selectedLaneEngine());
  const std::int64_t workers = std::min<std::int64_t>(10, (10 + lanes - 1) / lanes);
  EXPECT_NE(run.output.find(" s on " + std::to_string(workers) +
                            (workers == 1 ? " thread (" : " threads (")),
            std::string::npos)
      << run.output;
  const ProgramRun one = beamScan(with(with(good, "--count", "1"), "--threads", "3"));
  EXPECT_NE(one.output.find("beam-scan: 1 shot at"), std::string::npos) << one.output;
  EXPECT_NE(one.output.find(" s on 1 thread ("), std::string::npos) << one.output;
}

TEST(BeamScanCommand, PrintsTheSeedItPicksSoThatTheRunCanBeRepeated) {
  TemporaryFolder folder;
  const ProgramRun run = beamScan(with(with(good, "--count", "20"), "--csv", folder.file("a")));
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors, "");  // no progress bar when standard error is no terminal
  const std::size_t at = run.output.find("seed ");
  ASSERT_NE(at, std::string::npos) << run.output;
  const std::string seed = run.output.substr(at + 5, run.output.find('\n', at) - at - 5);
  const ProgramRun again =
      beamScan(with(with(with(good, "--count", "20"), "--csv", folder.file("b")), "--seed", seed));
  ASSERT_EQ(again.exitStatus, 0) << again.errors;
  EXPECT_EQ(readFile(folder.file("a")), readFile(folder.file("b")));
  EXPECT_NE(run.output.find("hits: 20 of 20 (100.0 %)\n"), std::string::npos) << run.output;
}

TEST(BeamScanCommand, EveryLaneEngineWritesTheSameShots) {
  // Aimed at the charge: hits, shots turned back, long flights, and more
  // shots than lanes.
  TemporaryFolder folder;
  const std::vector<std::string> arguments{
      BEAM_SCAN_PROGRAM, "shots",   "--voltage", "1000",   "--x", "5.435205",  "--y",
      "-2.59338",        "--count", "300",       "--seed", "11",  "--threads", "3"};
  std::string reference;
  for (const LaneEngine engine : supportedLaneEngines()) {
    const std::string csv = folder.file(std::string(laneEngineName(engine)) + ".csv");
    std::vector<std::string> argv = arguments;
    argv.insert(argv.end(), {"--csv", csv});
    const ProgramRun run =
        runCommand(argv, "", Input::text, Output::file,
                   {std::string(laneEngineVariable) + "=" + laneEngineName(engine)});
    ASSERT_EQ(run.exitStatus, 0) << laneEngineName(engine) << ": " << run.errors;
    if (engine == LaneEngine::scalar) {
      reference = readFile(csv);
      EXPECT_NE(reference.find(",crossed\n"), std::string::npos);
      EXPECT_NE(reference.find(",escaped\n"), std::string::npos) << "some shots turn back";
    } else {
      EXPECT_EQ(readFile(csv), reference) << laneEngineName(engine);
    }
  }
  const ProgramRun bad =
      runCommand({BEAM_SCAN_PROGRAM, "shots", "--voltage", "100", "--x", "0", "--y", "0"}, "",
                 Input::text, Output::file, {std::string(laneEngineVariable) + "=avx1024"});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.errors.find("ELECTRON_BEAM_ENGINE=avx1024"), std::string::npos) << bad.errors;
}

TEST(BeamScanOutputs, ARunThatFailsLeavesEarlierFilesAsTheyWere) {
  TemporaryFolder folder;
  const std::string keep = folder.write("keep.csv", "earlier results\n");
  const std::string map = folder.write("map.svg", "earlier map\n");
  // Refused before any work: an output that cannot be written.
  const ProgramRun refused =
      beamScan(with(with(good, "--csv", keep), "--svg", "/nonexistent/map.svg"));
  EXPECT_EQ(refused.exitStatus, 2);
  // Failed at the end: a write that does not go through.
  const ProgramRun full = beamScan(with(with(good, "--csv", keep), "--svg", "/dev/full"));
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.errors, "beam-scan: writing /dev/full failed: No space left on device\n");
  // Failed report: standard output cannot be written.
  const ProgramRun noReport = beamScan(with(with(good, "--csv", keep), "--svg", map), Output::full);
  EXPECT_EQ(noReport.exitStatus, 1);
  EXPECT_EQ(noReport.errors,
            "beam-scan: writing standard output failed: No space left on device; no file was "
            "replaced\n");
  EXPECT_EQ(readFile(keep), "earlier results\n");
  EXPECT_EQ(readFile(map), "earlier map\n");
  // Nothing is left behind but the two files.
  EXPECT_EQ(folder.names().size(), 2U);
  // A run that succeeds replaces both.
  const ProgramRun done = beamScan(with(with(good, "--csv", keep), "--svg", map));
  ASSERT_EQ(done.exitStatus, 0) << done.errors;
  EXPECT_EQ(readFile(keep).rfind("index,seed,", 0), 0U);
  EXPECT_EQ(readFile(map).rfind("<?xml", 0), 0U);
  EXPECT_EQ(folder.names().size(), 2U);
}

TEST(BeamScanOutputs, AClosedStandardOutputFailsTheRunAndTakesNoFile) {
  // A closed standard output must not become the first file's descriptor.
  TemporaryFolder folder;
  const ProgramRun run = beamScan(with(good, "--csv", folder.file("a.csv")), Output::closed);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "beam-scan: standard output is closed\n");
  EXPECT_TRUE(folder.names().empty());
}

TEST(BeamScanOutputs, StandardOutputOnAPipeIsKnownThroughItsLinks) {
  // /dev/stdout leads to /proc/self/fd/1, a link no text can follow when it
  // is a pipe ("pipe:[…]"): the kernel's own way through them must be taken.
  for (const char* path : {"/dev/stdout", "/proc/self/fd/1"}) {
    const ProgramRun run = beamScan(with(good, "--csv", path), Output::closedPipe);
    EXPECT_EQ(run.exitStatus, 2) << path;
    EXPECT_EQ(run.errors,
              "beam-scan: --csv names standard output, which carries the report; name a file\n")
        << path;
  }
}

TEST(BeamScanOutputs, ALinkedTargetIsWrittenThroughAndALongNameTaken) {
  TemporaryFolder folder;
  const std::string results = folder.write("results.csv", "earlier results\n");
  ASSERT_EQ(symlink("results.csv", folder.file("latest.csv").c_str()), 0);
  const std::string longName = std::string(240, 'n') + ".svg";
  const ProgramRun run = beamScan(
      with(with(good, "--csv", folder.file("latest.csv")), "--svg", folder.file(longName)));
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  struct stat link {};
  ASSERT_EQ(lstat(folder.file("latest.csv").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
  EXPECT_EQ(readFile(results).rfind("index,seed,", 0), 0U);
  EXPECT_EQ(readFile(folder.file(longName)).rfind("<?xml", 0), 0U);
  EXPECT_EQ(folder.names().size(), 3U);
}

TEST(BeamScanOutputs, AnInterruptedRunLeavesEarlierFilesAsTheyWere) {
  TemporaryFolder folder;
  const std::string keep = folder.write("keep.csv", "earlier results\n");
  for (const char* signal : {"INT", "TERM"}) {
    // A run of hours, stopped after a moment.
    const ProgramRun run = runCommand(
        {"/usr/bin/timeout", "--preserve-status", "-s", signal, "0.5", BEAM_SCAN_PROGRAM, "shots",
         "--voltage", "1000", "--x", "0", "--y", "0", "--count", "100000000", "--csv", keep},
        "");
    EXPECT_EQ(run.exitStatus, 128 + (signal[0] == 'I' ? SIGINT : SIGTERM)) << signal;
    EXPECT_EQ(readFile(keep), "earlier results\n") << signal;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.csv"}) << signal;
  }
}

TEST(BeamScanOutputs, AClosedPipeEndsTheRunWithoutLeavingFiles) {
  TemporaryFolder folder;
  const ProgramRun killed = beamScan(with(good, "--csv", folder.file("a.csv")), Output::closedPipe);
  EXPECT_EQ(killed.signal, SIGPIPE);
  const auto previous = signal(SIGPIPE, SIG_IGN);
  const ProgramRun ended = beamScan(with(good, "--csv", folder.file("a.csv")), Output::closedPipe);
  signal(SIGPIPE, previous);
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_NE(ended.errors.find("writing standard output failed"), std::string::npos);
  EXPECT_TRUE(folder.names().empty());
}

TEST(BeamScanMemory, RunningOutOfMemoryIsAClearFailure) {
  if (!memoryIsMeasurable || access("/usr/bin/prlimit", X_OK) != 0) {
    GTEST_SKIP() << "needs prlimit (util-linux) and a build without the sanitizers";
  }
  TemporaryFolder folder;
  const std::string keep = folder.write("keep.csv", "earlier results\n");
  // 10 MB of address space: too little for a worker thread's stack (8 MiB)
  // beside the window of finished shots (about 8 MB for a long run).
  const ProgramRun run = runCommand(
      {"/usr/bin/prlimit", "--as=10000000", BEAM_SCAN_PROGRAM, "shots", "--voltage", "1000", "--x",
       "0", "--y", "0", "--count", "100000000", "--threads", "1", "--csv", keep},
      "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.errors.rfind("beam-scan: out of ", 0), 0U) << run.errors;
  EXPECT_EQ(readFile(keep), "earlier results\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.csv"});
}

TEST(BeamScanMemory, AMillionShotsFitInBoundedMemory) {
  if (!memoryIsMeasurable) {
    GTEST_SKIP() << "memory is not measurable under the sanitizers";
  }
  // Near the window's corner at 10 kV a shot takes a few hundred steps, so
  // that a million of them are quick; every one is written to the CSV, and
  // every one hits, so that the hit map becomes a density picture.
  TemporaryFolder folder;
  const ProgramRun run =
      beamScan({"shots", "--voltage", "10000", "--x", "15", "--y", "15", "--count", "1000000",
                "--seed", "7", "--csv", folder.file("shots.csv"), "--svg", folder.file("map.svg")});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("beam-scan: 1000000 shots"), std::string::npos);
  EXPECT_NE(run.output.find("hits: 1000000 of 1000000"), std::string::npos);
  EXPECT_LT(run.maxResidentKiB, 64 * 1024);
  struct stat status {};
  ASSERT_EQ(stat(folder.file("shots.csv").c_str(), &status), 0);
  EXPECT_GT(status.st_size, 1000000 * 60);
  ASSERT_EQ(stat(folder.file("map.svg").c_str(), &status), 0);
  EXPECT_LT(status.st_size, 5 * 1000 * 1000);
}

/// Every name under folder, relative to it (a/b for b in the folder a),
/// sorted.
std::vector<std::string> allNames(const std::string& folder, const std::string& under = {}) {
  std::vector<std::string> found;
  if (DIR* listing = opendir((under.empty() ? folder : folder + "/" + under).c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      const std::string relative =
          under.empty() ? name : std::string(under).append("/").append(name);
      found.push_back(relative);
      struct stat status {};
      const std::string path = std::string(folder).append("/").append(relative);
      if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        const std::vector<std::string> inside = allNames(folder, relative);
        found.insert(found.end(), inside.begin(), inside.end());
      }
    }
    closedir(listing);
  }
  std::sort(found.begin(), found.end());
  return found;
}

/// A short run of shots writing the given files ("" for none).
std::vector<std::string> shotsInto(const std::string& csv, const std::string& svg = {},
                                   const std::string& count = "10") {
  std::vector<std::string> arguments{"shots", "--voltage", "1000", "--x",    "2", "--y",
                                     "-1",    "--count",   count,  "--seed", "1"};
  for (const auto& [option, path] : {std::pair{"--csv", csv}, std::pair{"--svg", svg}}) {
    if (!path.empty()) {
      arguments.insert(arguments.end(), {option, path});
    }
  }
  return arguments;
}

/// A run of beam-scan among prepared files, and what it must leave.
struct FileScene {
  std::vector<std::string> arguments;  ///< beam-scan's
  std::vector<std::string> launcher;   ///< the command that runs it (taskset, setpriv), if any
  int exitStatus = 0;
  std::string errors;  ///< standard error, exactly
  std::string output;  ///< a part of the report; empty: no report at all
  std::vector<std::pair<std::string, std::string>> kept;   ///< files that hold exactly this
  std::vector<std::pair<std::string, std::string>> begun;  ///< files that begin so
  std::vector<std::string> links;                          ///< files that stay symbolic links
  std::vector<std::string> names;  ///< all that the folder holds after (allNames)
  std::string skip;                ///< why the scene cannot be arranged here, if it cannot
  std::function<void()> cleanUp;   ///< undoes what the folder's removal cannot
};

struct FileFault {
  const char* name;
  std::function<FileScene(const TemporaryFolder&)> arrange;
};

std::ostream& operator<<(std::ostream& out, const FileFault& fault) { return out << fault.name; }

class BeamScanFiles : public testing::TestWithParam<FileFault> {};

TEST_P(BeamScanFiles, RefusedBeforeTheWorkOrFailedAtOnceAndNoEarlierFileLost) {
  const TemporaryFolder folder;
  FileScene scene = GetParam().arrange(folder);
  if (!scene.skip.empty()) {
    GTEST_SKIP() << scene.skip;
  }
  std::vector<std::string> argv = scene.launcher;
  argv.push_back(BEAM_SCAN_PROGRAM);
  argv.insert(argv.end(), scene.arguments.begin(), scene.arguments.end());
  const ProgramRun run = runCommand(argv, "");
  EXPECT_EQ(run.exitStatus, scene.exitStatus);
  EXPECT_EQ(run.errors, scene.errors);
  if (scene.output.empty()) {
    EXPECT_EQ(run.output, "") << "the run must stop before its report";
  } else {
    EXPECT_NE(run.output.find(scene.output), std::string::npos) << run.output;
  }
  for (const auto& [path, text] : scene.kept) {
    EXPECT_EQ(readFile(path), text) << path;
  }
  for (const auto& [path, beginning] : scene.begun) {
    EXPECT_EQ(readFile(path).rfind(beginning, 0), 0U) << path;
  }
  for (const std::string& path : scene.links) {
    struct stat status {};
    EXPECT_TRUE(lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) << path;
  }
  std::sort(scene.names.begin(), scene.names.end());
  EXPECT_EQ(allNames(folder.path()), scene.names);
  if (scene.cleanUp) {
    scene.cleanUp();
  }
}

/// Two outputs, the second a link that leads to the first, through a chain
/// of links when chain is true; the first file exists already when existing
/// is true.
FileScene linkToTheOtherOutput(const TemporaryFolder& folder, bool existing, bool chain) {
  FileScene scene;
  if (existing) {
    folder.write("n.csv", "earlier\n");
    scene.kept = {{folder.file("n.csv"), "earlier\n"}};
    scene.names.push_back("n.csv");
  }
  if (chain) {
    EXPECT_EQ(symlink("l2.svg", folder.file("l1.svg").c_str()), 0);
    EXPECT_EQ(symlink("n.csv", folder.file("l2.svg").c_str()), 0);
    scene.names.insert(scene.names.end(), {"l1.svg", "l2.svg"});
  } else {
    EXPECT_EQ(symlink("n.csv", folder.file("l1.svg").c_str()), 0);
    scene.names.push_back("l1.svg");
  }
  scene.arguments = shotsInto(folder.file("n.csv"), folder.file("l1.svg"));
  scene.exitStatus = 2;
  scene.errors = "beam-scan: --csv and --svg name the same file, " + folder.file("l1.svg") +
                 ", which leads to " + folder.file("n.csv") + "\n";
  scene.links = {folder.file("l1.svg")};
  return scene;
}

/// A CSV and an SVG file, each with a path of length bytes, in folders
/// nested deep enough; the CSV file exists already when length allows.
FileScene pathOfLength(const TemporaryFolder& folder, std::size_t length) {
  FileScene scene;
  std::string path = folder.path();
  std::string relative;
  constexpr std::size_t longestName = 255;
  while (length - path.size() - 1 > longestName) {
    const std::string part(200, 'd');
    path += "/" + part;
    relative += (relative.empty() ? "" : "/") + part;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    scene.names.push_back(relative);
  }
  const std::string stem(length - path.size() - 1 - 4, 'f');
  const std::string csv = path + "/" + stem + ".csv";
  const std::string svg = path + "/" + stem + ".svg";
  scene.arguments = shotsInto(csv, svg);
  if (length < PATH_MAX) {
    std::ofstream(csv, std::ios::binary) << "earlier\n";
    scene.output = "hits: 10 of 10";
    scene.begun = {{csv, "index,seed,"}, {svg, "<?xml"}};
    scene.names.insert(scene.names.end(),
                       {relative + "/" + stem + ".csv", relative + "/" + stem + ".svg"});
  } else {
    scene.exitStatus = 2;
    scene.errors = "beam-scan: cannot write --csv file " + csv + ": File name too long\n";
  }
  return scene;
}

/// Temporary files of earlier runs beside a target: one that a killed run
/// left, which goes whatever its process id now names, and those that must
/// stay: of another target, and a name that is not this program's.
FileScene staleTemporaries(const TemporaryFolder& folder) {
  FileScene scene;
  const std::string target = folder.write("o.csv", "earlier\n");
  // A run of hours, killed outright after a moment: nothing could clean up.
  // (--foreground: timeout kills and reaps the run alone, so that it is gone.)
  runCommand({"/usr/bin/timeout", "--foreground", "-s", "KILL", "0.5", BEAM_SCAN_PROGRAM, "shots",
              "--voltage", "1000", "--x", "0", "--y", "0", "--count", "100000000", "--csv", target},
             "");
  const std::string mark = ".o.csv.beam-scan-";
  std::string left;
  for (const std::string& name : folder.names()) {
    if (name.rfind(mark, 0) == 0) {
      left = name;
    }
  }
  if (left.empty()) {
    ADD_FAILURE() << "the killed run left no temporary file";
    return scene;
  }
  const std::string pid = left.substr(mark.size(), left.find('-', mark.size()) - mark.size());
  const auto touch = [&](const std::string& name, std::time_t age) {
    folder.write(name, "");
    const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, folder.file(name).c_str(), times, 0), 0);
    scene.names.push_back(name);
  };
  constexpr std::time_t hour = 3600;
  // Another target's, and a name that is not this program's, are not looked at.
  touch(".p.csv.beam-scan-" + pid + "-other0", hour);
  touch(mark + pid + "-notours", hour);
  scene.arguments = shotsInto(target);
  scene.output = "hits: 10 of 10";
  scene.errors = "beam-scan: removed " + folder.file(left) +
                 ", the temporary file of a run (process " + pid +
                 ") that was stopped before it could remove it\n";
  scene.begun = {{target, "index,seed,"}};
  scene.names.push_back("o.csv");
  return scene;
}

/// The launcher that preloads the record of file calls, with its settings
/// ("FILE_CALLS_RAISE=2").
std::vector<std::string> withFileCalls(const std::vector<std::string>& settings) {
  std::vector<std::string> launcher{"/usr/bin/env",
                                    std::string("LD_PRELOAD=") + FILE_CALLS_LIBRARY};
  launcher.insert(launcher.end(), settings.begin(), settings.end());
  return launcher;
}

/// A temporary file of the target name in folder, as a live run of process
/// pid has it: locked, until the descriptor that comes back is closed.
int liveTemporary(const TemporaryFolder& folder, const std::string& name, pid_t pid) {
  const std::string path =
      folder.write("." + name + ".beam-scan-" + std::to_string(pid) + "-live00", "");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(flock(fd, LOCK_EX), 0);
  return fd;
}

/// A scene on a tmpfs of the given mount options at folder/disk, unmounted
/// after it, that holds an earlier disk/o.csv; or one to skip, where no
/// tmpfs can be mounted.
FileScene onASmallDisk(const TemporaryFolder& folder, const std::string& options) {
  FileScene scene;
  const std::string disk = folder.file("disk");
  EXPECT_EQ(mkdir(disk.c_str(), 0700), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    scene.skip = "needs to mount a small tmpfs (root, CAP_SYS_ADMIN)";
    return scene;
  }
  scene.cleanUp = [disk] { umount2(disk.c_str(), MNT_DETACH); };
  folder.write("disk/o.csv", "earlier\n");
  return scene;
}

/// Two earlier files, a.csv and a.svg, and a run that replaces both while
/// the renames listed fail (FILE_CALLS_FAIL_RENAME).
FileScene failedRenames(const TemporaryFolder& folder, const std::string& failing) {
  FileScene scene;
  const std::string csv = folder.write("a.csv", "earlier csv\n");
  const std::string svg = folder.write("a.svg", "earlier svg\n");
  scene.launcher = withFileCalls({"FILE_CALLS_FAIL_RENAME=" + failing});
  scene.arguments = shotsInto(csv, svg);
  scene.exitStatus = 1;
  scene.names = {"a.csv", "a.svg"};
  return scene;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BeamScanFiles,
    testing::Values(
        FileFault{"DanglingLinkToTheOtherOutput",
                  [](const TemporaryFolder& folder) {
                    return linkToTheOtherOutput(folder, false, false);
                  }},
        FileFault{"ChainOfDanglingLinksToTheOtherOutput",
                  [](const TemporaryFolder& folder) {
                    return linkToTheOtherOutput(folder, false, true);
                  }},
        FileFault{"LinkToTheOtherOutputsFile",
                  [](const TemporaryFolder& folder) {
                    return linkToTheOtherOutput(folder, true, false);
                  }},
        FileFault{"LinkLoop",
                  [](const TemporaryFolder& folder) {
                    FileScene scene;
                    EXPECT_EQ(symlink("loop.csv", folder.file("loop.csv").c_str()), 0);
                    scene.arguments = shotsInto(folder.file("loop.csv"));
                    scene.exitStatus = 2;
                    scene.errors = "beam-scan: cannot write --csv file " + folder.file("loop.csv") +
                                   ": Too many levels of symbolic links\n";
                    scene.links = {folder.file("loop.csv")};
                    scene.names = {"loop.csv"};
                    return scene;
                  }},
        FileFault{"StickyFolderAndAnotherUsersFile",
                  [](const TemporaryFolder& folder) {
                    FileScene scene;
                    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
                      scene.skip = "needs root, to run beam-scan as nobody, and setpriv";
                      return scene;
                    }
                    // Writable for all, so that only the folder's rule refuses it.
                    const std::string theirs = folder.write("r.csv", "earlier\n");
                    EXPECT_EQ(chmod(theirs.c_str(), 0666), 0);
                    EXPECT_EQ(chmod(folder.path().c_str(), 01777), 0);
                    scene.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups"};
                    scene.arguments = shotsInto(theirs);
                    scene.exitStatus = 2;
                    scene.errors = "beam-scan: cannot write --csv file " + theirs +
                                   ": Operation not permitted (the folder is sticky and the "
                                   "file belongs to another user)\n";
                    scene.kept = {{theirs, "earlier\n"}};
                    scene.names = {"r.csv"};
                    return scene;
                  }},
        FileFault{"FullDisk",
                  [](const TemporaryFolder& folder) {
                    FileScene scene = onASmallDisk(folder, "size=1m");
                    if (!scene.skip.empty()) {
                      return scene;
                    }
                    const std::string csv = folder.file("disk/o.csv");
                    // Far more than the disk holds: the run must stop at the
                    // first write that fails, long before the last shot.
                    scene.arguments = shotsInto(csv, {}, "1000000");
                    scene.exitStatus = 1;
                    scene.errors =
                        "beam-scan: writing " + csv + " failed: No space left on device\n";
                    scene.kept = {{csv, "earlier\n"}};
                    scene.names = {"disk", "disk/o.csv"};
                    return scene;
                  }},
        FileFault{"NoFreeInodes",
                  [](const TemporaryFolder& folder) {
                    // The folder itself and the earlier file: no inode left.
                    FileScene scene = onASmallDisk(folder, "size=1m,nr_inodes=2");
                    if (!scene.skip.empty()) {
                      return scene;
                    }
                    const std::string csv = folder.file("disk/o.csv");
                    scene.arguments = shotsInto(csv);
                    scene.exitStatus = 1;  // the disk's failure, as a full one is
                    scene.errors =
                        "beam-scan: cannot write --csv file " + csv + ": No space left on device\n";
                    scene.kept = {{csv, "earlier\n"}};
                    scene.names = {"disk", "disk/o.csv"};
                    return scene;
                  }},
        FileFault{
            "AnotherRunWritesTheTargetAndNoWait",
            [](const TemporaryFolder& folder) {
              FileScene scene;
              const std::string csv = folder.write("a.csv", "earlier\n");
              const int live = liveTemporary(folder, "a.csv", getpid());
              scene.cleanUp = [live] { close(live); };
              scene.arguments = shotsInto(csv);
              scene.arguments.push_back("--no-wait");
              scene.exitStatus = 1;
              scene.errors = "beam-scan: another run (process " + std::to_string(getpid()) +
                             ") is writing " + csv + "; not waiting (--no-wait)\n";
              scene.kept = {{csv, "earlier\n"}};
              scene.names = {"a.csv", ".a.csv.beam-scan-" + std::to_string(getpid()) + "-live00"};
              return scene;
            }},
        FileFault{
            "ALiveRunInAnotherPidNamespace",
            [](const TemporaryFolder& folder) {
              FileScene scene;
              if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
                  runCommand({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/true"},
                             "")
                          .exitStatus != 0) {
                scene.skip = "needs root and unshare (util-linux) to make a PID namespace";
                return scene;
              }
              // The other namespace's run gets a process id that no
              // process has here: by that id alone it would look stopped.
              pid_t pid = 0;
              std::ifstream("/proc/sys/kernel/pid_max") >> pid;
              for (pid -= 2; kill(pid, 0) == 0 || errno != ESRCH; --pid) {
              }
              const std::string csv = folder.write("o.csv", "earlier\n");
              const std::string other =
                  "echo $1 > /proc/sys/kernel/ns_last_pid && exec /usr/bin/timeout -s INT 3 "
                  "\"$0\" shots --voltage 1000 --x 0 --y 0 --count 100000000 --csv " +
                  csv;
              scene.launcher = {"/bin/sh", "-c",
                                "/usr/bin/unshare --pid --fork --mount-proc /bin/sh -c '" + other +
                                    "' \"$0\" " + std::to_string(pid - 1) +
                                    " & sleep 1; \"$0\" \"$@\"; status=$?; wait; exit $status"};
              scene.arguments = shotsInto(csv);
              scene.arguments.push_back("--no-wait");
              scene.exitStatus = 1;
              scene.errors = "beam-scan: another run (process " + std::to_string(pid) +
                             ") is writing " + csv + "; not waiting (--no-wait)\n";
              scene.kept = {{csv, "earlier\n"}};  // the other run was interrupted
              scene.names = {"o.csv"};
              return scene;
            }},
        FileFault{"SignalJustAfterATemporaryIsCreated",
                  [](const TemporaryFolder& folder) {
                    FileScene scene;
                    const std::string csv = folder.write("a.csv", "earlier\n");
                    scene.launcher = withFileCalls({"FILE_CALLS_RAISE=" + std::to_string(SIGINT)});
                    scene.arguments = shotsInto(csv, folder.file("a.svg"));
                    scene.exitStatus = -1;  // stopped by the signal
                    scene.kept = {{csv, "earlier\n"}};
                    scene.names = {"a.csv"};
                    return scene;
                  }},
        FileFault{"RenameFailsAfterTheFirst",
                  [](const TemporaryFolder& folder) {
                    FileScene scene = failedRenames(folder, "2");
                    scene.errors = "beam-scan: cannot replace " + folder.file("a.svg") +
                                   ": Input/output error; no file was replaced\n";
                    scene.kept = {{folder.file("a.csv"), "earlier csv\n"},
                                  {folder.file("a.svg"), "earlier svg\n"}};
                    return scene;
                  }},
        FileFault{"RenameFailsAndTheFirstCannotBeUndone",
                  [](const TemporaryFolder& folder) {
                    FileScene scene = failedRenames(folder, "2,3");
                    scene.errors = "beam-scan: cannot replace " + folder.file("a.svg") +
                                   ": Input/output error; new: " + folder.file("a.csv") +
                                   "; as they were: " + folder.file("a.svg") + "\n";
                    scene.begun = {{folder.file("a.csv"), "index,seed,"}};
                    scene.kept = {{folder.file("a.svg"), "earlier svg\n"}};
                    return scene;
                  }},
        FileFault{"PathOf4088Bytes",
                  [](const TemporaryFolder& folder) { return pathOfLength(folder, 4088); }},
        FileFault{"PathOf4095Bytes",
                  [](const TemporaryFolder& folder) { return pathOfLength(folder, 4095); }},
        FileFault{"PathOf4096Bytes",
                  [](const TemporaryFolder& folder) { return pathOfLength(folder, 4096); }},
        FileFault{"TemporaryFilesOfAKilledRun", staleTemporaries},
        FileFault{"ThreadsOfTheAllowedCpusOnly",
                  [](const TemporaryFolder&) {
                    FileScene scene;
                    cpu_set_t allowed;
                    CPU_ZERO(&allowed);
                    if (access("/usr/bin/taskset", X_OK) != 0 ||
                        sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
                      scene.skip = "needs taskset (util-linux)";
                      return scene;
                    }
                    int cpu = 0;
                    while (!CPU_ISSET(cpu, &allowed)) {
                      ++cpu;
                    }
                    // One CPU: four threads at the most, however many the machine has.
                    scene.launcher = {"/usr/bin/taskset", "-c", std::to_string(cpu)};
                    scene.arguments = shotsInto({}, {}, "2000");
                    scene.arguments.insert(scene.arguments.end(), {"--threads", "4096"});
                    scene.output = " s on 4 threads (";
                    return scene;
                  }}),
    [](const testing::TestParamInfo<FileFault>& test) { return test.param.name; });

}  // namespace

namespace {

/// A run of beam-scan started in the background, its standard output and
/// error kept in files of folder.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& arguments, const TemporaryFolder& folder,
                const std::string& name)
      : output_(folder.file(name + ".out")), errors_(folder.file(name + ".err")) {
    std::vector<std::string> words{BEAM_SCAN_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      finish();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  /// Waits until standard error holds text (at most a minute); true if it does.
  bool awaitErrors(const std::string& text) const {
    for (int i = 0; i < 600; ++i) {
      if (errors().find(text) != std::string::npos) {
        return true;
      }
      poll(nullptr, 0, 100);
    }
    return false;
  }

  /// Waits for the run to end; its exit status, or -1.
  int finish() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output() const { return readFile(output_); }
  std::string errors() const { return readFile(errors_); }

 private:
  std::string output_;
  std::string errors_;
  pid_t pid_ = 0;
};

/// The text with every temporary file's name of beam-scan in it as
/// "TEMPORARY(target)".
std::string withTemporariesNamed(std::string text) {
  regex_t temporary;
  EXPECT_EQ(regcomp(&temporary, "/\\.([^/ ]*)\\.beam-scan-[0-9]+-[0-9A-Za-z]{6}", REG_EXTENDED), 0);
  std::string named;
  regmatch_t match[2];
  while (regexec(&temporary, text.c_str(), 2, match, 0) == 0) {
    named += text.substr(0, static_cast<std::size_t>(match[0].rm_so)) + "/TEMPORARY(" +
             text.substr(static_cast<std::size_t>(match[1].rm_so),
                         static_cast<std::size_t>(match[1].rm_eo - match[1].rm_so)) +
             ")";
    text.erase(0, static_cast<std::size_t>(match[0].rm_eo));
  }
  regfree(&temporary);
  return named + text;
}

TEST(BeamScanOutputs, EachFileIsOnTheDiskBeforeItsRenameAndTheFolderAfterTheRenames) {
  TemporaryFolder folder;
  const std::string csv = folder.write("a.csv", "earlier\n");
  const std::string svg = folder.file("a.svg");
  const std::string log = folder.file("calls.log");
  std::vector<std::string> argv = withFileCalls({"FILE_CALLS_LOG=" + log});
  argv.push_back(BEAM_SCAN_PROGRAM);
  const std::vector<std::string> arguments = shotsInto(csv, svg);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramRun run = runCommand(argv, "");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  char* real = realpath(folder.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string at(real);
  std::free(real);
  // The earlier CSV file is exchanged for the new one, so that a failure
  // could still put it back; the SVG file is new.
  EXPECT_EQ(withTemporariesNamed(readFile(log)),
            "fsync " + at + "/TEMPORARY(a.csv)\nfsync " + at + "/TEMPORARY(a.svg)\nexchange " + at +
                "/TEMPORARY(a.csv) " + at + "/a.csv\nrename " + at + "/TEMPORARY(a.svg) " + at +
                "/a.svg\nfsync " + at + "\n");
  EXPECT_EQ(readFile(csv).rfind("index,seed,", 0), 0U);
  EXPECT_EQ(readFile(svg).rfind("<?xml", 0), 0U);
}

TEST(BeamScanOutputs, ASecondRunWaitsAndATargetChangedMeanwhileIsFoundBeforeAnyRename) {
  TemporaryFolder folder;
  const std::string csv = folder.write("a.csv", "earlier csv\n");
  const std::string svg = folder.write("a.svg", "earlier svg\n");
  // Another run writes the CSV file: this one waits for it, and says so.
  int live = liveTemporary(folder, "a.csv", getpid());
  BackgroundRun run(shotsInto(csv, svg), folder, "run");
  const std::string waiting = "beam-scan: waiting for another run (process " +
                              std::to_string(getpid()) + ") that writes " + csv + " to finish\n";
  ASSERT_TRUE(run.awaitErrors(waiting)) << run.errors();
  // Meanwhile a folder takes the SVG file's place; then the other run ends
  // without removing its temporary file (as if killed).
  ASSERT_EQ(unlink(svg.c_str()), 0);
  ASSERT_EQ(mkdir(svg.c_str(), 0700), 0);
  close(live);
  EXPECT_EQ(run.finish(), 1);
  EXPECT_EQ(run.output(), "") << "no report before a failure";
  EXPECT_EQ(run.errors(), waiting + "beam-scan: removed " + folder.file(".a.csv.beam-scan-") +
                              std::to_string(getpid()) +
                              "-live00, the temporary file of a run (process " +
                              std::to_string(getpid()) +
                              ") that was stopped before it could remove it\nbeam-scan: cannot "
                              "write --svg file " +
                              svg + ": Is a directory; no file was replaced\n");
  EXPECT_EQ(readFile(csv), "earlier csv\n");
  EXPECT_EQ(allNames(folder.path()),
            (std::vector<std::string>{"a.csv", "a.svg", "run.err", "run.out"}));
}

TEST(BeamScanOutputs, RunsAtTheSameTimeOnTheSameTargetsLeaveBothFilesOfOneRun) {
  TemporaryFolder folder;
  constexpr int runs = 3;
  // Each run's files, made alone first.
  std::vector<std::pair<std::string, std::string>> alone;
  const auto arguments = [&](int seed, const std::string& stem) {
    return with(shotsInto(folder.file(stem + ".csv"), folder.file(stem + ".svg"), "20000"),
                "--seed", std::to_string(seed));
  };
  for (int seed = 1; seed <= runs; ++seed) {
    const ProgramRun run = beamScan(arguments(seed, "alone"));
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    alone.emplace_back(readFile(folder.file("alone.csv")), readFile(folder.file("alone.svg")));
  }
  std::vector<std::unique_ptr<BackgroundRun>> together;
  for (int seed = 1; seed <= runs; ++seed) {
    together.push_back(
        std::make_unique<BackgroundRun>(arguments(seed, "a"), folder, std::to_string(seed)));
  }
  for (const std::unique_ptr<BackgroundRun>& run : together) {
    EXPECT_EQ(run->finish(), 0) << run->errors();
    EXPECT_NE(run->output().find("hits: 20000 of 20000"), std::string::npos) << run->output();
  }
  const std::pair<std::string, std::string> left{readFile(folder.file("a.csv")),
                                                 readFile(folder.file("a.svg"))};
  EXPECT_NE(std::find(alone.begin(), alone.end(), left), alone.end())
      << "the CSV and the SVG file come from different runs";
}

}  // namespace
