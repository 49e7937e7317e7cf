#include "experiments/locate/measurements.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "entry/line_reader.h"
#include "entry/number_entry.h"
#include "entry/questions.h"
#include "physics/constants.h"
#include "text/console_lines.h"
#include "text/number_text.h"

namespace scan {

namespace {

/// The detector's half width (cm), the window a landing must lie in.
constexpr double windowHalfWidth = detectorHalfWidth * centimetresPerMetre;

/// The byte-order mark that a spreadsheet may write before a CSV's header.
constexpr const char* byteOrderMark = "\xEF\xBB\xBF";
/// A landing written with at least this many significant digits in each
/// coordinate is one electron's: two cannot agree to so many.
constexpr int oneElectronsDigits = 15;

/// The significant digits of a number's text: those of its mantissa, from the
/// first that is not zero.
int significantDigits(const std::string& text) {
  int digits = 0;
  bool started = false;
  for (const char c : text) {
    if (c == 'e' || c == 'E') {
      break;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      started = started || c != '0';
      digits += started ? 1 : 0;
    }
  }
  return digits;
}

/// The number text stands for in the console's number rule, or nothing.
std::optional<double> numberIn(const std::string& text) {
  if (!isNumber(text)) {
    return std::nullopt;
  }
  return std::strtod(text.c_str(), nullptr);
}

/// The fields of a CSV line, split at every comma.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

/// Reads the numbers of "A<u1>, B<u2>, ...<end>" from the start of text: each
/// number followed by its unit and the separator in turn. Nothing unless the
/// whole text matches.
std::optional<std::vector<double>> numbersBetween(const std::string& text,
                                                  const std::vector<std::string>& after) {
  std::vector<double> numbers;
  std::size_t at = 0;
  for (const std::string& ending : after) {
    const std::size_t end = text.find(ending, at);
    if (end == std::string::npos) {
      return std::nullopt;
    }
    const std::optional<double> number = numberIn(text.substr(at, end - at));
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
    at = end + ending.size();
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  return numbers;
}

/// Why the setting (voltage, aim) is not one the console takes, or nothing.
std::optional<std::string> settingProblem(double voltage, double x, double y) {
  // The console's own questions and ranges, each entry in its unit.
  if (!isInRange(voltageQuestion, questionValue(voltageQuestion, voltage))) {
    return fmt::format(FMT_STRING("the voltage must be from {:g} to {:g} V"),
                       voltageQuestion.low * voltageQuestion.divisor,
                       voltageQuestion.high * voltageQuestion.divisor);
  }
  if (!isInRange(xQuestion, questionValue(xQuestion, x)) ||
      !isInRange(yQuestion, questionValue(yQuestion, y))) {
    return fmt::format(FMT_STRING("the aim must be from {:g} to {:g} cm"),
                       xQuestion.low * xQuestion.divisor, xQuestion.high * xQuestion.divisor);
  }
  return std::nullopt;
}

/// Why a detected landing (cm) is not one the detector could see, or nothing.
std::optional<std::string> landingProblem(double x, double y) {
  if (!(std::fabs(x) <= windowHalfWidth && std::fabs(y) <= windowHalfWidth)) {
    return "the landing must lie on the detector, from -20 to 20 cm";
  }
  return std::nullopt;
}

/// True for a line that reads as a row of the measurements CSV, or its header.
bool isCsvRow(const std::string& line) {
  if (line == measurementsHeader) {
    return true;
  }
  const std::vector<std::string> fields = fieldsOf(line);
  return fields.size() == 5 && numberIn(fields[0]) && numberIn(fields[1]) && numberIn(fields[2]);
}

/// Reads the rows of a CSV after its header.
MeasurementsRead readCsv(LineReader& lines, const MeasurementSink& take) {
  MeasurementsRead read;
  read.format = MeasurementsFormat::csv;
  // The line of each landing written to one electron's digits.
  std::map<std::pair<double, double>, std::int64_t> landings;
  std::string line;
  for (LineReader::Result result; (result = lines.next(line)) != LineReader::Result::end;) {
    const std::int64_t number = lines.number() + (result == LineReader::Result::tooLong ? 1 : 0);
    const auto fail = [&](const std::string& why) {
      read.errorLine = number;
      read.error = why;
      return read;
    };
    if (result == LineReader::Result::tooLong) {
      return fail(lines.tooLong());
    }
    if (line.empty()) {
      continue;
    }
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() != 5) {
      return fail("a row has 5 fields (" + std::string(measurementsHeader) + "), not " +
                  std::to_string(fields.size()));
    }
    Measurement m;
    const std::optional<double> voltage = numberIn(fields[0]);
    const std::optional<double> x = numberIn(fields[1]);
    const std::optional<double> y = numberIn(fields[2]);
    if (!voltage || !x || !y) {
      return fail("the voltage and the aim must be numbers");
    }
    if (const std::optional<std::string> problem = settingProblem(*voltage, *x, *y)) {
      return fail(*problem);
    }
    m.voltage = *voltage;
    m.aimX = *x;
    m.aimY = *y;
    if (!fields[3].empty() || !fields[4].empty()) {
      const std::optional<double> landingX = numberIn(fields[3]);
      const std::optional<double> landingY = numberIn(fields[4]);
      if (!landingX || !landingY) {
        return fail("a landing is two numbers, or both fields empty for an electron not detected");
      }
      if (const std::optional<std::string> problem = landingProblem(*landingX, *landingY)) {
        return fail(*problem);
      }
      if (significantDigits(fields[3]) >= oneElectronsDigits &&
          significantDigits(fields[4]) >= oneElectronsDigits) {
        const auto [at, added] = landings.emplace(std::make_pair(*landingX, *landingY), number);
        if (!added) {
          return fail("the same landing as line " + std::to_string(at->second) +
                      " to 17 digits, which two electrons cannot give: a row copied?");
        }
      }
      m.detected = true;
      m.landingX = *landingX;
      m.landingY = *landingY;
    }
    take(m, MeasurementsFormat::csv);
    ++read.shots;
  }
  return read;
}

/// Reads a console transcript whose first line is already in line.
MeasurementsRead readTranscript(LineReader& lines, std::string line, const MeasurementSink& take) {
  MeasurementsRead read;
  read.format = MeasurementsFormat::transcript;
  std::optional<Measurement> pending;  // announced, its outcome not yet read
  std::int64_t pendingLine = 0;
  bool seenHit = false;  // from the first hit on the console prints to 0.1
  std::int64_t number = 1;
  const auto fail = [&](std::int64_t at, const std::string& why) {
    read.errorLine = at;
    read.error = why;
    return read;
  };
  for (;;) {
    if (isCsvRow(line)) {
      return fail(number,
                  "a row of a measurements CSV in a console transcript: give each as a file of its "
                  "own");
    }
    const std::size_t announced = line.find(announcementStart);
    if (announced != std::string::npos) {
      if (pending) {
        return fail(pendingLine, "a shot announced without its outcome");
      }
      const std::string rest = line.substr(announced + std::string(announcementStart).size());
      const auto numbers = numbersBetween(rest, {"cm, ", "cm, ", "V)"});
      if (!numbers) {
        return fail(number, "the announcement must read (x, y, V) = (Xcm, Ycm, VV)");
      }
      const double voltage = (*numbers)[2];
      if (const std::optional<std::string> problem =
              settingProblem(voltage, (*numbers)[0], (*numbers)[1])) {
        return fail(number, *problem);
      }
      Measurement m;
      m.voltage = voltage;
      m.aimX = (*numbers)[0];
      m.aimY = (*numbers)[1];
      m.aimRounded = seenHit;
      pending = m;
      pendingLine = number;
    } else if (line.rfind(detectionStart, 0) == 0) {
      const auto numbers =
          numbersBetween(line.substr(std::string(detectionStart).size()), {"cm, ", "cm)"});
      if (!numbers) {
        return fail(number, "the hit must read (x, y) = (Xcm, Ycm)");
      }
      if (!pending) {
        return fail(number, "a hit without the shot's announcement");
      }
      if (const std::optional<std::string> problem = landingProblem((*numbers)[0], (*numbers)[1])) {
        return fail(number, *problem);
      }
      pending->detected = true;
      pending->landingX = (*numbers)[0];
      pending->landingY = (*numbers)[1];
      take(*pending, MeasurementsFormat::transcript);
      ++read.shots;
      pending.reset();
      seenHit = true;
    } else if (line == missLine) {
      if (!pending) {
        return fail(number, "a miss without the shot's announcement");
      }
      take(*pending, MeasurementsFormat::transcript);
      ++read.shots;
      pending.reset();
    }
    const LineReader::Result result = lines.next(line);
    if (result == LineReader::Result::end) {
      break;
    }
    number = lines.number() + (result == LineReader::Result::tooLong ? 1 : 0);
    if (result == LineReader::Result::tooLong) {
      return fail(number, lines.tooLong());
    }
  }
  if (pending) {
    return fail(pendingLine, "a shot announced without its outcome");
  }
  if (read.shots == 0) {
    return fail(1, "neither a measurements CSV (it begins with the header " +
                       std::string(measurementsHeader) +
                       ") nor a transcript of the console (no shot is announced)");
  }
  return read;
}

}  // namespace

Measurement measurementOf(double voltage, double x, double y, bool hit, const Vector3d& landing) {
  Measurement m;
  m.voltage = voltage;
  m.aimX = typedEntry(xQuestion, x);
  m.aimY = typedEntry(yQuestion, y);
  m.detected = hit;
  m.landingX = landing.x * centimetresPerMetre;
  m.landingY = landing.y * centimetresPerMetre;
  return m;
}

void writeMeasurementsHeader(std::ostream& out) { out << measurementsHeader << '\n'; }

void writeMeasurementRow(std::ostream& out, const Measurement& measurement) {
  out << numberText(measurement.voltage) << ',' << numberText(measurement.aimX) << ','
      << numberText(measurement.aimY) << ',';
  if (measurement.detected) {
    out << numberText(measurement.landingX) << ',' << numberText(measurement.landingY);
  } else {
    out << ',';
  }
  out << '\n';
}

MeasurementsRead readMeasurements(std::istream& in, const MeasurementSink& take) {
  LineReader lines(in, maxMeasurementsLine);
  std::string first;
  const LineReader::Result result = lines.next(first);
  if (result != LineReader::Result::line) {
    MeasurementsRead read;
    read.errorLine = 1;
    read.error = result == LineReader::Result::end ? "the file is empty" : lines.tooLong();
    return read;
  }
  if (first.rfind(byteOrderMark, 0) == 0) {
    first.erase(0, std::string(byteOrderMark).size());
  }
  if (first == measurementsHeader) {
    return readCsv(lines, take);
  }
  return readTranscript(lines, first, take);
}

}  // namespace scan
