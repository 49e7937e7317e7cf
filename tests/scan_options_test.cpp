// beam-scan's shared option rules.

#include "scan/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

/// A text given as --count, --threads or --seed and what it reads as.
struct WholeNumberCase {
  std::string text;
  std::optional<std::uint64_t> value;
};

std::ostream& operator<<(std::ostream& out, const WholeNumberCase& c) {
  return out << testing::PrintToString(c.text);
}

class WholeNumber : public testing::TestWithParam<WholeNumberCase> {};

TEST_P(WholeNumber, TakesPlainDecimalDigitsOnly) {
  EXPECT_EQ(scan::wholeNumber(GetParam().text, 0, UINT64_MAX), GetParam().value);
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
  EXPECT_EQ(scan::wholeNumber("1", 1, 100), 1U);
  EXPECT_EQ(scan::wholeNumber("100", 1, 100), 100U);
  EXPECT_EQ(scan::wholeNumber("0", 1, 100), std::nullopt);
  EXPECT_EQ(scan::wholeNumber("101", 1, 100), std::nullopt);
}

TEST(WorkerThreads, NoMoreThanTheWorkNorAFewPerCore) {
  const std::int64_t cores = scan::coreCount();
  EXPECT_EQ(scan::workerThreads(4096, 5), 5U);
  EXPECT_EQ(scan::workerThreads(3, 1000), 3U);
  EXPECT_EQ(scan::workerThreads(4096, 1000000),
            static_cast<unsigned>(scan::threadsPerCoreLimit * cores));
  EXPECT_EQ(scan::workerThreads(8, 0), 1U);
}

}  // namespace
