#include "experiments/rutherford/rutherford_data.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>

#include "entry/line_reader.h"
#include "entry/number_entry.h"

namespace scan {

namespace {

constexpr const char* byteOrderMark = "\xEF\xBB\xBF";
constexpr const char* countsHeader = "angle_deg,counts";
constexpr const char* countsHeaderWithErrors = "angle_deg,counts,error";
/// The largest scattering angle, degrees.
constexpr double halfTurnDegrees = 180;
constexpr double radiansPerDegree = M_PI / 180;

/// The text without the spaces and tabs around it.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// The comma-separated fields of a line, each trimmed.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(trimmed(line.substr(start, comma - start)));
  }
  fields.push_back(trimmed(line.substr(start)));
  return fields;
}

/// The number a field holds by the console's rule, or nothing.
std::optional<double> fieldNumber(const std::string& field) {
  if (!isNumber(field)) {
    return std::nullopt;
  }
  return numberValue(field);
}

/// The x of the straight line ln N = ln A + n x: -ln sin(theta / 2).
double lawAbscissa(double angleDegrees) {
  return -std::log(std::sin(angleDegrees * radiansPerDegree / 2));
}

}  // namespace

AngleCountsRead readAngleCounts(std::istream& in) {
  AngleCountsRead read;
  LineReader lines(in, maxAngleCountsLine);
  const auto fail = [&read](std::int64_t line, std::string why) {
    read.rows.clear();
    read.errorLine = line;
    read.error = std::move(why);
    return read;
  };
  bool header = false;
  std::set<double> angles;
  std::string line;
  for (LineReader::Result result; (result = lines.next(line)) != LineReader::Result::end;) {
    if (result == LineReader::Result::tooLong) {
      return fail(lines.number() + 1, lines.tooLong());
    }
    if (lines.number() == 1 && line.rfind(byteOrderMark, 0) == 0) {
      line.erase(0, std::char_traits<char>::length(byteOrderMark));
    }
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == '#') {
      continue;
    }
    if (!header) {
      if (text != countsHeader && text != countsHeaderWithErrors) {
        return fail(lines.number(), std::string("the header must be \"") + countsHeader +
                                        "\" or \"" + countsHeaderWithErrors + "\", not \"" + text +
                                        "\"");
      }
      header = true;
      read.withErrors = text == countsHeaderWithErrors;
      continue;
    }
    const std::vector<std::string> fields = fieldsOf(text);
    const std::size_t expected = read.withErrors ? 3 : 2;
    if (fields.size() != expected) {
      return fail(lines.number(), "a row needs " + std::to_string(expected) + " fields, not " +
                                      std::to_string(fields.size()));
    }
    AngleCount row;
    const std::optional<double> angle = fieldNumber(fields[0]);
    if (!angle || !(*angle > 0 && *angle <= halfTurnDegrees)) {
      return fail(
          lines.number(),
          "the angle must be a number of degrees above 0 and up to 180, not \"" + fields[0] + "\"");
    }
    if (!angles.insert(*angle).second) {
      return fail(lines.number(), "the angle " + fields[0] + " is given twice");
    }
    row.angleDegrees = *angle;
    const std::optional<double> counts = fieldNumber(fields[1]);
    if (!counts || !(*counts > 0)) {
      return fail(lines.number(),
                  "the counts must be a number above 0 (the law's logarithm needs it), not \"" +
                      fields[1] + "\"");
    }
    row.counts = *counts;
    if (read.withErrors) {
      const std::optional<double> error = fieldNumber(fields[2]);
      if (!error || !(*error > 0)) {
        return fail(lines.number(),
                    "the error must be a number above 0, not \"" + fields[2] + "\"");
      }
      row.error = *error;
    }
    read.rows.push_back(row);
  }
  if (!header) {
    return fail(lines.number() + 1, std::string("no header \"") + countsHeader + "\" or \"" +
                                        countsHeaderWithErrors + "\": the file holds no counts");
  }
  if (read.rows.size() < static_cast<std::size_t>(minimumDataAngles)) {
    return fail(lines.number() + 1, "the fit needs " + std::to_string(minimumDataAngles) +
                                        " angles or more, and the file has " +
                                        std::to_string(read.rows.size()));
  }
  return read;
}

PowerLawFit fitPowerLaw(const std::vector<AngleCount>& rows) {
  assert(rows.size() >= static_cast<std::size_t>(minimumDataAngles));
  PowerLawFit fit;
  fit.weighted = std::all_of(rows.begin(), rows.end(),
                             [](const AngleCount& row) { return row.error.has_value(); });
  const Eigen::Index count = static_cast<Eigen::Index>(rows.size());
  Eigen::MatrixXd design(count, 2);
  Eigen::VectorXd logs(count);
  Eigen::VectorXd weights(count);
  for (Eigen::Index i = 0; i < count; ++i) {
    const AngleCount& row = rows[static_cast<std::size_t>(i)];
    design(i, 0) = 1;
    design(i, 1) = lawAbscissa(row.angleDegrees);
    logs(i) = std::log(row.counts);
    // ln N's error is sigma_N / N, to first order.
    weights(i) = fit.weighted ? row.counts / *row.error : 1;
  }
  const Eigen::MatrixXd weighted = weights.asDiagonal() * design;
  const Eigen::VectorXd target = weights.asDiagonal() * logs;
  const Eigen::Matrix2d normal = weighted.transpose() * weighted;
  const Eigen::LDLT<Eigen::Matrix2d> solver(normal);
  const Eigen::Vector2d solution = solver.solve(weighted.transpose() * target);
  fit.logA = solution(0);
  fit.n = solution(1);
  fit.freedom = static_cast<int>(count) - 2;
  fit.chiSquare = (target - weighted * solution).squaredNorm();
  fit.scatter = std::sqrt((logs - design * solution).squaredNorm() / fit.freedom);
  // With equal weights the residuals themselves measure ln N's error.
  const double unit = fit.weighted ? 1 : fit.chiSquare / fit.freedom;
  const Eigen::Matrix2d covariance = solver.solve(Eigen::Matrix2d::Identity()) * unit;
  fit.logAError = std::sqrt(covariance(0, 0));
  fit.nError = std::sqrt(covariance(1, 1));
  fit.correlation = covariance(0, 1) / (fit.logAError * fit.nError);
  return fit;
}

}  // namespace scan
