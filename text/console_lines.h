#pragma once

#include <iostream>

#include "vector/3D_vector.h"

// The console program's lines about a shot, in one home: the console writes
// them, the page writes them alike, and locate reads them back from a
// transcript.

/// The announcement of a shot, up to its numbers.
inline constexpr const char* announcementStart =
    "Electron beam fired with parameters (x, y, V) = (";
/// A hit's line, up to its numbers.
inline constexpr const char* detectionStart = "Electron detected at (x, y) = (";
/// A miss's line.
inline constexpr const char* missLine = "Electron not detected...";
/// The line that ends every shot.
inline constexpr const char* separatorLine = "------------------------------------------------";

/// Writes "Electron beam fired with parameters (x, y, V) = (...)" for a
/// position in metres (printed in cm) and a voltage in volts, in the stream's
/// current number format.
void announceBeam(Vector3d position, double voltage, std::ostream& out = std::cout);

/// Writes a shot's outcome: a hit at landing (m, printed in cm) or a miss,
/// then the separator. The first hit switches the stream to fixed notation
/// with one decimal, for good.
void reportLanding(bool hit, const Vector3d& landing, std::ostream& out = std::cout);

/// Writes a shot's outcome as reportLanding does, for a landing given in cm
/// (x, y as reportLanding computes them from metres): the lines again from a
/// shot's measurements.
void reportLandingCentimetres(bool hit, double xCm, double yCm, std::ostream& out);
