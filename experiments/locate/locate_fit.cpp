#include "experiments/locate/locate_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/models.h"
#include "physics/mystery.h"
#include "physics/orbit.h"

namespace scan {

namespace {

using Vector2 = Eigen::Vector2d;
using Matrix2 = Eigen::Matrix2d;
using Gradient = Eigen::Matrix<double, 2, 4>;

/// Steps of the numerical derivatives: of z (cm), and of ln |Q|.
constexpr double depthStep = 1e-4;
constexpr double logChargeStep = 1e-6;

/// The fit's inner parameters: x, y, z (cm) and ln(-Q / pC), which keeps the
/// charge negative.
using Inner = Eigen::Vector4d;

Inner innerOf(const LocateParameters& p) { return {p(0), p(1), p(2), std::log(-p(3))}; }
LocateParameters outerOf(const Inner& q) { return {q(0), q(1), q(2), -std::exp(q(3))}; }

/// The region where a charge can be placed, in the inner parameters: the
/// lowest and highest x, y, z (cm) and ln(-Q / pC).
const Inner regionLow(-chargeAcrossLimit, -chargeAcrossLimit, chargeLowZ,
                      std::log(-chargeHighPicocoulombs));
const Inner regionHigh(chargeAcrossLimit, chargeAcrossLimit, chargeHighZ,
                       std::log(-chargeLowPicocoulombs));

/// Whether a trial charge lies in the region where a charge can be placed.
bool isFeasible(const Inner& q) {
  return q.allFinite() && (q.array() >= regionLow.array()).all() &&
         (q.array() <= regionHigh.array()).all();
}

/// The nearest point of the region: the fit searches it alone.
Inner intoRegion(const Inner& q) { return q.cwiseMax(regionLow).cwiseMin(regionHigh); }

/// The crossing of the exact orbit for the charge of inner parameters q, with
/// the mean step-end offset when the model has one, and the offset of a whole
/// step past the plane (cm).
struct Landing {
  bool lands = false;
  Vector2 point = Vector2::Zero();
  Vector2 stepOffset = Vector2::Zero();
};

Landing landingFor(const LocateModel& model, double voltage, double x, double y, const Inner& q) {
  const FieldCharge charge = chargeOf(outerOf(q));
  Landing landing;
  const Vector3d launch(x / centimetresPerMetre, y / centimetresPerMetre, launchZ);
  const double speed = launchSpeed(voltage);
  const OrbitCrossing crossing = quickCrossing(launch, {0, 0, speed}, 0, charge);
  if (!crossing.crosses) {
    return landing;
  }
  landing.lands = true;
  landing.point = Vector2(crossing.position.x, crossing.position.y) * centimetresPerMetre;
  if (model.landing == LandingRule::stepEnd) {
    // The crossing step lasts as long as the flight's step there; its end
    // lies a uniform fraction of it past the plane (measured over launches
    // from 30 V to 10 kV: the fraction's mean is 0.50, its standard deviation
    // 0.29, and what remains is under 0.2 um off the charge line).
    const double dt =
        flightStepTime(crossing.position - charge.position, crossing.velocity, charge.charge);
    landing.stepOffset =
        Vector2(crossing.velocity.x, crossing.velocity.y) * (dt * centimetresPerMetre);
    landing.point += landing.stepOffset / 2;
  }
  return landing;
}

/// P(a, x), the regularised lower incomplete gamma function, by its series.
double lowerGammaSeries(double a, double x) {
  double term = 1 / a;
  double sum = term;
  for (int n = 1; n < 100000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * 1e-16) {
      break;
    }
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

/// Q(a, x) = 1 - P(a, x) by Lentz's continued fraction.
double upperGammaFraction(double a, double x) {
  constexpr double tiny = 1e-300;
  double b = x + 1 - a;
  double c = 1 / tiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    d = std::fabs(d) < tiny ? tiny : d;
    c = b + an / c;
    c = std::fabs(c) < tiny ? tiny : c;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) {
      break;
    }
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

/// The weights of one setting for a fit pass: the mean landing that its
/// readings tell (cm), and the factor that whitens the residual from it:
/// L^-1 with C / n + K = L L^T, K the part of C that every shot of the
/// setting shares, or for readings to cells the inverse root of their
/// likelihood's variance along x and y.
struct Weights {
  Vector2 target = Vector2::Zero();
  Matrix2 whitening = Matrix2::Identity();
};

/// A setting with detected shots, its weights and its last prediction.
struct Fitted {
  const LocateSetting* setting;
  Weights weights;
};

/// The covariance of the mean of n landings: C / n plus the part that every
/// shot shares.
Matrix2 meanCovariance(const Matrix2& covariance, const Matrix2& common, std::int64_t n) {
  return covariance / static_cast<double>(n) + common;
}

/// The inverse Cholesky factor of the mean's covariance.
Matrix2 whiteningOf(const Matrix2& meanCovariance) {
  const Eigen::LLT<Matrix2> cholesky(meanCovariance);
  const Matrix2 lower = cholesky.matrixL();
  return lower.inverse();
}

/// A prediction in the inner parameters: the mean, C, the part common to
/// every shot of the setting, and d mean / d q.
struct InnerPrediction {
  bool lands = false;
  Vector2 mean = Vector2::Zero();
  Matrix2 covariance = Matrix2::Identity();
  Matrix2 common = Matrix2::Zero();
  Gradient gradient = Gradient::Zero();
};

/// The step of the numerical derivative in the voltage, as a fraction of it.
constexpr double voltageStep = 1e-5;

InnerPrediction predictInner(const LocateModel& model, double voltage, double aimX, double aimY,
                             double aimVariance, double landingVariance, double voltageVariance,
                             const Inner& q, bool withGradient) {
  InnerPrediction p;
  // The launch point is normal about the aim: its mean landing and their
  // covariance by the unscented transform, from the aim and four points
  // sqrt(3) standard deviations from it along x and y (weights 1/3 and 1/6
  // match a normal distribution's moments to the fourth). Where the landing
  // is linear in the launch point, this is J Sigma J^T; near the charge it
  // also takes the landing's curvature across the beam.
  const double spread = model.spreadSigma;
  const double reach = std::sqrt(3.0) * spread;
  const Landing centre = landingFor(model, voltage, aimX, aimY, q);
  const Landing points[4] = {landingFor(model, voltage, aimX + reach, aimY, q),
                             landingFor(model, voltage, aimX - reach, aimY, q),
                             landingFor(model, voltage, aimX, aimY + reach, q),
                             landingFor(model, voltage, aimX, aimY - reach, q)};
  if (!centre.lands || !std::all_of(std::begin(points), std::end(points),
                                    [](const Landing& l) { return l.lands; })) {
    return p;
  }
  p.lands = true;
  constexpr double centreWeight = 1.0 / 3;
  constexpr double pointWeight = 1.0 / 6;
  p.mean = centreWeight * centre.point;
  for (const Landing& l : points) {
    p.mean += pointWeight * l.point;
  }
  Matrix2 spreadCovariance =
      centreWeight * (centre.point - p.mean) * (centre.point - p.mean).transpose();
  for (const Landing& l : points) {
    spreadCovariance += pointWeight * (l.point - p.mean) * (l.point - p.mean).transpose();
  }
  const Matrix2 landed = spreadCovariance + centre.stepOffset * centre.stepOffset.transpose() / 12;
  // Readings finer than a cell the fit models: rounding as independent
  // noise. (Coarser ones are cells, with landingVariance 0 here.)
  p.covariance = landed + landingVariance * Matrix2::Identity();
  // The aim and the voltage as read are those of every shot of the setting:
  // their rounding moves all its landings alike.
  Matrix2 aimJacobian;
  aimJacobian.col(0) = (points[0].point - points[1].point) / (2 * reach);
  aimJacobian.col(1) = (points[2].point - points[3].point) / (2 * reach);
  p.common = aimVariance * aimJacobian * aimJacobian.transpose();
  if (voltageVariance > 0) {
    const double h = voltageStep * voltage;
    const Landing above = landingFor(model, voltage + h, aimX, aimY, q);
    const Landing below = landingFor(model, voltage - h, aimX, aimY, q);
    if (!above.lands || !below.lands) {
      p.lands = false;
      return p;
    }
    const Vector2 dv = (above.point - below.point) / (2 * h);
    p.common += voltageVariance * dv * dv.transpose();
  }
  if (withGradient) {
    // Moving the charge across the beam moves the orbit with it: the landing
    // of aim a for a charge at c is c plus that of a - c for one at 0. The
    // derivative in the aim is the transform's, across the beam.
    p.gradient.leftCols<2>() = Matrix2::Identity() - aimJacobian;
    for (const int k : {2, 3}) {
      const double h = k == 2 ? depthStep : logChargeStep;
      Inner up = q;
      Inner down = q;
      up(k) += h;
      down(k) -= h;
      const Landing above = landingFor(model, voltage, aimX, aimY, up);
      const Landing below = landingFor(model, voltage, aimX, aimY, down);
      if (!above.lands || !below.lands) {
        p.lands = false;
        return p;
      }
      p.gradient.col(k) = (above.point - below.point) / (2 * h);
    }
  }
  return p;
}

/// The variance of a setting's reading that its prediction takes as noise:
/// none where the landings are read as cells.
double readingVariance(const LocateSetting& s) { return s.cellWidth > 0 ? 0 : s.landingVariance; }

/// The setting's readings along x and y to cells, as the normal in the mean
/// landing with their likelihood's moments, for the spot and shared
/// variance given.
std::array<CellMoments, 2> momentsOf(const LocateSetting& s, const Vector2& spot,
                                     const Vector2& shared) {
  return {cellMoments(s.cells[0], s.cellWidth, spot(0), shared(0)),
          cellMoments(s.cells[1], s.cellWidth, spot(1), shared(1))};
}

/// The cost -2 ln L with the weights fixed, as a sum of squares, and (when
/// asked for) its linearisation: the Jacobian of the residuals.
struct Linearised {
  Eigen::VectorXd r;
  Eigen::MatrixXd jacobian;
  double cost() const { return r.squaredNorm(); }
};

/// The linearisation at q with the weights fixed. False where the model
/// does not land.
bool linearise(const LocateModel& model, const std::vector<Fitted>& fitted, const Inner& q,
               Linearised& l, bool withJacobian) {
  if (!isFeasible(q)) {
    return false;
  }
  const auto settings = static_cast<Eigen::Index>(fitted.size());
  l.r.resize(2 * settings);
  if (withJacobian) {
    l.jacobian.resize(2 * settings, 4);
  }
  Eigen::Index i = 0;
  for (const Fitted& f : fitted) {
    const LocateSetting& s = *f.setting;
    const Matrix2& w = f.weights.whitening;
    const InnerPrediction p = predictInner(model, s.voltage, s.aimX, s.aimY, s.aimVariance,
                                           readingVariance(s), s.voltageVariance, q, withJacobian);
    if (!p.lands) {
      return false;
    }
    l.r.segment<2>(2 * i) = w * (f.weights.target - p.mean);
    if (withJacobian) {
      l.jacobian.middleRows<2>(2 * i) = -w * p.gradient;
    }
    ++i;
  }
  return l.r.allFinite();
}

/// No parameter held fixed.
constexpr int noneFixed = -1;

/// Levenberg-Marquardt with the weights fixed, from q, moving every
/// parameter but the fixed one. Returns the cost at the end, infinite when q
/// itself is not feasible.
double marquardt(const LocateModel& model, const std::vector<Fitted>& fitted, Inner& q, int fixed) {
  constexpr int maxIterations = 100;
  Linearised l;
  if (!linearise(model, fitted, q, l, true)) {
    return std::numeric_limits<double>::infinity();
  }
  double cost = l.cost();
  double lambda = 1e-3;
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    if (fixed != noneFixed) {
      l.jacobian.col(fixed).setZero();
    }
    const Eigen::Matrix4d a = l.jacobian.transpose() * l.jacobian;
    const Eigen::Vector4d g = l.jacobian.transpose() * l.r;
    bool improved = false;
    while (lambda < 1e12) {
      Eigen::Matrix4d damped = a;
      damped.diagonal() += lambda * a.diagonal().cwiseMax(1e-30);
      Eigen::Vector4d step = damped.ldlt().solve(-g);
      if (fixed != noneFixed) {
        step(fixed) = 0;
      }
      const Inner trial = intoRegion(q + step);
      Linearised trialL;
      if (step.allFinite() && linearise(model, fitted, trial, trialL, false) &&
          trialL.cost() < cost) {
        const double previous = cost;
        const Inner moved = trial - q;
        q = trial;
        cost = trialL.cost();
        lambda = std::max(lambda / 3, 1e-12);
        improved = true;
        const bool settled = previous - cost <= 1e-12 * (1 + cost) ||
                             (moved.array().abs() <= 1e-12 * (q.array().abs() + 1e-6)).all();
        if (settled) {
          return cost;
        }
        break;
      }
      lambda *= 4;
    }
    if (!improved) {
      return cost;
    }
    linearise(model, fitted, q, l, true);
  }
  return cost;
}

/// The weights of every fitted setting at q; false where the model does not land.
bool updateWeights(const LocateModel& model, std::vector<Fitted>& fitted, const Inner& q) {
  for (Fitted& f : fitted) {
    const LocateSetting& s = *f.setting;
    const InnerPrediction p = predictInner(model, s.voltage, s.aimX, s.aimY, s.aimVariance,
                                           readingVariance(s), s.voltageVariance, q, false);
    if (!p.lands) {
      return false;
    }
    if (s.cellWidth > 0) {
      const std::array<CellMoments, 2> moments =
          momentsOf(s, p.covariance.diagonal().cwiseSqrt(), p.common.diagonal());
      f.weights.target = Vector2(moments[0].mean, moments[1].mean);
      f.weights.whitening =
          Vector2(1 / std::sqrt(moments[0].variance), 1 / std::sqrt(moments[1].variance))
              .asDiagonal();
      continue;
    }
    f.weights.target = s.mean;
    f.weights.whitening = whiteningOf(meanCovariance(p.covariance, p.common, s.detected));
  }
  return true;
}

/// -2 ln of the likelihood at q, up to a constant: the quadratic form over
/// every detected shot plus ln det C for each.
double deviance(const LocateModel& model, const std::vector<Fitted>& fitted, const Inner& q,
                double* chiSquare) {
  double total = 0;
  double quadratic = 0;
  for (const Fitted& f : fitted) {
    const LocateSetting& s = *f.setting;
    const InnerPrediction p = predictInner(model, s.voltage, s.aimX, s.aimY, s.aimVariance,
                                           readingVariance(s), s.voltageVariance, q, false);
    if (!isFeasible(q) || !p.lands) {
      return std::numeric_limits<double>::infinity();
    }
    if (s.cellWidth > 0) {
      // The readings' likelihood as the normal with its moments, its spot
      // at q: a chi-square of one degree of freedom per axis.
      const std::array<CellMoments, 2> moments =
          momentsOf(s, p.covariance.diagonal().cwiseSqrt(), p.common.diagonal());
      for (int axis = 0; axis < 2; ++axis) {
        const CellMoments& m = moments[static_cast<std::size_t>(axis)];
        const double d = p.mean(axis) - m.mean;
        quadratic += d * d / m.variance;
        total += d * d / m.variance + std::log(m.variance) - 2 * m.logArea;
      }
      continue;
    }
    // The mean is normal with C / n + K, the scatter about it Wishart with
    // C (to the first order, taking the shots' independent parts as C).
    const Matrix2 inverse = p.covariance.inverse();
    const Matrix2 mean = meanCovariance(p.covariance, p.common, s.detected);
    const Vector2 d = s.mean - p.mean;
    const auto n = static_cast<double>(s.detected);
    const double form = d.dot(mean.inverse() * d) + (inverse * s.scatter).trace();
    quadratic += form;
    total += form + std::log(mean.determinant()) + (n - 1) * std::log(p.covariance.determinant());
  }
  if (chiSquare != nullptr) {
    *chiSquare = quadratic;
  }
  return total;
}

/// Fits from q: passes of Levenberg-Marquardt, each with the weights of the
/// last estimate, until the estimate settles.
double fitFrom(const LocateModel& model, std::vector<Fitted>& fitted, Inner& q) {
  constexpr int maxPasses = 8;
  for (int pass = 0; pass < maxPasses; ++pass) {
    if (!updateWeights(model, fitted, q)) {
      return std::numeric_limits<double>::infinity();
    }
    const Inner before = q;
    if (!std::isfinite(marquardt(model, fitted, q, noneFixed))) {
      return std::numeric_limits<double>::infinity();
    }
    // Settled when no parameter moved by more than a part in 10^4 of its
    // scale (the weights change less than that in turn).
    if (((q - before).array().abs() <= 1e-7 * (q.array().abs() + 1e-3)).all()) {
      break;
    }
  }
  return deviance(model, fitted, q, nullptr);
}

/// The parameters whose likelihood is profiled: z and Q, which trade off.
constexpr int profiled[] = {2, 3};

/// How far from the estimate, in its errors, the likelihood is profiled: a
/// ridge that bends shows within 2 sigma, where the tails of the errors lie.
constexpr double profileSigmas = 2;

/// The least rise of -2 ln L, profileSigmas from the estimate on either
/// side, for the curvature's errors to be trusted: 4 where the likelihood
/// is parabolic; 2.5 lets the profile's 2 sigma interval reach 1.26 times
/// as far as the errors' on one side. Over charges drawn through the whole
/// region, a lower bound lets z's pulls grow a tail (62 % of them within
/// 1 sigma at 2, sd 1.34 with none), and a higher one refuses more fits
/// whose errors hold.
constexpr double parabolicRise = 2.5;

/// The most settings on which the starts compete.
constexpr std::size_t startSettings = 64;

/// How far behind the aims, against their mean deflection, a start is
/// placed where the deflections do not meet (cm).
constexpr double startBehind = 4;

/// The mean direction of the deflections, each weighted by its
/// significance (a unit vector, or zero when nothing was deflected).
Vector2 meanDeflection(const std::vector<Fitted>& fitted) {
  Vector2 sum = Vector2::Zero();
  for (const Fitted& f : fitted) {
    sum += static_cast<double>(f.setting->detected) *
           (f.setting->mean - Vector2(f.setting->aimX, f.setting->aimY));
  }
  const double norm = sum.norm();
  return norm > 0 ? Vector2(sum / norm) : Vector2(Vector2::Zero());
}

/// The charge's x and y where the lines through each aim along its mean
/// deflection meet best, each weighted by its deflection's significance;
/// when they do not meet, a little behind the mean aim, against the mean
/// deflection.
Vector2 linesMeet(const std::vector<Fitted>& fitted, const LocateModel& model) {
  Matrix2 a = Matrix2::Zero();
  Vector2 b = Vector2::Zero();
  Vector2 meanAim = Vector2::Zero();
  for (const Fitted& f : fitted) {
    const LocateSetting& s = *f.setting;
    const Vector2 aim(s.aimX, s.aimY);
    meanAim += aim / static_cast<double>(fitted.size());
    const Vector2 d = s.mean - aim;
    const double length = d.norm();
    if (length == 0) {
      continue;
    }
    const Vector2 normal(-d.y() / length, d.x() / length);
    const double weight = static_cast<double>(s.detected) * length * length /
                          (model.spreadSigma * model.spreadSigma + s.landingVariance);
    a += weight * normal * normal.transpose();
    b += weight * normal * normal.dot(aim);
  }
  const Eigen::SelfAdjointEigenSolver<Matrix2> eigen(a);
  if (eigen.eigenvalues()(0) <= 1e-9 * eigen.eigenvalues()(1) || eigen.eigenvalues()(1) <= 0) {
    return meanAim - startBehind * meanDeflection(fitted);
  }
  return a.ldlt().solve(b);
}

/// ln |Q| for which the deflections at charge depth z best match the data,
/// taking them as proportional to Q (as they are where they are small).
double logChargeFor(const LocateModel& model, const std::vector<Fitted>& fitted, Vector2 xy,
                    double z) {
  constexpr double reference = 100;  // pC
  const Inner q(xy.x(), xy.y(), z, std::log(reference));
  double dg = 0;
  double gg = 0;
  for (const Fitted& f : fitted) {
    const LocateSetting& s = *f.setting;
    const Landing l = landingFor(model, s.voltage, s.aimX, s.aimY, q);
    if (!l.lands) {
      continue;
    }
    const Vector2 aim(s.aimX, s.aimY);
    const Vector2 g = l.point - aim;
    const auto n = static_cast<double>(s.detected);
    dg += n * g.dot(s.mean - aim);
    gg += n * g.dot(g);
  }
  const double scale = gg > 0 && dg > 0 ? dg / gg : 0.1;
  return std::log(std::clamp(reference * scale, 1.0, 1000.0));
}

/// The Fisher matrix at the outer parameters p: the sum over shots of
/// G^T C^-1 G, G = d mean / d p.
bool fisherAt(const LocateModel& model, const std::vector<Fitted>& fitted,
              const LocateParameters& p, Eigen::Matrix4d& fisher) {
  fisher.setZero();
  for (const Fitted& f : fitted) {
    const LocateSetting& s = *f.setting;
    const LandingPrediction prediction =
        predictLanding(model, s.voltage, s.aimX, s.aimY, s.aimVariance, readingVariance(s),
                       s.voltageVariance, p, true);
    if (!prediction.lands) {
      return false;
    }
    if (s.cellWidth > 0) {
      // The readings tell the mean landing to their likelihood's variance.
      const std::array<CellMoments, 2> moments =
          momentsOf(s, prediction.covariance.diagonal().cwiseSqrt(), prediction.common.diagonal());
      for (int axis = 0; axis < 2; ++axis) {
        const Eigen::Vector4d g = prediction.gradient.row(axis).transpose();
        fisher += g * g.transpose() / moments[static_cast<std::size_t>(axis)].variance;
      }
      continue;
    }
    fisher += prediction.gradient.transpose() *
              meanCovariance(prediction.covariance, prediction.common, s.detected).inverse() *
              prediction.gradient;
  }
  return true;
}

/// The parameters that the Fisher matrix leaves undetermined: those in its
/// (nearly) null directions. (Those whose errors reach past the region are
/// found by the fit's check of the region's edges.)
std::vector<int> undeterminedOf(const Eigen::Matrix4d& fisher) {
  std::vector<int> undetermined;
  Eigen::Vector4d scale;
  for (int i = 0; i < 4; ++i) {
    scale(i) = fisher(i, i) > 0 ? 1 / std::sqrt(fisher(i, i)) : 0;
  }
  const Eigen::Matrix4d normalised = scale.asDiagonal() * fisher * scale.asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eigen(normalised);
  constexpr double nearlySingular = 1e-10;  // of the largest eigenvalue
  const double largest = eigen.eigenvalues()(3);
  std::vector<bool> flagged(4, false);
  for (int i = 0; i < 4; ++i) {
    flagged[static_cast<std::size_t>(i)] = scale(i) == 0;
  }
  for (int k = 0; k < 4; ++k) {
    if (!(eigen.eigenvalues()(k) > nearlySingular * largest)) {
      for (int i = 0; i < 4; ++i) {
        if (std::fabs(eigen.eigenvectors()(i, k)) > 0.1) {
          flagged[static_cast<std::size_t>(i)] = true;
        }
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (flagged[static_cast<std::size_t>(i)]) {
      undetermined.push_back(i);
    }
  }
  return undetermined;
}

}  // namespace

FieldCharge chargeOf(const LocateParameters& p) {
  return {Vector3d(p(0), p(1), p(2)) * (1 / centimetresPerMetre), p(3) * coulombsPerPicocoulomb};
}

LocateParameters parametersOf(const FieldCharge& charge) {
  return {charge.position.x * centimetresPerMetre, charge.position.y * centimetresPerMetre,
          charge.position.z * centimetresPerMetre, charge.charge / coulombsPerPicocoulomb};
}

void LocateData::add(const Measurement& shot, double resolution) {
  const double variance = resolution * resolution / 12;
  const double aimVariance = shot.aimRounded ? variance : 0;
  // A transcript prints the voltage, like the aim, to one decimal.
  const double voltageVariance =
      shot.aimRounded ? transcriptVoltageResolution * transcriptVoltageResolution / 12 : 0;
  const auto key =
      std::make_tuple(shot.voltage, shot.aimX, shot.aimY, variance, aimVariance, voltageVariance);
  auto found = index_.find(key);
  if (found == index_.end()) {
    found = index_.emplace(key, settings_.size()).first;
    LocateSetting s;
    s.voltage = shot.voltage;
    s.aimX = shot.aimX;
    s.aimY = shot.aimY;
    s.landingVariance = variance;
    s.aimVariance = aimVariance;
    s.voltageVariance = voltageVariance;
    s.cellWidth = resolution >= finestCellWidth ? resolution : 0;
    settings_.push_back(s);
  }
  LocateSetting& s = settings_[found->second];
  ++s.shots;
  ++shots_;
  if (!shot.detected) {
    return;
  }
  ++s.detected;
  ++detected_;
  // Welford's running mean and scatter.
  const Vector2 landing(shot.landingX, shot.landingY);
  const Vector2 before = landing - s.mean;
  s.mean += before / static_cast<double>(s.detected);
  s.scatter += before * (landing - s.mean).transpose();
  if (s.sample.size() < sampleLandings) {
    s.sample.push_back(landing);
  }
  if (s.cellWidth > 0) {
    ++s.cells[0][cellOf(shot.landingX, s.cellWidth)];
    ++s.cells[1][cellOf(shot.landingY, s.cellWidth)];
  }
}

LandingPrediction predictLanding(const LocateModel& model, double voltage, double aimX, double aimY,
                                 double aimVariance, double landingVariance, double voltageVariance,
                                 const LocateParameters& parameters, bool withGradient) {
  const InnerPrediction p = predictInner(model, voltage, aimX, aimY, aimVariance, landingVariance,
                                         voltageVariance, innerOf(parameters), withGradient);
  LandingPrediction prediction;
  prediction.lands = p.lands;
  prediction.mean = p.mean;
  prediction.covariance = p.covariance;
  prediction.common = p.common;
  prediction.gradient = p.gradient;
  // d / dQ = d / d ln|Q| times d ln|Q| / dQ = 1 / Q.
  prediction.gradient.col(3) /= parameters(3);
  return prediction;
}

double chiSquarePValue(double chiSquare, double dof) {
  if (!(dof > 0) || !(chiSquare > 0)) {
    return 1;
  }
  const double a = dof / 2;
  const double x = chiSquare / 2;
  return x < a + 1 ? 1 - lowerGammaSeries(a, x) : upperGammaFraction(a, x);
}

LocateFit locateCharge(const LocateData& data, const LocateModel& model) {
  LocateFit fit;
  std::vector<Fitted> fitted;
  for (const LocateSetting& s : data.settings()) {
    if (s.detected > 0) {
      fitted.push_back({&s, {}});
    }
  }
  if (fitted.empty()) {
    fit.status = LocateStatus::allMissed;
    fit.undetermined = {0, 1, 2, 3};
    return fit;
  }
  // Equal aims and voltages read alike are one setting; read differently they
  // are still one aim at one voltage.
  const bool oneSetting = std::all_of(fitted.begin(), fitted.end(), [&](const Fitted& f) {
    return f.setting->voltage == fitted[0].setting->voltage &&
           f.setting->aimX == fitted[0].setting->aimX && f.setting->aimY == fitted[0].setting->aimY;
  });
  if (oneSetting) {
    fit.status = LocateStatus::oneSetting;
    fit.undetermined = {0, 1, 2, 3};
    return fit;
  }
  // Starts: x and y where the deflections point from, further back against
  // them, and the mean aim; at each, depths through the region with the
  // charge that best matches. A weak signal leaves several minima, and
  // every one must be found to know whether the best stands alone.
  const Vector2 meet = linesMeet(fitted, model);
  Vector2 meanAim = Vector2::Zero();
  for (const Fitted& f : fitted) {
    meanAim += Vector2(f.setting->aimX, f.setting->aimY) / static_cast<double>(fitted.size());
  }
  std::vector<Inner> starts;
  for (const Vector2& xy : {meet, Vector2(meet - startBehind * meanDeflection(fitted)), meanAim}) {
    for (const double z : {-2.0, -5.0, -12.0, -30.0, -70.0}) {
      starts.push_back(intoRegion(Inner(xy.x(), xy.y(), z, logChargeFor(model, fitted, xy, z))));
    }
  }
  // The starts compete on a sample of the settings, evenly through them;
  // the best few are then fitted to them all.
  std::vector<Fitted> sample;
  const std::size_t stride = (fitted.size() + startSettings - 1) / startSettings;
  for (std::size_t i = 0; i < fitted.size(); i += stride) {
    sample.push_back(fitted[i]);
  }
  std::vector<std::pair<double, Inner>> minima;
  for (Inner q : starts) {
    const double d = fitFrom(model, sample, q);
    if (std::isfinite(d)) {
      minima.emplace_back(d, q);
    }
  }
  std::sort(minima.begin(), minima.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (sample.size() < fitted.size()) {
    constexpr std::size_t refitted = 4;
    minima.resize(std::min(minima.size(), refitted));
    for (auto& [d, q] : minima) {
      d = fitFrom(model, fitted, q);
    }
    minima.erase(std::remove_if(minima.begin(), minima.end(),
                                [](const auto& m) { return !std::isfinite(m.first); }),
                 minima.end());
    std::sort(minima.begin(), minima.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  if (minima.empty()) {
    fit.status = LocateStatus::noFit;
    fit.undetermined = {0, 1, 2, 3};
    return fit;
  }
  Inner bestQ = minima.front().second;
  const double best = minima.front().first;
  updateWeights(model, fitted, bestQ);
  fit.estimate = outerOf(bestQ);
  deviance(model, fitted, bestQ, &fit.chiSquare);
  // Each shot read as exact tells two numbers; a setting read to cells, its
  // two means (its spread within the cells being the model's).
  fit.degreesOfFreedom = -4;
  for (const Fitted& f : fitted) {
    fit.degreesOfFreedom += f.setting->cellWidth > 0 ? 2 : 2 * f.setting->detected;
  }
  fit.pValue = chiSquarePValue(fit.chiSquare, static_cast<double>(fit.degreesOfFreedom));
  if (!fisherAt(model, fitted, fit.estimate, fit.fisher)) {
    fit.status = LocateStatus::notDetermined;
    fit.undetermined = {0, 1, 2, 3};
    return fit;
  }
  fit.undetermined = undeterminedOf(fit.fisher);
  if (!fit.undetermined.empty()) {
    fit.status = LocateStatus::notDetermined;
    return fit;
  }
  fit.covariance = fit.fisher.inverse();
  // Another minimum, more than 2 sigma from the best, that fits almost as
  // well: the data do not choose between them.
  for (std::size_t k = 1; k < minima.size(); ++k) {
    const LocateParameters other = outerOf(minima[k].second);
    const LocateParameters apart = other - fit.estimate;
    constexpr double distinct = 4;  // squared sigma
    if (minima[k].first - best <= ambiguousDeviance && apart.dot(fit.fisher * apart) > distinct) {
      fit.status = LocateStatus::ambiguous;
      fit.other = other;
      fit.otherDeviance = minima[k].first - best;
      fit.undetermined = {0, 1, 2, 3};
      return fit;
    }
  }
  // An estimate on the region's edge, or one whose errors reach past it,
  // is the region's limit and not a measurement.
  const LocateParameters errors = parameterErrors(fit);
  for (int i = 0; i < 4; ++i) {
    const bool low = fit.estimate(i) - errors(i) <= parameterLow[i];
    const bool high = fit.estimate(i) + errors(i) >= parameterHigh[i];
    if (low || high) {
      fit.undetermined.push_back(i);
      fit.edges.push_back({i, low ? parameterLow[i] : parameterHigh[i]});
    }
  }
  if (!fit.edges.empty()) {
    fit.status = LocateStatus::atBoundary;
    return fit;
  }
  // Where the charge is weak and far from the detector, the landings tell
  // Q |z| far better than either, and the likelihood is a curved ridge that
  // its curvature at the best point does not describe: profile z and Q on
  // either side, the other parameters fitted again. The weights stay the
  // estimate's, as the errors take them: the profile then measures how far
  // the landings' means bend from linear in the parameters.
  if (!updateWeights(model, fitted, bestQ)) {
    fit.status = LocateStatus::notDetermined;
    fit.undetermined = {0, 1, 2, 3};
    return fit;
  }
  Inner lowest = bestQ;
  const double least = marquardt(model, fitted, lowest, noneFixed);
  for (const int i : profiled) {
    for (const int side : {0, 1}) {
      LocateParameters moved = fit.estimate;
      // Within the region: nearer its edge than that, the rise falls short.
      moved(i) = std::clamp(moved(i) + (side == 0 ? -profileSigmas : profileSigmas) * errors(i),
                            parameterLow[i], parameterHigh[i]);
      Inner q = innerOf(moved);
      fit.profileRise(i, side) = marquardt(model, fitted, q, i) - least;
    }
  }
  for (const int i : profiled) {
    if (!(fit.profileRise.row(i).minCoeff() >= parabolicRise)) {
      fit.undetermined.push_back(i);
    }
  }
  if (!fit.undetermined.empty()) {
    fit.status = LocateStatus::notParabolic;
    return fit;
  }
  fit.status = LocateStatus::found;
  fit.covariance = fit.fisher.inverse();
  for (const LocateSetting& s : data.settings()) {
    const LandingPrediction p =
        predictLanding(model, s.voltage, s.aimX, s.aimY, s.aimVariance, readingVariance(s),
                       s.voltageVariance, fit.estimate, false);
    fit.predicted.push_back(p.mean);
    fit.lands.push_back(p.lands);
  }
  return fit;
}

LocateParameters parameterErrors(const LocateFit& fit) {
  return fit.covariance.diagonal().cwiseSqrt();
}

int correlationDecimals(const Eigen::Matrix4d& covariance) {
  const Eigen::Vector4d scale = covariance.diagonal().cwiseSqrt().cwiseInverse();
  const Eigen::Matrix4d correlation = scale.asDiagonal() * covariance * scale.asDiagonal();
  constexpr int fewest = 3;
  constexpr int most = 9;
  for (int decimals = fewest; decimals < most; ++decimals) {
    const double unit = std::pow(10.0, decimals);
    const Eigen::Matrix4d rounded = (correlation * unit).array().round() / unit;
    if (Eigen::LLT<Eigen::Matrix4d>(rounded).info() == Eigen::Success) {
      return decimals;
    }
  }
  return most;
}

namespace {

/// The chance that a reading normal about mean with standard deviation sigma
/// (cm) falls inside the window.
double insideWindow(double mean, double sigma) {
  const double half = detectorHalfWidth * centimetresPerMetre;
  const double scale = std::sqrt(2.0) * std::max(sigma, 1e-9);
  return 0.5 * (std::erf((half - mean) / scale) - std::erf((-half - mean) / scale));
}

/// The points at which a setting's chance of detection is averaged: the
/// estimate and two points along each principal direction of its errors,
/// sqrt(4) standard deviations out (the unscented transform, weights 1/8),
/// in the inner parameters, where Q's errors keep it negative.
std::vector<Inner> estimatePoints(const LocateFit& fit) {
  const Inner centre = innerOf(fit.estimate);
  Eigen::Vector4d toInner = Eigen::Vector4d::Ones();
  toInner(3) = 1 / fit.estimate(3);
  const Eigen::Matrix4d covariance = toInner.asDiagonal() * fit.covariance * toInner.asDiagonal();
  const Eigen::LLT<Eigen::Matrix4d> cholesky(covariance);
  std::vector<Inner> points;
  if (cholesky.info() != Eigen::Success) {
    points.push_back(centre);
    return points;
  }
  const Eigen::Matrix4d lower = cholesky.matrixL();
  for (int k = 0; k < 4; ++k) {
    points.push_back(centre + 2 * lower.col(k));
    points.push_back(centre - 2 * lower.col(k));
  }
  return points;
}

}  // namespace

double detectionChance(const LocateModel& model, double voltage, double x, double y,
                       double landingVariance, const LocateFit& fit) {
  // The landing over the estimate's errors, as normal with the mean and
  // covariance of the points' landings (a shot's own spread added): the
  // window's edge then cuts it smoothly, where the share of points inside
  // could only be a multiple of 1/8.
  const std::vector<Inner> points = estimatePoints(fit);
  std::vector<Vector2> landings;
  Matrix2 spread = Matrix2::Zero();
  for (const Inner& q : points) {
    if (!isFeasible(q)) {
      continue;  // no charge there: no shot lands from it
    }
    const InnerPrediction p = predictInner(model, voltage, x, y, 0, landingVariance, 0, q, false);
    if (p.lands) {
      landings.push_back(p.mean);
      spread += (p.covariance + p.common) / static_cast<double>(points.size());
    }
  }
  if (landings.empty()) {
    return 0;
  }
  // The points that land carry their weights; those that do not, none.
  const double landed = static_cast<double>(landings.size()) / static_cast<double>(points.size());
  Vector2 mean = Vector2::Zero();
  for (const Vector2& l : landings) {
    mean += l / static_cast<double>(landings.size());
  }
  Matrix2 covariance = spread / landed;
  for (const Vector2& l : landings) {
    covariance += (l - mean) * (l - mean).transpose() / static_cast<double>(landings.size());
  }
  return landed * insideWindow(mean.x(), std::sqrt(covariance(0, 0))) *
         insideWindow(mean.y(), std::sqrt(covariance(1, 1)));
}

NextShot nextShot(const LocateModel& model, const LocateFit& fit, double landingVariance,
                  double cellWidth) {
  NextShot next;
  // A likelihood far from parabolic still has its best point and its
  // curvature there: enough to say where a shot would tell the most.
  if (fit.status != LocateStatus::found && fit.status != LocateStatus::notParabolic) {
    return next;
  }
  // Aims every 3 cm across the window, voltages at 1, 2 and 5 per decade.
  constexpr double aimSpacing = 3;  // cm
  constexpr double aimReach = 18;   // cm
  constexpr int aimSteps = 12;      // from -aimReach to aimReach
  const double voltages[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  // The reading's noise in the prediction: none where it is a cell.
  const double noise = cellWidth > 0 ? 0 : landingVariance;
  double best = -std::numeric_limits<double>::infinity();
  for (const double voltage : voltages) {
    for (int i = 0; i <= aimSteps; ++i) {
      for (int j = 0; j <= aimSteps; ++j) {
        const double x = -aimReach + aimSpacing * i;
        const double y = -aimReach + aimSpacing * j;
        const LandingPrediction p =
            predictLanding(model, voltage, x, y, 0, noise, 0, fit.estimate, true);
        if (!p.lands) {
          continue;
        }
        // A shot that is not detected tells nothing: the expected gain is
        // the information of a detected one times the chance of detection,
        // over the estimate's errors.
        const double chance = detectionChance(model, voltage, x, y, landingVariance, fit);
        Matrix2 information = (p.covariance + p.common).inverse();
        if (cellWidth > 0) {
          // Read to cells, each axis keeps the share of its information
          // that the cells leave, where the landing lies anywhere in its cell.
          Vector2 kept;
          for (int axis = 0; axis < 2; ++axis) {
            const double variance = p.covariance(axis, axis);
            kept(axis) = std::sqrt(cellInformation(cellWidth, std::sqrt(variance)) * variance);
          }
          information = kept.asDiagonal() * information * kept.asDiagonal();
        }
        const Eigen::Matrix4d gain = chance * p.gradient.transpose() * information * p.gradient;
        // det(F + G) / det F, in the log.
        const double score = std::log((fit.fisher + gain).determinant() / fit.fisher.determinant());
        if (score > best) {
          best = score;
          next = {true, voltage, x, y, chance};
        }
      }
    }
  }
  return next;
}

}  // namespace scan
