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
// the product of their cells' chances averaged over it. The fit takes that
// likelihood, along each axis, as the normal with its mean and variance in
// the mean landing (cellMoments).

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

/// The normal distribution that a setting's readings along one axis are read
/// as, in their mean landing: the mean and variance of their likelihood over
/// the mean landing, and the log of its area. Where the spot is far narrower
/// than a cell and every shot falls in one cell, the likelihood is flat
/// across the cell and steep at its edges: its curvature anywhere says
/// nothing of the error, but its variance (w^2 / 12 there) does.
struct CellMoments {
  double mean = 0;      ///< cm
  double variance = 0;  ///< cm^2
  double logArea = 0;   ///< ln of the likelihood's integral over the mean landing (cm)
};

/// The moments of the likelihood of the counts' readings, cells of width
/// (cm), for landings normal about the mean landing with standard deviation
/// sigma (cm), all shifted by an offset normal with sharedVariance (cm^2).
CellMoments cellMoments(const CellCounts& counts, double width, double sigma,
                        double sharedVariance);

/// The Fisher information (cm^-2) about the mean of one reading to cells of
/// width (cm) of a landing normal with standard deviation sigma (cm),
/// averaged over where the mean lies in its cell: 1 / sigma^2 for cells far
/// narrower than the spot, and less for wider ones.
double cellInformation(double width, double sigma);

}  // namespace scan
