#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "experiments/locate/locate_fit.h"

// What locate says about a fit, in one home: beam-scan locate prints these
// lines and the page shows them, line for line.

namespace scan {

/// Writes each parameter with its error, "x = X ± dX cm" to "Q = ... pC".
void writeEstimates(std::ostream& out, const LocateFit& fit);

/// Writes the table of the parameters' correlations: a line of their names,
/// then a row for each.
void writeCorrelations(std::ostream& out, const LocateFit& fit);

/// Writes the estimates, "correlation:" with their table, and the
/// chi-square with its degrees of freedom.
void writeLocateFit(std::ostream& out, const LocateFit& fit);

// The figures in the report's sentences, written as the report writes them,
// for a front end that words the sentences in its own language.

/// The chi-square, "76.5".
std::string chiSquareFigure(const LocateFit& fit);

/// The chi-square's p-value, "0.00173".
std::string pValueFigure(const LocateFit& fit);

/// Where a likelihood far from parabolic falls shortest: the parameter, the
/// place 2 sigma from its best value ("-39.9", in its unit) and how much
/// -2 ln L rises there ("2.3", against a parabola's 4).
struct ProfileShortfall {
  int parameter = 0;
  std::string at;
  std::string rise;
};

/// The shortfall of a fit whose status is notParabolic.
ProfileShortfall profileShortfall(const LocateFit& fit);

/// How much larger -2 ln L is at the other solution than at the best, "1.4".
std::string devianceFigure(const LocateFit& fit);

/// The edges that the estimate or its interval reaches, "z to -0.01 cm; Q to -1 pC".
std::string regionEdgesText(const LocateFit& fit);

/// "x = 1.23 cm, y = ..., Q = -5.0 pC": a solution, to the decimals that the
/// errors show.
std::string solutionText(const LocateParameters& solution, const LocateParameters& errors);

/// The settings with a detected shot, counted by value: a transcript's first
/// aim, typed, and the same aim printed to 0.1 cm later are one.
std::int64_t settingsDetected(const LocateData& data);

/// The next shot's chance of being detected, in per cent, "90".
std::string detectedChanceFigure(const NextShot& next);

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
