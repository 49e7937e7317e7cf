#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "physics/beam_settings.h"
#include "physics/charge.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/models.h"
#include "text/value_error.h"

// Rutherford scattering measured from shots: each shot's impact parameter
// and deflection, the cross-section per angle bin from the beam's own spread,
// and the law's exponent and the field's charge fitted to them. Pure
// computation, streamed: shots are added one by one, and the memory does not
// grow with their number.
//
// Two impact parameters appear. The law tan(theta / 2) = b0 / b takes b =
// |h| / v_inf, the incoming asymptote's distance from the charge. A shot is
// known by its launch line's distance from the charge's line along z, b_launch
// = b v_inf / u: the launch is some 10 m from the charge at the speed u, still
// below v_inf.

namespace scan {

/// Fewest effective shots (sum w)^2 / sum w^2 that a bin must hold to enter
/// the fits. A bin's weighted sum is then close enough to Gaussian for a
/// chi^2: its relative error is at most 1 / sqrt(25) = 20 %, and the skewness
/// of a Poisson count of 25, 1 / sqrt(25) = 0.2, moves a 1 sigma interval by
/// under a tenth of itself.
inline constexpr double minimumEffectiveShots = 25;

/// Shots that each default bin expects. In the outermost bin the weights
/// grow by a factor of about 6 across it, which makes its effective shots
/// about 0.77 of its shots; 50 shots then give some 38 effective ones, more
/// than two standard deviations above minimumEffectiveShots.
inline constexpr double shotsPerDefaultBin = 50;
/// The most default bins: a table to read, and a fine enough grid in angle.
inline constexpr int mostDefaultBins = 20;

/// Fewest bins that the exponent's fit takes: amplitude and exponent, and a
/// degree of freedom to test them.
inline constexpr int minimumFitBins = 3;

/// The defaults of a run as typed (V and cm): 10 kV aimed at the charge,
/// where b0 = 38.7 um is far below the beam's spread, so that the spread
/// itself scans the impact parameter.
inline constexpr const char* defaultRutherfordVoltage = "10000";
inline constexpr const char* defaultRutherfordX = "5.435205";
inline constexpr const char* defaultRutherfordY = "-2.59338";

/// The most angle bins.
inline constexpr std::int64_t maxRutherfordBins = 1000;

/// The set-up of a scattering run and its angle bins.
struct RutherfordSettings : BeamSettings {
  /// The defaults: 10 kV aimed at the console's charge. The charge is the
  /// one the analysis takes the shots to have passed: its position gives
  /// each shot's b, its size the law's b0 and the set charge.
  RutherfordSettings() {
    voltage = 10000;
    x = chargePosition.x;
    y = chargePosition.y;
  }
  /// Shots that the run will fire: the default bins share them out.
  std::int64_t count = 10000;
  /// Lower edge of the first angle bin (degrees); by default where the beam
  /// reaches. With this or toDegrees given, the bins are equal in angle;
  /// without both, each holds an equal share of the beam.
  std::optional<double> fromDegrees;
  std::optional<double> toDegrees;  ///< upper edge of the last bin (degrees)
  std::optional<int> bins;          ///< number of bins; by default from the count
};

/// The angle bins that a run's settings give, before any shot.
struct AngleBinning {
  std::vector<double> edges;  ///< rad, rising; one more than the bins
  bool equalShares;           ///< each bin holds an equal share of the beam (else equal angles)
  double beamShare;           ///< share of the beam's shots expected within the edges
};

/// The bins of a run: by default over the angles that the central 98 % of
/// the beam reaches, in bins that each expect an equal share of it and
/// enough shots for a Gaussian error; the settings' range and number
/// override. Empty edges when the range is empty (from at or above to).
AngleBinning angleBinning(const RutherfordSettings& settings);

/// Why the settings give no bin, naming the options of the range's edges
/// (from and to) and saying where the beam reaches; nothing when they give
/// bins.
std::optional<std::string> emptyBinningProblem(const RutherfordSettings& settings,
                                               const std::string& from, const std::string& to);

/// The charge (C) whose kappa (m^3/s^2) this is.
double chargeOfKappa(double kappa);

/// One shot as the scattering experiment sees it.
struct ScatteredShot {
  double launchX;          ///< m, after the spread
  double launchY;          ///< m
  double impactParameter;  ///< b_launch: the launch line's distance from the charge's line (m)
  double azimuth;          ///< direction of the launch offset from the charge's line (rad)
  /// Angle from the launch direction to the outgoing asymptote (rad); empty
  /// when the flight ran out of steps.
  std::optional<double> deflection;
};

/// A shot launched from (launchX, launchY) along +z with the given deflection.
ScatteredShot scatteredShot(double launchX, double launchY, std::optional<double> deflection,
                            const FieldCharge& charge = {});

/// A shot from its launch point and its integrated flight: the deflection is
/// taken from the outgoing asymptote of the exact orbit through the flight's
/// final state, the true scattering angle wherever the flight stopped (past
/// the detector plane, or beyond the escape radius after turning back).
ScatteredShot scatteredShot(double launchX, double launchY, const Flight& flight,
                            const FieldCharge& charge = {});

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
  double from;            ///< rad
  double to;              ///< rad
  std::int64_t shots;     ///< shots deflected into it
  double effectiveShots;  ///< (sum w)^2 / sum w^2: the shots of equal weight it is worth
  double crossSection;    ///< measured, m^2: the sum of the shots' areas over N
  double error;           ///< its statistical error, m^2, from the spread of the weights
  double rutherford;      ///< the law's cross-section over the bin, m^2
  double solidAngle;      ///< sr
  /// The mean weight of a shot in the bin over N (m^2), where Rutherford's
  /// law with the set charge puts the bin's ring of b: the scale of its
  /// weighted sum, crossSection / scale shots of equal weight. Taken from the
  /// law rather than from the bin's own weights, so that a bin that happens
  /// to hold a heavy shot does not count for less.
  double scale;
  /// Whether it holds minimumEffectiveShots and enters the fits.
  bool fitted() const { return effectiveShots >= minimumEffectiveShots; }
};

