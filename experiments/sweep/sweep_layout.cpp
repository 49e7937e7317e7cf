#include "experiments/sweep/sweep_layout.h"

#include <cmath>

namespace scan {

namespace {

/// Half the width of the band that shades a lone voltage, as a fraction of
/// the axis.
constexpr double loneBandFraction = 0.02;

/// The voltage halfway between two on the axis's scale.
double between(double a, double b, bool logarithmic) {
  return logarithmic ? std::sqrt(a * b) : (a + b) / 2;
}

/// The voltage as far beyond a as b lies on the other side.
double mirror(double a, double b, bool logarithmic) { return logarithmic ? a * a / b : 2 * a - b; }

}  // namespace

void shadeUnreached(plot::Panel& panel, const std::vector<double>& voltages,
                    const std::vector<bool>& reached, const std::string& label) {
  const bool log = panel.xAxis().logarithmic;
  const plot::Axis& axis = panel.xAxis();
  std::vector<double> labels;
  for (std::size_t i = 0; i < voltages.size(); ++i) {
    if (reached[i]) {
      continue;
    }
    const double v = voltages[i];
    double left = 0;
    double right = 0;
    if (voltages.size() == 1) {
      const double half = log ? std::pow(axis.high / axis.low, loneBandFraction)
                              : (axis.high - axis.low) * loneBandFraction;
      left = log ? v / half : v - half;
      right = log ? v * half : v + half;
    } else {
      const double next = i + 1 < voltages.size() ? voltages[i + 1] : 0;
      const double previous = i > 0 ? voltages[i - 1] : 0;
      left = i > 0 ? between(previous, v, log) : mirror(v, between(v, next, log), log);
      right = i + 1 < voltages.size() ? between(v, next, log)
                                      : mirror(v, between(previous, v, log), log);
    }
    panel.xBand(left, right, "turned-back");
    if (i == 0 || reached[i - 1]) {
      labels.push_back(std::max(left, axis.low));
    }
  }
  // Above every band, so that no later band covers a label.
  const plot::Axis& up = panel.yAxis();
  const double middle = up.logarithmic ? std::sqrt(up.low * up.high) : (up.low + up.high) / 2;
  for (const double left : label.empty() ? std::vector<double>() : labels) {
    panel.text(left, middle, label, "edge-label", plot::Anchor::start, 4, -6);
  }
}

}  // namespace scan
