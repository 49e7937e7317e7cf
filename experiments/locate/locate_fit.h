#pragma once

#include <Eigen/Dense>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "experiments/locate/measurements.h"
#include "experiments/locate/reading.h"
#include "physics/charge.h"
#include "text/value_error.h"

// Where is the field charge, and how large is it? A maximum-likelihood fit of
// x, y, z and Q to the landings of shots at known aims and voltages. Plain
// computation with no input or output, so that the page can run it too.
//
// The model of one shot aimed at a at voltage V: the launch point is a + d,
// d the beam's spread, normal with sigma in x and y; the electron follows the
// exact orbit of the trial charge to the detector plane; the console reports
// the end of the step that crossed it, which lies a uniform fraction of that
// step's length further along the velocity. To first order the landing is
// then normal about f(a, V) with covariance
//   C = (sigma^2 + s_a^2) J J^T + s_l^2 I + o o^T / 12,
// J the derivative of the landing with respect to the launch point, o the
// offset of a whole step past the plane (mean o / 2 is part of f), s_l^2 the
// variance of reading the landing and s_a^2 that of reading the aim.
// The fit minimises the sum of (L - f)^T C^-1 (L - f) over the detected shots
// by Levenberg-Marquardt with C fixed, then updates C and fits again until
// the estimate settles. The errors come from the inverse Fisher matrix.
// Landings read to cells (reading.h) enter instead by the chance of their
// cells, with s_l = 0 in C, taken along x and y as the normal in the mean
// landing with that likelihood's mean and variance: where the spot is far
// narrower than a cell the likelihood is flat across it, and its curvature
// at the best point would say nothing of the error. Its residual is then
// fitted and weighted as the mean's of readings taken as exact.

namespace scan {

/// The parameters: x, y, z of the charge (cm) and its charge Q (pC).
using LocateParameters = Eigen::Vector4d;

/// The names and units of the parameters, in their order.
inline constexpr const char* parameterNames[4] = {"x", "y", "z", "Q"};
/// The units of the parameters, in their order.
inline constexpr const char* parameterUnits[4] = {"cm", "cm", "cm", "pC"};

/// The region where a charge can be placed, in the parameters: the fit
/// searches it alone.
inline constexpr double parameterLow[4] = {-chargeAcrossLimit, -chargeAcrossLimit, chargeLowZ,
                                           chargeLowPicocoulombs};
inline constexpr double parameterHigh[4] = {chargeAcrossLimit, chargeAcrossLimit, chargeHighZ,
                                            chargeHighPicocoulombs};

/// The charge that parameters stand for.
FieldCharge chargeOf(const LocateParameters& parameters);

/// The parameters of a charge.
LocateParameters parametersOf(const FieldCharge& charge);

/// Shots at one aim and voltage read alike, with the statistics of their
/// landings: their mean, and the scatter about it.
struct LocateSetting {
  double voltage = 0;                                 ///< V
  double aimX = 0;                                    ///< cm
  double aimY = 0;                                    ///< cm
  double landingVariance = 0;                         ///< of reading a landing (cm^2)
  double aimVariance = 0;                             ///< of reading the aim (cm^2)
  double voltageVariance = 0;                         ///< of reading the voltage (V^2)
  std::int64_t shots = 0;                             ///< fired
  std::int64_t detected = 0;                          ///< of them detected
  Eigen::Vector2d mean = Eigen::Vector2d::Zero();     ///< of the detected landings (cm)
  Eigen::Matrix2d scatter = Eigen::Matrix2d::Zero();  ///< sum of (L - mean)(L - mean)^T (cm^2)
  std::vector<Eigen::Vector2d> sample;  ///< the first detected landings, for a picture (cm)
  /// The width of the cells that the landings were read to (cm), 0 where
  /// they are taken as exact (read finer than finestCellWidth).
  double cellWidth = 0;
  std::array<CellCounts, 2> cells;  ///< with cellWidth: detected landings per cell, x and y
};

/// How finely a transcript prints the voltage (V): to one decimal.
inline constexpr double transcriptVoltageResolution = 0.1;

/// Landings kept per setting for a picture.
inline constexpr std::size_t sampleLandings = 200;

/// The shots of one or more files, gathered by setting: memory grows with
/// the settings, not with the shots.
class LocateData {
 public:
  /// Adds a shot whose landing (and, if rounded, aim) was read to resolution (cm).
  void add(const Measurement& shot, double resolution);

  const std::vector<LocateSetting>& settings() const { return settings_; }
  std::int64_t shots() const { return shots_; }
  std::int64_t detected() const { return detected_; }

