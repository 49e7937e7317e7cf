// Preloaded into beam-scan by the end-to-end tests: writes down the calls
// that put its files on the disk and in place, in order, and can fail or
// interrupt one of them, so that a test sees what a crash or a fault at
// that moment would find without crashing the machine.
//
//   FILE_CALLS_LOG=PATH      one line per call: "fsync PATH", "rename FROM TO",
//                            "exchange FROM TO" (paths as the descriptors name them)
//   FILE_CALLS_FAIL_RENAME=N the Nth rename or exchange fails with EIO (a list
//                            with commas: each of them)
//   FILE_CALLS_RAISE=SIGNAL  the signal (a number) is raised just after a
//                            temporary file of beam-scan is created
//   FILE_CALLS_NO_FSYNC=1    fsync does nothing, to measure what it costs

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

/// Renames and exchanges so far.
int renames = 0;

/// The path that descriptor fd names, or AT_FDCWD's "." for the current folder.
std::string pathOf(int fd) {
  if (fd == AT_FDCWD) {
    return ".";
  }
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  return length < 0 ? std::string("?") : std::string(path, static_cast<std::size_t>(length));
}

std::string pathAt(int folder, const char* name) {
  return name[0] == '/' ? std::string(name) : pathOf(folder) + "/" + name;
}

void note(const std::string& line) {
  if (const char* log = getenv("FILE_CALLS_LOG")) {
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string text = line + "\n";
      (void)!write(fd, text.data(), text.size());
      close(fd);
    }
  }
}

/// True when this rename is the one chosen to fail.
bool failThisRename() {
  ++renames;
  for (const char* chosen = getenv("FILE_CALLS_FAIL_RENAME"); chosen != nullptr;) {
    if (atoi(chosen) == renames) {
      return true;
    }
    chosen = strchr(chosen, ',');
    chosen = chosen == nullptr ? nullptr : chosen + 1;
  }
  return false;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  note("fsync " + pathOf(fd));
  if (getenv("FILE_CALLS_NO_FSYNC") != nullptr) {
    return 0;
  }
  return next<int (*)(int)>("fsync")(fd);
}

extern "C" int renameat(int from, const char* fromName, int to, const char* toName) {
  note("rename " + pathAt(from, fromName) + " " + pathAt(to, toName));
  if (failThisRename()) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int, const char*, int, const char*)>("renameat")(from, fromName, to, toName);
}

extern "C" int renameat2(int from, const char* fromName, int to, const char* toName,
                         unsigned flags) {
  note(std::string(flags == RENAME_EXCHANGE ? "exchange " : "rename ") + pathAt(from, fromName) +
       " " + pathAt(to, toName));
  if (failThisRename()) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from, fromName, to, toName, flags);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  const int fd = next<int (*)(int, const char*, int, ...)>("openat")(folder, name, flags, mode);
  const char* chosen = getenv("FILE_CALLS_RAISE");
  if (fd >= 0 && chosen != nullptr && (flags & O_CREAT) != 0 &&
      strstr(name, ".beam-scan-") != nullptr) {
    raise(atoi(chosen));
  }
  return fd;
}
