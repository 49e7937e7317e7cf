// beam-scan: many electrons with the same settings at once, and a picture of
// where they land.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "csv.h"
#include "entry/number_entry.h"
#include "hit_map.h"
#include "progress.h"
#include "shots.h"
#include "sweep.h"
#include "sweep_csv.h"
#include "sweep_plot.h"
#include "sweep_table.h"

namespace {

/// Exit status for a usage error: a missing or bad value, an unwritable file.
constexpr int usageError = 2;

/// A number as the console program reads it: the same rule, the same
/// conversion, and the same unit change (divided by divisor), so that equal
/// text gives equal bits. Empty when out of [low, high].
std::optional<double> entryValue(const std::string& text, double divisor, double low, double high) {
  // On its own strtod would stop at the first character it cannot use and return 0 for text
  // without a number, so the text must pass isNumber first.
  if (!isNumber(text)) {
    return std::nullopt;
  }
  double value = std::strtod(text.c_str(), nullptr);
  // The range is tested after the division, so low and high are in the stored unit: "20" with
  // divisor 100 becomes 0.2, which equals a high of 0.2 and passes.
  value = value / divisor;
  if (value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

/// A CLI11 check that the text is a number in [low, high] after division.
CLI::Validator entryValidator(double divisor, double low, double high, const std::string& range) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        // An empty string tells CLI11 that the text passed. The converted value is dropped and the
        // text kept, so runShots and runSweep convert it again.
        return entryValue(text, divisor, low, high) ? std::string()
                                                    : "must be a number from " + range;
      },
      range);
}

