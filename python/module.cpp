// The Python module electron_beam: beam-scan's experiments called from
// Python, with NumPy arrays out. One more thin front end: each call reads its
// arguments by beam-scan's rules (python/arguments.h), runs the experiment
// that beam-scan runs, on the same worker threads and without the
// interpreter's lock, and hands back the same numbers, bit for bit.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

#include "console/shot.h"
#include "entry/questions.h"
#include "experiments/locate/locate_fit.h"
#include "experiments/locate/locate_report.h"
#include "experiments/locate/measurements.h"
#include "experiments/rutherford/rutherford.h"
#include "experiments/settings/settings_text.h"
#include "experiments/shots/shots.h"
#include "experiments/sweep/sweep.h"
#include "experiments/trace/trace.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/mystery.h"
#include "plot/units.h"
#include "python/arguments.h"
#include "python/records.h"
#include "python/unlocked.h"
#include "random/spread.h"
#include "run/run.h"

namespace python {

namespace {

using namespace pybind11::literals;

/// Rows of a block of the streaming calls by default: some 6 MB of shots.
constexpr std::int64_t defaultBlock = 65536;

/// The settings of a run of shots from a call's arguments.
scan::ScanSettings shotSettings(double voltage, double x, double y, const py::handle& count,
                                const py::handle& seed, bool landOnPlane, bool relativistic,
                                const py::handle& chargeAt, const py::handle& charge,
                                const py::handle& mystery) {
  scan::ScanSettings settings;
  static_cast<scan::BeamSettings&>(settings) =
      beam(voltage, x, y, landOnPlane, relativistic, chargeAt, charge, mystery);
  settings.count = static_cast<std::int64_t>(wholeNumber("count", count, 1, scan::maxShots));
  settings.seed = runSeed(seed);
  return settings;
}

/// Fires the shots of a run on the workers, without the lock, handing each
/// record to take in shot order on the calling thread; Ctrl-C stops it.
template <typename Take>
void fire(const scan::ScanSettings& settings, std::int64_t threads, Take&& take) {
  const unsigned workers = scan::workerThreads(threads, settings.count);
  withoutLock([&] {
    SignalWatch signals;
    scan::fireShots(settings, workers, [&](const scan::ShotRecord& record) {
      take(record);
      signals.poll();
    });
  });
}

/// A row's filling from a shot's record, for the run's settings.
template <typename Row>
void fillRow(Row& row, const scan::ShotRecord& record, const scan::ScanSettings& settings);

template <>
void fillRow(ShotRow& row, const scan::ShotRecord& record, const scan::ScanSettings&) {
  fillShotRow(row, record);
}

template <>
void fillRow(MeasurementRow& row, const scan::ShotRecord& record,
             const scan::ScanSettings& settings) {
  fillMeasurementRow(row, record, settings.voltage, settings.x, settings.y);
}

/// Every shot of a run as one structured array of rows of type Row.
template <typename Row>
py::array allRows(const scan::ScanSettings& settings, std::int64_t threads) {
  py::array rows = rowsOf<Row>(settings.count);
  Row* out = rowData<Row>(rows);
  fire(settings, threads,
       [&](const scan::ShotRecord& record) { fillRow(out[record.index], record, settings); });
  return rows;
}

/// The shots of a run handed to each in blocks of block rows (the last one
/// shorter), in shot order: memory for one block at a time, however many
/// shots, unless each keeps them.
template <typename Row>
void rowsInBlocks(const scan::ScanSettings& settings, std::int64_t threads,
                  const py::function& each, std::int64_t block) {
  std::int64_t size = std::min(block, settings.count);
  py::array rows = rowsOf<Row>(size);
  Row* out = rowData<Row>(rows);
  std::int64_t filled = 0;
  fire(settings, threads, [&](const scan::ShotRecord& record) {
    fillRow(out[filled++], record, settings);
    if (filled < size) {
      return;
    }
    callPython([&] {
      each(rows);
      const std::int64_t left = settings.count - record.index - 1;
      size = std::min(block, left);
      rows = left > 0 ? rowsOf<Row>(size) : py::array();
      out = left > 0 ? rowData<Row>(rows) : nullptr;
      filled = 0;
    });
  });
}

/// The rows of a block size from a call's argument.
std::int64_t blockSize(const py::handle& block) {
  return static_cast<std::int64_t>(wholeNumber("block", block, 1, scan::maxShots));
}

py::array shots(double voltage, double x, double y, const py::object& count, const py::object& seed,
                const py::object& threads, bool landOnPlane, bool relativistic,
                const py::object& chargeAt, const py::object& charge, const py::object& mystery) {
  const scan::ScanSettings settings = shotSettings(voltage, x, y, count, seed, landOnPlane,
                                                   relativistic, chargeAt, charge, mystery);
  return allRows<ShotRow>(settings, python::threads(threads));
}

py::array measurements(double voltage, double x, double y, const py::object& count,
                       const py::object& seed, const py::object& threads, bool landOnPlane,
                       bool relativistic, const py::object& chargeAt, const py::object& charge,
                       const py::object& mystery) {
  const scan::ScanSettings settings = shotSettings(voltage, x, y, count, seed, landOnPlane,
                                                   relativistic, chargeAt, charge, mystery);
  return allRows<MeasurementRow>(settings, python::threads(threads));
}

void shotsInBlocks(double voltage, double x, double y, const py::object& count,
                   const py::function& each, const py::object& block, const py::object& seed,
                   const py::object& threads, bool landOnPlane, bool relativistic,
                   const py::object& chargeAt, const py::object& charge,
                   const py::object& mystery) {
  const scan::ScanSettings settings = shotSettings(voltage, x, y, count, seed, landOnPlane,
                                                   relativistic, chargeAt, charge, mystery);
  rowsInBlocks<ShotRow>(settings, python::threads(threads), each, blockSize(block));
}

void measurementsInBlocks(double voltage, double x, double y, const py::object& count,
                          const py::function& each, const py::object& block, const py::object& seed,
                          const py::object& threads, bool landOnPlane, bool relativistic,
                          const py::object& chargeAt, const py::object& charge,
                          const py::object& mystery) {
  const scan::ScanSettings settings = shotSettings(voltage, x, y, count, seed, landOnPlane,
                                                   relativistic, chargeAt, charge, mystery);
  rowsInBlocks<MeasurementRow>(settings, python::threads(threads), each, blockSize(block));
}

/// The exception of a fit that the data cannot decide.
/// Made once with the module, and never freed: the interpreter may be gone
/// before the program's statics are destroyed.
PyObject*& notDetermined() {
  static PyObject* type = nullptr;
  return type;
}

/// The columns of a measurements array, each as doubles: structured, with
/// the CSV's columns, or of shape (n, 5) in their order.
std::vector<py::array_t<double, py::array::forcecast>> measurementColumns(
    const py::handle& measurements) {
  const py::module_ numpy = py::module_::import("numpy");
  const py::array array = numpy.attr("asarray")(measurements);
  std::vector<py::array_t<double, py::array::forcecast>> columns;
  const std::vector<std::string> names = {"voltage_V", "aim_x_cm", "aim_y_cm", "landing_x_cm",
                                          "landing_y_cm"};
  const py::object fields = array.dtype().attr("names");
  if (!fields.is_none()) {
    if (array.ndim() != 1) {
      throw py::value_error("measurements: a structured array of measurements must be 1-D, not " +
                            std::to_string(array.ndim()) + "-D");
    }
    for (const std::string& name : names) {
      if (!py::cast<py::tuple>(fields).contains(name)) {
        throw py::value_error("measurements: the array has no column " + name +
                              " (measurements() gives them)");
      }
      columns.emplace_back(array[py::str(name)]);
    }
    return columns;
  }
  if (array.ndim() != 2 || array.shape(1) != static_cast<py::ssize_t>(names.size())) {
    std::string shape;
    for (py::ssize_t k = 0; k < array.ndim(); ++k) {
      shape += (k == 0 ? "" : ", ") + std::to_string(array.shape(k));
    }
    throw py::value_error("measurements: an array of shape (n, 5) is needed (" +
                          std::string(scan::measurementsHeader) + "), not (" + shape + ")");
  }
  const py::array_t<double, py::array::forcecast> numbers(array);
  for (py::ssize_t k = 0; k < array.shape(1); ++k) {
    columns.emplace_back(numbers[py::make_tuple(py::slice(py::none(), py::none(), py::none()), k)]);
  }
  return columns;
}

/// A measurements array read as the CSV that beam-scan shots writes, a row
/// at a time: read back by beam-scan's own reader, its rows are the same
/// shots to the bit, a row that beam-scan would refuse is refused in its
/// words, and no copy of the whole is made.
class MeasurementsText : public std::streambuf {
 public:
  explicit MeasurementsText(const py::handle& measurements)
      : columns_(measurementColumns(measurements)), rows_(columns_.front().size()) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    std::ostringstream line;
    if (next_ < 0) {
      scan::writeMeasurementsHeader(line);
    } else if (next_ < rows_) {
      const auto value = [&](std::size_t column) { return columns_[column].at(next_); };
      scan::Measurement shot;
      shot.voltage = value(0);
      shot.aimX = value(1);
      shot.aimY = value(2);
      // Not detected: both landings NaN, as measurements() gives it; one
      // alone is written as it is, and refused by the reader.
      shot.detected = !(std::isnan(value(3)) && std::isnan(value(4)));
      shot.landingX = value(3);
      shot.landingY = value(4);
      scan::writeMeasurementRow(line, shot);
    } else {
      return traits_type::eof();
    }
    ++next_;
    text_ = line.str();
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<py::array_t<double, py::array::forcecast>> columns_;
  py::ssize_t rows_;
  py::ssize_t next_ = -1;  // the row to write next; -1: the header
  std::string text_;       // the line being read
};

/// True for a file's name: text or a path object.
bool isPath(const py::handle& value) {
  return PyUnicode_Check(value.ptr()) || py::hasattr(value, "__fspath__");
}

/// The shots of the argument, added to data: a file's (a measurements CSV or
/// a console transcript), each landing read to resolution (by default, 0.1
/// cm for a transcript and exactly for a CSV), several files' in turn, or an
/// array's, read exactly.
void readInto(scan::LocateData& data, const py::handle& measurements,
              const std::optional<double>& resolution) {
  const auto add = [&](std::istream& in, const std::string& name, std::int64_t firstLine) {
    const scan::MeasurementsRead read = scan::readMeasurements(
        in, [&](const scan::Measurement& shot, scan::MeasurementsFormat format) {
          data.add(shot, resolution.value_or(format == scan::MeasurementsFormat::transcript
                                                 ? scan::transcriptResolution
                                                 : 0));
        });
    if (read.errorLine != 0) {
      throw py::value_error(
          fmt::format(FMT_STRING("{}{}: {}"), name, read.errorLine - firstLine, read.error));
    }
  };
  const auto addFile = [&](const py::handle& path) {
    const std::string name = py::str(py::module_::import("os").attr("fsdecode")(path));
    errno = 0;
    std::ifstream in(name);
    if (!in) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
      throw py::error_already_set();
    }
    add(in, name + ":", 0);
  };
  if (isPath(measurements)) {
    addFile(measurements);
    return;
  }
  if (PyList_Check(measurements.ptr()) || PyTuple_Check(measurements.ptr())) {
    const auto files = py::reinterpret_borrow<py::sequence>(measurements);
    if (files.size() > 0 &&
        std::all_of(files.begin(), files.end(), [](const py::handle& f) { return isPath(f); })) {
      for (const py::handle& file : files) {
        addFile(file);
      }
      return;
    }
  }
  // An array's rows are numbered from 0, below the CSV's header line.
  MeasurementsText text(measurements);
  std::istream in(&text);
  add(in, "measurements row ", 2);
}

/// A 4 x 4 matrix of Eigen's as a NumPy array.
py::array_t<double> matrixOf(const Eigen::Matrix4d& matrix) {
  py::array_t<double> out({4, 4});
  auto view = out.mutable_unchecked<2>();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      view(i, j) = matrix(i, j);
    }
  }
  return out;
}

