#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace scan {

/// A write to an output file that did not go through (a full disk, an I/O
/// error); its message names the file and the system's reason. It ends the
/// run at once: going on would only compute what cannot be kept.
class WriteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A stream buffer that writes to a file descriptor and throws WriteFailure
/// at the first write that fails.
class FileWriteBuffer : public std::streambuf {
 public:
  FileWriteBuffer();
  FileWriteBuffer(const FileWriteBuffer&) = delete;
  FileWriteBuffer& operator=(const FileWriteBuffer&) = delete;
  ~FileWriteBuffer() override = default;

  /// Writes to fd from now on, naming the file path in a failure.
  void attach(int fd, const std::string& path);

  /// Writes what the buffer holds and, when durable, flushes the file to
  /// the disk (fsync); throws WriteFailure when either fails. The descriptor
  /// stays open.
  void finish(bool durable);

  /// Writes what the buffer holds and closes the descriptor; throws
  /// WriteFailure when either fails.
  void close();

  /// Closes the descriptor, if any, dropping what the buffer holds.
  void abandon();

 protected:
  int_type overflow(int_type character) override;
  int sync() override;

 private:
  static constexpr std::size_t bufferBytes = 1 << 16;
  void writeOut();
  [[noreturn]] void fail(int error) const;

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<std::array<char, bufferBytes>> buffer_;
};

/// What stops a run's files: the message and the exit status.
struct OutputProblem {
  std::string message;
  int status;
};

/// The files that one run writes, named on the command line. Each is written
/// to a temporary file in its target's folder and renamed over the target only
/// when the whole run has succeeded, so that a run that fails, or is stopped by
/// SIGINT, SIGTERM, SIGHUP or SIGPIPE, leaves every earlier file as it was.
/// A temporary file is named after its target and the process that writes
/// it, ".NAME.beam-scan-PID-XXXXXX", and locked (flock) while it lives, so
/// that one left by a run that was killed outright (SIGKILL, a power cut) is
/// recognised by its free lock and removed later, and a second run for the
/// same target waits for the first. The report that the run writes on
/// standard output is held back until its files are in place.
class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  /// Names the target of option (e.g. "--csv"); an empty path means no file.
  void add(const std::string& option, const std::string& path);

  /// Whether open waits for another run that writes one of the targets
  /// (saying so on standard error) or refuses at once.
  void waitForOthers(bool wait) { wait_ = wait; }

  /// Checks every target before any work, touching none of them: no two name
  /// the same file (after every symbolic link is followed, dangling ones
  /// too), none is standard output (which carries the report), each one's
  /// name fits its folder, and its folder can be written to and lets it be
  /// replaced. Returns what is wrong, if anything.
  std::optional<std::string> check() const;

  /// Creates and locks the temporary files, after removing those that
  /// earlier runs for the same targets left behind (said on standard error),
  /// and holds back what the run writes on standard output from now on.
  /// Returns what went wrong, if anything.
  std::optional<OutputProblem> open();

  /// The stream that writes the output of option, or nullptr when it has no
  /// file. A write that fails throws WriteFailure.
  std::ostream* stream(const std::string& option);

  /// Completes every temporary file on the disk, checks every target again,
  /// renames the files over their targets with the stop signals held back,
  /// flushes their folders, and then writes the held report. Returns what
  /// went wrong, if anything, saying which files are new and which as they
  /// were; a failure undoes the renames where the file system allows it.
  std::optional<std::string> commit();

  /// Removes the temporary files without touching the targets, and writes
  /// the held report: the run ends without files.
  void discard();

  /// Removes the temporary files and drops the held report: the run failed.
  void abandon();

 private:
  /// Gives standard output back its own buffer; returns what was held.
  std::string releaseReport();
  /// Undoes the first count renames, as far as the file system allows, and
  /// says which files are new and which as they were.
  std::string undoRenames(std::size_t count);

  struct Output {
    std::string option;
    std::string path;
    std::string written;     ///< the file replaced: path, or where its links lead
    int folder = -1;         ///< descriptor of written's folder, while open
    std::string name;        ///< written's name in its folder
    std::string temporary;   ///< its name in the folder; empty until opened, and when direct
    bool direct = false;     ///< a device or pipe, written in place
    bool exchanged = false;  ///< renamed by exchange: temporary holds the earlier file
    bool replaced = false;   ///< renamed over the target
    FileWriteBuffer buffer;
    std::ostream stream{&buffer};
  };
  std::vector<std::unique_ptr<Output>> outputs_;
  bool wait_ = true;
  std::unique_ptr<std::stringbuf> report_;  ///< the held report, while held
  std::streambuf* standardOutput_ = nullptr;
};

/// The files a command writes, as named on its command line (empty for none).
struct OutputOptions {
  std::string csv;   ///< --csv
  std::string svg;   ///< --svg
  bool wait = true;  ///< false with --no-wait
};

/// Names, checks and opens the outputs of a command before any work, and
/// holds back its report. Nothing when all is well; otherwise the problem is
/// printed and the exit status comes back.
std::optional<int> prepareOutputs(OutputFiles& outputs, const OutputOptions& files);

/// Ends a run: lets write finish the files, renames them over their targets
/// and writes the report. Returns the exit status; a failure is printed.
int finishOutputs(OutputFiles& outputs, const std::function<void()>& write = {});

}  // namespace scan
