#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "beam/constants.h"
#include "beam/flight.h"
#include "beam/models.h"

// Rutherford scattering measured from shots: each shot's impact parameter
// and deflection, the cross-section per angle bin from the beam's own spread,
// and the law's exponent and the field's charge fitted to them. Pure
// computation, streamed: shots are added one by one, and the memory does not
// grow with their number.

namespace scan {

/// The set-up of a scattering run and its angle bins.
struct RutherfordSettings {
  double voltage = 10000;       ///< V
  double x = chargePosition.x;  ///< aim point as entered, m
  double y = chargePosition.y;  ///< m
  double fromDegrees = 10;      ///< lower edge of the first angle bin
  double toDegrees = 50;        ///< upper edge of the last angle bin
  int bins = 16;                ///< equal bins in angle between them
  ModelChoice model;            ///< how the shots flew; by default the console's model
};

/// One shot as the scattering experiment sees it.
struct ScatteredShot {
  double launchX;          ///< m, after the spread
  double launchY;          ///< m
  double impactParameter;  ///< distance of the launch line from the charge's line along z (m)
  double azimuth;          ///< direction of the launch offset from the charge's line (rad)
  /// Angle from the launch direction to the outgoing asymptote (rad); empty
  /// when the flight ran out of steps.
  std::optional<double> deflection;
};

/// A shot launched from (launchX, launchY) along +z with the given deflection.
ScatteredShot scatteredShot(double launchX, double launchY, std::optional<double> deflection);

/// A shot from its launch point and its integrated flight: the deflection is
/// taken from the outgoing asymptote of the exact orbit through the flight's
/// final state, the true scattering angle wherever the flight stopped (past
/// the detector plane, or beyond the escape radius after turning back).
ScatteredShot scatteredShot(double launchX, double launchY, const Flight& flight);

/// The cross-section (m^2) that Rutherford's law dsigma/dOmega = (b0 / 2)^2 /
/// sin^4(theta / 2) gives between the angles from and to (rad).
double rutherfordCrossSection(double b0, double from, double to);

/// The integral of 2 pi sin(theta) sin^-n(theta / 2) dtheta from from to to
/// (rad): the cross-section of the law sin^-n(theta / 2) per unit amplitude.
double powerLawIntegral(double n, double from, double to);

/// Solid angle (sr) of the cone shell between the angles from and to (rad).
double solidAngle(double from, double to);

/// One angle bin of a run.
struct AngleBin {
  double from;          ///< rad
  double to;            ///< rad
  std::int64_t shots;   ///< shots deflected into it
  double crossSection;  ///< measured, m^2: the sum of the shots' areas
  double error;         ///< its statistical error, m^2
  double rutherford;    ///< the law's cross-section over the bin, m^2
  double solidAngle;    ///< sr
};

/// The exponent n of a law sin^-n(theta / 2) fitted to the bins.
struct ExponentFit {
  bool found;        ///< false with fewer than three bins with shots
  double n;          ///< at the least chi^2, the amplitude at its optimum for each n
  double error;      ///< 1 sigma: half the width where chi^2 is within 1 of its least
  double chiSquare;  ///< the least chi^2
  int freedom;       ///< its degrees of freedom: bins with shots less 2
};

/// The chi^2-minimising exponent for the bins (those without shots left out).
ExponentFit fitExponent(const std::vector<AngleBin>& bins);

/// What a scattering run came to.
struct RutherfordResult {
  double b0;                 ///< kappa / v_inf^2 of the aimed launch, m
  double speedAtInfinity;    ///< of the aimed launch, m/s
  std::int64_t shots;        ///< all shots added
  std::int64_t outOfBudget;  ///< shots without an angle
  std::vector<AngleBin> bins;
  double chiSquare;  ///< of the bins against the law, no free parameter
  int freedom;       ///< bins with shots
  ExponentFit exponent;
  std::int64_t slopeShots;  ///< shots in the slope: an angle and b > 0
  /// Slope of tan(theta / 2) against b0 / b through the origin, shot by shot
  /// (1 for the law), and its standard error.
  double slope;
  double slopeError;
  double fieldCharge;  ///< C, from the slope: kappa = slope b0 v_inf^2, sign of the set charge
};

/// One point of the shot-by-shot plot.
struct SlopePoint {
  double b0OverB;
  double tanHalfAngle;
};

/// The plot's sample of shots: in each cell of a tenth of a decade in b0 / b
/// (from 10^-4 to 10^4, the end cells open outwards), the first this many in
/// shot order, so that the rare shots near head-on are all shown.
inline constexpr int slopeSampleCellLimit = 40;
/// Cells of the sample per decade of b0 / b, and its decades on either side of 1.
inline constexpr int slopeSampleCellsPerDecade = 10;
inline constexpr int slopeSampleDecades = 4;
/// The sample's cells, and the most shots it holds.
inline constexpr std::size_t slopeSampleCells =
    std::size_t{2} * slopeSampleDecades * slopeSampleCellsPerDecade;
inline constexpr std::size_t slopeSampleLimit = slopeSampleCells * slopeSampleCellLimit;

/// The running analysis of a scattering run.
class RutherfordAnalysis {
 public:
  /// An analysis of shots fired with the settings' voltage at their aim point.
  explicit RutherfordAnalysis(const RutherfordSettings& settings);

  /// Adds the next shot. Every shot with an angle counts in the bins, hit or
  /// miss: the angle is the asymptote's, which no detector window limits, and
  /// the weights stand for the whole beam.
  void add(const ScatteredShot& shot);

  /// The bins, the fits and the charge from the shots added so far.
  RutherfordResult result() const;

  /// The sampled shots' points for the plot of tan(theta / 2) against b0 / b.
  const std::vector<SlopePoint>& slopeSample() const { return slopeSample_; }

 private:
  /// Running sums of one bin.
  struct BinSums {
    std::int64_t shots = 0;
    double weight = 0;         ///< sum of 2 pi sigma^2 exp(d^2 / (2 sigma^2)), m^2
    double weightSquared = 0;  ///< sum of its squares, m^4
  };

  RutherfordSettings settings_;
  double b0_;
  double speedAtInfinity_;
  double from_;  ///< rad
  double to_;    ///< rad
  std::vector<BinSums> bins_;
  std::int64_t shots_ = 0;
  std::int64_t outOfBudget_ = 0;
  std::int64_t slopeShots_ = 0;
  double ratioMean_ = 0;     ///< running mean of tan(theta / 2) b / b0 (Welford)
  double ratioSquares_ = 0;  ///< running sum of squared deviations from it
  std::vector<SlopePoint> slopeSample_;
  std::vector<int> slopeSampleCells_;  ///< shots sampled per cell of b0 / b
};

}  // namespace scan
