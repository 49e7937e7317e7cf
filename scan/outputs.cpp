/*
 * Writes output files so that a regular target is either replaced whole by a rename or left as it
 * was. OutputFiles collects the paths, checks them, opens a temporary file beside each target and
 * renames the temporaries at commit; discard removes those not yet renamed. A fixed table of their
 * paths lets a signal handler remove them too. Devices and pipes are written in place.
 * prepareOutputs must run before the caller's work and finishOutputs after it.
 */
#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "progress.h"
#include "report.h"

namespace scan {

namespace {

/// The temporary files in use, for the signal handler, which may only call
/// async-signal-safe functions: a fixed table of paths and a flag per entry.
constexpr std::size_t maxTemporaries = 8;
// This counts the closing null, so a path may have at most 4095 characters.
constexpr std::size_t maxPathLength = 4096;
struct TemporarySlot {
  std::atomic<bool> used{false};
  std::array<char, maxPathLength> path{};
};
std::array<TemporarySlot, maxTemporaries> temporaries;

extern "C" void removeTemporariesAndDie(int signal) {
  // This call runs inside the handler, so endProgressLine must stay async-signal-safe.
  endProgressLine();
  for (TemporarySlot& slot : temporaries) {
    if (slot.used.load()) {
      unlink(slot.path.data());
    }
  }
  // Then die of the signal as the program would have without the handler.
  std::signal(signal, SIG_DFL);
  // The signal is blocked while its handler runs, so it stays pending here and ends the process
  // once the handler returns.
  std::raise(signal);
}

void installSignalHandlers() {
  // The initialiser of a static local runs once, so calling this for each OutputFiles installs the
  // handlers a single time.
  static const bool installed = [] {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      struct sigaction action {};
      action.sa_handler = removeTemporariesAndDie;
      sigemptyset(&action.sa_mask);
      struct sigaction previous {};
      // A null new action only reads the present one; under nohup, for example, SIGHUP is ignored
      // already.
      sigaction(signal, nullptr, &previous);
      // A signal that the caller chose to ignore stays ignored.
      if (previous.sa_handler != SIG_IGN) {
        sigaction(signal, &action, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

// Returns the slot taken, or -1 when every slot is in use or the path is too long. The caller must
// then remove the file itself.
int registerTemporary(const std::string& path) {
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    TemporarySlot& slot = temporaries[i];
    if (!slot.used.load() && path.size() < maxPathLength) {
      std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
      // Set only after the path is complete, because a signal may arrive between the two steps and
      // the handler reads each used slot.
      slot.used.store(true);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void unregisterTemporary(const std::string& path) {
  for (TemporarySlot& slot : temporaries) {
    if (slot.used.load() && path == slot.path.data()) {
      slot.used.store(false);
    }
  }
}

/// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // For "/a" the part before the slash is empty, so the root is named outright; "out/a.csv" gives
  // "out".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The device and inode of an existing file.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link and its target have the same identity.
  if (stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return std::make_pair(status.st_dev, status.st_ino);
}

/// The path with its folder resolved, to tell two names of one new file.
std::string canonicalName(const std::string& path) {
  // Only the folder is resolved, since the file itself may not exist yet: "a.csv" and "./a.csv"
  // come out equal.
  char* folder = realpath(folderOf(path).c_str(), nullptr);
  if (folder == nullptr) {
    return path;
  }
  std::string name = std::string(folder) + "/" + nameOf(path);
  std::free(folder);
  return name;
}

/// The file that writing path writes: path itself, or, through symbolic
/// links, the file they lead to, which must be replaced rather than the link.
std::string writtenPath(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit of links
    struct stat status {};
    // lstat looks at the link itself. A name that does not exist also ends the search, so a
    // dangling link leads to the file it would create.
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current;
    }
    // readlink cuts a long target without saying so. The spare byte shows it: a result that fills
    // the buffer means the link has grown since lstat.
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      return current;
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.front() == '/') {
      current = target;
    } else {
      // A relative target counts from the link's own folder: "out/a" linked to "b" leads to
      // "out/b".
      current = folderOf(current).append("/").append(target);
    }
  }
  return current;
}

/// The temporary file's name pattern beside target: hidden, and short
/// enough for the longest name that a folder takes.
std::string temporaryPattern(const std::string& target) {
  constexpr std::size_t longestName = 255;
  const std::string suffix = ".XXXXXX";
  std::string name = "." + nameOf(target);
  // Of the 255 characters 7 go to the suffix, so the dot and the name are cut to 248.
  name.resize(std::min(name.size(), longestName - suffix.size()));
  return folderOf(target) + "/" + name + suffix;
}

// The error is passed as a value because later calls may change errno.
std::string cannotWrite(const std::string& option, const std::string& path, int error) {
  return "cannot write " + option + " file " + path + ": " + std::strerror(error);
}

}  // namespace

// After a successful commit this has nothing left to remove.
OutputFiles::~OutputFiles() { discard(); }

void OutputFiles::add(const std::string& option, const std::string& path) {
  if (!path.empty()) {
    auto output = std::make_unique<Output>();
    output->option = option;
    output->path = path;
    outputs_.push_back(std::move(output));
  }
}

// Returns the first problem found, or nothing, without creating or changing a file.
std::optional<std::string> OutputFiles::check() const {
  struct stat standardOutput {};
  const bool haveStandardOutput = fstat(STDOUT_FILENO, &standardOutput) == 0;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const Output& output = *outputs_[i];
    const std::string written = writtenPath(output.path);
    const std::optional<std::pair<dev_t, ino_t>> identity = fileIdentity(output.path);
    // The identity catches a report redirected into the very file that an option names.
    if (output.path == "-" ||
        (identity && haveStandardOutput && identity->first == standardOutput.st_dev &&
         identity->second == standardOutput.st_ino)) {
      return output.option + " names standard output, which carries the report; name a file";
    }
    for (std::size_t j = 0; j < i; ++j) {
      const Output& other = *outputs_[j];
      const std::optional<std::pair<dev_t, ino_t>> otherIdentity = fileIdentity(other.path);
      // Two existing files are compared by device and inode, which also finds hard links. If
      // either is still missing, only the resolved names can be compared.
      const bool same = (identity && otherIdentity)
                            ? *identity == *otherIdentity
                            : canonicalName(output.path) == canonicalName(other.path);
      if (same) {
        return other.option + " and " + output.option + " name the same file, " + output.path;
      }
    }
    struct stat status {};
    if (stat(output.path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) {
        return cannotWrite(output.option, output.path, EISDIR);
      }
      // A rename needs no write permission on the file it replaces, so this test is what keeps a
      // read-only target from being replaced.
      if (access(output.path.c_str(), W_OK) != 0) {
        return cannotWrite(output.option, output.path, errno);
      }
      if (!S_ISREG(status.st_mode)) {
        continue;  // a device or a pipe is written in place
      }
    }
    // The folder is taken after following links, because the temporary file is made there.
    const std::string folder = folderOf(written);
    struct stat folderStatus {};
    if (stat(folder.c_str(), &folderStatus) != 0) {
      return cannotWrite(output.option, output.path, errno);
    }
    if (!S_ISDIR(folderStatus.st_mode)) {
      return cannotWrite(output.option, output.path, ENOTDIR);
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      return cannotWrite(output.option, output.path, errno);
    }
  }
  return std::nullopt;
}

std::optional<std::string> OutputFiles::open() {
  // The handlers must be in place before the first temporary file exists.
  installSignalHandlers();
  for (const std::unique_ptr<Output>& output : outputs_) {
    struct stat target {};
    if (stat(output->path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
      // Devices and pipes (/dev/null, a named pipe) cannot be replaced, only
      // written; there is no earlier content to keep.
      output->direct = true;
      output->stream.open(output->path, std::ios::binary);
      if (!output->stream) {
        // errno is saved first, since discard makes calls that may change it.
        const int error = errno;
        discard();
        return cannotWrite(output->option, output->path, error);
      }
      continue;
    }
    output->written = writtenPath(output->path);
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    std::string name = temporaryPattern(output->written);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      const int error = errno;
      discard();
      return cannotWrite(output->option, output->path, error);
    }
    // The name is not yet in output->temporary, so discard would miss this file; it is removed
    // here by hand.
    if (registerTemporary(name) < 0) {
      close(fd);
      unlink(name.c_str());
      discard();
      return "too many output files";
    }
    output->temporary = name;
    // The finished file gets the permissions a newly created one would.
    struct stat existing {};
    mode_t mode = 0;
    if (stat(output->written.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of
      // 022 gives 0644.
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    // mkstemp creates the file for its owner alone, so the mode must be set explicitly.
    fchmod(fd, mode);
    close(fd);
    output->stream.open(name, std::ios::binary | std::ios::trunc);
    if (!output->stream) {
      const int error = errno;
      discard();
      return cannotWrite(output->option, output->path, error);
    }
  }
  return std::nullopt;
}

std::ostream* OutputFiles::stream(const std::string& option) {
  for (const std::unique_ptr<Output>& output : outputs_) {
    // A file that is not open yet, or already committed, gives a null stream too.
    if (output->option == option && (output->direct || !output->temporary.empty())) {
      return &output->stream;
    }
  }
  return nullptr;
}

std::optional<std::string> OutputFiles::commit() {
  // Every file must be complete before any target is replaced.
  for (const std::unique_ptr<Output>& output : outputs_) {
    output->stream.close();
    // Closing writes out the last buffered text, so a full disk may first show here.
    if (output->stream.fail()) {
      discard();
      return "writing " + output->path + " failed";
    }
  }
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->direct) {
      continue;
    }
    // If this fails, targets renamed in earlier rounds stay replaced, and discard removes only the
    // remaining temporaries.
    if (std::rename(output->temporary.c_str(), output->written.c_str()) != 0) {
      const int error = errno;
      discard();
      return "cannot replace " + output->path + ": " + std::strerror(error);
    }
    unregisterTemporary(output->temporary);
    // An empty name tells discard that nothing is left to remove.
    output->temporary.clear();
  }
  return std::nullopt;
}

void OutputFiles::discard() {
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (!output->temporary.empty()) {
      output->stream.close();
      unlink(output->temporary.c_str());
      unregisterTemporary(output->temporary);
      output->temporary.clear();
    }
  }
}

std::optional<int> prepareOutputs(OutputFiles& outputs, const OutputOptions& files) {
  outputs.add("--csv", files.csv);
  outputs.add("--svg", files.svg);
  std::optional<std::string> problem = outputs.check();
  if (!problem) {
    problem = outputs.open();
  }
  if (problem) {
    printError(*problem);
    return usageError;
  }
  return std::nullopt;
}

int finishOutputs(OutputFiles& outputs, const std::function<void()>& write) {
  // If the report could not be written, the files are not committed, and the OutputFiles
  // destructor removes their temporaries.
  if (!finishStandardOutput()) {
    return EXIT_FAILURE;
  }
  // Calling an empty std::function would throw, so a caller with nothing to write may pass one.
  if (write) {
    write();
  }
  if (const std::optional<std::string> problem = outputs.commit()) {
    printError(*problem);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace scan
