#pragma once

#include <string>
#include <vector>

#include "support/run_command.h"

// The built programs as the end-to-end tests run them; a test names the
// program's path with BEAM_SCAN_PROGRAM.

#ifdef BEAM_SCAN_PROGRAM
/// Runs the built beam-scan with arguments, input on its standard input.
inline ProgramRun beamScan(const std::vector<std::string>& arguments, const std::string& input = "",
                           Output to = Output::file) {
  std::vector<std::string> argv{BEAM_SCAN_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, input, Input::text, to);
}

/// The same with its standard output sent to.
inline ProgramRun beamScan(const std::vector<std::string>& arguments, Output to) {
  return beamScan(arguments, "", to);
}
#endif
