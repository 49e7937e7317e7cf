#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// Counts measured against the scattering angle, read from a CSV, and the law
// N = A / sin^n(theta / 2) fitted to them as a straight line in ln N against
// -ln sin(theta / 2).

namespace scan {

/// One measured angle.
struct AngleCount {
  double angleDegrees = 0;      ///< above 0, up to 180
  double counts = 0;            ///< above 0: a count or a rate
  std::optional<double> error;  ///< the count's 1 sigma, when the file gives one
};

/// The longest line a counts file may have (bytes); a longer one is refused,
/// not read into memory.
inline constexpr std::size_t maxAngleCountsLine = std::size_t{1} << 16;

/// What reading a counts file came to: its rows, or the first line it could
/// not read (numbered from 1) and why.
struct AngleCountsRead {
  std::vector<AngleCount> rows;
  bool withErrors = false;     ///< the header names an error column
  std::int64_t errorLine = 0;  ///< 0 when every line was read
  std::string error;           ///< what is wrong with that line
};

/// Reads a CSV whose header is "angle_deg,counts" or "angle_deg,counts,error",
/// one angle a row. Lines starting with '#' (a source, a note) and empty
/// lines are passed over, and so is a byte-order mark. Numbers are read by
/// the console's rule. Refused: a line longer than maxAngleCountsLine, a row
/// with the wrong number of fields, an angle not above 0 and up to 180°, a
/// count or error not above 0, an angle given twice, and a file with fewer
/// than minimumDataAngles angles.
AngleCountsRead readAngleCounts(std::istream& in);

/// The fit needs at least this many angles: two parameters, and one
/// degree of freedom left to judge it by.
inline constexpr int minimumDataAngles = 3;

/// The law fitted to the counts: ln N = ln A + n (-ln sin(theta / 2)).
struct PowerLawFit {
  bool weighted = false;  ///< the errors weighed each angle; else equal weights
  double n = 0;
  double nError = 0;       ///< 1 sigma
  double logA = 0;         ///< ln A, with A the law's N at 180 degrees
  double logAError = 0;    ///< 1 sigma
  double correlation = 0;  ///< of n and ln A
  int freedom = 0;         ///< angles less 2
  /// Weighted: the chi^2 of ln N against its errors sigma_N / N. Equal
  /// weights: the sum of the squared residuals in ln N.
  double chiSquare = 0;
  /// The residuals' standard deviation in ln N, sqrt(sum / freedom).
  double scatter = 0;

  /// The law's N at angle theta (degrees).
  double at(double angleDegrees) const {
    return std::exp(logA - n * std::log(std::sin(angleDegrees * M_PI / 360)));
  }
};

/// Fits the law by least squares in ln N: weighted by N / sigma_N where every
/// row has an error, and with equal weights otherwise, where n's error comes
/// from the residuals' scatter. Needs minimumDataAngles rows at two angles
/// or more.
PowerLawFit fitPowerLaw(const std::vector<AngleCount>& rows);

}  // namespace scan
