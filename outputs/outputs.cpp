#include "outputs/outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <utility>

#include "outputs/report.h"
#include "run/progress.h"

namespace scan {

namespace {

/// The temporary files in use, for the signal handler, which may only call
/// async-signal-safe functions: a fixed table of folder descriptors and
/// names, and a flag per entry.
constexpr std::size_t maxTemporaries = 8;
constexpr std::size_t maxNameLength = 256;  // NAME_MAX and its terminating NUL
struct TemporarySlot {
  std::atomic<bool> used{false};
  int folder = -1;
  std::array<char, maxNameLength> name{};
};
std::array<TemporarySlot, maxTemporaries> temporaries;

extern "C" void removeTemporariesAndDie(int signal) {
  endProgressLine();
  for (TemporarySlot& slot : temporaries) {
    if (slot.used.load()) {
      unlinkat(slot.folder, slot.name.data(), 0);
    }
  }
  // Then die of the signal as the program would have without the handler.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

/// The signals that stop a run and remove its temporary files.
constexpr std::array<int, 4> stopSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void installSignalHandlers() {
  static const bool installed = [] {
    for (const int signal : stopSignals) {
      struct sigaction action {};
      action.sa_handler = removeTemporariesAndDie;
      sigemptyset(&action.sa_mask);
      struct sigaction previous {};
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

/// The stop signals held back while it lives, so that a step of several
/// calls (a file's creation and its recording, the renames) is done whole
/// or not at all; one that came meanwhile is delivered at its end.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : stopSignals) {
      sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_{};
};

/// Exclusive locks on folders, taken in one order (device, then inode) so
/// that two runs never wait for each other; released when it ends. While a
/// run holds its targets' folders, no other run looks for temporary files
/// there or creates one. A folder that cannot be locked (opened only for
/// its path, or on a file system without flock) is left unlocked.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<int>& folders) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> order;
    for (const int folder : folders) {
      struct stat status {};
      if (folder >= 0 && fstat(folder, &status) == 0 &&
          seen.insert({status.st_dev, status.st_ino}).second) {
        order.push_back({{status.st_dev, status.st_ino}, folder});
      }
    }
    std::sort(order.begin(), order.end());
    for (const auto& [identity, folder] : order) {
      int result = 0;
      while ((result = flock(folder, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (result == 0) {
        locked_.push_back(folder);
      }
    }
  }
  ~FolderLocks() {
    for (const int folder : locked_) {
      flock(folder, LOCK_UN);
    }
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> locked_;
};

bool registerTemporary(int folder, const std::string& name) {
  for (TemporarySlot& slot : temporaries) {
    if (!slot.used.load() && name.size() < maxNameLength) {
      slot.folder = folder;
      std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
      slot.used.store(true);
      return true;
    }
  }
  return false;
}

void unregisterTemporary(int folder, const std::string& name) {
  for (TemporarySlot& slot : temporaries) {
    if (slot.used.load() && slot.folder == folder && name == slot.name.data()) {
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
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The path with its folder resolved, to tell two names of one new file.
std::string canonicalName(const std::string& path) {
  char* folder = realpath(folderOf(path).c_str(), nullptr);
  if (folder == nullptr) {
    return path;
  }
  std::string name = std::string(folder) + "/" + nameOf(path);
  std::free(folder);
  return name;
}

/// Where writing a path lands: the path itself or, through symbolic links,
/// the file they lead to (which must be replaced rather than the link),
/// whether that exists or not; or the error that stops the links being
/// followed (ELOOP for a loop).
struct Destination {
  std::string written;
  int error = 0;
};

Destination destinationOf(const std::string& path) {
  constexpr int linkLimit = 40;  // the kernel's own
  std::string current = path;
  for (int depth = 0; depth <= linkLimit; ++depth) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return {current, 0};
    }
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      return {current, errno};
    }
    if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
      return {current, EINVAL};  // changed while it was read
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.front() == '/') {
      current = target;
    } else {
      current = folderOf(current).append("/").append(target);
    }
  }
  return {current, ELOOP};
}

/// True when this process may replace other users' files in a sticky folder
/// (it holds CAP_FOWNER), as root normally does.
bool mayReplaceOthersFiles() {
  constexpr unsigned capFowner = 3;  // from <linux/capability.h>
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
      return ((effective >> capFowner) & 1U) != 0;
    }
  }
  return geteuid() == 0;
}

/// The middle of a temporary file's name, between the target's part and the
/// process id, which marks it as this program's.
constexpr char temporaryMark[] = ".beam-scan-";
/// Letters of the unique ending of a temporary file's name.
constexpr std::size_t uniqueLetters = 6;
/// Digits of the largest process id (2^31 - 1).
constexpr std::size_t pidDigits = 10;
/// Room that the leading dot, the mark, the process id, its dash and the
/// unique ending take.
constexpr std::size_t temporaryOverhead =
    1 + (sizeof temporaryMark - 1) + pidDigits + 1 + uniqueLetters;
/// The shortest room left for the target's part, however short the names a
/// folder takes: room for its beginning and for its hash.
constexpr std::size_t hashDigits = 16;
constexpr std::size_t leastTargetPart = 8 + 1 + hashDigits;

/// The part of a temporary file's name that stands for its target: the
/// target's own name when it fits beside the rest within nameMax bytes,
/// otherwise its beginning, a tilde and a hash of the whole.
std::string targetPart(const std::string& name, long nameMax) {
  constexpr long usualNameMax = 255;  // for a folder that states no limit
  const auto limit = static_cast<std::size_t>(nameMax > 0 ? nameMax : usualNameMax);
  const std::size_t room = std::max(limit - std::min(limit, temporaryOverhead), leastTargetPart);
  if (name.size() <= room) {
    return name;
  }
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char digits[hashDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return name.substr(0, room - hashDigits - 1) + "~" + digits;
}

/// The beginning of every temporary file's name for the target name.
std::string temporaryPrefix(const std::string& name, long nameMax) {
  return "." + targetPart(name, nameMax) + std::string(temporaryMark);
}

/// The process id in a temporary file's name that starts with prefix, or 0
/// when the name is no such file's.
pid_t temporaryOwner(const std::string& entry, const std::string& prefix) {
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) {
    return 0;
  }
  const std::string rest = entry.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash > pidDigits || dash == std::string::npos ||
      rest.find_first_not_of("0123456789") != dash || rest.size() != dash + 1 + uniqueLetters) {
    return 0;
  }
  for (std::size_t i = dash + 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      return 0;
    }
  }
  const long long pid = std::strtoll(rest.substr(0, dash).c_str(), nullptr, 10);
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

/// A fresh unique ending for a temporary file's name.
std::string uniqueEnding() {
  static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::uint64_t counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(getpid()) << 32) ^
                        (++counter * 0x9e3779b97f4a7c15ULL);
  std::string ending;
  for (std::size_t i = 0; i < uniqueLetters; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    ending += letters[(state >> 33) % (sizeof letters - 1)];
  }
  return ending;
}

/// Another run's temporary file for the same target, locked while it lives.
struct LiveTemporary {
  int fd = -1;  ///< open on it, to wait for its lock
  pid_t owner = 0;
};

/// Looks through folder for the temporary files of the target name, and
/// removes those that runs killed before they could clean up left behind:
/// this program's name for the same target, this user's, and no lock held
/// on it, whatever the process id in its name means here (another PID
/// namespace, another host). Each removal is said on standard error. Returns
/// a run's live temporary, if there is one. The caller holds the folder's
/// lock, so that no run creates a temporary meanwhile.
std::optional<LiveTemporary> sweepTemporaries(int folder, const std::string& folderPath,
                                              const std::string& name, long nameMax) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return std::nullopt;  // a folder that may be written but not read: nothing can be found
  }
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return std::nullopt;
  }
  const std::string prefix = temporaryPrefix(name, nameMax);
  std::optional<LiveTemporary> live;
  while (const dirent* entry = readdir(entries)) {
    const std::string found = entry->d_name;
    const pid_t owner = temporaryOwner(found, prefix);
    if (owner == 0) {
      continue;
    }
    const int fd = openat(folder, found.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;  // gone meanwhile, or not this user's to read
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
      close(fd);
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK && !live) {
        live = LiveTemporary{fd, owner};
      } else {
        close(fd);
      }
      continue;
    }
    if (unlinkat(folder, found.c_str(), 0) == 0) {
      std::string message = "removed ";
      message.append(folderPath).append("/").append(found);
      message.append(", the temporary file of a run (process ").append(std::to_string(owner));
      message.append(") that was stopped before it could remove it");
      printError(message);
    }
    close(fd);
  }
  closedir(entries);
  return live;
}

