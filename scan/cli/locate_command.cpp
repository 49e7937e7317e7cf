// beam-scan locate: where the field charge is, and how large, fitted to the
// landings of measured shots.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "cli/command.h"
#include "cli/options.h"
#include "entry/number_text.h"
#include "locate/locate_fit.h"
#include "locate/measurements.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "pictures/locate_plot.h"
#include "plot/plot.h"

namespace scan {

namespace {

/// The reading resolution of a transcript's numbers by default (cm): the
/// console prints landings, and aims from the first hit on, to 0.1 cm.
constexpr double transcriptResolution = 0.1;
/// The largest --resolution (cm): the window's width.
constexpr double largestResolution = 40;

/// Exit status when the data cannot determine the charge.
constexpr int notDeterminedStatus = 1;

struct LocateOptions {
  std::vector<std::string> files;
  std::optional<double> resolution;  ///< cm; by default per format
  bool landOnPlane = false;
  bool reveal = false;
  ChargeChoice charge;
  OutputOptions outputs;
};

/// The names of the parameters in a sentence: "x, y and Q".
std::string parameterList(const std::vector<int>& indices) {
  std::string list;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    list += (k == 0 ? "" : k + 1 == indices.size() ? " and " : ", ");
    list += parameterNames[indices[k]];
  }
  return list;
}

/// A file's identity: its device and inode, whatever name reaches it.
using FileIdentity = std::pair<dev_t, ino_t>;

/// The identity of the file that name reaches, or nothing where none does.
std::optional<FileIdentity> identityOf(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

/// Refuses an output that is one of the measurement files, before any work:
/// the run would replace its own data. Returns the exit status, printed.
std::optional<int> refuseOutputAmongInputs(const LocateOptions& options) {
  for (const auto& [option, name] :
       {std::pair{"--csv", options.outputs.csv}, std::pair{"--svg", options.outputs.svg}}) {
    const std::optional<FileIdentity> output = name.empty() ? std::nullopt : identityOf(name);
    if (!output) {
      continue;
    }
    for (const std::string& input : options.files) {
      if (identityOf(input) == output) {
        std::string message = std::string(option) + " " + name;
        message += " is the measurement file " + input;
        message += ": the fit would replace its own data";
        printError(message);
        return usageError;
      }
    }
  }
  return std::nullopt;
}

/// Reads every file into data. Returns the exit status of a failure, which
/// it has printed.
std::optional<int> readFiles(const LocateOptions& options, LocateData& data,
                             std::int64_t& transcripts) {
  std::vector<std::pair<FileIdentity, std::string>> opened;
  for (const std::string& name : options.files) {
    struct stat status {};
    if (stat(name.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) {
        printError("cannot read " + name + ": " + std::strerror(EISDIR));
        return usageError;
      }
      const FileIdentity identity{status.st_dev, status.st_ino};
      for (const auto& [earlier, earlierName] : opened) {
        if (earlier == identity) {
          std::string message = name + " and ";
          message += earlierName + " are the same file: its shots would count twice";
          printError(message);
          return usageError;
        }
      }
      opened.emplace_back(identity, name);
    }
    errno = 0;
    std::ifstream in(name);
    if (!in) {
      const int error = errno;
      printError("cannot read " + name +
                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
      return usageError;
    }
    const MeasurementsRead read =
        readMeasurements(in, [&](const Measurement& shot, MeasurementsFormat format) {
          const double resolution = options.resolution.value_or(
              format == MeasurementsFormat::transcript ? transcriptResolution : 0);
          data.add(shot, resolution);
        });
    if (in.bad()) {
      const int error = errno;
      printError("reading " + name + " failed" +
                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
      return usageError;
    }
    if (read.errorLine != 0) {
      printError(name + ":" + std::to_string(read.errorLine) + ": " + read.error);
      return usageError;
    }
    transcripts += read.format == MeasurementsFormat::transcript ? 1 : 0;
  }
  return std::nullopt;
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

/// The units of the parameters, in their order.
constexpr const char* parameterUnits[4] = {"cm", "cm", "cm", "pC"};

/// "x = 1.23 cm, ..., Q = -5.0 pC": a solution, to the decimals that the
/// best one's errors show.
std::string solutionText(const LocateParameters& solution, const LocateParameters& errors) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const std::string shown = valueWithError(solution(i), errors(i));
    text += plot::format("%s%s = %s %s", i == 0 ? "" : ", ", parameterNames[i],
                         shown.substr(0, shown.find(" \u00b1")).c_str(), parameterUnits[i]);
  }
  return text;
}

/// The report of a fit that the data leave undetermined.
void printNotDetermined(const LocateFit& fit) {
  if (fit.status == LocateStatus::ambiguous) {
    const LocateParameters errors = parameterErrors(fit);
    std::cout << plot::format(
        "not determined: two solutions fit almost as well, and the data do not choose between "
        "them\n  one solution: %s\n  another solution fits almost as well: %s (-2 ln L larger by "
        "%.1f)\n%s\n",
        solutionText(fit.estimate, errors).c_str(), solutionText(fit.other, errors).c_str(),
        fit.otherDeviance, moreShotsAdvice);
    return;
  }
  if (fit.status == LocateStatus::atBoundary) {
    std::string edges;
    for (std::size_t k = 0; k < fit.edges.size(); ++k) {
      const RegionEdge& edge = fit.edges[k];
      edges += plot::format("%s%s to %g %s", k == 0 ? "" : "; ", parameterNames[edge.parameter],
                            edge.edge, parameterUnits[edge.parameter]);
    }
    std::cout << plot::format(
        "not determined: %s (the estimate or its 1σ interval reaches the edge of the region "
        "where a charge can be placed, x and y from %g to %g cm, z from %g to %g cm, Q from %g to "
        "%g pC: %s); %s\n",
        parameterList(fit.undetermined).c_str(), parameterLow[0], parameterHigh[0], parameterLow[2],
        parameterHigh[2], parameterLow[3], parameterHigh[3], edges.c_str(), moreShotsAdvice);
    return;
  }
  std::cout << plot::format("not determined: %s (%s); fire at more aims and voltages\n",
                            parameterList(fit.undetermined).c_str(),
                            notDeterminedReason(fit).c_str());
}

void printFit(const LocateFit& fit) {
  const LocateParameters errors = parameterErrors(fit);
  for (int i = 0; i < 4; ++i) {
    std::cout << plot::format("%s = %s %s\n", parameterNames[i],
                              valueWithError(fit.estimate(i), errors(i)).c_str(),
                              parameterUnits[i]);
  }
  // Enough decimals that the printed matrix is positive definite, as the
  // correlations are: a printed +1.000 would say two parameters are one.
  const int decimals = correlationDecimals(fit.covariance);
  const int width = decimals + 4;
  std::cout << "correlation:\n ";
  for (int j = 0; j < 4; ++j) {
    std::cout << plot::format(" %*s%s", width - 2, parameterNames[j], j < 3 ? "  " : "");
  }
  std::cout << "\n";
  for (int i = 0; i < 4; ++i) {
    std::cout << plot::format("%s", parameterNames[i]);
    for (int j = 0; j < 4; ++j) {
      std::cout << plot::format(" %+*.*f", width, decimals,
                                fit.covariance(i, j) / (errors(i) * errors(j)));
    }
    std::cout << "\n";
  }
  std::cout << plot::format("chi-square: %.1f for %lld degrees of freedom (p = %.3g)\n",
                            fit.chiSquare, static_cast<long long>(fit.degreesOfFreedom),
                            fit.pValue);
}

/// Writes the parameters' CSV: each with its value, its error and its row of
/// the covariance matrix, for an ellipse of any two.
void writeParameters(std::ostream& out, const LocateFit& fit) {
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

/// The settings with a detected shot, counted by value: a transcript's
/// first aim, typed, and the same aim printed to 0.1 cm later are one.
std::int64_t settingsDetected(const LocateData& data) {
  std::set<std::tuple<double, double, double>> settings;
  for (const LocateSetting& s : data.settings()) {
    if (s.detected > 0) {
      settings.emplace(s.voltage, s.aimX, s.aimY);
    }
  }
  return static_cast<std::int64_t>(settings.size());
}

int runLocate(const LocateOptions& options) {
  if (const std::optional<int> status = refuseOutputAmongInputs(options)) {
    return *status;
  }
  OutputFiles outputs;
  if (const std::optional<int> status = prepareOutputs(outputs, options.outputs)) {
    return *status;
  }
  LocateData data;
  std::int64_t transcripts = 0;
  if (const std::optional<int> status = readFiles(options, data, transcripts)) {
    return *status;
  }
  LocateModel model;
  model.landing = options.landOnPlane ? LandingRule::plane : LandingRule::stepEnd;
  const LocateFit fit = locateCharge(data, model);

  const auto files = static_cast<std::int64_t>(options.files.size());
  std::cout << plot::format(
      "beam-scan locate: %s from %s (%lld %s): %lld detected, %lld not detected\n",
      countOf(data.shots(), "shot").c_str(), countOf(files, "file").c_str(),
      static_cast<long long>(transcripts), transcripts == 1 ? "transcript" : "transcripts",
      static_cast<long long>(data.detected()),
      static_cast<long long>(data.shots() - data.detected()));
  std::cout << chargeReportLine(options.charge).c_str();
  std::cout << plot::format(
      "model: the exact orbit to the detector plane, %s; the beam's spread %g mm",
      options.landOnPlane ? "landing on the plane" : "landing at the end of the crossing step",
      model.spreadSigma * 10);
  if (options.resolution) {
    std::cout << plot::format("; landings read to %g cm", *options.resolution);
  } else if (transcripts > 0) {
    std::cout << plot::format("; transcripts read to %g cm", transcriptResolution);
  }
  std::cout << "\n";
  if (fit.status != LocateStatus::found) {
    printNotDetermined(fit);
    outputs.discard();
    return finishStandardOutput() ? notDeterminedStatus : EXIT_FAILURE;
  }
  printFit(fit);
  const std::int64_t used = settingsDetected(data);
  std::cout << plot::format("shots used: %lld detected at %s; not detected: %lld\n",
                            static_cast<long long>(data.detected()),
                            countOf(used, "setting").c_str(),
                            static_cast<long long>(data.shots() - data.detected()));
  // The next shot's landing is read as finely as the coarsest of the data.
  double readingVariance = 0;
  for (const LocateSetting& s : data.settings()) {
    readingVariance = std::max(readingVariance, s.landingVariance);
  }
  const NextShot next = nextShot(model, fit, readingVariance);
  if (next.found) {
    std::cout << plot::format(
        "next shot: V = %g, x = %g, y = %g cm (detected with a chance of %.0f %%)\n", next.voltage,
        next.x, next.y, 100 * next.detectedChance);
  }
  std::optional<FieldCharge> truth;
  if (options.charge.set || options.reveal) {
    truth = options.charge.charge;
  }
  if (options.reveal) {
    std::cout << plot::format("revealed: the field charge is at %s\n",
                              chargeDescription(options.charge.charge).c_str());
  }
  return finishOutputs(outputs, [&] {
    if (std::ostream* csv = outputs.stream("--csv")) {
      writeParameters(*csv, fit);
    }
    if (std::ostream* svg = outputs.stream("--svg")) {
      writeLocatePicture(*svg, data, fit, truth);
    }
  });
}

}  // namespace

Command addLocateCommand(CLI::App& app) {
  auto options = std::make_shared<LocateOptions>();
  CLI::App* command =
      app.add_subcommand("locate", "fit the field charge's place and size to measured landings");
  command
      ->add_option("FILE", options->files,
                   "measurements CSVs (beam-scan shots --measurements) or transcripts of the "
                   "console program, in any mix")
      ->required()
      ->type_name("FILE");
  command
      ->add_option_function<std::string>(
          "--resolution",
          [options](const std::string& text) {
            const double value = numberValue(text);
            if (!isNumber(text) || !(value >= 0 && value <= largestResolution)) {
              throw CLI::ValidationError(
                  "--resolution", "must be a number from 0 to 40 (cm), not \"" + text + "\"");
            }
            options->resolution = value;
          },
          "how finely the landings were read (cm): each lies in a cell of this width, and so "
          "does the aim where a transcript rounds it (default: 0.1 for transcripts, 0 for CSV)")
      ->type_name("CM");
  command->add_flag("--land-on-plane", options->landOnPlane,
                    "the landings are where the path crossed z = 0 (beam-scan shots "
                    "--land-on-plane), not the end of the crossing step");
  addChargeOptions(*command, options->charge);
  command
      ->add_flag("--reveal", options->reveal,
                 "mark and print the mystery's charge beside the estimate (for the teacher)")
      ->needs("--mystery");
  addOutputOptions(*command, options->outputs, "the parameters and their errors",
                   "the landings, the residuals and the estimate with its ellipses");
  return {command, [options] { return runLocate(*options); }};
}

}  // namespace scan
