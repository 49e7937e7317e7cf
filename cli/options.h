#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "entry/number_entry.h"
#include "entry/questions.h"
#include "experiments/settings/settings_text.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "physics/beam_settings.h"
#include "physics/charge.h"
#include "physics/models.h"
#include "run/run.h"

// The options that several beam-scan commands share, each read by one rule.

namespace scan {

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

}  // namespace scan