/// The parameters x, y, z (cm) and Q (pC) as a NumPy array.
py::array_t<double> parametersArray(const scan::LocateParameters& parameters) {
  py::array_t<double> out(4);
  for (int i = 0; i < 4; ++i) {
    out.mutable_at(i) = parameters(i);
  }
  return out;
}

py::dict locate(const py::object& measurements, const py::object& resolution, bool landOnPlane) {
  std::optional<double> cells;
  if (!resolution.is_none()) {
    double read = 0;
    const std::optional<std::string> problem =
        scan::readResolution(typedText(number("resolution", resolution)), read);
    if (problem) {
      throw py::value_error("resolution: " + *problem);
    }
    cells = read;
  }
  scan::LocateData data;
  readInto(data, measurements, cells);
  scan::LocateModel model;
  model.landing = landOnPlane ? scan::LandingRule::plane : scan::LandingRule::stepEnd;
  scan::LocateFit fit;
  scan::NextShot next;
  withoutLock([&] {
    fit = scan::locateCharge(data, model);
    if (fit.status == scan::LocateStatus::found) {
      next = scan::nextShotFor(model, fit, data);
    }
  });
  if (fit.status != scan::LocateStatus::found) {
    std::ostringstream why;
    scan::writeNotDetermined(why, fit);
    std::string message = why.str();
    while (!message.empty() && message.back() == '\n') {
      message.pop_back();
    }
    PyErr_SetString(notDetermined(), message.c_str());
    throw py::error_already_set();
  }
  std::ostringstream report;
  scan::writeLocateFit(report, fit);
  scan::writeShotsUsed(report, data);
  if (next.found) {
    report << scan::nextShotLine(next) << '\n';
  }
  const scan::LocateParameters errors = scan::parameterErrors(fit);
  Eigen::Matrix4d correlation;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      correlation(i, j) = fit.covariance(i, j) / (errors(i) * errors(j));
    }
  }
  py::object nextShot = py::none();
  if (next.found) {
    nextShot = py::dict("voltage"_a = next.voltage, "x"_a = next.x, "y"_a = next.y,
                        "detected_chance"_a = next.detectedChance);
  }
  return py::dict("parameters"_a = py::make_tuple("x", "y", "z", "Q"),
                  "units"_a = py::make_tuple("cm", "cm", "cm", "pC"),
                  "estimate"_a = parametersArray(fit.estimate),
                  "errors"_a = parametersArray(errors), "covariance"_a = matrixOf(fit.covariance),
                  "correlation"_a = matrixOf(correlation), "chi_square"_a = fit.chiSquare,
                  "degrees_of_freedom"_a = fit.degreesOfFreedom, "p_value"_a = fit.pValue,
                  "shots"_a = data.shots(), "detected"_a = data.detected(),
                  "next_shot"_a = nextShot, "report"_a = report.str());
}

