#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "random/spread.h"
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
  inputEnded,    ///< a read met the end of input
  inputFailed,   ///< a read failed: an error of the input, or an entry too large to hold
  outputFailed,  ///< standard output can no longer be written
};

/// Asks for voltage, x and y, fires a shot for every accepted set and asks
/// again, until the input ends or a read fails (then writes one line end) or
/// the output fails. When a read fails and failure is given, it receives the
/// reason in a few words ("Is a directory").
DialogueEnd runQuestionLoop(std::istream& in = std::cin, std::ostream& out = std::cout,
                            SeedSource seedSource = clockSeed, std::string* failure = nullptr);