/// Exchanges two names in folder at once; fails with EINVAL where the system
/// or the file system cannot.
int exchangeNames(int folder, const std::string& one, const std::string& other) {
#ifdef RENAME_EXCHANGE
  return renameat2(folder, one.c_str(), folder, other.c_str(), RENAME_EXCHANGE);
#else
  (void)folder;
  (void)one;
  (void)other;
  errno = EINVAL;
  return -1;
#endif
}

/// Whether a failure to create or write a file is the disk's (full, out of
/// inodes, over the quota, broken) rather than the command line's.
bool isWriteFailure(int error) { return error == ENOSPC || error == EDQUOT || error == EIO; }

std::string cannotWrite(const std::string& option, const std::string& path, int error) {
  return "cannot write " + option + " file " + path + ": " + std::strerror(error);
}

}  // namespace

FileWriteBuffer::FileWriteBuffer() : buffer_(std::make_unique<std::array<char, bufferBytes>>()) {
  setp(buffer_->data(), buffer_->data() + buffer_->size());
}

void FileWriteBuffer::attach(int fd, const std::string& path) {
  fd_ = fd;
  path_ = path;
  setp(buffer_->data(), buffer_->data() + buffer_->size());
}

void FileWriteBuffer::finish(bool durable) {
  if (fd_ < 0) {
    return;
  }
  writeOut();
  if (durable && fsync(fd_) != 0) {
    fail(errno);
  }
}

