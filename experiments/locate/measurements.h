#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "vector/3D_vector.h"

// The measurements of an experimenter: for each shot the voltage, the aim and
// where the electron landed, never the launch point after the beam's spread.
// They are written as a CSV (beam-scan shots --measurements) and read back
// from it or from a transcript of the console program.
//
//   voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm
//   1000,5,-2,5.0123,-2.0456
//   10,19,19,,
//
// One row per shot; an electron that was not detected has an empty landing.

namespace scan {

/// One shot as the experimenter knows it.
struct Measurement {
  double voltage = 0;     ///< V
  double aimX = 0;        ///< cm
  double aimY = 0;        ///< cm
  bool detected = false;  ///< false for an electron not detected
  double landingX = 0;    ///< cm, when detected
  double landingY = 0;    ///< cm
  /// True when the aim was read to the transcript's 0.1 cm rather than as
  /// typed: the console prints it so from the first hit on.
  bool aimRounded = false;
};

/// A shot as the experimenter knows it: at voltage (V), aimed at (x, y) (m,
/// written back as typed, in cm), and where it landed (m) when hit. Every
/// front end that writes measurements builds them so.
Measurement measurementOf(double voltage, double x, double y, bool hit, const Vector3d& landing);

/// The header row of the measurements CSV.
inline constexpr const char* measurementsHeader =
    "voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm";

/// Writes the header row and its line end.
void writeMeasurementsHeader(std::ostream& out);

/// Writes one shot's row.
void writeMeasurementRow(std::ostream& out, const Measurement& measurement);

/// The reading resolution of a transcript's numbers by default (cm): the
/// console prints landings, and aims from the first hit on, to 0.1 cm.
inline constexpr double transcriptResolution = 0.1;
/// The largest reading resolution (cm): the window's width.
inline constexpr double largestResolution = 40;

/// The longest line a measurements file may have (bytes); a longer one is
/// refused, not read into memory.
inline constexpr std::size_t maxMeasurementsLine = std::size_t{1} << 20;

/// The kind of a measurements file, recognised from its content.
enum class MeasurementsFormat {
  csv,         ///< the measurements CSV, header first
  transcript,  ///< the standard output of the console program
};

/// What reading a file came to: its format, or the first line it could not
/// read (numbered from 1) and why.
struct MeasurementsRead {
  MeasurementsFormat format = MeasurementsFormat::csv;
  std::int64_t shots = 0;      ///< shots read
  std::int64_t errorLine = 0;  ///< 0 when every line was read
  std::string error;           ///< what is wrong with that line
};

/// Takes the shots of a file, one at a time, with the file's format.
using MeasurementSink = std::function<void(const Measurement&, MeasurementsFormat)>;

/// Reads the measurements of in, a CSV or a console transcript (recognised
/// from the content), handing each shot to take in order. A transcript gives
/// the announcement and outcome lines, wherever the prompts left them; its
/// other lines are passed over, but rows of a CSV among them are refused. A
/// landing off the detector is refused, and so, in a CSV, is a landing that
/// repeats another to 17 digits. A byte-order mark before the first line is
/// passed over.
MeasurementsRead readMeasurements(std::istream& in, const MeasurementSink& take);

}  // namespace scan
