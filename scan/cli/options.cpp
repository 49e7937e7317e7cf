/*
 * Options with a value are taken as text and read in a callback, so that number rules, ranges and
 * error messages are set here and not by CLI11. Each callback runs during the parse and writes
 * through a reference to the caller's variable, which must therefore outlive the parse. Text that
 * is refused throws CLI::ValidationError before anything is stored, and an option that is not
 * given leaves its variable as it was. The model flags bind directly to their fields.
 */
#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "beam/constants.h"

namespace scan {

namespace {

/// A number as the help shows a range bound: 1e4 as 10000, 0.2 m as 20 cm.
std::string rangeText(const Question& question) {
  // The bounds are held in the stored unit; multiplying by divisor turns them into the unit that
  // is typed.
  return CLI::detail::to_string(question.low * question.divisor) + " to " +
         CLI::detail::to_string(question.high * question.divisor);
}

/// True when text is decimal digits and nothing else, whatever their value.
bool isDecimalDigits(const std::string& text) {
  // Empty text needs its own test, because find_first_not_of returns npos for it too.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

/// The whole number that text holds, from low to high; otherwise throws the
/// option's error, which tells a number out of range from no number at all.
std::uint64_t wholeNumberFor(const std::string& name, const std::string& text, std::uint64_t low,
                             std::uint64_t high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  if (!isDecimalDigits(text)) {
    throw CLI::ValidationError(
        name, "must be a whole number from " + range + " in decimal digits, not \"" + text + "\"");
  }
  // The text is known to be digits here, so an empty result is reported as a range error: 5000 for
  // a range of 1 to 4096, for example.
  const std::optional<std::uint64_t> number = wholeNumber(text, low, high);
  if (!number) {
    throw CLI::ValidationError(name, text + " is out of range: it must be from " + range);
  }
  return *number;
}

}  // namespace

CLI::Option* addQuestionOption(CLI::App& command, const std::string& name, const Question& question,
                               double& value, const std::string& what) {
  // Any divisor other than centimetresPerMetre is labelled V, so a question in a third unit needs
  // a new case here.
  const std::string unit = question.divisor == centimetresPerMetre ? "cm" : "V";
  const std::string range = rangeText(question);
  // The callback runs after this function has returned, so it holds copies of question, name,
  // range and unit; only value is a reference.
  return command
      .add_option_function<std::string>(
          name,
          [&value, question, name, range, unit](const std::string& text) {
            const std::optional<double> answer = answerFor(question, text);
            if (!answer) {
              throw CLI::ValidationError(
                  name, "must be a number from " + range + " (" + unit + "), not \"" + text + "\"");
            }
            value = *answer;
          },
          what + " in " + unit + ", " + range)
      ->type_name("NUMBER");
}

void addBeamOptions(CLI::App& command, double& voltage, double& x, double& y) {
  // Each of the three is required, so a successful parse has replaced all their starting values.
  addQuestionOption(command, "--voltage", voltageQuestion, voltage, "beam voltage")->required();
  addQuestionOption(command, "--x", xQuestion, x, "beam x position")->required();
  addQuestionOption(command, "--y", yQuestion, y, "beam y position")->required();
}

// The help shows value as it stands at this call, so the default must be set beforehand. Neither
// bound may be negative: both are cast to unsigned, where -1 would become 2^64 - 1.
CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name, std::int64_t& value,
                                  std::int64_t low, std::int64_t high, const std::string& what) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return command
      .add_option_function<std::string>(
          name,
          [&value, low, high, name](const std::string& text) {
            // A number no greater than high fits std::int64_t, since high came from that type.
            value = static_cast<std::int64_t>(wholeNumberFor(
                name, text, static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high)));
          },
          what + ", " + range + " (default " + std::to_string(value) + ")")
      ->type_name("N");
}

void addOutputOptions(CLI::App& command, OutputOptions& files, const std::string& csv,
                      const std::string& svg) {
  const auto fileOption = [&command](const std::string& name, std::string& path,
                                     const std::string& what) {
    command
        .add_option_function<std::string>(
            name,
            [&path, name](const std::string& text) {
              // OutputFiles::add takes an empty path to mean no file, so without this test an
              // empty name would be dropped silently.
              if (text.empty()) {
                throw CLI::ValidationError(name, "must name a file, not \"\"");
              }
              path = text;
            },
            what)
        ->type_name("FILE");
  };
  fileOption("--csv", files.csv, "write " + csv + " to this CSV file");
  fileOption("--svg", files.svg, "draw " + svg + " into this SVG file");
}

void addSeedOption(CLI::App& command, std::optional<std::uint64_t>& seed) {
  command
      .add_option_function<std::string>(
          "--seed",
          [&seed](const std::string& text) {
            // Without the option seed stays empty, which keeps a given seed of 0 distinct from no
            // seed.
            seed = wholeNumberFor("--seed", text, 0, UINT64_MAX);
          },
          "run seed; shot k's spread is seeded from it and k (default: from the clock, printed)")
      ->type_name("N");
}

void addThreadsOption(CLI::App& command, std::int64_t& threads) {
  // The range limits only what may be asked for; runTrace still passes the number through
  // workerThreads with its shot count.
  addWholeNumberOption(command, "--threads", threads, 1, 4096,
                       "worker threads; no more are started than there is work for, and no more "
                       "than " +
                           std::to_string(threadsPerCoreLimit) + " per core");
}

void addModelOptions(CLI::App& command, ModelChoice& model) {
  command.add_flag("--land-on-plane", model.landOnPlane,
                   "report where the path crosses the detector plane z = 0 (the crossing step "
                   "run back along its velocity), not where that step ended; the window test "
                   "applies to that point");
  command.add_flag("--relativistic", model.relativistic,
                   "fly relativistically: launch with kinetic energy eV and integrate the "
                   "momentum gamma m v (the console's model is Newton's)");
}

}  // namespace scan
