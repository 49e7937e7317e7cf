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

/// Writes why a fit found no charge, and what shots would help: two
/// solutions, the region's edge, or too few settings.
void writeNotDetermined(std::ostream& out, const LocateFit& fit);

/// Writes "shots used: N detected at M settings; not detected: K", the
/// settings counted by value.
void writeShotsUsed(std::ostream& out, const LocateData& data);

/// The next shot to fire, its landing read as finely as the coarsest of the
/// data.
NextShot nextShotFor(const LocateModel& model, const LocateFit& fit, const LocateData& data);

/// "next shot: V = 1000, x = 5, y = -3 cm": the setting alone.
std::string nextShotSetting(const NextShot& next);

/// The setting and "(detected with a chance of 90 %)", without a line end.
std::string nextShotLine(const NextShot& next);

/// Writes the parameters' CSV: each parameter's value, error and unit, and
/// its row of the covariance matrix.
void writeLocateParameters(std::ostream& out, const LocateFit& fit);

}  // namespace scan
