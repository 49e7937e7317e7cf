#include "experiments/locate/locate_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "text/counts.h"
#include "text/number_text.h"

namespace scan {

namespace {

/// The names of the parameters in a sentence: "x, y and Q".
std::string parameterList(const std::vector<int>& indices) {
  std::string list;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    list += (k == 0 ? "" : k + 1 == indices.size() ? " and " : ", ");
    list += parameterNames[indices[k]];
  }
  return list;
}

/// Why the data cannot determine the charge, in words.
std::string notDeterminedReason(const LocateFit& fit) {
  switch (fit.status) {
    case LocateStatus::allMissed:
      return "no shot was detected";
    case LocateStatus::oneSetting:
      return "every detected shot has the same aim and voltage";
    case LocateStatus::noFit:
      return "the fit found no charge whose orbits land the detected shots";
    default:
      return "the Fisher matrix is singular or nearly so";
  }
}

/// What shots would help when the data leave the charge undetermined.
constexpr const char* moreShotsAdvice =
    "fire at lower voltages, and aim nearer the charge, where the deflections are larger";

}  // namespace

std::string solutionText(const LocateParameters& solution, const LocateParameters& errors) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const std::string shown = valueWithError(solution(i), errors(i));
    text += fmt::format(FMT_STRING("{}{} = {} {}"), i == 0 ? "" : ", ", parameterNames[i],
                        shown.substr(0, shown.find(" \u00b1")).c_str(), parameterUnits[i]);
  }
  return text;
}

std::int64_t settingsDetected(const LocateData& data) {
  std::set<std::tuple<double, double, double>> settings;
  for (const LocateSetting& s : data.settings()) {
    if (s.detected > 0) {
      settings.emplace(s.voltage, s.aimX, s.aimY);
    }
  }
  return static_cast<std::int64_t>(settings.size());
}

std::string regionEdgesText(const LocateFit& fit) {
  std::string edges;
  for (std::size_t k = 0; k < fit.edges.size(); ++k) {
    const RegionEdge& edge = fit.edges[k];
    edges += fmt::format(FMT_STRING("{}{} to {:g} {}"), k == 0 ? "" : "; ",
                         parameterNames[edge.parameter], edge.edge, parameterUnits[edge.parameter]);
  }
  return edges;
}

ProfileShortfall profileShortfall(const LocateFit& fit) {
  // The parameter whose profile falls shortest, on its side, says how far.
  int i = fit.undetermined.front();
  for (const int k : fit.undetermined) {
    i = fit.profileRise.row(k).minCoeff() < fit.profileRise.row(i).minCoeff() ? k : i;
  }
  const int side = fit.profileRise(i, 0) <= fit.profileRise(i, 1) ? 0 : 1;
  const double error = parameterErrors(fit)(i);
  const double at = fit.estimate(i) + (side == 0 ? -2 : 2) * error;
  return {i, fmt::format(FMT_STRING("{:.{}f}"), at, decimalsForError(error)),
          fmt::format(FMT_STRING("{:.1f}"), fit.profileRise(i, side))};
}

std::string devianceFigure(const LocateFit& fit) {
  return fmt::format(FMT_STRING("{:.1f}"), fit.otherDeviance);
}

std::string chiSquareFigure(const LocateFit& fit) {
  return fmt::format(FMT_STRING("{:.1f}"), fit.chiSquare);
}

std::string pValueFigure(const LocateFit& fit) {
  return fmt::format(FMT_STRING("{:.3g}"), fit.pValue);
}

std::string detectedChanceFigure(const NextShot& next) {
  return fmt::format(FMT_STRING("{:.0f}"), 100 * next.detectedChance);
}

/// The report of a fit that the data leave undetermined.
void writeNotDetermined(std::ostream& out, const LocateFit& fit) {
  if (fit.status == LocateStatus::ambiguous) {
    const LocateParameters errors = parameterErrors(fit);
    out << fmt::format(
        FMT_STRING(
            "not determined: two solutions fit almost as well, and the data do not choose between "
            "them\n  one solution: {}\n  another solution fits almost as well: {} (-2 ln L larger "
            "by "
            "{})\n{}\n"),
        solutionText(fit.estimate, errors).c_str(), solutionText(fit.other, errors).c_str(),
        devianceFigure(fit).c_str(), moreShotsAdvice);
    return;
  }
  if (fit.status == LocateStatus::atBoundary) {
    out << fmt::format(
        FMT_STRING(
            "not determined: {} (the estimate or its 1σ interval reaches the edge of the region "
            "where a charge can be placed, x and y from {:g} to {:g} cm, z from {:g} to {:g} cm, Q "
            "from {:g} to "
            "{:g} pC: {}); {}\n"),
        parameterList(fit.undetermined).c_str(), parameterLow[0], parameterHigh[0], parameterLow[2],
        parameterHigh[2], parameterLow[3], parameterHigh[3], regionEdgesText(fit).c_str(),
        moreShotsAdvice);
    return;
  }
  if (fit.status == LocateStatus::notParabolic) {
    const ProfileShortfall shortfall = profileShortfall(fit);
    const char* name = parameterNames[shortfall.parameter];
    out << fmt::format(
        FMT_STRING("not determined: {} (the likelihood is far from parabolic: 2σ from the best {}, "
                   "at {} = {} {}, -2 ln L rises by {} in place of 4, so the curvature's "
                   "errors would claim more than the data show); {}\n"),
        parameterList(fit.undetermined).c_str(), name, name, shortfall.at.c_str(),
        parameterUnits[shortfall.parameter], shortfall.rise.c_str(), moreShotsAdvice);
    return;
  }
  out << fmt::format(FMT_STRING("not determined: {} ({}); fire at more aims and voltages\n"),
                     parameterList(fit.undetermined).c_str(), notDeterminedReason(fit).c_str());
}

