#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace scan {

/// The files that one run writes, named on the command line. Each is written
/// to a temporary file in its target's folder and renamed over the target only
/// when the whole run has succeeded, so that a run that fails, or is stopped by
/// SIGINT, SIGTERM, SIGHUP or SIGPIPE, leaves every earlier file as it was.
class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  /// Names the target of option (e.g. "--csv"); an empty path means no file.
  void add(const std::string& option, const std::string& path);

  /// Checks every target before any work, touching none of them: no two name
  /// the same file, none is standard output (which carries the report), and
  /// each one's folder can be written to. Returns what is wrong, if anything.
  std::optional<std::string> check() const;

  /// Creates the temporary files. Returns what went wrong, if anything.
  std::optional<std::string> open();

  /// The stream that writes the output of option, or nullptr when it has no
  /// file.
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
    std::string temporary;  ///< empty until opened, and for a file written in place
    bool direct = false;    ///< a device or pipe, written in place
    std::ofstream stream;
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
