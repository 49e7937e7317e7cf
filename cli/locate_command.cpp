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

#include <fmt/format.h>

#include <sys/stat.h>

#include "cli/command.h"
#include "cli/options.h"
#include "experiments/locate/locate_fit.h"
#include "experiments/locate/locate_plot.h"
#include "experiments/locate/locate_report.h"
#include "experiments/locate/measurements.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "plot/plot.h"

namespace scan {

namespace {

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
  std::cout << fmt::format(
      FMT_STRING("beam-scan locate: {} from {} ({} {}): {} detected, {} not detected\n"),
      countOf(data.shots(), "shot").c_str(), countOf(files, "file").c_str(),
      static_cast<long long>(transcripts), transcripts == 1 ? "transcript" : "transcripts",
      static_cast<long long>(data.detected()),
      static_cast<long long>(data.shots() - data.detected()));
  std::cout << chargeReportLine(options.charge).c_str();
  std::cout << fmt::format(
      FMT_STRING("model: the exact orbit to the detector plane, {}; the beam's spread {:g} mm"),
      options.landOnPlane ? "landing on the plane" : "landing at the end of the crossing step",
      model.spreadSigma * 10);
  if (options.resolution) {
    std::cout << fmt::format(FMT_STRING("; landings read to {:g} cm"), *options.resolution);
  } else if (transcripts > 0) {
    std::cout << fmt::format(FMT_STRING("; transcripts read to {:g} cm"), transcriptResolution);
  }
  std::cout << "\n";
  if (fit.status != LocateStatus::found) {
    writeNotDetermined(std::cout, fit);
    // Where the likelihood is only far from parabolic, the shot that would
    // tell the most can still be named.
    const NextShot next = nextShotFor(model, fit, data);
    if (next.found) {
      std::cout << nextShotLine(next) << '\n';
    }
    outputs.discard();
    return finishStandardOutput() ? notDeterminedStatus : EXIT_FAILURE;
  }
  writeLocateFit(std::cout, fit);
  writeShotsUsed(std::cout, data);
  const NextShot next = nextShotFor(model, fit, data);
  if (next.found) {
    std::cout << nextShotLine(next) << '\n';
  }
  std::optional<FieldCharge> truth;
  if (options.charge.set || options.reveal) {
    truth = options.charge.charge;
  }
  if (options.reveal) {
    std::cout << fmt::format(FMT_STRING("revealed: the field charge is at {}\n"),
                             chargeDescription(options.charge.charge).c_str());
  }
  return finishOutputs(outputs, [&] {
    if (std::ostream* csv = outputs.stream("--csv")) {
      writeLocateParameters(*csv, fit);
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
            double value = 0;
            if (const std::optional<std::string> problem = readResolution(text, value)) {
              throw CLI::ValidationError("--resolution", *problem);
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
  // The fit never uses a charge that is set: it only marks the truth on the
  // picture, and without one it would be printed and then ignored.
  command->parse_complete_callback([command] {
    if (command->count("--svg") > 0) {
      return;
    }
    for (const char* option : {"--charge-at", "--charge"}) {
      if (command->count(option) > 0) {
        throw CLI::ValidationError(option,
                                   "only marks the true charge on the picture, and the fit "
                                   "does not use it: give --svg FILE too, or leave it out");
      }
    }
  });
  return {command, [options] { return runLocate(*options); }};
}

}  // namespace scan
