#include "entry/number_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

/// An entry and what readNumber makes of it.
struct Entry {
  std::string text;
  bool accepted;
  double value;  ///< when accepted
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << testing::PrintToString(entry.text);
}

class NumberRule : public testing::TestWithParam<Entry> {};

TEST_P(NumberRule, AcceptsExactlyTheDecimalForms) {
  const Entry& entry = GetParam();
  EXPECT_EQ(isNumber(entry.text), entry.accepted);
  // Embedded white space does not survive entry splitting, so only whole
  // entries go through readNumber.
  if (entry.text.find_first_of(" \t\r\n\v\f") == std::string::npos && !entry.text.empty()) {
    std::istringstream in(entry.text);
    EXPECT_EQ(readNumber(in), entry.accepted ? entry.value : badEntry);
  }
}

std::string printable(const std::string& text) {
  std::string name;
  for (const char c : text) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? std::string(1, c)
                                                             : "_" + std::to_string(c & 0xff);
  }
  return name.empty() ? "empty" : name;
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, NumberRule,
    testing::Values(Entry{"5", true, 5}, Entry{"5.", true, 5}, Entry{".5", true, 0.5},
                    Entry{"+5", true, 5}, Entry{"-5", true, -5}, Entry{"1e3", true, 1000},
                    Entry{"1E3", true, 1000}, Entry{"1e+3", true, 1000},
                    Entry{"-2.5E-1", true, -0.25}, Entry{"007", true, 7},
                    Entry{"0.1", true, 0.1},  // the double 0.1, not the float
                    Entry{"1e38", true, 1e38}, Entry{"1e-50", true, 1e-50},
                    Entry{"1e-999", true, 0}, Entry{"1e-400", true, 0},
                    Entry{"-10000", true, -10000}, Entry{"123456789012", true, 123456789012}),
    [](const testing::TestParamInfo<Entry>& test) { return printable(test.param.text); });

INSTANTIATE_TEST_SUITE_P(
    Rejected, NumberRule,
    testing::Values(Entry{"", false, 0}, Entry{"5cm", false, 0}, Entry{"abc", false, 0},
                    Entry{"1e999", false, 0}, Entry{"1e39", false, 0}, Entry{"-1e39", false, 0},
                    Entry{"0x10", false, 0}, Entry{"inf", false, 0}, Entry{"-inf", false, 0},
                    Entry{"nan", false, 0}, Entry{"infinity", false, 0}, Entry{"1.2.3", false, 0},
                    Entry{"1e", false, 0}, Entry{"1e+", false, 0}, Entry{"e5", false, 0},
                    Entry{".", false, 0}, Entry{"+", false, 0}, Entry{"-", false, 0},
                    Entry{"+-5", false, 0}, Entry{"1,000", false, 0}, Entry{"5e3.0", false, 0},
                    Entry{"5-", false, 0}, Entry{" 5", false, 0}, Entry{"5 ", false, 0},
                    Entry{"5\r", false, 0}, Entry{"\t5", false, 0},
                    Entry{std::string("5\0", 2), false, 0}, Entry{"5\xc2\xb0", false, 0}),
    [](const testing::TestParamInfo<Entry>& test) { return printable(test.param.text); });

TEST(ReadNumber, SplitsTheInputIntoEntriesAcrossWhiteSpace) {
  std::istringstream in("  5\t\r\n\n\v\f-2.5  abc 7\r\n8");
  EXPECT_EQ(readNumber(in), 5);
  EXPECT_EQ(readNumber(in), -2.5);
  EXPECT_EQ(readNumber(in), badEntry);
  EXPECT_EQ(readNumber(in), 7);
  EXPECT_EQ(readNumber(in), 8);  // ended by the end of input itself
  EXPECT_EQ(readNumber(in), badEntry);
  EXPECT_EQ(readNumber(in), badEntry);
}

TEST(ReadEntry, TellsTheEndOfInputFromABadEntry) {
  std::istringstream in("x 1 \n  ");
  EXPECT_EQ(readEntry(in), badEntry);
  EXPECT_EQ(readEntry(in), 1);
  EXPECT_EQ(readEntry(in), std::nullopt);
  EXPECT_EQ(readEntry(in), std::nullopt);
}

TEST(ReadEntry, TakesAnEntryOfAnyLength) {
  const std::string digits(1 << 20, '1');
  std::istringstream in("0." + digits + " " + digits + " " + std::string(1 << 20, 'z'));
  EXPECT_EQ(readEntry(in), 1.0 / 9);
  EXPECT_EQ(readEntry(in), badEntry);  // beyond the range of a float
  EXPECT_EQ(readEntry(in), badEntry);
  EXPECT_EQ(readEntry(in), std::nullopt);
}

/// A text given as a count or a seed and what it reads as.
struct WholeNumberCase {
  std::string text;
  std::optional<std::uint64_t> value;
};

std::ostream& operator<<(std::ostream& out, const WholeNumberCase& c) {
  return out << testing::PrintToString(c.text);
}

class WholeNumber : public testing::TestWithParam<WholeNumberCase> {};

TEST_P(WholeNumber, TakesPlainDecimalDigitsOnly) {
  EXPECT_EQ(wholeNumber(GetParam().text, 0, UINT64_MAX), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WholeNumber,
    testing::Values(WholeNumberCase{"0", 0}, WholeNumberCase{"7", 7}, WholeNumberCase{"010", 10},
                    WholeNumberCase{"0010", 10}, WholeNumberCase{"000", 0},
                    WholeNumberCase{"18446744073709551615", UINT64_MAX},
                    WholeNumberCase{"0018446744073709551615", UINT64_MAX},
                    WholeNumberCase{"18446744073709551616", std::nullopt},
                    WholeNumberCase{"99999999999999999999", std::nullopt},
                    WholeNumberCase{"", std::nullopt}, WholeNumberCase{"0x10", std::nullopt},
                    WholeNumberCase{"1e3", std::nullopt}, WholeNumberCase{"1.0", std::nullopt},
                    WholeNumberCase{"+5", std::nullopt}, WholeNumberCase{"-1", std::nullopt},
                    WholeNumberCase{" 5", std::nullopt}, WholeNumberCase{"5 ", std::nullopt},
                    WholeNumberCase{"1,000", std::nullopt}, WholeNumberCase{"many", std::nullopt}));

TEST(WholeNumberRange, BoundsAreIncluded) {
  EXPECT_EQ(wholeNumber("1", 1, 100), 1U);
  EXPECT_EQ(wholeNumber("100", 1, 100), 100U);
  EXPECT_EQ(wholeNumber("0", 1, 100), std::nullopt);
  EXPECT_EQ(wholeNumber("101", 1, 100), std::nullopt);
}

}  // namespace
