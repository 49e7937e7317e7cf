#include "experiments/locate/measurements.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "entry/number_entry.h"
#include "entry/questions.h"
#include "physics/constants.h"
#include "text/console_lines.h"
#include "text/number_text.h"

namespace scan {

namespace {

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

/// Removes a line end's carriage return, as a file from another system has.
void dropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
}

/// Reads the rows of a CSV after its header.
MeasurementsRead readCsv(std::istream& in, const MeasurementSink& take) {
  MeasurementsRead read;
  read.format = MeasurementsFormat::csv;
  std::string line;
  for (std::int64_t number = 2; std::getline(in, line); ++number) {
    dropCarriageReturn(line);
    if (line.empty()) {
      continue;
    }
    const auto fail = [&](const std::string& why) {
      read.errorLine = number;
      read.error = why;
      return read;
    };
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
MeasurementsRead readTranscript(std::istream& in, std::string line, const MeasurementSink& take) {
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
  do {
    dropCarriageReturn(line);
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
    ++number;
  } while (std::getline(in, line));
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
  std::string first;
  if (!std::getline(in, first)) {
    MeasurementsRead read;
    read.errorLine = 1;
    read.error = "the file is empty";
    return read;
  }
  dropCarriageReturn(first);
  if (first == measurementsHeader) {
    return readCsv(in, take);
  }
  return readTranscript(in, first, take);
}

}  // namespace scan