py::dict consoleShot(double voltage, double x, double y, const py::object& seed) {
  const double volts = answer("voltage", voltageQuestion, voltage);
  const Vector3d aim(answer("x", xQuestion, x), answer("y", yQuestion, y), 0);
  const auto spreadSeed = static_cast<std::uint32_t>(
      seed.is_none() ? clockSeed() : wholeNumber("seed", seed, 0, UINT32_MAX));
  std::ostringstream text;
  ConsoleShot shot{};
  withoutLock([&] { shot = fireConsoleShot(aim, volts, spreadSeed, text); });
  const Vector3d& launch = shot.launch;
  const Flight& flight = shot.flight;
  const Vector3d landing = flight.position * centimetresPerMetre;
  return py::dict("text"_a = text.str(), "seed"_a = spreadSeed, "hit"_a = isHit(flight),
                  "launch_x_cm"_a = launch.x * centimetresPerMetre,
                  "launch_y_cm"_a = launch.y * centimetresPerMetre, "landing_x_cm"_a = landing.x,
                  "landing_y_cm"_a = landing.y, "landing_z_cm"_a = landing.z,
                  "steps"_a = flight.steps, "end"_a = flightEndName(flight.end));
}

py::dict reveal(const py::object& mystery) {
  const std::uint64_t number = wholeNumber("mystery", mystery, 0, UINT64_MAX);
  const FieldCharge charge = mysteryCharge(number);
  const Vector3d cm = charge.position * centimetresPerMetre;
  return py::dict("x_cm"_a = cm.x, "y_cm"_a = cm.y, "z_cm"_a = cm.z,
                  "Q_pC"_a = charge.charge / coulombsPerPicocoulomb,
                  "text"_a = scan::revealLine(number, charge));
}

