// The number rule against an independent statement of it, and against the
// standard library's float extraction, exhaustively over short entries and on
// random longer ones.

#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>
#include <random>
#include <sstream>
#include <string>

#include "entry/number_entry.h"
#include "support/number_oracle.h"

namespace {

/// The rule as GCC's standard library applies it: one float extracted from a
/// stream in the classic locale, without skipping white space, that consumes
/// the whole text. The program states the rule itself, so that every standard
/// library (libc++ in the browser extracts more) applies it alike; here it is
/// held to the stream on every entry the tests try.
bool streamExtractsOneFloat(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  stream >> std::noskipws;
  float value = 0;
  stream >> value;
  return !stream.fail() && stream.eof();
}

/// Checks one entry: the rule agrees with the oracle (and, with GCC's
/// library, with the stream's float extraction), and every accepted entry is
/// converted by strtod to its very end.
void expectAgreement(const std::string& text, long& accepted) {
  const bool isNumberSays = isNumber(text);
  ASSERT_EQ(isNumberSays, oracle::isNumber(text)) << '"' << text << '"';
#if defined(__GLIBCXX__)
  ASSERT_EQ(isNumberSays, streamExtractsOneFloat(text)) << '"' << text << '"';
#endif
  if (isNumberSays) {
    ++accepted;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    ASSERT_EQ(end, text.c_str() + text.size()) << '"' << text << '"';
  }
}

TEST(NumberOracle, AgreesOnEveryEntryUpToSixCharacters) {
  const std::string alphabet = "0159.eE+-xinf";
  long accepted = 0;
  long checked = 0;
  std::string text;
  // Every string of length 0 to 6 over the alphabet, as counters in base 13.
  for (std::size_t length = 0; length <= 6; ++length) {
    std::vector<std::size_t> digits(length, 0);
    text.assign(length, alphabet[0]);
    for (;;) {
      expectAgreement(text, accepted);
      if (HasFatalFailure()) {
        return;
      }
      ++checked;
      std::size_t position = 0;
      while (position < length && ++digits[position] == alphabet.size()) {
        digits[position] = 0;
        text[position] = alphabet[0];
        ++position;
      }
      if (position == length) {
        break;
      }
      text[position] = alphabet[digits[position]];
    }
  }
  EXPECT_EQ(checked, 5229043);  // 13^0 + ... + 13^6
  EXPECT_GT(accepted, 30000);   // not a vacuous agreement: many are numbers
}

TEST(NumberOracle, AgreesOnRandomDecimals) {
  std::mt19937 generator(7);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(generator);
  };
  long accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (pick(0, 3) == 0) {
      text += "+-"[pick(0, 1)];
    }
    const int before = pick(0, 40);
    for (int d = 0; d < before; ++d) {
      text += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 1) == 0) {
      text += '.';
      const int after = pick(0, 40);
      for (int d = 0; d < after; ++d) {
        text += static_cast<char>('0' + pick(0, 9));
      }
    }
    if (pick(0, 1) == 0) {
      text += "eE"[pick(0, 1)];
      if (pick(0, 1) == 0) {
        text += "+-"[pick(0, 1)];
      }
      // Exponents around the edges of a float's range, and far beyond.
      const int exponent = pick(0, 2) == 0 ? pick(0, 99999) : pick(-50, 50);
      text += std::to_string(std::abs(exponent));
    }
    if (pick(0, 19) == 0 && !text.empty()) {  // a stray character somewhere
      text[static_cast<std::size_t>(pick(0, static_cast<int>(text.size()) - 1))] =
          "x. e,"[pick(0, 4)];
    }
    expectAgreement(text, accepted);
    if (HasFatalFailure()) {
      return;
    }
  }
  EXPECT_GT(accepted, 50000);
}

/// An entry at the edge of a float's range and whether it is a number.
struct EdgeCase {
  const char* text;
  bool accepted;
};

TEST(NumberOracle, AgreesAtTheEdgeOfTheFloatRange) {
  // 2^128 - 2^103 = 340282356779733661637539395458142568448 is the first
  // magnitude that rounds to infinity as a float; one below it rounds to
  // FLT_MAX = 340282346638528859811704183484516925440. Both written in several
  // forms, with a neighbour on each side and zeros that do not change them.
  const EdgeCase cases[] = {
      {"3.4028234e38", true},
      {"3.40282346638528859811704183484516925440e38", true},
      {"340282346638528859811704183484516925440", true},
      {"3.4028235e38", true},
      {"3.402823567e38", true},
      {"3.4028235677973366e38", true},
      {"340282356779733661637539395458142568447", true},
      {"340282356779733661637539395458142568447.999999999", true},
      {"-340282356779733661637539395458142568447", true},
      {"+3.40282356779733661637539395458142568447e38", true},
      {"0.000340282356779733661637539395458142568447e42", true},
      {"3402823567797336616375393954581425684470000e-4", true},
      {"00034028235677973366163753939545814256844.7E+1", true},
      {"340282356779733661637539395458142568448", false},
      {"340282356779733661637539395458142568448.000000001", false},
      {"-340282356779733661637539395458142568448", false},
      {"3.40282356779733661637539395458142568448e38", false},
      {"34028235677973366163753939545814256844.8e1", false},
      {"340282356779733661637539395458142568449", false},
      {"3402823567797336616375393954581425684480000e-4", false},
      {"3.40282357e38", false},
      {"3.4028236e38", false},
      {"-3.4028236e38", false},
      {"340282366920938463463374607431768211456", false},
      {"999999999999999999999999999999999999999", false},
      {"1000000000000000000000000000000000000000", false},
      {"99999999999999999999999999999999999999", true},
      {"1e38", true},
      {"1e39", false},
      {"1e99999999999999999999999", false},
      {"0e99999999999999999999999", true},
      {"0.000e999", true},
      {"1e-99999999999999999999999", true},
      {"1e-45", true},
      {"1.4e-45", true},
      {"7e-46", true},
      {"1e-46", true},
  };
  long accepted = 0;
  for (const EdgeCase& edge : cases) {
    EXPECT_EQ(oracle::isNumber(edge.text), edge.accepted) << '"' << edge.text << '"';
    expectAgreement(edge.text, accepted);
  }
}

}  // namespace
