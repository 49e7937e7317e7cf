/*
 * Turns simulation results into fixed-layout rows that NumPy can read as structured arrays. The
 * fill functions copy one record or sweep point into one row, and each dtypeOf specialization
 * describes a row's bytes by column name, format and offset. Both sides must agree with the row
 * struct: a member whose type changes needs its format string changed too, or Python misreads the
 * bytes. checkRowsFit compares the size of a whole table with physical memory and raises a Python
 * MemoryError when it is larger.
 */
#include "python/records.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <unistd.h>

#include "experiments/locate/measurements.h"

namespace python {

namespace {

/// A field of a row: its column's name, NumPy's format and its offset.
struct Field {
  const char* name;
  const char* format;
  std::size_t offset;
};

/// The dtype of rows of size bytes with the given fields.
py::dtype structured(std::initializer_list<Field> fields, std::size_t size) {
  py::list names;
  py::list formats;
  py::list offsets;
  // The three lists run in parallel, so entry i of each describes the same column.
  for (const Field& field : fields) {
    names.append(field.name);
    formats.append(field.format);
    offsets.append(field.offset);
  }
  py::dict spec;
  spec["names"] = names;
  spec["formats"] = formats;
  spec["offsets"] = offsets;
  // The explicit item size counts the padding at the end of the struct; with a smaller stride,
  // NumPy would drift off the row boundaries from the second row on.
  spec["itemsize"] = size;
  return py::dtype::from_args(spec);
}

// The "<" fixes little-endian order, while the rows hold the host's native bytes, so the two match
// on little-endian machines.
constexpr const char* int64 = "<i8";
constexpr const char* float64 = "<f8";
constexpr const char* boolean = "?";
// Seven UCS-4 characters, 28 bytes; this number must match endNameLength, the size of the array
// that writeEndName fills.
constexpr const char* endText = "<U7";

}  // namespace

void checkRowsFit(std::int64_t count, std::size_t size) {
  // Multiplying as doubles avoids integer overflow for huge counts. For example, 2,000,000,000
  // rows of 40 bytes give 8e10 bytes, reported as 80.0 GB and refused on a machine with 64 GB.
  const double bytes = static_cast<double>(count) * static_cast<double>(size);
  const double memory =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (memory > 0 && bytes > memory) {
    constexpr double bytesPerGigabyte = 1e9;
    // The Python error must be set before the throw, because error_already_set picks up the
    // pending error. Both steps need the GIL.
    PyErr_SetString(PyExc_MemoryError,
                    fmt::format(FMT_STRING("{} rows of {} bytes take {:.1f} GB, more than this "
                                           "machine's {:.1f} GB: the *_in_blocks calls stream "
                                           "them in the memory of one block"),
                                count, size, bytes / bytesPerGigabyte, memory / bytesPerGigabyte)
                        .c_str());
    throw py::error_already_set();
  }
}

// Writes the name as UTF-32 code units, one per character, cutting it at endNameLength. A name
// that fills the array gets no terminator, which NumPy's fixed-width text doesn't need.
void writeEndName(EndName& name, FlightEnd end) {
  const char* text = flightEndName(end);
  std::size_t k = 0;
  for (; k < endNameLength && text[k] != '\0'; ++k) {
    // Going through unsigned char keeps a byte above 127 from being sign-extended: where char is
    // signed, 0xE9 would otherwise become 0xFFFFFFE9.
    name[k] = static_cast<char32_t>(static_cast<unsigned char>(text[k]));
  }
  // NumPy drops trailing zeros, so clearing the rest keeps old memory from showing up as text.
  // With a length of 7, a three-letter name leaves entries 3 to 6 to clear.
  for (; k < endNameLength; ++k) {
    name[k] = 0;
  }
}

void fillShotRow(ShotRow& row, const scan::ShotRecord& record) {
  row.index = record.index;
  row.seed = record.seed;
  row.launchX = record.launchX;
  row.launchY = record.launchY;
  row.hit = record.hit;
  row.landingX = record.flight.position.x;
  row.landingY = record.flight.position.y;
  row.landingZ = record.flight.position.z;
  row.steps = record.flight.steps;
  writeEndName(row.end, record.flight.end);
}

// Takes the values from measurementOf's result rather than from the record, and replaces the
// landing of an undetected shot with NaN so that it can't be mistaken for a real position.
void fillMeasurementRow(MeasurementRow& row, const scan::ShotRecord& record, double voltage,
                        double x, double y) {
  const scan::Measurement shot =
      scan::measurementOf(voltage, x, y, record.hit, record.flight.position);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  row.voltage = shot.voltage;
  row.aimX = shot.aimX;
  row.aimY = shot.aimY;
  row.landingX = shot.detected ? shot.landingX : nan;
  row.landingY = shot.detected ? shot.landingY : nan;
}

// Two separate conditions decide the NaNs: exactX and exactY depend on whether the exact path
// crosses, the exactAtSimZ pair on compared(). The differences are stored just as the point
// returns them.
void fillSweepRow(SweepRow& row, const scan::SweepPoint& point) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const bool compared = point.compared();
  row.voltage = point.voltage;
  row.hit = isHit(point.flight);
  writeEndName(row.end, point.flight.end);
  row.steps = point.flight.steps;
  row.simX = point.flight.position.x;
  row.simY = point.flight.position.y;
  row.simZ = point.flight.position.z;
  row.exactCrosses = point.exact.crosses;
  row.exactX = point.exact.crosses ? point.exact.position.x : nan;
  row.exactY = point.exact.crosses ? point.exact.position.y : nan;
  row.exactAtSimZX = compared ? point.exactAtSteps.position.x : nan;
  row.exactAtSimZY = compared ? point.exactAtSteps.position.y : nan;
  row.differenceX = point.differenceX();
  row.differenceY = point.differenceY();
  row.differenceAtZ0X = point.planeDifferenceX();
  row.differenceAtZ0Y = point.planeDifferenceY();
}

