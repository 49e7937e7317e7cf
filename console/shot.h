#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "flight.h"
#include "vector/3D_vector.h"

// One shot of the beam line as the user sees it: the announcement, the flight
// and the outcome lines. Every printing function writes to standard output
// unless given another stream.

/// Writes "Electron beam fired with parameters (x, y, V) = (...)" for a
/// position in metres (printed in cm) and a voltage in volts, in the stream's
/// current number format.
void announceBeam(Vector3d position, double voltage, std::ostream& out = std::cout);

/// Fires one electron from the x and y of position (z is ignored) with the
/// shot's step budget and reports the outcome.
void fireBeam(Vector3d position, double voltage, std::ostream& out = std::cout);

/// Fires one electron from (x, y) on the launch plane and reports the outcome.
void fireElectron(double x, double y, double voltage, std::int32_t budget,
                  std::ostream& out = std::cout);

/// Integrates a flight from position and velocity and reports its outcome.
void simulateFlight(Vector3d position, Vector3d velocity, std::int32_t budget,
                    std::ostream& out = std::cout);

/// Reports a finished flight: a hit at its crossing point, otherwise a miss.
void reportFlight(const Flight& flight, std::ostream& out = std::cout);

/// Writes the outcome lines for label "HIT" (at x, y in metres) or "MISS",
/// then the separator. The first hit switches the stream to fixed notation
/// with one decimal, for good.
void reportOutcome(const std::string& label, double x, double y, std::ostream& out = std::cout);
