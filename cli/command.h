#pragma once

#include <CLI/CLI.hpp>

#include <functional>

// Each beam-scan command lives in a file of its own that adds it to the
// command line; main only lists them.

namespace scan {

/// One command of beam-scan.
struct Command {
  CLI::App* app;             ///< its options, as CLI11 parses them
  std::function<int()> run;  ///< runs it once its options are parsed; returns the exit status
};

/// `shots`: many electrons with the beam spread, a summary, CSV and a hit map.
Command addShotsCommand(CLI::App& app);
/// `sweep`: one electron per voltage, beside the exact orbit.
Command addSweepCommand(CLI::App& app);
/// `rutherford`: the scattering experiment, the cross-section against the angle.
Command addRutherfordCommand(CLI::App& app);
/// `trace`: a few electrons with their paths, beside the exact orbit.
Command addTraceCommand(CLI::App& app);
/// `locate`: the field charge fitted to measured landings.
Command addLocateCommand(CLI::App& app);
/// `reveal`: the charge a mystery number hides.
Command addRevealCommand(CLI::App& app);

}  // namespace scan