// Offsets are explicit, so columns needn't follow member order and padding around the one-byte hit
// is skipped. The seed is read as four unsigned bytes here, but as eight signed bytes in TraceRow.
template <>
py::dtype dtypeOf<ShotRow>() {
  return structured({{"index", int64, offsetof(ShotRow, index)},
                     {"seed", "<u4", offsetof(ShotRow, seed)},
                     {"launch_x_m", float64, offsetof(ShotRow, launchX)},
                     {"launch_y_m", float64, offsetof(ShotRow, launchY)},
                     {"hit", boolean, offsetof(ShotRow, hit)},
                     {"landing_x_m", float64, offsetof(ShotRow, landingX)},
                     {"landing_y_m", float64, offsetof(ShotRow, landingY)},
                     {"landing_z_m", float64, offsetof(ShotRow, landingZ)},
                     {"steps", int64, offsetof(ShotRow, steps)},
                     {"end", endText, offsetof(ShotRow, end)}},
                    sizeof(ShotRow));
}

template <>
py::dtype dtypeOf<MeasurementRow>() {
  return structured({{"voltage_V", float64, offsetof(MeasurementRow, voltage)},
                     {"aim_x_cm", float64, offsetof(MeasurementRow, aimX)},
                     {"aim_y_cm", float64, offsetof(MeasurementRow, aimY)},
                     {"landing_x_cm", float64, offsetof(MeasurementRow, landingX)},
                     {"landing_y_cm", float64, offsetof(MeasurementRow, landingY)}},
                    sizeof(MeasurementRow));
}

// Positions are labelled in metres but differences in micrometres, so subtracting two position
// columns gives a number a million times smaller than the matching difference column.
template <>
py::dtype dtypeOf<SweepRow>() {
  return structured({{"voltage_V", float64, offsetof(SweepRow, voltage)},
                     {"hit", boolean, offsetof(SweepRow, hit)},
                     {"end", endText, offsetof(SweepRow, end)},
                     {"steps", int64, offsetof(SweepRow, steps)},
                     {"sim_x_m", float64, offsetof(SweepRow, simX)},
                     {"sim_y_m", float64, offsetof(SweepRow, simY)},
                     {"sim_z_m", float64, offsetof(SweepRow, simZ)},
                     {"exact_crosses", boolean, offsetof(SweepRow, exactCrosses)},
                     {"exact_x_m", float64, offsetof(SweepRow, exactX)},
                     {"exact_y_m", float64, offsetof(SweepRow, exactY)},
                     {"exact_at_sim_z_x_m", float64, offsetof(SweepRow, exactAtSimZX)},
                     {"exact_at_sim_z_y_m", float64, offsetof(SweepRow, exactAtSimZY)},
                     {"difference_x_um", float64, offsetof(SweepRow, differenceX)},
                     {"difference_y_um", float64, offsetof(SweepRow, differenceY)},
                     {"difference_at_z0_x_um", float64, offsetof(SweepRow, differenceAtZ0X)},
                     {"difference_at_z0_y_um", float64, offsetof(SweepRow, differenceAtZ0Y)}},
                    sizeof(SweepRow));
}

template <>
py::dtype dtypeOf<TraceRow>() {
  return structured({{"shot", int64, offsetof(TraceRow, shot)},
                     {"seed", int64, offsetof(TraceRow, seed)},
                     {"point", int64, offsetof(TraceRow, point)},
                     {"step", int64, offsetof(TraceRow, step)},
                     {"x_m", float64, offsetof(TraceRow, x)},
                     {"y_m", float64, offsetof(TraceRow, y)},
                     {"z_m", float64, offsetof(TraceRow, z)},
                     {"vx_m_s", float64, offsetof(TraceRow, vx)},
                     {"vy_m_s", float64, offsetof(TraceRow, vy)},
                     {"vz_m_s", float64, offsetof(TraceRow, vz)}},
                    sizeof(TraceRow));
}

// The shots column is an integer count, while effective_shots is floating point and can hold
// fractions.
template <>
py::dtype dtypeOf<AngleBinRow>() {
  return structured({{"from_deg", float64, offsetof(AngleBinRow, fromDegrees)},
                     {"to_deg", float64, offsetof(AngleBinRow, toDegrees)},
                     {"shots", int64, offsetof(AngleBinRow, shots)},
                     {"effective_shots", float64, offsetof(AngleBinRow, effectiveShots)},
                     {"cross_section_mm2_sr", float64, offsetof(AngleBinRow, crossSection)},
                     {"error_mm2_sr", float64, offsetof(AngleBinRow, error)},
                     {"rutherford_mm2_sr", float64, offsetof(AngleBinRow, rutherford)},
                     {"fitted", boolean, offsetof(AngleBinRow, fitted)}},
                    sizeof(AngleBinRow));
}

}  // namespace python
