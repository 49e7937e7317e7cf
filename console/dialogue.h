#pragma once

#include <cstdint>
#include <iostream>

#include "beam/spread.h"
#include "vector/3D_vector.h"

// The question loop: voltage, x and y, then one shot, over and over.

/// The voltage most recently read (V).
extern double beamVoltage;
/// The x most recently read, converted to metres.
extern double beamX;
/// The y most recently read, converted to metres.
extern double beamY;
/// The current shot's beam position (m): first as entered, then as spread.
extern Vector3d beamPosition;

/// Where the beam spread of each shot gets its seed.
using SeedSource = std::uint32_t (*)();

/// Why the question loop stopped.
enum class DialogueEnd {
  inputEnded,    ///< a read met the end of input (or a read error)
  outputFailed,  ///< standard output can no longer be written
};

/// Asks for voltage, x and y, fires a shot for every accepted set and asks
/// again, until the input ends (then writes one line end) or the output fails.
DialogueEnd runQuestionLoop(std::istream& in = std::cin, std::ostream& out = std::cout,
                            SeedSource seedSource = clockSeed);
