#include "experiments/locate/locate_report.h"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "text/counts.h"
#include "text/number_text.h"

namespace scan {

namespace {

/// The units of the fit's parameters, in their order.
constexpr const char* parameterUnits[4] = {"cm", "cm", "cm", "pC"};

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

}  // namespace

void writeLocateFit(std::ostream& out, const LocateFit& fit) {
  const LocateParameters errors = parameterErrors(fit);
  for (int i = 0; i < 4; ++i) {
    out << fmt::format(FMT_STRING("{} = {} {}\n"), parameterNames[i],
                       valueWithError(fit.estimate(i), errors(i)), parameterUnits[i]);
  }
  out << "correlation:\n      x       y       z       Q\n";
  for (int i = 0; i < 4; ++i) {
    out << parameterNames[i];
    for (int j = 0; j < 4; ++j) {
      out << fmt::format(FMT_STRING(" {:>+7.3f}"), fit.covariance(i, j) / (errors(i) * errors(j)));
    }
    out << "\n";
  }
  out << fmt::format(FMT_STRING("chi-square: {:.1f} for {} degrees of freedom (p = {:.3g})\n"),
                     fit.chiSquare, fit.degreesOfFreedom, fit.pValue);
}

void writeShotsUsed(std::ostream& out, const LocateData& data) {
  // The settings with a detected shot, counted by value: a transcript's
  // first aim, typed, and the same aim printed to 0.1 cm later are one.
  std::set<std::tuple<double, double, double>> settings;
  for (const LocateSetting& s : data.settings()) {
    if (s.detected > 0) {
      settings.emplace(s.voltage, s.aimX, s.aimY);
    }
  }
  const auto used = static_cast<std::int64_t>(settings.size());
  out << fmt::format(FMT_STRING("shots used: {} detected at {}; not detected: {}\n"),
                     data.detected(), countOf(used, "setting"), data.shots() - data.detected());
}

std::string notDeterminedLine(const LocateFit& fit) {
  return fmt::format(FMT_STRING("not determined: {} ({}); fire at more aims and voltages"),
                     parameterList(fit.undetermined), notDeterminedReason(fit));
}

std::string nextShotLine(const NextShot& next) {
  return fmt::format(FMT_STRING("next shot: V = {:g}, x = {:g}, y = {:g} cm"), next.voltage, next.x,
                     next.y);
}

void writeLocateParameters(std::ostream& out, const LocateFit& fit) {
  const LocateParameters errors = parameterErrors(fit);
  const char* names[4] = {"x_cm", "y_cm", "z_cm", "charge_pC"};
  out << "parameter,value,error,unit\n";
  for (int i = 0; i < 4; ++i) {
    out << names[i] << ',' << numberText(fit.estimate(i)) << ',' << numberText(errors(i)) << ','
        << parameterUnits[i] << '\n';
  }
}

}  // namespace scan