py::array sweep(double x, double y, double start, double stop, const py::object& count, bool linear,
                const py::object& threads, bool landOnPlane, bool relativistic,
                const py::object& chargeAt, const py::object& charge, const py::object& mystery) {
  scan::SweepSettings settings;
  settings.x = answer("x", xQuestion, x);
  settings.y = answer("y", yQuestion, y);
  settings.from = answer("start", voltageQuestion, start);
  settings.to = answer("stop", voltageQuestion, stop);
  settings.count = static_cast<int>(wholeNumber("count", count, 1, scan::maxSweepVoltages));
  settings.logarithmic = !linear;
  settings.model.landOnPlane = landOnPlane;
  settings.model.relativistic = relativistic;
  bool hidden = false;
  settings.charge = fieldCharge(chargeAt, charge, mystery, hidden);
  const unsigned workers = scan::workerThreads(python::threads(threads), settings.count);
  std::vector<scan::SweepPoint> points;
  withoutLock([&] { points = scan::sweep(settings, workers); });
  py::array rows = rowsOf<SweepRow>(static_cast<std::int64_t>(points.size()));
  SweepRow* out = rowData<SweepRow>(rows);
  for (const scan::SweepPoint& point : points) {
    fillSweepRow(*out++, point);
  }
  return rows;
}

py::array trace(double voltage, double x, double y, const py::object& count, bool spread,
                const py::object& seed, const py::object& threads, bool landOnPlane,
                bool relativistic, const py::object& chargeAt, const py::object& charge,
                const py::object& mystery) {
  if (!spread && !seed.is_none()) {
    throw py::value_error("seed: seeds the beam's spread, which spread=False leaves out");
  }
  scan::TraceSettings settings;
  static_cast<scan::BeamSettings&>(settings) =
      beam(voltage, x, y, landOnPlane, relativistic, chargeAt, charge, mystery);
  settings.count = static_cast<std::int64_t>(wholeNumber("count", count, 1, scan::maxTraceShots));
  settings.spread = spread;
  settings.seed = spread ? runSeed(seed) : 0;
  const unsigned workers = scan::workerThreads(python::threads(threads), settings.count);
  std::vector<scan::TracedShot> traced;
  withoutLock([&] {
    traced = scan::traceShots(settings, workers);
    if (settings.chargeHidden) {
      scan::keepWhatAnExperimenterHas(traced);
    }
  });
  std::int64_t points = 0;
  for (const scan::TracedShot& shot : traced) {
    points += static_cast<std::int64_t>(shot.traced.points.size());
  }
  py::array rows = rowsOf<TraceRow>(points);
  TraceRow* out = rowData<TraceRow>(rows);
  for (const scan::TracedShot& shot : traced) {
    std::int64_t point = 0;
    for (const PathPoint& p : shot.traced.points) {
      // A hidden charge's landing has neither a step nor a velocity.
      const bool landing = shot.chargeHidden && point > 0;
      *out++ = {shot.index,   shot.spread ? static_cast<std::int64_t>(shot.seed) : -1,
                point,        landing ? -1 : p.step,
                p.position.x, p.position.y,
                p.position.z, p.velocity.x,
                p.velocity.y, p.velocity.z};
      ++point;
    }
  }
  return rows;
}

