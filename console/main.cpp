#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "console/dialogue.h"

int main() {
  // A standard input that the caller closed (`<&-`) gives no entries at all:
  // it ends the dialogue as an empty input does, rather than failing every
  // read. Holding it open on /dev/null also keeps descriptor 0 from being
  // taken by a file the program opens.
  if (fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF &&
      open("/dev/null", O_RDONLY) != STDIN_FILENO) {
    return 1;
  }
  // The program uses only the C++ streams, so they need not keep in step with
  // C's stdio: that makes reading long entries several times faster. Standard
  // input stays tied to standard output, and the dialogue flushes before every
  // read anyway.
  std::ios::sync_with_stdio(false);
  // Arguments and environment are deliberately ignored: the program is driven
  // by standard input alone.
  std::string failure;
  switch (runQuestionLoop(std::cin, std::cout, clockSeed, &failure)) {
    case DialogueEnd::inputEnded:
      return 0;
    case DialogueEnd::inputFailed:
      // Not the end of the input: a failure, which must not pass for success.
      std::cerr << "electron-beam: cannot read standard input: " << failure << '\n';
      return 1;
    case DialogueEnd::outputFailed:
      // The dialogue cannot say it on its own output: said beside it.
      std::cerr << "electron-beam: cannot write standard output"
                << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
      break;
  }
  return 1;
}
