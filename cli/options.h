#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "entry/number_entry.h"
#include "entry/questions.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "physics/beam_settings.h"
#include "physics/charge.h"
#include "physics/models.h"
#include "run/run.h"

// The options that several beam-scan commands share, each read by one rule.

namespace scan {

/// Reads text as the console program reads the answer to question, into
/// value (in the question's unit); or why it cannot, in the words of the
/// option's refusal: "must be a number from -20 to 20 (cm), not \"30\"".
/// The options and the Python module read numbers so.
std::optional<std::string> readQuestion(const Question& question, const std::string& text,
                                        double& value);

/// Reads text as a whole number from low to high into value; or why it
/// cannot, telling a number out of range from no number at all.
std::optional<std::string> readWholeNumber(const std::string& text, std::uint64_t low,
                                           std::uint64_t high, std::uint64_t& value);

/// Reads text "X,Y,Z" (cm) as the field charge's position (m) into position;
/// or why it cannot be the charge's place.
std::optional<std::string> readChargeAt(const std::string& text, Vector3d& position);

/// Reads text (pC) as the field charge's size (C) into charge; or why it
/// cannot be.
std::optional<std::string> readChargeSize(const std::string& text, double& charge);

/// Reads text as the resolution (cm) that landings were read to, from 0 to
/// largestResolution, into value; or why it cannot be.
std::optional<std::string> readResolution(const std::string& text, double& value);

/// Reads text as a scattering angle in degrees, above 0 and at most 180,
/// into value; or why it cannot be.
std::optional<std::string> readAngle(const std::string& text, double& value);

/// The largest --threads.
inline constexpr std::uint64_t mostThreads = 4096;

/// Adds an option that is read as the console program reads the answer to
/// question: the same number rule, unit and range, so that equal text gives
/// equal bits. The value lands in value, in the question's unit (V or m);
/// unit names the entered unit for the help ("V" or "cm").
CLI::Option* addQuestionOption(CLI::App& command, const std::string& name, const Question& question,
                               double& value, const std::string& what);

/// Adds the beam's --voltage, --x and --y as the console program asks them,
/// and the model's options.
void addBeamOptions(CLI::App& command, BeamSettings& beam);

/// Adds an option that takes a whole number from low to high.
CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name, std::int64_t& value,
                                  std::int64_t low, std::int64_t high, const std::string& what);

/// Adds an option that names a file to write: not empty, and not beginning
/// with "-" (most likely the next option) unless written as a path ("./-x").
CLI::Option* addFileOption(CLI::App& command, const std::string& name, std::string& path,
                           const std::string& what);

/// Adds --csv and --svg, saying what each file holds, and --no-wait.
void addOutputOptions(CLI::App& command, OutputOptions& files, const std::string& csv,
                      const std::string& svg);

/// Adds --seed: the run seed, a whole number from 0 to 2^64 - 1.
void addSeedOption(CLI::App& command, std::optional<std::uint64_t>& seed);

/// Adds --threads: the worker threads asked for.
void addThreadsOption(CLI::App& command, std::int64_t& threads);

/// Adds --land-on-plane and --relativistic, the models beyond the console's,
/// into model.
void addModelOptions(CLI::App& command, ModelChoice& model);

/// The field charge as the command line chose it: the console's, one placed
/// and sized by --charge-at and --charge, or one hidden behind --mystery.
struct ChargeChoice {
  FieldCharge charge;                    ///< the charge the flights take
  bool set = false;                      ///< --charge-at or --charge given
  std::optional<std::uint64_t> mystery;  ///< the mystery number, when hidden
};

/// The nearest a charge may be to the launch plane (m): nearer, the launch
/// would start inside its field's singularity.
inline constexpr double launchPlaneClearance = 0.001;

/// Why position (m) cannot be the field charge's (outside the options'
/// ranges, or within launchPlaneClearance of the launch plane), or nothing.
std::optional<std::string> chargePlaceProblem(const Vector3d& position);

/// Why the number entered, in picocoulombs, cannot be the field charge's size,
/// or nothing: the range holds for the number as entered.
std::optional<std::string> chargeSizeProblem(const std::string& entered);

/// Adds --mystery N into choice, alone: for a command that only reveals.
CLI::Option* addMysteryOption(CLI::App& command, ChargeChoice& choice);

/// Adds --charge-at X,Y,Z (cm), --charge Q (pC) and --mystery N into choice;
/// --mystery excludes the other two.
void addChargeOptions(CLI::App& command, ChargeChoice& choice);

/// The reports' line for the charge, with its line end: "field charge: hidden
/// (mystery N)", the position and charge of a set one, nothing for the
/// console's.
std::string chargeReportLine(const ChargeChoice& choice);

/// Gives the beam the charge that the command line chose, hidden or not.
void applyCharge(const ChargeChoice& choice, BeamSettings& beam);

/// The charge's position and size in words: "(x, y, z) = (5, -2, -11.5) cm, Q = -86.2193 pC".
std::string chargeDescription(const FieldCharge& charge);

}  // namespace scan
