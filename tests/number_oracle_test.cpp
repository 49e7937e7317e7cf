// The number rule against an independent statement of it, exhaustively over
// short entries and on random longer ones.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "entry/number_entry.h"
#include "support/number_oracle.h"

namespace {

/// Checks one entry: the rule agrees with the oracle, and every accepted entry
/// is converted by strtod to its very end.
void expectAgreement(const std::string& text, long& accepted) {
  const bool isNumberSays = isNumber(text);
  ASSERT_EQ(isNumberSays, oracle::isNumber(text)) << '"' << text << '"';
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

TEST(NumberOracle, AgreesAtTheEdgeOfTheFloatRange) {
  long accepted = 0;
  for (const char* text :
       {"3.4028234e38", "3.40282346638528859811704183484516925440e38", "3.4028235e38",
        "3.402823567e38", "3.4028235677973366e38", "3.40282357e38", "3.4028236e38", "-3.4028235e38",
        "-3.4028236e38", "340282346638528859811704183484516925440",
        "340282366920938463463374607431768211456", "1e-45", "1.4e-45", "7e-46", "1e-46"}) {
    expectAgreement(text, accepted);
  }
}

}  // namespace