/// A run seed: a whole number from 0 to 2^64 - 1 in decimal digits (a sign
/// would make strtoull wrap a negative number round).
std::optional<std::uint64_t> seedValue(const std::string& text) {
  // The largest seed, 2^64 - 1, has 20 digits, so longer text is refused even when it only has
  // leading zeros.
  if (text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // strtoull sets errno on overflow but does not clear it on success. Twenty digits can still
  // overflow: 18446744073709551616 returns the largest value, which errno alone tells from a valid
  // seed.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

/// An output file named on the command line: opened before any work starts,
/// so that a path that cannot be written stops the tool at once, and written
/// at the end. An empty path means no file.
class OutputFile {
 public:
  // Ends the program when the file cannot be opened, so an OutputFile that exists with a path has
  // an open stream.
  explicit OutputFile(std::string path) : path_(std::move(path)) {
    if (!path_.empty()) {
      file_.open(path_, std::ios::binary | std::ios::trunc);
      if (!file_) {
        std::fprintf(stderr, "beam-scan: cannot write %s\n", path_.c_str());
        std::exit(usageError);
      }
    }
  }

  /// Calls write with the file's stream, if there is a file; false when the
  /// writing failed.
  template <typename Write>
  bool write(Write write) {
    // Having no file counts as success, so callers can combine the results of several files.
    if (path_.empty()) {
      return true;
    }
    write(file_);
    // Flushing here brings out an error such as a full disk while it can still be reported; the
    // destructor would hide it. An earlier failed write makes this test fail too.
    if (!file_.flush()) {
      std::fprintf(stderr, "beam-scan: writing %s failed\n", path_.c_str());
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  std::ofstream file_;
};

// The seed for a run without --seed: the system clock in nanoseconds. runShots prints it, so the
// run can be repeated.
std::uint64_t clockRunSeed() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The entries of the shots command. Voltage, position and seed stay text so that entryValue and
// seedValue convert them, not CLI11; an empty seed means that none was given.
struct ShotsOptions {
  std::string voltage;
  std::string x;
  std::string y;
  std::int64_t count = 1000;
  std::string seed;
  std::string csv;
  std::string svg;
  // hardware_concurrency may return 0 when the number is unknown, and max turns that into one
  // thread.
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
};

// Opens both files before the first shot, fires, prints the summary and then writes the files. The
// exit status is a failure if either file could not be written.
int runShots(const ShotsOptions& options) {
  ScanSettings settings;
  // These dereferences rely on the validators set in main, which have already accepted the same
  // text with the same bounds. A bound changed in one place must be changed in the other, or an
  // empty optional is dereferenced.
  settings.voltage = *entryValue(options.voltage, 1, 1, 10000);
  settings.x = *entryValue(options.x, 100, -0.2, 0.2);
  settings.y = *entryValue(options.y, 100, -0.2, 0.2);
  settings.count = options.count;
  settings.seed = options.seed.empty() ? clockRunSeed() : *seedValue(options.seed);
  OutputFile csv(options.csv);
  OutputFile svg(options.svg);

  const auto start = std::chrono::steady_clock::now();
  std::vector<ShotRecord> records;
  {
    // The bar lives only in this block, so it is gone before the summary is printed.
    ProgressBar bar(settings.count);
    records = fireShots(settings, options.threads, [&](std::int64_t done) { bar.update(done); });
  }
  // The time covers the firing only, not the summary or the files.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const ScanSummary summary = summarize(records);

  std::printf("beam-scan: %lld shots at %g V from (%g, %g) cm, seed %llu\n",
              static_cast<long long>(summary.shots), settings.voltage, settings.x * 100,
              settings.y * 100, static_cast<unsigned long long>(settings.seed));
  std::printf("hits: %lld of %lld (%.1f %%)\n", static_cast<long long>(summary.hits),
              static_cast<long long>(summary.shots),
              100.0 * static_cast<double>(summary.hits) / static_cast<double>(summary.shots));
  // Without a hit there is no landing point to average, so both lines are left out.
  if (summary.hits > 0) {
    std::printf("mean landing point: (%.4f, %.4f) cm\n", summary.meanX, summary.meanY);
    std::printf("standard deviation: (%.4f, %.4f) cm\n", summary.sigmaX, summary.sigmaY);
  }
  std::printf("steps per shot: min %lld, median %lld, max %lld\n",
              static_cast<long long>(summary.minSteps), static_cast<long long>(summary.medianSteps),
              static_cast<long long>(summary.maxSteps));
  std::printf("run time: %.3f s on %u threads (%.0f shots/s)\n", seconds, options.threads,
              seconds > 0 ? static_cast<double>(summary.shots) / seconds : 0.0);

  // Each result is stored before the two are combined; joining the calls with && would skip the
  // SVG file when the CSV file fails.
  const bool csvWritten = csv.write([&](std::ostream& out) { writeCsv(out, records); });
  const bool svgWritten = svg.write([&](std::ostream& out) {
    scan::HitMapData hitMap;
    // Only hits enter the map, while summary covers the whole run.
    for (const ShotRecord& record : records) {
      if (record.hit) {
        hitMap.add(record.flight.position);
      }
    }
    scan::writeHitMap(out, settings, hitMap, summary);
  });
  return csvWritten && svgWritten ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The entries of the sweep command. The validators run on text that the user gives, not on these
// defaults, so a new default for from or to must itself lie within 1 to 10000 for runSweep to
// convert it.
struct SweepOptions {
  std::string x;
  std::string y;
  std::string from = "1";
  std::string to = "10000";
  int count = 50;
  bool linear = false;
  std::string csv;
  std::string svg;
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
};

// Follows the order of runShots: convert, open the files, compute, print, write. The conversions
// depend on main's validators in the same way.
int runSweep(const SweepOptions& options) {
  scan::SweepSettings settings;
  settings.x = *entryValue(options.x, 100, -0.2, 0.2);
  settings.y = *entryValue(options.y, 100, -0.2, 0.2);
  settings.from = *entryValue(options.from, 1, 1, 10000);
  settings.to = *entryValue(options.to, 1, 1, 10000);
  settings.count = options.count;
  settings.logarithmic = !options.linear;
  OutputFile csv(options.csv);
  OutputFile svg(options.svg);

  std::vector<scan::SweepPoint> points;
  {
    ProgressBar bar(settings.count);
    points = scan::sweep(settings, options.threads, [&](std::int64_t done) { bar.update(done); });
  }
  scan::printSweepTable(stdout, settings, points);

  const bool csvWritten = csv.write([&](std::ostream& out) { scan::writeSweepCsv(out, points); });
  const bool svgWritten =
      svg.write([&](std::ostream& out) { scan::writeSweepPlot(out, settings, points); });
  return csvWritten && svgWritten ? EXIT_SUCCESS : EXIT_FAILURE;
}

/// The required --x and --y of a command: the beam position in cm, read as
/// the console program reads it.
void addPositionOptions(CLI::App& command, std::string& x, std::string& y) {
  // The validator's bounds are in metres and its range text in centimetres: -20 / 100 is -0.2.
  // Both must change together, along with the bounds in runShots and runSweep.
  command.add_option("--x", x, "beam x position in cm, -20 to 20")
      ->required()
      ->check(entryValidator(100, -0.2, 0.2, "-20 to 20"));
  command.add_option("--y", y, "beam y position in cm, -20 to 20")
      ->required()
      ->check(entryValidator(100, -0.2, 0.2, "-20 to 20"));
}

}  // namespace

// Declares both commands, parses the command line and runs the chosen one. CLI11 keeps references
// to the option structs, so they live here until the run is over.
int main(int argc, char** argv) {
  CLI::App app{"beam-scan: fire many electrons through the beam line and see where they land"};
  // Exactly one command must be given; none at all is a parse error.
  app.require_subcommand(1);

  ShotsOptions shots;
  CLI::App* shotsCommand =
      app.add_subcommand("shots", "fire electrons with the beam spread, summarise and draw them");
  shotsCommand->add_option("--voltage", shots.voltage, "beam voltage in V, 1 to 10000")
      ->required()
      ->check(entryValidator(1, 1, 10000, "1 to 10000"));
  addPositionOptions(*shotsCommand, shots.x, shots.y);
  // capture_default_str puts the field's present value into the help, so the default is written
  // only in the struct.
  shotsCommand->add_option("--count", shots.count, "number of electrons")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{100000000}))
      ->capture_default_str();
  shotsCommand
      ->add_option("--seed", shots.seed,
                   "run seed; shot k's spread is seeded from it and k (default: the clock)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // This only checks the text; runShots converts it again when the command runs.
            return seedValue(text) ? std::string() : "must be a whole number from 0 to 2^64 - 1";
          },
          "UINT64"));
  shotsCommand->add_option("--csv", shots.csv, "write one row per shot to this CSV file");
  shotsCommand->add_option("--svg", shots.svg, "draw the hit map into this SVG file");
  shotsCommand->add_option("--threads", shots.threads, "worker threads (default: all cores)")
      ->check(CLI::Range(1U, 4096U))
      ->capture_default_str();

  SweepOptions sweepOptions;
  CLI::App* sweepCommand = app.add_subcommand(
      "sweep", "one electron per voltage without spread, beside the exact orbit");
  addPositionOptions(*sweepCommand, sweepOptions.x, sweepOptions.y);
  sweepCommand->add_option("--from", sweepOptions.from, "lowest voltage in V, 1 to 10000")
      ->check(entryValidator(1, 1, 10000, "1 to 10000"))
      ->capture_default_str();
  sweepCommand->add_option("--to", sweepOptions.to, "highest voltage in V, 1 to 10000")
      ->check(entryValidator(1, 1, 10000, "1 to 10000"))
      ->capture_default_str();
  sweepCommand->add_option("--count", sweepOptions.count, "number of voltages")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  sweepCommand->add_flag("--linear", sweepOptions.linear,
                         "space the voltages linearly (default: logarithmically)");
  sweepCommand->add_option("--csv", sweepOptions.csv, "write one row per voltage to this CSV file");
  sweepCommand->add_option("--svg", sweepOptions.svg, "plot the sweep into this SVG file");
  sweepCommand->add_option("--threads", sweepOptions.threads, "worker threads (default: all cores)")
      ->check(CLI::Range(1U, 4096U))
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    // Asking for help also arrives as an exception. CallForHelp derives from ParseError, so its
    // handler must come first for help to end with status 0.
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // exit prints the message; the code it returns is CLI11's own and is dropped for usageError.
    app.exit(error);
    return usageError;
  }
  if (shotsCommand->parsed()) {
    return runShots(shots);
  }
  if (sweepCommand->parsed()) {
    return runSweep(sweepOptions);
  }
  return usageError;
}