py::dict rutherford(double voltage, const py::object& x, const py::object& y,
                    const py::object& count, const py::object& seed, const py::object& fromDegrees,
                    const py::object& toDegrees, const py::object& bins, const py::object& threads,
                    bool landOnPlane, bool relativistic, const py::object& chargeAt,
                    const py::object& charge) {
  scan::RutherfordSettings settings;
  settings.voltage = answer("voltage", voltageQuestion, voltage);
  const auto aim = [](const char* name, const Question& question, const py::object& value,
                      const char* typed) {
    return value.is_none() ? *answerFor(question, typed)
                           : answer(name, question, number(name, value));
  };
  settings.x = aim("x", xQuestion, x, scan::defaultRutherfordX);
  settings.y = aim("y", yQuestion, y, scan::defaultRutherfordY);
  bool hidden = false;
  settings.charge = fieldCharge(chargeAt, charge, py::none(), hidden);
  // By default the beam is aimed at the charge, a set one too.
  if ((!chargeAt.is_none() || !charge.is_none()) && x.is_none() && y.is_none()) {
    settings.x = settings.charge.position.x;
    settings.y = settings.charge.position.y;
  }
  settings.model.landOnPlane = landOnPlane;
  settings.model.relativistic = relativistic;
  settings.count = static_cast<std::int64_t>(wholeNumber("count", count, 1, scan::maxShots));
  for (const auto& [name, given, edge] :
       {std::tuple{"from_deg", &fromDegrees, &settings.fromDegrees},
        std::tuple{"to_deg", &toDegrees, &settings.toDegrees}}) {
    if (!given->is_none()) {
      double degrees = 0;
      const std::optional<std::string> problem =
          scan::readAngle(typedText(number(name, *given)), degrees);
      if (problem) {
        throw py::value_error(std::string(name) + ": " + *problem);
      }
      *edge = degrees;
    }
  }
  if (!bins.is_none()) {
    settings.bins = static_cast<int>(wholeNumber("bins", bins, 1, scan::maxRutherfordBins));
  }
  if (const std::optional<std::string> problem =
          scan::emptyBinningProblem(settings, "from_deg", "to_deg")) {
    throw py::value_error(*problem);
  }
  scan::ScanSettings shots;
  static_cast<scan::BeamSettings&>(shots) = settings;
  shots.count = settings.count;
  shots.seed = runSeed(seed);
  scan::RutherfordAnalysis analysis(settings);
  scan::ShotStatistics statistics;
  fire(shots, python::threads(threads), [&](const scan::ShotRecord& record) {
    analysis.add(
        scan::scatteredShot(record.launchX, record.launchY, record.flight, settings.charge));
    statistics.add(record);
  });
  const scan::RutherfordResult result = analysis.result();
  py::array table = rowsOf<AngleBinRow>(static_cast<std::int64_t>(result.bins.size()));
  AngleBinRow* out = rowData<AngleBinRow>(table);
  constexpr double squareMillimetresPerSquareMetre = 1e6;
  for (const scan::AngleBin& bin : result.bins) {
    const double scale = squareMillimetresPerSquareMetre / bin.solidAngle;
    *out++ = {bin.from * scan::degreesPerRadian,
              bin.to * scan::degreesPerRadian,
              bin.shots,
              bin.effectiveShots,
              bin.crossSection * scale,
              bin.error * scale,
              bin.rutherford * scale,
              bin.fitted()};
  }
  const scan::ExponentFit& exponent = result.exponent;
  const py::object none = py::none();
  return py::dict(
      "seed"_a = shots.seed, "shots"_a = result.shots, "hits"_a = statistics.summary().hits,
      "out_of_budget"_a = result.outOfBudget, "b0_m"_a = result.b0, "bins"_a = table,
      "fitted_bins"_a = result.fittedBins,
      "chi_square"_a = result.fittedBins > 0 ? py::object(py::float_(result.chiSquare)) : none,
      "exponent"_a = exponent.found ? py::object(py::float_(exponent.n)) : none,
      "exponent_error"_a = exponent.found ? py::object(py::float_(exponent.error)) : none,
      "exponent_text"_a = exponent.found ? py::object(py::str(scan::exponentText(exponent))) : none,
      "slope"_a = result.slope, "slope_error"_a = result.slopeError,
      "charge_C"_a = result.charge.charge, "charge_error_C"_a = result.charge.statistical,
      "charge_systematic_C"_a = result.charge.systematic,
      "charge_text"_a = scan::chargeText(result.charge.charge, result.charge.statistical));
}

}  // namespace

}  // namespace python

