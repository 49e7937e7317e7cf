#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

/// Reads a file's lines, none longer than a bound, without holding more than
/// the bound in memory: a file of one endless line is refused, not read.
class LineReader {
 public:
  /// Reads in's lines of at most maxBytes bytes each.
  LineReader(std::istream& in, std::size_t maxBytes) : in_(in), buffer_(maxBytes + 1) {}

  /// What next() found.
  enum class Result { line, end, tooLong };

  /// The next line, without its line end or a carriage return before it.
  Result next(std::string& line) {
    in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const std::streamsize got = in_.gcount();
    if (got == 0 && (in_.eof() || in_.bad())) {
      return Result::end;
    }
    if (in_.fail() && !in_.eof()) {
      return Result::tooLong;  // the buffer filled before the line ended
    }
    // gcount counts the line end that getline took, unless the file ended first.
    line.assign(buffer_.data(), static_cast<std::size_t>(in_.eof() ? got : got - 1));
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    ++number_;
    return Result::line;
  }

  /// The number of the line that next() read last, from 1.
  std::int64_t number() const { return number_; }

  /// The refusal of a line longer than the bound.
  std::string tooLong() const {
    return "a line longer than " + std::to_string(buffer_.size() - 1) + " bytes";
  }

 private:
  std::istream& in_;
  std::vector<char> buffer_;
  std::int64_t number_ = 0;
};
