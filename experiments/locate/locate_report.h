#pragma once

#include <ostream>
#include <string>

#include "experiments/locate/locate_fit.h"

// What locate says about a fit, in one home: beam-scan locate prints these
// lines and the page shows them, line for line.

namespace scan {

/// Writes each parameter with its error ("x = X ± dX cm" to "Q = ... pC"),
/// their correlations, and the chi-square with its degrees of freedom.
void writeLocateFit(std::ostream& out, const LocateFit& fit);

/// Writes "shots used: N detected at M settings; not detected: K".
void writeShotsUsed(std::ostream& out, const LocateData& data);

/// "not determined: x, y and Q (why); fire at more aims and voltages", for a
/// fit that found no charge, without a line end.
std::string notDeterminedLine(const LocateFit& fit);

/// "next shot: V = 1000, x = 5, y = -3 cm", without a line end.
std::string nextShotLine(const NextShot& next);

/// Writes the parameters' CSV: each parameter's value, error and unit.
void writeLocateParameters(std::ostream& out, const LocateFit& fit);

}  // namespace scan
