#include "experiments/sweep/sweep_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "physics/constants.h"
#include "plot/plot.h"

namespace scan {

namespace {

using plot::characters;

/// Characters of a number in the table at most: -99999.9999 fits, and so
/// does any double in scientific notation.
constexpr int numberWidth = 11;
constexpr int decimals = 4;
constexpr int voltageWidth = 12;
constexpr int stepsWidth = 8;
constexpr const char* gap = "  ";

/// text right-aligned in width characters.
std::string right(const std::string& text, std::size_t width) {
  return std::string(width - std::min(width, characters(text)), ' ') + text;
}

/// A number as short as the table's rule allows.
std::string number(double value) {
  const std::string text = fitNumber(value, numberWidth, decimals);
  return text.substr(text.find_first_not_of(' '));
}

/// One cell of a column of x, y pairs: two numbers, or words in their place.
struct Cell {
  std::string x;
  std::string y;
  std::string words;
};

Cell numbers(double x, double y) { return {number(x), number(y), {}}; }
Cell words(std::string text) { return {{}, {}, std::move(text)}; }

/// A column of pairs, as wide as its label and its widest cell.
struct Column {
  explicit Column(std::string name) : label(std::move(name)) {}

  std::string label;
  std::vector<Cell> cells;
  std::size_t xWidth = 0;
  std::size_t yWidth = 0;
  std::size_t width = 0;

  void fit() {
    width = characters(label);
    for (const Cell& cell : cells) {
      xWidth = std::max(xWidth, cell.x.size());
      yWidth = std::max(yWidth, cell.y.size());
      width = std::max(width, characters(cell.words));
    }
    width = std::max(width, xWidth + 2 + yWidth);
  }
  std::string text(std::size_t row) const {
    const Cell& cell = cells[row];
    return right(cell.words.empty() && !cell.x.empty()
                     ? right(cell.x, xWidth) + ", " + right(cell.y, yWidth)
                     : cell.words,
                 width);
  }
};

/// Why a flight left no landing point.
std::string missed(const Flight& flight) {
  return flight.end == FlightEnd::escaped
             ? fmt::format(FMT_STRING("escaped (beyond {:g} m)"), escapeRadius)
             : "step budget spent";
}

}  // namespace

std::string describeVoltages(const SweepSettings& settings) {
  if (settings.count == 1) {
    return fmt::format(FMT_STRING("1 voltage: {:g} V"), settings.from);
  }
  return fmt::format(FMT_STRING("{} voltages from {:g} V to {:g} V ({})"), settings.count,
                     settings.from, settings.to, settings.logarithmic ? "logarithmic" : "linear");
}

std::string fitNumber(double value, int width, int wanted) {
  for (int d = wanted; d >= 0; --d) {
    std::string text = fmt::format(FMT_STRING("{2:>{0}.{1}f}"), width, d, value);
    if (static_cast<int>(text.size()) <= width) {
      return text;
    }
  }
  // Scientific notation: the mantissa's decimals that the width leaves.
  for (int d = width; d >= 0; --d) {
    std::string text = fmt::format(FMT_STRING("{2:>{0}.{1}e}"), width, d, value);
    if (static_cast<int>(text.size()) <= width) {
      return text;
    }
  }
  return fmt::format(FMT_STRING("{:.0e}"), value);
}

void printSweepTable(std::ostream& out, const SweepSettings& settings,
                     const std::vector<SweepPoint>& points) {
  out << fmt::format(FMT_STRING("beam-scan sweep: {}, beam at ({:g}, {:g}) cm, no spread\n"),
                     describeVoltages(settings).c_str(), settings.x * centimetresPerMetre,
                     settings.y * centimetresPerMetre);
  if (settings.count == 1 && settings.to != settings.from) {
    out << "(one voltage fires --from alone; --to is not used)\n";
  }
  std::vector<Column> columns{Column("simulated x, y (cm)"), Column("exact, same z (cm)"),
                              Column("exact, z = 0 (cm)"), Column("difference (\u00b5m)")};
  for (const SweepPoint& point : points) {
    const Vector3d& sim = point.flight.position;
    const Vector3d& sameZ = point.exactAtSteps.position;
    const Vector3d& plane = point.exact.position;
    columns[0].cells.push_back(
        point.crossed() ? numbers(sim.x * centimetresPerMetre, sim.y * centimetresPerMetre)
                        : words(missed(point.flight)));
    columns[1].cells.push_back(
        point.compared() ? numbers(sameZ.x * centimetresPerMetre, sameZ.y * centimetresPerMetre)
                         : words(""));
    columns[2].cells.push_back(
        point.exact.crosses ? numbers(plane.x * centimetresPerMetre, plane.y * centimetresPerMetre)
                            : words("turns back"));
    columns[3].cells.push_back(point.compared() ? numbers(point.differenceX(), point.differenceY())
                                                : words(""));
  }
  std::string header = right("voltage (V)", voltageWidth);
  for (Column& column : columns) {
    column.fit();
    header += gap + right(column.label, column.width);
  }
  out << fmt::format(FMT_STRING("{}{}{}\n"), header.c_str(), gap,
                     right("steps", stepsWidth).c_str());
  for (std::size_t row = 0; row < points.size(); ++row) {
    std::string line = fitNumber(points[row].voltage, voltageWidth, decimals);
    for (const Column& column : columns) {
      line += gap + column.text(row);
    }
    out << fmt::format(FMT_STRING("{0}{1}{3:>{2}}\n"), line.c_str(), gap, stepsWidth,
                       static_cast<long long>(points[row].flight.steps));
  }
  out << "difference: simulated minus exact at the same z (where the flight crossed)\n";
  const LargestDifference largest = largestDifference(points);
  if (largest.any) {
    out << fmt::format(
        FMT_STRING("largest difference from the exact orbit: {} \u00b5m (at {:g} V), the length of "
                   "the difference vector\n"),
        fmt::format(FMT_STRING("{:.4f}"), largest.micrometres).c_str(), largest.voltage);
  } else {
    out << "no voltage reached the plane: no difference from the exact orbit\n";
  }
}

}  // namespace scan