 private:
  std::map<std::tuple<double, double, double, double, double, double>, std::size_t> index_;
  std::vector<LocateSetting> settings_;
  std::int64_t shots_ = 0;
  std::int64_t detected_ = 0;
};

/// Which point of the crossing the landings report.
enum class LandingRule {
  stepEnd,  ///< the end of the step that crossed the plane, as the console reports
  plane,    ///< the crossing of the plane z = 0 itself
};

/// The model's choices.
struct LocateModel {
  LandingRule landing = LandingRule::stepEnd;
  double spreadSigma = 0.05;  ///< the beam's spread at the gun (cm)
};

/// The model's landing of one shot at a setting for trial parameters.
struct LandingPrediction {
  bool lands = false;                                    ///< false when the electron turns back
  Eigen::Vector2d mean = Eigen::Vector2d::Zero();        ///< expected landing (cm)
  Eigen::Matrix2d covariance = Eigen::Matrix2d::Zero();  ///< of one shot, its own part (cm^2)
  /// The part that every shot of the setting shares: the aim's and the
  /// voltage's reading (cm^2).
  Eigen::Matrix2d common = Eigen::Matrix2d::Zero();
  Eigen::Matrix<double, 2, 4> gradient =
      Eigen::Matrix<double, 2, 4>::Zero();  ///< d mean / d parameters
};

/// The landing of a shot aimed at (aimX, aimY) cm at voltage V, read with the
/// given variances (of the aim and the landing in cm^2, of the voltage in
/// V^2), for parameters; the gradient only when asked for.
LandingPrediction predictLanding(const LocateModel& model, double voltage, double aimX, double aimY,
                                 double aimVariance, double landingVariance, double voltageVariance,
                                 const LocateParameters& parameters, bool withGradient);

/// How a fit ended.
enum class LocateStatus {
  found,          ///< every parameter is determined
  allMissed,      ///< no shot was detected
  oneSetting,     ///< every detected shot has the same aim and voltage
  notDetermined,  ///< the Fisher matrix is singular or nearly so
  noFit,          ///< from no start did the fit find a charge that lands every shot
  atBoundary,     ///< the estimate, or its 1 sigma interval, reaches the region's edge
  ambiguous,      ///< another minimum fits almost as well
  notParabolic,   ///< the likelihood is too far from parabolic for the errors to hold
};

/// An edge of the region that a parameter's 1 sigma interval reaches.
struct RegionEdge {
  int parameter = 0;
  double edge = 0;  ///< the edge's value, in the parameter's unit
};

/// The most that another minimum's -2 ln L may exceed the best one's for
/// the data not to tell them apart: a likelihood ratio of e^2, about what
/// a 2 sigma step away from the best gives.
inline constexpr double ambiguousDeviance = 4;

/// What the fit found.
struct LocateFit {
  LocateStatus status = LocateStatus::allMissed;
  LocateParameters estimate = LocateParameters::Zero();
  Eigen::Matrix4d fisher = Eigen::Matrix4d::Zero();
  Eigen::Matrix4d covariance = Eigen::Matrix4d::Zero();  ///< the inverse Fisher matrix
  std::vector<int> undetermined;                         ///< parameters the data do not determine
  std::vector<RegionEdge> edges;                         ///< with atBoundary: the edges reached
  /// With ambiguous: the other solution, and how much its -2 ln L exceeds
  /// the best one's.
  LocateParameters other = LocateParameters::Zero();
  double otherDeviance = 0;
  /// How much -2 ln L rises, the other parameters fitted again, where a
  /// parameter is moved 2 sigma below (column 0) and above (column 1) the
  /// estimate: 4 where the likelihood is parabolic. NaN where not profiled.
  Eigen::Matrix<double, 4, 2> profileRise =
      Eigen::Matrix<double, 4, 2>::Constant(std::numeric_limits<double>::quiet_NaN());
  double chiSquare = 0;
  std::int64_t degreesOfFreedom = 0;
  double pValue = 0;
  std::vector<Eigen::Vector2d> predicted;  ///< the mean landing per setting (cm)
  std::vector<bool> lands;                 ///< per setting
};

/// Fits the parameters to the data, from several starting points.
LocateFit locateCharge(const LocateData& data, const LocateModel& model);

/// The errors (1 sigma) of a fit's parameters.
LocateParameters parameterErrors(const LocateFit& fit);

/// The fewest decimals (3 to 9) to which the correlations of a covariance
/// matrix print as a positive definite matrix.
int correlationDecimals(const Eigen::Matrix4d& covariance);

/// A candidate for the next shot.
struct NextShot {
  bool found = false;
  double voltage = 0;         ///< V
  double x = 0;               ///< cm
  double y = 0;               ///< cm
  double detectedChance = 0;  ///< that its electron is detected, over the estimate's errors
};

/// The chance that a shot at voltage V aimed at (x, y) cm, read with the
/// given variance (cm^2), is detected: averaged over the estimate and its
/// errors.
double detectionChance(const LocateModel& model, double voltage, double x, double y,
                       double landingVariance, const LocateFit& fit);

/// For a fit found, or one whose likelihood is far from parabolic: the
/// setting from a grid across the window and from 1 V to 10 kV whose one
/// shot would most increase det F (D-optimal design), its information
/// weighted by its chance of being detected, and its landing read as the
/// data's were: with a noise of landingVariance (cm^2), or where cellWidth
/// (cm) is not 0 to cells of that width (of variance landingVariance).
NextShot nextShot(const LocateModel& model, const LocateFit& fit, double landingVariance = 0,
                  double cellWidth = 0);

/// P(chi-square with dof degrees of freedom >= chiSquare).
double chiSquarePValue(double chiSquare, double dof);

}  // namespace scan
