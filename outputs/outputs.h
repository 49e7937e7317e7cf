#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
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

/// The files that one run writes, named on the command line. Each is written
/// to a temporary file in its target's folder and renamed over the target only
/// when the whole run has succeeded, so that a run that fails, or is stopped by
/// SIGINT, SIGTERM, SIGHUP or SIGPIPE, leaves every earlier file as it was.
/// A temporary file is named after its target and the process that writes
/// it, ".NAME.beam-scan-PID-XXXXXX", so that one left by a run that was
/// killed outright (SIGKILL, a power cut) is recognised and removed later.
class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  /// Names the target of option (e.g. "--csv"); an empty path means no file.
  void add(const std::string& option, const std::string& path);

  /// Checks every target before any work, touching none of them: no two name
  /// the same file (after every symbolic link is followed, dangling ones
  /// too), none is standard output (which carries the report), each one's
  /// name fits its folder, and its folder can be written to and lets it be
  /// replaced. Returns what is wrong, if anything.
  std::optional<std::string> check() const;

  /// Creates the temporary files, after removing those that earlier runs
  /// for the same targets left behind (said on standard error). Returns
  /// what went wrong, if anything.
  std::optional<std::string> open();

  /// The stream that writes the output of option, or nullptr when it has no
  /// file. A write that fails throws WriteFailure.
  std::ostream* stream(const std::string& option);

  /// Flushes and closes every temporary file and renames each over its
  /// target. Returns what went wrong, if anything; then no target changed
  /// that had not been renamed already, and the temporary files are gone.
  std::optional<std::string> commit();

  /// Removes the temporary files without touching the targets.
  void discard();

 private:
  struct Output {
    std::string option;
    std::string path;
    std::string written;    ///< the file replaced: path, or where its links lead
    int folder = -1;        ///< descriptor of written's folder, while open
    std::string name;       ///< written's name in its folder
    std::string temporary;  ///< its name in the folder; empty until opened, and when direct
    bool direct = false;    ///< a device or pipe, written in place
    FileWriteBuffer buffer;
    std::ostream stream{&buffer};
  };
  std::vector<std::unique_ptr<Output>> outputs_;
};

/// The files a command writes, as named on its command line (empty for none).
struct OutputOptions {
  std::string csv;  ///< --csv
  std::string svg;  ///< --svg
};

/// Names, checks and opens the outputs of a command before any work. Nothing
/// when all is well; otherwise the problem is printed and the exit status
/// comes back.
std::optional<int> prepareOutputs(OutputFiles& outputs, const OutputOptions& files);

/// Ends a run whose report went to standard output: checks that it was
/// written, lets write finish the files, and renames them over their
/// targets. Returns the exit status; a failure is printed and no target changes.
int finishOutputs(OutputFiles& outputs, const std::function<void()>& write = {});

}  // namespace scan
