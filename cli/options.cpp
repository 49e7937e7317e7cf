#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <thread>

#include "experiments/locate/measurements.h"
#include "physics/constants.h"
#include "physics/mystery.h"

namespace scan {

namespace {

/// The whole number that text holds, from low to high; otherwise throws the
/// option's error.
std::uint64_t wholeNumberFor(const std::string& name, const std::string& text, std::uint64_t low,
                             std::uint64_t high) {
  std::uint64_t value = 0;
  if (const std::optional<std::string> problem = readWholeNumber(text, low, high, value)) {
    throw CLI::ValidationError(name, *problem);
  }
  return value;
}

}  // namespace

CLI::Option* addQuestionOption(CLI::App& command, const std::string& name, const Question& question,
                               double& value, const std::string& what) {
  const std::string unit = question.divisor == centimetresPerMetre ? "cm" : "V";
  const std::string range = rangeText(question);
  return command
      .add_option_function<std::string>(
          name,
          [&value, question, name](const std::string& text) {
            if (const std::optional<std::string> problem = readQuestion(question, text, value)) {
              throw CLI::ValidationError(name, *problem);
            }
          },
          what + " in " + unit + ", " + range)
      ->type_name("NUMBER");
}

void addBeamOptions(CLI::App& command, BeamSettings& beam) {
  addQuestionOption(command, "--voltage", voltageQuestion, beam.voltage, "beam voltage")
      ->required();
  addQuestionOption(command, "--x", xQuestion, beam.x, "beam x position")->required();
  addQuestionOption(command, "--y", yQuestion, beam.y, "beam y position")->required();
  addModelOptions(command, beam.model);
}

CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name, std::int64_t& value,
                                  std::int64_t low, std::int64_t high, const std::string& what) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return command
      .add_option_function<std::string>(
          name,
          [&value, low, high, name](const std::string& text) {
            value = static_cast<std::int64_t>(wholeNumberFor(
                name, text, static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high)));
          },
          what + ", " + range + " (default " + std::to_string(value) + ")")
      ->type_name("N");
}

CLI::Option* addFileOption(CLI::App& command, const std::string& name, std::string& path,
                           const std::string& what) {
  return command
      .add_option_function<std::string>(
          name,
          [&path, name](const std::string& text) {
            if (text.empty()) {
              throw CLI::ValidationError(name, "must name a file, not \"\"");
            }
            // Most likely the next option, its value forgotten; "-" alone is
            // standard output, which the outputs' check refuses by name.
            if (text.size() > 1 && text.front() == '-') {
              throw CLI::ValidationError(
                  name, "must name a file, not \"" + text + "\"; a file of that name is ./" + text);
            }
            path = text;
          },
          what)
      ->type_name("FILE");
}

void addOutputOptions(CLI::App& command, OutputOptions& files, const std::string& csv,
                      const std::string& svg) {
  addFileOption(command, "--csv", files.csv, "write " + csv + " to this CSV file");
  addFileOption(command, "--svg", files.svg, "draw " + svg + " into this SVG file");
  command.add_flag_callback(
      "--no-wait", [&files] { files.wait = false; },
      "when another run is writing the same files, stop with status 1 rather than wait for it");
}

void addSeedOption(CLI::App& command, std::optional<std::uint64_t>& seed) {
  command
      .add_option_function<std::string>(
          "--seed",
          [&seed](const std::string& text) {
            seed = wholeNumberFor("--seed", text, 0, UINT64_MAX);
          },
          "run seed; shot k's spread is seeded from it and k (default: from the clock, printed)")
      ->type_name("N");
}

void addThreadsOption(CLI::App& command, std::int64_t& threads) {
  addWholeNumberOption(command, "--threads", threads, 1, static_cast<std::int64_t>(mostThreads),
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

CLI::Option* addMysteryOption(CLI::App& command, ChargeChoice& choice) {
  return command
      .add_option_function<std::string>(
          "--mystery",
          [&choice](const std::string& text) {
            choice.mystery = wholeNumber(text, 0, UINT64_MAX);
            if (!choice.mystery) {
              throw CLI::ValidationError(
                  "--mystery",
                  "must be a whole number from 0 to 18446744073709551615 in decimal "
                  "digits, not \"" +
                      text + "\"");
            }
            choice.charge = mysteryCharge(*choice.mystery);
          },
          "hide a field charge drawn from the mystery number N (0 to 2^64 - 1): x and y in "
          "-10 to 10 cm, z in -40 to -5 cm, Q log-uniform in -300 to -20 pC; reports and "
          "pictures do not show it, 'beam-scan reveal' does")
      ->type_name("N");
}

void addChargeOptions(CLI::App& command, ChargeChoice& choice) {
  CLI::Option* at =
      command
          .add_option_function<std::string>(
              "--charge-at",
              [&choice](const std::string& text) {
                if (const std::optional<std::string> problem =
                        readChargeAt(text, choice.charge.position)) {
                  throw CLI::ValidationError("--charge-at", *problem);
                }
                choice.set = true;
              },
              "place the field charge at X,Y,Z in cm: x and y from -20 to 20, z from -100 to -1 "
              "(default: the console's)")
          ->type_name("X,Y,Z");
  CLI::Option* size =
      command
          .add_option_function<std::string>(
              "--charge",
              [&choice](const std::string& text) {
                if (const std::optional<std::string> problem =
                        readChargeSize(text, choice.charge.charge)) {
                  throw CLI::ValidationError("--charge", *problem);
                }
                choice.set = true;
              },
              "the field charge in pC, from -1000 to -1 (default: the console's, -86.2193)")
          ->type_name("Q");
  CLI::Option* mystery = addMysteryOption(command, choice);
  mystery->excludes(at)->excludes(size);
}

std::string chargeReportLine(const ChargeChoice& choice) {
  if (choice.mystery) {
    return "field charge: hidden (mystery " + std::to_string(*choice.mystery) + ")\n";
  }
  if (choice.set) {
    return "field charge: " + chargeDescription(choice.charge) + "\n";
  }
  return {};
}

}  // namespace scan

namespace scan {

void applyCharge(const ChargeChoice& choice, BeamSettings& beam) {
  beam.charge = choice.charge;
  beam.chargeHidden = choice.mystery.has_value();
}

}  // namespace scan
