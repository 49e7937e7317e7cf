#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "beam/models.h"
#include "entry/number_entry.h"
#include "entry/questions.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "run/run.h"

// The options that several beam-scan commands share, each read by one rule.

namespace scan {

/// Adds an option that is read as the console program reads the answer to
/// question: the same number rule, unit and range, so that equal text gives
/// equal bits. The value lands in value, in the question's unit (V or m);
/// unit names the entered unit for the help ("V" or "cm").
CLI::Option* addQuestionOption(CLI::App& command, const std::string& name, const Question& question,
                               double& value, const std::string& what);

/// Adds the beam's --voltage, --x and --y as the console program asks them.
void addBeamOptions(CLI::App& command, double& voltage, double& x, double& y);

/// Adds an option that takes a whole number from low to high.
CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name, std::int64_t& value,
                                  std::int64_t low, std::int64_t high, const std::string& what);

/// Adds --csv and --svg, saying what each file holds.
void addOutputOptions(CLI::App& command, OutputOptions& files, const std::string& csv,
                      const std::string& svg);

/// Adds --seed: the run seed, a whole number from 0 to 2^64 - 1.
void addSeedOption(CLI::App& command, std::optional<std::uint64_t>& seed);

/// Adds --threads: the worker threads asked for.
void addThreadsOption(CLI::App& command, std::int64_t& threads);

/// Adds --land-on-plane and --relativistic, the models beyond the console's,
/// into model.
void addModelOptions(CLI::App& command, ModelChoice& model);

}  // namespace scan
