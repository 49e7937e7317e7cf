#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "experiments/shots/shots.h"
#include "experiments/sweep/sweep.h"
#include "physics/flight.h"

// The rows that the module hands to NumPy: one C++ struct each, laid out as
// a structured array whose fields are named as beam-scan's CSV columns.

namespace python {

namespace py = pybind11;

/// A flight's end as the CSV names it ("crossed", "escaped", "budget"), as
/// NumPy's fixed-width text of this many characters.
inline constexpr std::size_t endNameLength = 7;
using EndName = char32_t[endNameLength];

/// Writes the CSV's name of end into name.
void writeEndName(EndName& name, FlightEnd end);

/// One shot, as a row of `beam-scan shots --csv`; the array lists the
/// columns in the CSV's order, and the members are ordered to leave little
/// padding.
struct ShotRow {
  std::int64_t index;
  double launchX;   ///< m
  double launchY;   ///< m
  double landingX;  ///< m
  double landingY;
  double landingZ;
  std::int64_t steps;
  std::uint32_t seed;
  EndName end;
  bool hit;
};

/// Fills row from a shot's record.
void fillShotRow(ShotRow& row, const scan::ShotRecord& record);

/// One shot as the experimenter has it, as a row of `beam-scan shots
/// --measurements`: a landing not detected is NaN.
struct MeasurementRow {
  double voltage;  ///< V
  double aimX;     ///< cm, as typed
  double aimY;
  double landingX;  ///< cm
  double landingY;
};

/// Fills row from a shot of a run at voltage (V) aimed at (x, y) (m).
void fillMeasurementRow(MeasurementRow& row, const scan::ShotRecord& record, double voltage,
                        double x, double y);

/// One voltage of a sweep, as a row of `beam-scan sweep --csv`.
struct SweepRow {
  double voltage;
  bool hit;
  EndName end;
  std::int64_t steps;
  double simX;  ///< m
  double simY;
  double simZ;
  bool exactCrosses;
  double exactX;  ///< m; NaN unless the exact orbit crosses
  double exactY;
  double exactAtSimZX;  ///< m; NaN unless compared
  double exactAtSimZY;
  double differenceX;  ///< um
  double differenceY;
  double differenceAtZ0X;  ///< um
  double differenceAtZ0Y;
};

/// Fills row from a point of a sweep.
void fillSweepRow(SweepRow& row, const scan::SweepPoint& point);

/// One kept point of a traced path, as a row of `beam-scan trace --csv`: a
/// seed or step that the CSV leaves empty is -1, a number NaN.
struct TraceRow {
  std::int64_t shot;
  std::int64_t seed;
  std::int64_t point;
  std::int64_t step;
  double x;  ///< m
  double y;
  double z;
  double vx;  ///< m/s
  double vy;
  double vz;
};

/// One angle bin of a scattering run, in the report's units.
struct AngleBinRow {
  double fromDegrees;
  double toDegrees;
  std::int64_t shots;
  double effectiveShots;
  double crossSection;  ///< mm^2/sr
  double error;         ///< mm^2/sr
  double rutherford;    ///< mm^2/sr
  bool fitted;
};

/// The structured dtype of a row type.
template <typename Row>
py::dtype dtypeOf();

template <>
py::dtype dtypeOf<ShotRow>();
template <>
py::dtype dtypeOf<MeasurementRow>();
template <>
py::dtype dtypeOf<SweepRow>();
template <>
py::dtype dtypeOf<TraceRow>();
template <>
py::dtype dtypeOf<AngleBinRow>();

/// Raises MemoryError, saying what would help, when count rows of size bytes
/// would not fit in the machine's memory: a run would fill it only to be
/// stopped, perhaps with the interpreter, when it is nearly done.
void checkRowsFit(std::int64_t count, std::size_t size);

/// A structured array of count rows of type Row, to fill. Its bytes start as
/// zeros, so that the padding between members is the same in every run, and
/// the system gives its pages only as they are filled.
template <typename Row>
py::array rowsOf(std::int64_t count) {
  checkRowsFit(count, sizeof(Row));
  return py::module_::import("numpy").attr("zeros")(count, dtypeOf<Row>());
}

/// The rows of an array that rowsOf made, to fill.
template <typename Row>
Row* rowData(py::array& rows) {
  return static_cast<Row*>(rows.mutable_data());
}

}  // namespace python