/// The exponent n of a law sin^-n(theta / 2) fitted to the bins.
struct ExponentFit {
  /// false with fewer than minimumFitBins bins to fit, or when the fit ends at
  /// a limit of the exponents it searches (atLimit)
  bool found;
  double n;         ///< at the least deviance, the amplitude at its optimum for each n
  double error;     ///< 1 sigma: half the width where the deviance is within 1 of its least
  double deviance;  ///< the least -2 ln(L / L_saturated), a chi^2
  int freedom;      ///< its degrees of freedom: bins fitted less 2
  /// The least deviance, or the 1 sigma interval about it, reaches a limit of
  /// the range searched: the bins do not determine n, and n is that limit.
  bool atLimit = false;
};

/// The range of exponents that the fit searches: far wider than any law a
/// run of these shots could suggest.
inline constexpr double lowestExponent = -4;
inline constexpr double highestExponent = 16;

/// The exponent of the fitted bins by maximum likelihood: each bin's
/// crossSection / scale as a Poisson count whose mean is the fitted law's
/// cross-section over the same scale, so that the errors are the law's and
/// not the bin's own fluctuation.
ExponentFit fitExponent(const std::vector<AngleBin>& bins);

/// The exponent as a report prints it, "n = 4.067 ± 0.041": the error to two
/// significant digits and n to the same decimals.
std::string exponentText(const ExponentFit& fit);

/// A charge (C) and its error as a report prints them, such as
/// "-8.6219261e-11 ± 3.9e-17 C": the digits that the error leaves (5 to 15),
/// or nine decimals without an error.
std::string chargeText(double charge, double error);

/// The field charge from the shots, kappa = tan(theta / 2) b_launch u v_inf
/// shot by shot.
struct ChargeEstimate {
  std::int64_t shots;  ///< shots with an angle and b_launch > 0
  double charge;       ///< C, the mean over the shots
  /// C, the standard error of the mean: its scatter from run to run about
  /// its expectation over the beam, the set charge plus the flights'
  /// expected offset. At 10 kV a shot's charge is off the set one by an amount
  /// that grows with b^2, so it is skewed as b^2 is; the mean of a few hundred
  /// shots or more is close to normal.
  double statistical;
  /// C, signed: the mean departure of the same estimate when each shot's
  /// angle is taken from the exact orbit through its launch in place of its
  /// flight; what the integration (or a model other than the classical)
  /// leaves. An offset of the estimate, not part of its statistical error.
  /// Taken over the same shots, it follows the estimate's scatter: the set
  /// charge plus it is the estimate itself, well within its error.
  double systematic;
  /// The offset exceeds the statistical error: the flights' accuracy, not the
  /// number of shots, limits the estimate.
  bool limitedByFlights() const { return std::fabs(systematic) > statistical; }
};

/// What a scattering run came to.
struct RutherfordResult {
  double b0;                 ///< kappa / v_inf^2 of the aimed launch, m
  double speedAtInfinity;    ///< of the aimed launch, m/s
  double launchSpeed;        ///< u, m/s
  std::int64_t shots;        ///< all shots added
  std::int64_t outOfBudget;  ///< shots without an angle
  AngleBinning binning;
  std::vector<AngleBin> bins;
  int fittedBins;    ///< bins with minimumEffectiveShots
  double chiSquare;  ///< Pearson's, of the fitted bins against the law, no free parameter
  ExponentFit exponent;
  std::int64_t slopeShots;  ///< shots in the slope: an angle and b_launch > 0
  /// Mean of tan(theta / 2) b_launch / b0 (v_inf / u for the law), and its
  /// standard error.
  double slope;
  double slopeError;
  ChargeEstimate charge;
};

/// One point of the shot-by-shot plot.
struct SlopePoint {
  double b0OverB;  ///< b0 / b_launch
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
  /// An analysis of shots fired with the settings' voltage at their aim
  /// point, into the settings' bins (angleBinning, which must not be empty).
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
    double weight = 0;         ///< sum of the shots' areas in the launch plane, m^2
    double weightSquared = 0;  ///< sum of their squares, m^4
  };

  /// A running mean and the sum of squared deviations from it (Welford).
  struct RunningMean {
    std::int64_t count = 0;
    double mean = 0;
    double squares = 0;
    void add(double value);
    /// The standard error of the mean.
    double error() const;
  };

  RutherfordSettings settings_;
  AngleBinning binning_;
  double kappa_;            ///< of the settings' charge, m^3/s^2
  double b0_;               ///< of the aimed launch, m
  double speedAtInfinity_;  ///< of the aimed launch, m/s
  double launchSpeed_;      ///< u, m/s
  double launchB0_;         ///< kappa / (u v_inf): b_launch = launchB0 cot(theta / 2), m
  double aimOffset_;        ///< the aim's distance from the charge's line, m
  std::vector<BinSums> bins_;
  std::int64_t shots_ = 0;
  std::int64_t outOfBudget_ = 0;
  RunningMean ratio_;       ///< tan(theta / 2) b_launch / b0
  RunningMean flownKappa_;  ///< kappa shot by shot, from the flights' angles
  RunningMean departure_;   ///< the same less that of the exact orbit through the launch
  std::vector<SlopePoint> slopeSample_;
  std::vector<int> slopeSampleCells_;  ///< shots sampled per cell of b0 / b
};

}  // namespace scan