void FileWriteBuffer::close() {
  if (fd_ < 0) {
    return;
  }
  writeOut();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    fail(errno);
  }
}

void FileWriteBuffer::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  setp(buffer_->data(), buffer_->data() + buffer_->size());
}

FileWriteBuffer::int_type FileWriteBuffer::overflow(int_type character) {
  writeOut();
  if (!traits_type::eq_int_type(character, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(character);
    pbump(1);
  }
  return traits_type::not_eof(character);
}

int FileWriteBuffer::sync() {
  writeOut();
  return 0;
}

void FileWriteBuffer::writeOut() {
  const char* next = pbase();
  while (next < pptr()) {
    const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno);
    }
    next += written;
  }
  setp(buffer_->data(), buffer_->data() + buffer_->size());
}

void FileWriteBuffer::fail(int error) const {
  throw WriteFailure("writing " + path_ + " failed: " + std::strerror(error));
}

OutputFiles::~OutputFiles() { abandon(); }

void OutputFiles::add(const std::string& option, const std::string& path) {
  if (!path.empty()) {
    auto output = std::make_unique<Output>();
    output->option = option;
    output->path = path;
    output->stream.exceptions(std::ios::badbit);  // the buffer's WriteFailure comes through
    outputs_.push_back(std::move(output));
  }
}

