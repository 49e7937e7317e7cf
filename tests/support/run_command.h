#pragma once

// Runs a built program as a shell would, with its standard streams redirected,
// for the end-to-end tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

/// What a run of a program left behind.
struct ProgramRun {
  std::string output;
  std::string errors;   ///< what it wrote on standard error
  int exitStatus;       ///< -1 when the program did not exit normally
  int signal;           ///< the signal that ended it, or 0
  long maxResidentKiB;  ///< its peak resident memory
};

/// The whole content of a file.
inline std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// A file that holds text and is removed again.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& text) {
    const int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  ~TemporaryFile() { unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_ = testing::TempDir() + "electron-beam-XXXXXX";
};

/// Where the program's standard input comes from: the text, nothing (closed),
/// /dev/null, a folder (every read fails: EISDIR), or a descriptor open
/// only for writing (every read fails: EBADF).
enum class Input { text, closed, devNull, folder, writeOnly };
/// Where its standard output goes.
enum class Output { file, closedPipe, full, closed };

/// Runs argv (a path and its arguments) with input on standard input, as a
/// shell would run it with redirections; standard error is kept apart.
inline ProgramRun runCommand(const std::vector<std::string>& argv, const std::string& input,
                             Input from = Input::text, Output to = Output::file,
                             const std::vector<std::string>& extraEnvironment = {}) {
  TemporaryFile inputFile(input);
  TemporaryFile outputFile("");
  TemporaryFile errorFile("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (from) {
    case Input::text:
      posix_spawn_file_actions_addopen(&actions, 0, inputFile.path(), O_RDONLY, 0);
      break;
    case Input::closed:
      posix_spawn_file_actions_addclose(&actions, 0);
      break;
    case Input::devNull:
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case Input::folder:
      posix_spawn_file_actions_addopen(&actions, 0, "/", O_RDONLY | O_DIRECTORY, 0);
      break;
    case Input::writeOnly:
      posix_spawn_file_actions_addopen(&actions, 0, inputFile.path(), O_WRONLY, 0);
      break;
  }
  int pipeEnds[2] = {-1, -1};
  if (to == Output::closedPipe) {
    EXPECT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  } else if (to == Output::closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (to == Output::full) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.path(), O_WRONLY | O_TRUNC, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.path(), O_WRONLY | O_TRUNC, 0);
  std::vector<std::string> words = argv;
  std::vector<char*> arguments;
  arguments.reserve(words.size() + 1);
  for (std::string& word : words) {
    arguments.push_back(word.data());
  }
  arguments.push_back(nullptr);
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.push_back(*variable);
  }
  std::vector<std::string> extra = extraEnvironment;
  for (std::string& variable : extra) {
    environment.push_back(variable.data());
  }
  environment.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(
      posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environment.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (to == Output::closedPipe) {
    close(pipeEnds[0]);  // nobody reads what the program writes
    close(pipeEnds[1]);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  return {readFile(outputFile.path()), readFile(errorFile.path()),
          WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
          usage.ru_maxrss};
}