PYBIND11_MODULE(electron_beam, module) {
  namespace py = pybind11;
  using namespace pybind11::literals;
  using python::defaultBlock;
  // Each docstring begins with the call's signature in Python's words.
  py::options options;
  options.disable_function_signatures();
  module.doc() =
      "The electron-beam line from Python: beam-scan's experiments, with NumPy arrays out.\n\n"
      "An electron leaves the launch plane 10 m before a 40 cm x 40 cm detector, aimed at\n"
      "(x, y), and passes a fixed negative point charge on its way. Every call runs what\n"
      "beam-scan runs, on the same worker threads, and gives the same numbers to the last\n"
      "bit: shots(...) is `beam-scan shots --csv`, measurements(...) is its --measurements,\n"
      "locate(...) is `beam-scan locate`, and so on.\n\n"
      "Units: voltages in V; aims, charge places and measured landings in cm, as typed at\n"
      "the console; the records' launch and landing columns in m, as the CSVs have them;\n"
      "charges in pC.\n\n"
      "Arguments are refused as beam-scan refuses its options, with its sentence: a value\n"
      "out of range or NaN raises ValueError, a value of the wrong type TypeError. The runs\n"
      "release the interpreter's lock, and Ctrl-C stops them with KeyboardInterrupt.";
  module.attr("__version__") = ELECTRON_BEAM_VERSION;

  python::notDetermined() = PyErr_NewExceptionWithDoc(
      "electron_beam.NotDetermined",
      "The measurements cannot determine the charge: too few settings, no shot detected, or "
      "parameters that the fit cannot tell apart. A ValueError; its text says which.",
      PyExc_ValueError, nullptr);
  if (python::notDetermined() == nullptr) {
    throw py::error_already_set();
  }
  module.attr("NotDetermined") = py::reinterpret_borrow<py::object>(python::notDetermined());

  const char* beamArguments =
      "voltage : float\n"
      "    Beam voltage in V, 1 to 10000.\n"
      "x, y : float\n"
      "    Aim point on the launch plane in cm, -20 to 20 each.\n";
  const char* runArguments =
      "seed : int, optional\n"
      "    Run seed, 0 to 2**64 - 1; shot k's spread is seeded from it and k. By default\n"
      "    from the clock.\n"
      "threads : int, optional\n"
      "    Worker threads, 1 to 4096 (by default, the CPUs this process may use). The\n"
      "    records do not depend on it.\n";
  const char* modelArguments =
      "land_on_plane : bool\n"
      "    Report where the path crosses the detector plane z = 0, not where the crossing\n"
      "    step ended.\n"
      "relativistic : bool\n"
      "    Fly relativistically (the console's model is Newton's).\n"
      "charge_at : (float, float, float), optional\n"
      "    The field charge's place (x, y, z) in cm: x and y -20 to 20, z -100 to -1.\n"
      "charge : float, optional\n"
      "    The field charge in pC, -1000 to -1 (by default the console's, -86.2193).\n";
  const char* mysteryArgument =
      "mystery : int, optional\n"
      "    Hide a field charge drawn from this number (0 to 2**64 - 1); reveal(n) shows it.\n";
  const std::string beamDoc = std::string(beamArguments) +
                              "count : int\n"
                              "    Shots, 1 to 100000000.\n" +
                              runArguments + modelArguments + mysteryArgument;

  module.def("shots", &python::shots,
             ("shots(voltage, x, y, count=1000, *, seed=None, threads=None, land_on_plane=False, "
              "relativistic=False, charge_at=None, charge=None, mystery=None)\n\n"
              "Fires count electrons with the beam's spread: the records of `beam-scan shots "
              "--csv`.\n\n"
              "Parameters\n----------\n" +
              beamDoc +
              "\nReturns\n-------\n"
              "numpy.ndarray, structured, one row per shot, the CSV's columns:\n"
              "    index, seed (the shot's spread seed), launch_x_m, launch_y_m (m, after the\n"
              "    spread), hit, landing_x_m, landing_y_m, landing_z_m (m), steps, end\n"
              "    ('crossed', 'escaped' or 'budget').\n"
              "    Memory: count rows of 96 bytes; shots_in_blocks streams instead.\n")
                 .c_str(),
             "voltage"_a, "x"_a, "y"_a, "count"_a = 1000, py::kw_only(), "seed"_a = py::none(),
             "threads"_a = py::none(), "land_on_plane"_a = false, "relativistic"_a = false,
             "charge_at"_a = py::none(), "charge"_a = py::none(), "mystery"_a = py::none());

  module.def(
      "measurements", &python::measurements,
      ("measurements(voltage, x, y, count=1000, *, seed=None, threads=None, land_on_plane=False, "
       "relativistic=False, charge_at=None, charge=None, mystery=None)\n\n"
       "Fires count electrons and keeps what an experimenter has: the rows of `beam-scan "
       "shots --measurements`, for locate().\n\n"
       "Parameters\n----------\n" +
       beamDoc +
       "\nReturns\n-------\n"
       "numpy.ndarray, structured, one row per shot:\n"
       "    voltage_V (V), aim_x_cm, aim_y_cm (cm, the aim as typed), landing_x_cm,\n"
       "    landing_y_cm (cm; NaN for an electron not detected).\n")
          .c_str(),
      "voltage"_a, "x"_a, "y"_a, "count"_a = 1000, py::kw_only(), "seed"_a = py::none(),
      "threads"_a = py::none(), "land_on_plane"_a = false, "relativistic"_a = false,
      "charge_at"_a = py::none(), "charge"_a = py::none(), "mystery"_a = py::none());

  const std::string blocksDoc =
      "each : callable\n"
      "    Called with every block in shot order: a structured array of `block` rows (the\n"
      "    last one shorter). An exception it raises stops the run.\n"
      "block : int\n"
      "    Rows per block.\n";
  module.def(
      "shots_in_blocks", &python::shotsInBlocks,
      ("shots_in_blocks(voltage, x, y, count, each, *, block=65536, seed=None, threads=None, "
       "land_on_plane=False, relativistic=False, charge_at=None, charge=None, mystery=None)\n\n"
       "Fires count electrons as shots() does and hands the records to each(block) a "
       "block at a time: the memory is one block's, however many shots (10**8 take a "
       "few MB).\n\n"
       "Parameters\n----------\n" +
       beamDoc + blocksDoc + "\nThe rows are those of shots(), bit for bit.\n")
          .c_str(),
      "voltage"_a, "x"_a, "y"_a, "count"_a, "each"_a, py::kw_only(), "block"_a = defaultBlock,
      "seed"_a = py::none(), "threads"_a = py::none(), "land_on_plane"_a = false,
      "relativistic"_a = false, "charge_at"_a = py::none(), "charge"_a = py::none(),
      "mystery"_a = py::none());
  module.def("measurements_in_blocks", &python::measurementsInBlocks,
             ("measurements_in_blocks(voltage, x, y, count, each, *, block=65536, seed=None, "
              "threads=None, land_on_plane=False, relativistic=False, charge_at=None, charge=None, "
              "mystery=None)\n\n"
              "Fires count electrons as measurements() does and hands the rows to each(block) "
              "a block at a time, in flat memory.\n\n"
              "Parameters\n----------\n" +
              beamDoc + blocksDoc)
                 .c_str(),
             "voltage"_a, "x"_a, "y"_a, "count"_a, "each"_a, py::kw_only(),
             "block"_a = defaultBlock, "seed"_a = py::none(), "threads"_a = py::none(),
             "land_on_plane"_a = false, "relativistic"_a = false, "charge_at"_a = py::none(),
             "charge"_a = py::none(), "mystery"_a = py::none());

  module.def("locate", &python::locate,
             "locate(measurements, *, resolution=None, land_on_plane=False)\n\n"
             "Fits the field charge's place and size to measured landings, as `beam-scan "
             "locate` does.\n\n"
             "Parameters\n----------\n"
             "measurements : array, path or list of paths\n"
             "    What measurements() gives (or several, concatenated), an array of shape\n"
             "    (n, 5) in its columns' order, or files: measurements CSVs (beam-scan shots\n"
             "    --measurements) or transcripts of the console program, in any mix.\n"
             "resolution : float, optional\n"
             "    How finely the landings were read, in cm, 0 to 40 (by default 0.1 for a\n"
             "    transcript, 0 for a CSV or an array).\n"
             "land_on_plane : bool\n"
             "    The landings are where the path crossed z = 0 (shots(land_on_plane=True)).\n\n"
             "Returns\n-------\n"
             "dict with\n"
             "    estimate, errors : arrays of x, y, z (cm) and Q (pC), the errors 1 sigma;\n"
             "    covariance, correlation : 4 x 4 arrays in that order;\n"
             "    chi_square, degrees_of_freedom, p_value : the fit's goodness;\n"
             "    shots, detected : the shots read, and those detected;\n"
             "    next_shot : dict(voltage (V), x, y (cm), detected_chance), the setting that\n"
             "        would narrow the errors most, or None;\n"
             "    report : beam-scan locate's lines from the estimate on.\n\n"
             "Raises\n------\n"
             "NotDetermined (a ValueError) when the data cannot decide the charge;\n"
             "ValueError for a row that beam-scan locate would refuse.\n",
             "measurements"_a, py::kw_only(), "resolution"_a = py::none(),
             "land_on_plane"_a = false);

  module.def("console_shot", &python::consoleShot,
             "console_shot(voltage, x, y, *, seed=None)\n\n"
             "Fires one electron as the console program fires it, with its sentence.\n\n"
             "Parameters\n----------\n"
             "voltage : float\n    Beam voltage in V, 1 to 10000.\n"
             "x, y : float\n    Aim in cm, -20 to 20 each.\n"
             "seed : int, optional\n"
             "    The spread's seed, 0 to 2**32 - 1; by default the clock's, as the console's.\n\n"
             "Returns\n-------\n"
             "dict with text (the console's lines for the shot, byte for byte), seed, hit,\n"
             "launch_x_cm, launch_y_cm (after the spread), landing_x_cm, landing_y_cm,\n"
             "landing_z_cm, steps and end.\n",
             "voltage"_a, "x"_a, "y"_a, py::kw_only(), "seed"_a = py::none());

  module.def("reveal", &python::reveal,
             "reveal(mystery)\n\n"
             "The field charge that a mystery number hides, as `beam-scan reveal` says it.\n\n"
             "Returns\n-------\n"
             "dict with x_cm, y_cm, z_cm, Q_pC and text (beam-scan reveal's line).\n",
             "mystery"_a);

  module.def(
      "sweep", &python::sweep,
      ("sweep(x, y, *, start=1, stop=10000, count=50, linear=False, threads=None, "
       "land_on_plane=False, relativistic=False, charge_at=None, charge=None, mystery=None)\n\n"
       "One electron per voltage, without spread, beside the exact orbit: the rows of "
       "`beam-scan sweep --csv`.\n\n"
       "Parameters\n----------\n"
       "x, y : float\n    Aim in cm, -20 to 20 each.\n"
       "start, stop : float\n    First and last voltage in V, 1 to 10000.\n"
       "count : int\n    Voltages, 1 to 100000.\n"
       "linear : bool\n    Space them linearly (by default, logarithmically).\n"
       "threads : int, optional\n    Worker threads, 1 to 4096.\n" +
       std::string(modelArguments) + mysteryArgument +
       "\nReturns\n-------\n"
       "numpy.ndarray, structured, one row per voltage: voltage_V, hit, end, steps,\n"
       "sim_x_m, sim_y_m, sim_z_m (m, the flight's end), exact_crosses, exact_x_m,\n"
       "exact_y_m (the exact orbit at z = 0), exact_at_sim_z_x_m, exact_at_sim_z_y_m\n"
       "(at the flight's z), difference_x_um, difference_y_um (simulated minus exact\n"
       "at the flight's z, um) and difference_at_z0_x_um, difference_at_z0_y_um (at\n"
       "z = 0); NaN where the CSV leaves a number empty.\n")
          .c_str(),
      "x"_a, "y"_a, py::kw_only(), "start"_a = 1.0, "stop"_a = 10000.0, "count"_a = 50,
      "linear"_a = false, "threads"_a = py::none(), "land_on_plane"_a = false,
      "relativistic"_a = false, "charge_at"_a = py::none(), "charge"_a = py::none(),
      "mystery"_a = py::none());

  module.def(
      "trace", &python::trace,
      ("trace(voltage, x, y, count=1, *, spread=True, seed=None, threads=None, "
       "land_on_plane=False, relativistic=False, charge_at=None, charge=None, mystery=None)\n\n"
       "A few electrons with their paths: the kept points of `beam-scan trace --csv`.\n\n"
       "Parameters\n----------\n" +
       std::string(beamArguments) +
       "count : int\n    Shots, 1 to 300.\n"
       "spread : bool\n"
       "    With the beam's spread, the very shots that shots() fires for the same seed;\n"
       "    False: the ideal beam from exactly (x, y).\n" +
       runArguments + modelArguments + mysteryArgument +
       "\nReturns\n-------\n"
       "numpy.ndarray, structured, one row per kept point: shot, seed (-1 without\n"
       "spread), point, step (-1 where a hidden charge's landing has none), x_m, y_m,\n"
       "z_m (m), vx_m_s, vy_m_s, vz_m_s (m/s; NaN where hidden).\n")
          .c_str(),
      "voltage"_a, "x"_a, "y"_a, "count"_a = 1, py::kw_only(), "spread"_a = true,
      "seed"_a = py::none(), "threads"_a = py::none(), "land_on_plane"_a = false,
      "relativistic"_a = false, "charge_at"_a = py::none(), "charge"_a = py::none(),
      "mystery"_a = py::none());

  module.def(
      "rutherford", &python::rutherford,
      ("rutherford(*, voltage=10000, x=None, y=None, count=10000, seed=None, from_deg=None, "
       "to_deg=None, bins=None, threads=None, land_on_plane=False, relativistic=False, "
       "charge_at=None, charge=None)\n\n"
       "Rutherford scattering from the beam's own spread, as `beam-scan rutherford` runs it: "
       "the cross-section per angle bin, the law's exponent and the charge.\n\n"
       "Parameters\n----------\n"
       "voltage : float\n    Beam voltage in V, 1 to 10000 (default 10000).\n"
       "x, y : float, optional\n"
       "    Aim in cm (default: at the console's charge, 5.435205, -2.59338, or at a set\n"
       "    charge).\n"
       "count : int\n    Shots, 1 to 100000000.\n" +
       std::string(runArguments) +
       "from_deg, to_deg : float, optional\n"
       "    Edges of the angle bins in degrees, above 0 and up to 180 (default: where the\n"
       "    beam reaches).\n"
       "bins : int, optional\n    Angle bins, 1 to 1000 (default: from count).\n" +
       modelArguments +
       "\nReturns\n-------\n"
       "dict with\n"
       "    bins : structured array, one row per angle bin: from_deg, to_deg, shots,\n"
       "        effective_shots, cross_section_mm2_sr, error_mm2_sr (1 sigma),\n"
       "        rutherford_mm2_sr (the law's), fitted (whether the fits take it);\n"
       "    exponent, exponent_error, exponent_text : n of dsigma/dOmega ~ sin(theta/2)**-n\n"
       "        (4 for Rutherford) and its 1 sigma error, None when not fitted;\n"
       "    chi_square : of the fitted bins against the law; fitted_bins;\n"
       "    charge_C, charge_error_C, charge_systematic_C, charge_text : the charge from\n"
       "        each shot's angle (C);\n"
       "    b0_m : kappa / v_inf**2 (m); slope, slope_error; seed, shots, hits,\n"
       "        out_of_budget.\n")
          .c_str(),
      py::kw_only(), "voltage"_a = 10000.0, "x"_a = py::none(), "y"_a = py::none(),
      "count"_a = 10000, "seed"_a = py::none(), "from_deg"_a = py::none(), "to_deg"_a = py::none(),
      "bins"_a = py::none(), "threads"_a = py::none(), "land_on_plane"_a = false,
      "relativistic"_a = false, "charge_at"_a = py::none(), "charge"_a = py::none());
}