std::optional<std::string> OutputFiles::check() const {
  struct stat standardOutput {};
  const bool haveStandardOutput = fstat(STDOUT_FILENO, &standardOutput) == 0;
  // What each output is, to tell two names of one file: the identity of an
  // existing file, else the resolved name of the new one.
  std::vector<std::pair<std::optional<std::pair<dev_t, ino_t>>, std::string>> seen;
  for (const std::unique_ptr<Output>& each : outputs_) {
    const Output& output = *each;
    // The kernel's own way through the links, the magic ones of /dev/stdout
    // and /proc/self/fd included, which no text can follow.
    struct stat status {};
    bool exists = stat(output.path.c_str(), &status) == 0;
    if (output.path == "-" ||
        (exists && haveStandardOutput && status.st_dev == standardOutput.st_dev &&
         status.st_ino == standardOutput.st_ino)) {
      return output.option + " names standard output, which carries the report; name a file";
    }
    const bool direct = exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    const Destination destination =
        direct ? Destination{output.path, 0} : destinationOf(output.path);
    if (destination.error != 0) {
      return cannotWrite(output.option, output.path, destination.error);
    }
    const std::string& written = destination.written;
    exists = stat(written.c_str(), &status) == 0;
    const int statError = exists ? 0 : errno;
    std::optional<std::pair<dev_t, ino_t>> identity;
    if (exists) {
      identity = std::make_pair(status.st_dev, status.st_ino);
    }
    const std::string name = identity ? std::string() : canonicalName(written);
    for (std::size_t j = 0; j < seen.size(); ++j) {
      const bool same =
          (identity || seen[j].first) ? identity == seen[j].first : name == seen[j].second;
      if (same) {
        return outputs_[j]->option + " and " + output.option + " name the same file, " +
               output.path + (written != output.path ? ", which leads to " + written : "");
      }
    }
    seen.emplace_back(identity, name);
    if (exists) {
      if (S_ISDIR(status.st_mode)) {
        return cannotWrite(output.option, output.path, EISDIR);
      }
      if (access(written.c_str(), W_OK) != 0) {
        return cannotWrite(output.option, output.path, errno);
      }
      if (!S_ISREG(status.st_mode)) {
        continue;  // a device or a pipe is written in place
      }
    } else if (statError != ENOENT) {
      return cannotWrite(output.option, output.path, statError);  // too long, a loop, no access
    }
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
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && nameOf(written).size() > static_cast<std::size_t>(nameMax)) {
      return cannotWrite(output.option, output.path, ENAMETOOLONG);
    }
    // In a sticky folder (such as /tmp) only the file's owner, the folder's
    // owner or a privileged process may replace a file: the rename at the
    // end would fail.
    if (exists && (folderStatus.st_mode & S_ISVTX) != 0 && status.st_uid != geteuid() &&
        folderStatus.st_uid != geteuid() && !mayReplaceOthersFiles()) {
      return cannotWrite(output.option, output.path, EPERM) +
             " (the folder is sticky and the file belongs to another user)";
    }
  }
  return std::nullopt;
}

std::optional<OutputProblem> OutputFiles::open() {
  installSignalHandlers();
  // The targets' folders first, each opened once per output, to be locked.
  for (const std::unique_ptr<Output>& output : outputs_) {
    struct stat target {};
    if (stat(output->path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
      output->direct = true;
      continue;
    }
    // The temporary file is made and renamed through its folder's
    // descriptor, so that its longer name need not fit into PATH_MAX.
    output->written = destinationOf(output->path).written;
    output->name = nameOf(output->written);
    int folder = ::open(folderOf(output->written).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      folder = ::open(folderOf(output->written).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) {
      const int error = errno;
      abandon();
      return OutputProblem{cannotWrite(output->option, output->path, error), usageError};
    }
    output->folder = folder;
  }
  std::vector<int> folders;
  for (const std::unique_ptr<Output>& output : outputs_) {
    folders.push_back(output->folder);
  }
  // Until no other run writes any of the targets: then every temporary file
  // is created while the folders are locked, so that no two runs take one
  // target, and a run never holds one target while it waits for another.
  for (bool waited = false;;) {
    std::optional<LiveTemporary> live;
    const Output* taken = nullptr;
    {
      const FolderLocks locks(folders);
      for (const std::unique_ptr<Output>& output : outputs_) {
        if (!output->direct && !live) {
          live = sweepTemporaries(output->folder, folderOf(output->written), output->name,
                                  fpathconf(output->folder, _PC_NAME_MAX));
          taken = output.get();
        }
      }
      if (!live) {
        for (const std::unique_ptr<Output>& output : outputs_) {
          if (output->direct) {
            continue;
          }
          const long nameMax = fpathconf(output->folder, _PC_NAME_MAX);
          const std::string prefix =
              temporaryPrefix(output->name, nameMax) + std::to_string(getpid()) + "-";
          int fd = -1;
          int error = 0;
          {
            // Created, locked and recorded as one step, so that a stop
            // signal cannot leave it behind unrecorded.
            const HeldSignals held;
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
              output->temporary = prefix + uniqueEnding();
              fd = openat(output->folder, output->temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
              if (fd < 0 && errno != EEXIST) {
                break;
              }
            }
            error = errno;
            if (fd >= 0 && !registerTemporary(output->folder, output->temporary)) {
              ::close(fd);
              unlinkat(output->folder, output->temporary.c_str(), 0);
              fd = -1;
              error = 0;
            }
            if (fd >= 0) {
              flock(fd, LOCK_EX | LOCK_NB);  // new, so free; unlocked on a file system without
            }
          }
          if (fd < 0) {
            output->temporary.clear();
            abandon();
            if (error == 0) {
              return OutputProblem{"too many output files", usageError};
            }
            return OutputProblem{cannotWrite(output->option, output->path, error),
                                 isWriteFailure(error) ? EXIT_FAILURE : usageError};
          }
          // The finished file gets the permissions a newly created one would.
          struct stat existing {};
          mode_t mode = 0;
          if (fstatat(output->folder, output->name.c_str(), &existing, 0) == 0) {
            mode = existing.st_mode & 07777;
          } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
          }
          fchmod(fd, mode);
          output->buffer.attach(fd, output->path);
        }
        break;
      }
    }
    const std::string owner = "another run (process " + std::to_string(live->owner) + ")";
    if (!wait_) {
      ::close(live->fd);
      abandon();
      return OutputProblem{owner + " is writing " + taken->path + "; not waiting (--no-wait)",
                           EXIT_FAILURE};
    }
    if (!waited) {
      printError("waiting for " + owner + " that writes " + taken->path + " to finish");
      waited = true;
    }
    while (flock(live->fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    ::close(live->fd);
  }
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->direct) {
      // Devices and pipes (/dev/null, a named pipe, /dev/stderr on a pipe)
      // cannot be replaced, only written; there is no earlier content to keep.
      const int fd = ::open(output->path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) {
        const int error = errno;
        abandon();
        return OutputProblem{cannotWrite(output->option, output->path, error), usageError};
      }
      output->buffer.attach(fd, output->path);
    }
  }
  std::cout.flush();
  report_ = std::make_unique<std::stringbuf>();
  standardOutput_ = std::cout.rdbuf(report_.get());
  return std::nullopt;
}

std::ostream* OutputFiles::stream(const std::string& option) {
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->option == option && (output->direct || !output->temporary.empty())) {
      return &output->stream;
    }
  }
  return nullptr;
}

