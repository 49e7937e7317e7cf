// beam-scan rutherford --data: the law fitted to counts measured against the
// angle, such as Geiger and Marsden's of 1913.

#include "cli/rutherford_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>

#include "experiments/rutherford/rutherford.h"
#include "experiments/rutherford/rutherford_data.h"
#include "experiments/rutherford/rutherford_plot.h"
#include "outputs/report.h"
#include "plot/plot.h"
#include "plot/units.h"
#include "text/number_text.h"

namespace scan {

namespace {

/// The counts of file, or nothing after printing why they cannot be read.
std::optional<AngleCountsRead> readCountsFile(const std::string& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    printError("cannot read " + file + ": " + std::strerror(EISDIR));
    return std::nullopt;
  }
  errno = 0;
  std::ifstream in(file);
  if (!in) {
    const int error = errno;
    printError("cannot read " + file +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return std::nullopt;
  }
  AngleCountsRead read = readAngleCounts(in);
  if (in.bad()) {
    const int error = errno;
    printError("reading " + file + " failed" +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return std::nullopt;
  }
  if (read.errorLine != 0) {
    printError(file + ":" + std::to_string(read.errorLine) + ": " + read.error);
    return std::nullopt;
  }
  return read;
}

/// N sin^4(theta / 2): constant where Rutherford's law holds.
double rutherfordProduct(const AngleCount& row) {
  const double s = std::sin(row.angleDegrees / degreesPerRadian / 2);
  return row.counts * s * s * s * s;
}

void printDataReport(const std::string& file, const std::vector<AngleCount>& rows,
                     const PowerLawFit& fit) {
  double from = rows.front().angleDegrees;
  double to = from;
  for (const AngleCount& row : rows) {
    from = std::min(from, row.angleDegrees);
    to = std::max(to, row.angleDegrees);
  }
  std::cout << fmt::format(
      FMT_STRING("beam-scan rutherford: {}, {} from {:g}° to {:g}°\n"), file.c_str(),
      countOf(static_cast<std::int64_t>(rows.size()), "angle").c_str(), from, to);
  if (fit.weighted) {
    std::cout << "fit: ln N = ln A − n·ln sin(Θ/2), weighted least squares, each angle weighed by "
                 "N/σ (ln N's error σ/N)\n";
  } else {
    std::cout << "fit: ln N = ln A − n·ln sin(Θ/2), least squares with equal weights (the file "
                 "has no error column); n's error from the scatter of the residuals\n";
  }
  const ExponentFit exponent{true, fit.n, fit.nError, fit.chiSquare, fit.freedom};
  std::cout << "exponent: " << exponentText(exponent) << " (1σ); Rutherford's law: n = 4\n";
  const std::string freedom = countOf(fit.freedom, "degree of freedom", "degrees of freedom");
  if (fit.weighted) {
    std::cout << fmt::format(FMT_STRING("χ² = {:.2f} for {}\n"), fit.chiSquare, freedom.c_str());
  } else {
    std::cout << fmt::format(FMT_STRING("residual scatter in ln N: {:.4f} for {}\n"), fit.scatter,
                             freedom.c_str());
  }
  // The header's columns are counted in characters: printf would count the
  // bytes of its UTF-8.
  std::cout << "angle (°)            N   N·sin⁴(Θ/2)      fitted N   N / fitted\n";
  for (const AngleCount& row : rows) {
    const std::string counts =
        row.error ? fmt::format(FMT_STRING("{:.6g} ± {:.2g}"), row.counts, *row.error)
                  : fmt::format(FMT_STRING("{:.6g}"), row.counts);
    const double fitted = fit.at(row.angleDegrees);
    // The counts' column padded by bytes, as the table has always been.
    constexpr std::size_t countsWidth = 12;
    const std::string padding(countsWidth - std::min(countsWidth, counts.size()), ' ');
    std::cout << fmt::format(FMT_STRING("{:>9g} {}{} {:>13.2f} {:>13.1f} {:>12.3f}\n"),
                             row.angleDegrees, padding, counts, rutherfordProduct(row), fitted,
                             row.counts / fitted);
  }
}

/// The table as CSV; every number reads back to the same double.
void writeDataCsv(std::ostream& out, const std::vector<AngleCount>& rows, const PowerLawFit& fit) {
  out << "angle_deg,counts,counts_sin4,fitted_counts\n";
  for (const AngleCount& row : rows) {
    out << numberText(row.angleDegrees) << ',' << numberText(row.counts) << ','
        << numberText(rutherfordProduct(row)) << ',' << numberText(fit.at(row.angleDegrees))
        << '\n';
  }
}

}  // namespace

int runRutherfordData(const std::string& file, const OutputOptions& files) {
  struct stat input {};
  for (const std::string& output : {files.csv, files.svg}) {
    struct stat status {};
    if (!output.empty() && stat(output.c_str(), &status) == 0 && stat(file.c_str(), &input) == 0 &&
        status.st_dev == input.st_dev && status.st_ino == input.st_ino) {
      std::string message = output;
      message += " is the counts file " + file + ": the fit would replace its own data";
      printError(message);
      return usageError;
    }
  }
  const std::optional<AngleCountsRead> read = readCountsFile(file);
  if (!read) {
    return usageError;
  }
  OutputFiles outputs;
  if (const std::optional<int> status = prepareOutputs(outputs, files)) {
    return *status;
  }
  const PowerLawFit fit = fitPowerLaw(read->rows);
  printDataReport(file, read->rows, fit);
  return finishOutputs(outputs, [&] {
    if (std::ostream* csv = outputs.stream("--csv")) {
      writeDataCsv(*csv, read->rows, fit);
    }
    if (std::ostream* svg = outputs.stream("--svg")) {
      writeRutherfordDataPlot(*svg, "Counts against the angle: " + file, read->rows, fit);
    }
  });
}

}  // namespace scan
