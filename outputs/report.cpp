#include "outputs/report.h"

#include <cerrno>
#include <cstring>

#include "random/spread.h"

namespace scan {

std::string printable(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  const auto escape = [](std::string& shown, unsigned char byte) {
    shown += "\\x";
    shown += hex[byte >> 4];
    shown += hex[byte & 0xf];
  };
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7f) {
      escape(shown, byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      escape(shown, byte);  // a C1 control, such as U+009B, the one-byte escape sequence
      escape(shown, next);
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

void printError(const std::string& message) {
  std::fprintf(stderr, "beam-scan: %s\n", printable(message).c_str());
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