std::string OutputFiles::releaseReport() {
  if (report_ == nullptr) {
    return {};
  }
  std::cout.rdbuf(standardOutput_);
  std::string held = report_->str();
  report_.reset();
  return held;
}

std::string OutputFiles::undoRenames(std::size_t count) {
  std::vector<std::string> changed;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& output = *outputs_[i];
    if (output.direct) {
      continue;
    }
    if (i < count && output.replaced) {
      // Exchanged back, or a new file taken back to its temporary name; a
      // plain rename over an earlier file cannot be undone.
      const bool undone =
          output.exchanged
              ? exchangeNames(output.folder, output.temporary, output.name) == 0
              : !output.temporary.empty() && renameat(output.folder, output.name.c_str(),
                                                      output.folder, output.temporary.c_str()) == 0;
      if (undone) {
        output.replaced = false;
        output.exchanged = false;
      }
    }
    (output.replaced ? changed : kept).push_back(output.path);
  }
  const auto list = [](const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
      text += (text.empty() ? "" : ", ") + path;
    }
    return text;
  };
  if (changed.empty()) {
    return "; no file was replaced";
  }
  return "; new: " + list(changed) + (kept.empty() ? "" : "; as they were: " + list(kept));
}

std::optional<std::string> OutputFiles::commit() {
  // Every file complete on the disk before any target is replaced: a crash
  // after the renames must find the new files whole, not empty.
  for (const std::unique_ptr<Output>& output : outputs_) {
    try {
      output->buffer.finish(!output->direct);
    } catch (const WriteFailure& failure) {
      abandon();
      return failure.what();
    }
  }
  std::vector<int> folders;
  for (const std::unique_ptr<Output>& output : outputs_) {
    folders.push_back(output->folder);
  }
  std::optional<std::string> problem;
  {
    const FolderLocks locks(folders);
    // The targets may have changed during the run (a folder put in a file's
    // place, a link laid): checked again, before any of them is replaced.
    problem = check();
    for (const std::unique_ptr<Output>& output : outputs_) {
      if (!problem && !output->direct && destinationOf(output->path).written != output->written) {
        problem = "cannot write " + output->option + " file " + output->path +
                  ": it became a link to another file during the run";
      }
    }
    if (problem) {
      abandon();
      return *problem + "; no file was replaced";
    }
    const HeldSignals held;
    std::size_t renamed = 0;
    for (; renamed < outputs_.size() && !problem; ++renamed) {
      Output& output = *outputs_[renamed];
      if (output.direct) {
        continue;
      }
      // An exchange keeps the earlier file under the temporary's name until
      // the report is out, so that a failure can still put it back.
      // A file system that cannot exchange (EINVAL), or a target gone
      // meanwhile, takes a plain rename.
      struct stat target {};
      int result = -1;
      bool plain = fstatat(output.folder, output.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0;
      if (!plain) {
        result = exchangeNames(output.folder, output.temporary, output.name);
        output.exchanged = result == 0;
        plain = result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOENT);
      }
      if (plain) {
        result =
            renameat(output.folder, output.temporary.c_str(), output.folder, output.name.c_str());
      }
      if (result != 0) {
        problem = "cannot replace " + output.path + ": " + std::strerror(errno);
        break;
      }
      output.replaced = true;
    }
    if (!problem) {
      std::set<std::pair<dev_t, ino_t>> flushed;
      for (const std::unique_ptr<Output>& output : outputs_) {
        struct stat status {};
        if (output->direct || fstat(output->folder, &status) != 0 ||
            !flushed.insert({status.st_dev, status.st_ino}).second) {
          continue;
        }
        // The renames themselves on the disk. A folder opened only for its
        // path, or a file system that cannot flush folders, is left as it is.
        if (fsync(output->folder) != 0 && errno != EBADF && errno != EINVAL) {
          problem = "cannot write the folder of " + output->path + ": " + std::strerror(errno);
          break;
        }
      }
    }
    if (!problem) {
      // The report only once the files are in place.
      const std::string report = releaseReport();
      std::fwrite(report.data(), 1, report.size(), stdout);
      problem = standardOutputProblem();
    }
    if (problem) {
      problem = *problem + undoRenames(renamed);
      abandon();
      return problem;
    }
    for (const std::unique_ptr<Output>& output : outputs_) {
      if (output->exchanged) {
        unlinkat(output->folder, output->temporary.c_str(), 0);  // the earlier file
      }
      if (!output->temporary.empty()) {
        unregisterTemporary(output->folder, output->temporary);
        output->temporary.clear();
      }
    }
  }
  for (const std::unique_ptr<Output>& output : outputs_) {
    try {
      output->buffer.close();  // and with it the lock that other runs wait for
    } catch (const WriteFailure&) {
      // Written and flushed already: a failing close loses nothing.
    }
    if (output->folder >= 0) {
      ::close(output->folder);
      output->folder = -1;
    }
  }
  return std::nullopt;
}

