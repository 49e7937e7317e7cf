#include "report.h"

#include <cerrno>
#include <cstring>

#include "beam/spread.h"

namespace scan {

void printError(const std::string& message) {
  std::fprintf(stderr, "beam-scan: %s\n", message.c_str());
}

std::string countOf(std::int64_t count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " +
         (count == 1       ? singular
          : plural.empty() ? singular + "s"
                           : plural);
}

std::uint64_t runSeed(const std::optional<std::uint64_t>& given) {
  return given ? *given : clockNanoseconds();
}

bool finishStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    printError(std::string("writing standard output failed") +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return false;
  }
  return true;
}

}  // namespace scan
