#pragma once

#include <iostream>

#include "physics/flight.h"
#include "vector/3D_vector.h"

// One shot of the beam line as the user sees it: the flight and its outcome
// lines (text/console_lines.h writes them).

/// Fires one electron from the x and y of position (m; z is ignored) at
/// voltage (V) with the shot's step budget, reports the outcome, and returns
/// the flight.
Flight fireBeam(Vector3d position, double voltage, std::ostream& out = std::cout);