void OutputFiles::abandon() {
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (!output->temporary.empty()) {
      unlinkat(output->folder, output->temporary.c_str(), 0);
      unregisterTemporary(output->folder, output->temporary);
      output->temporary.clear();
    }
    output->buffer.abandon();
    if (output->folder >= 0) {
      ::close(output->folder);
      output->folder = -1;
    }
  }
  releaseReport();
}

void OutputFiles::discard() {
  const std::string report = releaseReport();
  abandon();
  std::cout << report;
}

std::optional<int> prepareOutputs(OutputFiles& outputs, const OutputOptions& files) {
  outputs.add("--csv", files.csv);
  outputs.add("--svg", files.svg);
  outputs.waitForOthers(files.wait);
  if (const std::optional<std::string> problem = outputs.check()) {
    printError(*problem);
    return usageError;
  }
  if (const std::optional<OutputProblem> problem = outputs.open()) {
    printError(problem->message);
    return problem->status;
  }
  return std::nullopt;
}

int finishOutputs(OutputFiles& outputs, const std::function<void()>& write) {
  try {
    if (write) {
      write();
    }
  } catch (const WriteFailure& failure) {
    outputs.abandon();
    printError(failure.what());
    return EXIT_FAILURE;
  }
  if (const std::optional<std::string> problem = outputs.commit()) {
    printError(*problem);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace scan
