#pragma once

#include <cstdint>
#include <map>

// How a landing read to a resolution is modelled, in one home for the fit and
// the next shot. A reading rounded to cells of width w says only that the
// landing lies in its cell: along each axis the landing is normal about the
// predicted one with the spot's standard deviation sigma, and the chance of
// a cell is that normal distribution integrated over it. The shots of a
// setting share an offset, normal with a variance (the aim's and the
// voltage's reading): it moves all their landings alike, so their chance is
// the product of their cells' chances averaged over it.

namespace scan {

/// The finest resolution (cm) read as cells: a fifth of the beam's spread at
/// the gun, under which every spot is. Finer readings are taken as exact with
/// a rounding noise of variance w^2 / 12 (Sheppard's correction, exact to
/// many digits there), and their cells would only cost memory and time.
inline constexpr double finestCellWidth = 0.01;

/// Landings along one axis read to cells: how many fell in each cell, cell k
/// spanning (k - 1/2) w to (k + 1/2) w.
using CellCounts = std::map<std::int64_t, std::int64_t>;

/// The cell of a reading (cm) for cells of width (cm).
std::int64_t cellOf(double reading, double width);

/// ln P(lower < Z < upper) for Z standard normal, accurate far in either
/// tail, where the difference of two cumulative probabilities would round
/// to zero.
double logNormalInterval(double lower, double upper);

/// ln L of a setting's readings along one axis, and its derivatives in the
/// mean landing.
struct CellLikelihood {
  double value = 0;      ///< ln L
  double slope = 0;      ///< d ln L / d mean (cm^-1)
  double curvature = 0;  ///< d^2 ln L / d mean^2 (cm^-2), never positive
};

/// ln L of the counts' readings, cells of width (cm), for landings normal
/// about mean with standard deviation sigma (cm), all shifted by an offset
/// normal with sharedVariance (cm^2).
CellLikelihood cellLikelihood(const CellCounts& counts, double width, double mean, double sigma,
                              double sharedVariance);

/// The Fisher information (cm^-2) about the mean of one reading to cells of
/// width (cm) of a landing normal with standard deviation sigma (cm),
/// averaged over where the mean lies in its cell: 1 / sigma^2 for cells far
/// narrower than the spot, and less for wider ones.
double cellInformation(double width, double sigma);

}  // namespace scan
