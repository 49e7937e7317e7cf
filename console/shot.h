#pragma once

#include <cstdint>
#include <iostream>

#include "physics/flight.h"
#include "vector/3D_vector.h"

// One shot of the beam line as the user sees it: the flight and its outcome
// lines (text/console_lines.h writes them).

/// Fires one electron from the x and y of position (m; z is ignored) at
/// voltage (V) with the shot's step budget, reports the outcome, and returns
/// the flight.
Flight fireBeam(Vector3d position, double voltage, std::ostream& out = std::cout);

/// A console shot: where the spread put the beam (m) and the electron's flight.
struct ConsoleShot {
  Vector3d launch;
  Flight flight;
};

/// Fires one shot as the console does: announces the beam at aim (m) and
/// voltage (V), spreads the aim with spreadSeed, then fires and reports.
ConsoleShot fireConsoleShot(Vector3d aim, double voltage, std::uint32_t spreadSeed,
                            std::ostream& out = std::cout);