void writeEstimates(std::ostream& out, const LocateFit& fit) {
  const LocateParameters errors = parameterErrors(fit);
  for (int i = 0; i < 4; ++i) {
    out << fmt::format(FMT_STRING("{} = {} {}\n"), parameterNames[i],
                       valueWithError(fit.estimate(i), errors(i)).c_str(), parameterUnits[i]);
  }
}

void writeCorrelations(std::ostream& out, const LocateFit& fit) {
  const LocateParameters errors = parameterErrors(fit);
  // Enough decimals that the printed matrix is positive definite, as the
  // correlations are: a printed +1.000 would say two parameters are one.
  const int decimals = correlationDecimals(fit.covariance);
  const int width = decimals + 4;
  out << " ";
  for (int j = 0; j < 4; ++j) {
    out << fmt::format(FMT_STRING(" {1:>{0}}{2}"), width - 2, parameterNames[j], j < 3 ? "  " : "");
  }
  out << "\n";
  for (int i = 0; i < 4; ++i) {
    out << fmt::format(FMT_STRING("{}"), parameterNames[i]);
    for (int j = 0; j < 4; ++j) {
      out << fmt::format(FMT_STRING(" {2:>+{0}.{1}f}"), width, decimals,
                         fit.covariance(i, j) / (errors(i) * errors(j)));
    }
    out << "\n";
  }
}

void writeLocateFit(std::ostream& out, const LocateFit& fit) {
  writeEstimates(out, fit);
  out << "correlation:\n";
  writeCorrelations(out, fit);
  out << fmt::format(FMT_STRING("chi-square: {} for {} degrees of freedom (p = {})\n"),
                     chiSquareFigure(fit).c_str(), static_cast<long long>(fit.degreesOfFreedom),
                     pValueFigure(fit).c_str());
}

/// Writes the parameters' CSV: each with its value, its error and its row of
/// the covariance matrix, for an ellipse of any two.
void writeLocateParameters(std::ostream& out, const LocateFit& fit) {
  const LocateParameters errors = parameterErrors(fit);
  const char* names[4] = {"x_cm", "y_cm", "z_cm", "charge_pC"};
  out << "parameter,value,error,unit";
  for (const char* name : names) {
    out << ",covariance_" << name;
  }
  out << '\n';
  for (int i = 0; i < 4; ++i) {
    out << names[i] << ',' << numberText(fit.estimate(i)) << ',' << numberText(errors(i)) << ','
        << parameterUnits[i];
    for (int j = 0; j < 4; ++j) {
      out << ',' << numberText(fit.covariance(i, j));
    }
    out << '\n';
  }
}

void writeShotsUsed(std::ostream& out, const LocateData& data) {
  out << fmt::format(FMT_STRING("shots used: {} detected at {}; not detected: {}\n"),
                     data.detected(), countOf(settingsDetected(data), "setting"),
                     data.shots() - data.detected());
}

NextShot nextShotFor(const LocateModel& model, const LocateFit& fit, const LocateData& data) {
  // The next shot's landing is read as finely as the coarsest of the data.
  double readingVariance = 0;
  double cellWidth = 0;
  for (const LocateSetting& s : data.settings()) {
    readingVariance = std::max(readingVariance, s.landingVariance);
    cellWidth = std::max(cellWidth, s.cellWidth);
  }
  return nextShot(model, fit, readingVariance, cellWidth);
}

std::string nextShotSetting(const NextShot& next) {
  return fmt::format(FMT_STRING("next shot: V = {:g}, x = {:g}, y = {:g} cm"), next.voltage, next.x,
                     next.y);
}

std::string nextShotLine(const NextShot& next) {
  return nextShotSetting(next) + fmt::format(FMT_STRING(" (detected with a chance of {} %)"),
                                             detectedChanceFigure(next).c_str());
}

}  // namespace scan
