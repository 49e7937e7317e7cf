// The numbers of beam-scan's CSV files: 17 significant digits, written byte
// for byte as printf's "%.17g" writes them, and the shots' rows built of them.

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/shots/csv.h"
#include "experiments/shots/shots.h"
#include "run/run.h"
#include "support/compare.h"

namespace {

std::string printfText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

double fromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

/// Compares numberText with printf on value; counts and reports mismatches.
class Oracle {
 public:
  void check(double value) {
    const std::string expected = printfText(value);
    const std::string actual = numberText(value);
    ++checked_;
    if (actual != expected && mismatches_++ < 10) {
      ADD_FAILURE() << "printf writes " << expected << ", numberText " << actual;
    }
    // writeNumber stops at its end: nothing past what it wrote is touched.
    char text[numberTextSize + 1];
    std::memset(text, '#', sizeof text);
    const char* end = writeNumber(text, value);
    ASSERT_LE(end - text, static_cast<std::ptrdiff_t>(numberTextSize));
    EXPECT_EQ(std::string(static_cast<const char*>(text), end), actual);
    EXPECT_EQ(text[numberTextSize], '#');
  }
  void checkSigns(double value) {
    check(value);
    check(-value);
  }
  std::int64_t checked() const { return checked_; }

 private:
  std::int64_t checked_ = 0;
  int mismatches_ = 0;
};

TEST(NumberText, WritesWhatPrintfWritesForEveryKindOfDouble) {
  Oracle oracle;
  constexpr double infinity = std::numeric_limits<double>::infinity();
  for (const double value : {0.0,
                             1.0,
                             0.1,
                             0.5,
                             1.0 / 3,
                             2.0 / 3,
                             100.0,
                             1e16,
                             1e17,
                             1e21,
                             1e22,
                             1e23,
                             123456789012345678.0,
                             9007199254740993.0,
                             DBL_MAX,
                             DBL_MIN,
                             DBL_MIN / 2,
                             std::numeric_limits<double>::denorm_min(),
                             DBL_EPSILON,
                             1e-5,
                             1e-4,
                             9.9999999999999995e-5,
                             0.00011,
                             1e-300,
                             1e300,
                             std::nextafter(1.0, 2.0),
                             std::nextafter(1.0, 0.0),
                             infinity}) {
    oracle.checkSigns(value);
  }
  // Whole numbers, where %g switches to an exponent at 17 digits.
  for (std::int64_t n = 0; n <= 10000; ++n) {
    oracle.checkSigns(static_cast<double>(n));
  }
  for (std::int64_t n = (std::int64_t{1} << 53) - 1000; n <= (std::int64_t{1} << 53) + 1000; ++n) {
    oracle.checkSigns(static_cast<double>(n));
  }
  // Every power of ten the doubles reach and its neighbours, where the digits
  // and the exponent change.
  for (int exponent = -324; exponent <= 308; ++exponent) {
    const double power = std::pow(10.0, exponent);
    oracle.checkSigns(power);
    oracle.checkSigns(std::nextafter(power, 0.0));
    oracle.checkSigns(std::nextafter(power, infinity));
  }
  std::mt19937_64 random(20261220);
  // Halves of 16-digit whole numbers have 18 digits, the last a 5: ties that
  // round to the even 17th digit.
  std::uniform_int_distribution<std::int64_t> sixteenDigits(std::int64_t{1} << 50,
                                                            (std::int64_t{1} << 53) - 1);
  for (int i = 0; i < 20000; ++i) {
    oracle.checkSigns(static_cast<double>(sixteenDigits(random)) + 0.5);
  }
  // Subnormals: random mantissas with the smallest exponent.
  constexpr std::uint64_t mantissaBits = (std::uint64_t{1} << 52) - 1;
  for (int i = 0; i < 100000; ++i) {
    oracle.checkSigns(fromBits(random() & mantissaBits));
  }
  // Random bit patterns: every exponent and sign alike (and a few not-a-numbers).
  for (int i = 0; i < 1000000; ++i) {
    oracle.check(fromBits(random()));
  }
  // Numbers of the size a shot's coordinates have.
  std::uniform_real_distribution<double> metres(-0.5, 0.5);
  for (int i = 0; i < 200000; ++i) {
    oracle.check(metres(random));
  }
  EXPECT_GT(oracle.checked(), 1400000);
}

TEST(NumberText, ReadsBackToTheSameDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const double value = fromBits(random());
    if (std::isfinite(value)) {
      const double back = std::strtod(numberText(value).c_str(), nullptr);
      ASSERT_TRUE(sameBits(back, value)) << printfText(value);
    }
  }
}

/// A shot's row as printf writes it.
std::string printfRow(const scan::ShotRecord& record) {
  char row[320];
  const Vector3d& landing = record.flight.position;
  std::snprintf(
      row, sizeof row, "%" PRId64 ",%" PRIu32 ",%.17g,%.17g,%d,%.17g,%.17g,%.17g,%" PRId64 ",%s\n",
      record.index, record.seed, record.launchX, record.launchY, record.hit ? 1 : 0, landing.x,
      landing.y, landing.z, record.flight.steps, flightEndName(record.flight.end));
  return row;
}

TEST(ShotsCsv, RowsOfRunsAreWhatPrintfWrites) {
  // Hits, misses through the window's edge, escapes and spent budgets; and
  // made-up rows at the ends of the fields' ranges.
  struct Run {
    double voltage;
    double x;
    double y;
    std::int64_t count;
  };
  std::vector<scan::ShotRecord> records;
  for (const Run& run : {Run{1000, 0, 0, 3000}, Run{10, 0, 0, 500}, Run{10000, 0.19, -0.19, 500},
                         Run{500, 0.0543, -0.0259, 300}}) {
    scan::ScanSettings settings;
    settings.voltage = run.voltage;
    settings.x = run.x;
    settings.y = run.y;
    settings.count = run.count;
    settings.seed = 3;
    scan::fireShots(settings, 4, [&](const scan::ShotRecord& r) { records.push_back(r); });
  }
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  records.push_back({std::numeric_limits<std::int64_t>::max(),
                     std::numeric_limits<std::uint32_t>::max(),
                     -DBL_MAX,
                     -tiny,
                     true,
                     {{-DBL_MIN / 3, -0.0, -1e-300},
                      {},
                      std::numeric_limits<std::int64_t>::max(),
                      FlightEnd::budgetSpent}});
  records.push_back({0, 0, 0.0, -0.0, false, {{}, {}, 0, FlightEnd::escaped}});
  std::ostringstream rows;
  std::string expected;
  for (const scan::ShotRecord& record : records) {
    scan::writeCsvRow(rows, record);
    expected += printfRow(record);
  }
  EXPECT_EQ(rows.str(), expected);
}

}  // namespace
