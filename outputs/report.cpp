#include "outputs/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "random/spread.h"

namespace scan {

namespace {

/// The length of the well-formed UTF-8 sequence at text[i], and its code
/// point; 0 when the bytes there are no such sequence (a stray continuation
/// byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8Sequence(const std::string& text, std::size_t i, char32_t& point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1fU;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0fU;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07U;
    least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0U) != 0x80) {
      return 0;
    }
    point = (point << 6U) | (byte(i + k) & 0x3fU);
  }
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
    return 0;
  }
  return length;
}

/// The C1 controls and the characters that reorder a line's text (the
/// bidirectional marks, embeddings, overrides and isolates).
bool isHiddenControl(char32_t point) {
  return (point >= 0x80 && point <= 0x9f) || point == 0x61c || point == 0x200e || point == 0x200f ||
         (point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string printable(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  const auto escape = [](std::string& shown, unsigned char byte) {
    shown += "\\x";
    shown += hex[byte >> 4];
    shown += hex[byte & 0xf];
  };
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      escape(shown, byte);
      ++i;
    } else if (byte == '\\') {
      shown += "\\\\";  // so that a typed "\x1b" differs from an escaped ESC
      ++i;
    } else if (byte < 0x80) {
      shown += text[i];
      ++i;
    } else {
      char32_t point = 0;
      const std::size_t length = utf8Sequence(text, i, point);
      if (length == 0) {
        escape(shown, byte);  // a byte of no character: raw, a terminal may take it for C1
        ++i;
      } else if (isHiddenControl(point)) {
        for (std::size_t k = 0; k < length; ++k) {
          escape(shown, static_cast<unsigned char>(text[i + k]));
        }
        i += length;
      } else {
        shown.append(text, i, length);
        i += length;
      }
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

std::optional<std::string> standardOutputProblem() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    return std::string("writing standard output failed") +
           (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
  }
  return std::nullopt;
}

bool finishStandardOutput() {
  if (const std::optional<std::string> problem = standardOutputProblem()) {
    printError(*problem);
    return false;
  }
  return true;
}

}  // namespace scan
