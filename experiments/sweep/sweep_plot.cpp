#include "experiments/sweep/sweep_plot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "experiments/sweep/sweep_layout.h"
#include "experiments/sweep/sweep_table.h"
#include "physics/constants.h"
#include "plot/plot.h"

namespace scan {

namespace {

using plot::Anchor;
using plot::LegendEntry;
using plot::Marker;

constexpr double differenceTop = sweepUpperPanelTop;
constexpr double differenceHeight = sweepPanelHeight;
constexpr double planeTop = sweepLowerPanelTop;
constexpr double planeHeight = sweepPanelHeight;
/// Half the width of the band that shades a lone voltage, as a fraction of
/// the axis.
constexpr double loneBandFraction = 0.02;

constexpr const char* sweepStyle =
    ".edge-label{fill:#7a1f1f;font-size:11px}"
    ".theory-x{fill:none;stroke:#1f5fbf;stroke-width:1.5}"
    ".theory-y{fill:none;stroke:#d35400;stroke-width:1.5}"
    ".sim-x{fill:#1f5fbf}.sim-y{fill:#d35400}"
    ".zero{stroke:#888;stroke-width:1}.turned-back{fill:#e6e6e6}";

/// The voltage halfway between two on the axis's scale.
double between(double a, double b, bool logarithmic) {
  return logarithmic ? std::sqrt(a * b) : (a + b) / 2;
}

/// The voltage as far beyond a as b lies on the other side.
double mirror(double a, double b, bool logarithmic) { return logarithmic ? a * a / b : 2 * a - b; }

/// Shades the voltages whose flight did not reach the plane, each from
/// halfway to its neighbours, and labels each run of them.
void shadeMissed(plot::Panel& panel, const std::vector<SweepPoint>& points) {
  const bool log = panel.xAxis().logarithmic;
  const plot::Axis& axis = panel.xAxis();
  std::vector<double> labels;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].crossed()) {
      continue;
    }
    const double v = points[i].voltage;
    double left = 0;
    double right = 0;
    if (points.size() == 1) {
      const double half = log ? std::pow(axis.high / axis.low, loneBandFraction)
                              : (axis.high - axis.low) * loneBandFraction;
      left = log ? v / half : v - half;
      right = log ? v * half : v + half;
    } else {
      const double next = i + 1 < points.size() ? points[i + 1].voltage : 0;
      const double previous = i > 0 ? points[i - 1].voltage : 0;
      left = i > 0 ? between(previous, v, log) : mirror(v, between(v, next, log), log);
      right =
          i + 1 < points.size() ? between(v, next, log) : mirror(v, between(previous, v, log), log);
    }
    panel.xBand(left, right, "turned-back");
    if (i == 0 || points[i - 1].crossed()) {
      labels.push_back(std::max(left, axis.low));
    }
  }
  // Above every band, so that no later band covers a label.
  for (const double left : labels) {
    panel.text(left, (panel.yAxis().low + panel.yAxis().high) / 2, "no landing", "edge-label",
               Anchor::start, 4, -6);
  }
}

/// The simulated landing points and the exact orbit's, in cm, on their
/// panel; true when a point lies beyond its range.
bool drawLandings(plot::Panel& panel, const std::vector<SweepPoint>& points) {
  constexpr double edge = detectorHalfWidth * centimetresPerMetre;
  for (const double e : {-edge, edge}) {
    panel.hLine(e, "edge");
    panel.text(panel.xAxis().low, e, "detector edge", "edge-label", Anchor::start, 6, -4);
  }
  std::vector<double> voltages;
  std::vector<double> exactX;
  std::vector<double> exactY;
  const double nan = std::nan("");
  for (const SweepPoint& point : points) {
    voltages.push_back(point.voltage);
    exactX.push_back(point.exact.crosses ? point.exact.position.x * centimetresPerMetre : nan);
    exactY.push_back(point.exact.crosses ? point.exact.position.y * centimetresPerMetre : nan);
  }
  panel.polyline(voltages, exactX, "theory-x");
  panel.polyline(voltages, exactY, "theory-y");
  bool beyond = false;
  for (const SweepPoint& point : points) {
    if (point.crossed()) {
      beyond |= panel.pointOrEdge(point.voltage, point.flight.position.x * centimetresPerMetre,
                                  Marker::circle, "sim-x", 3);
      beyond |= panel.pointOrEdge(point.voltage, point.flight.position.y * centimetresPerMetre,
                                  Marker::square, "sim-y", 2.5);
    }
  }
  return beyond;
}

/// A difference (um) of each point, by the accessor.
using Difference = double (SweepPoint::*)() const;

/// Lines and points of the x and y differences, with the zero line; true
/// when a point lies beyond the panel's range.
bool drawDifferences(plot::Panel& panel, const std::vector<SweepPoint>& points, Difference x,
                     Difference y) {
  panel.hLine(0, "zero");
  std::vector<double> voltages;
  std::vector<double> xs;
  std::vector<double> ys;
  for (const SweepPoint& point : points) {
    voltages.push_back(point.voltage);
    xs.push_back((point.*x)());
    ys.push_back((point.*y)());
  }
  panel.polyline(voltages, xs, "theory-x");
  panel.polyline(voltages, ys, "theory-y");
  bool beyond = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    beyond |= panel.pointOrEdge(voltages[i], xs[i], Marker::circle, "sim-x", 2);
    beyond |= panel.pointOrEdge(voltages[i], ys[i], Marker::square, "sim-y", 1.8);
  }
  return beyond;
}

/// The half height (um) of a difference panel: the largest difference of
/// the points that land within the landing plot's reach (the difference
/// grows with the distance flown off axis).
double differenceLimit(const std::vector<SweepPoint>& points, Difference x, Difference y) {
  double limit = smallestDifferenceUm;
  for (const SweepPoint& point : points) {
    const double reach = landingReachCm / centimetresPerMetre;
    if (std::fabs(point.flight.position.x) > reach || std::fabs(point.flight.position.y) > reach) {
      continue;
    }
    for (const double d : {(point.*x)(), (point.*y)()}) {
      if (std::isfinite(d)) {
        limit = std::max(limit, std::fabs(d));
      }
    }
  }
  return limit * 1.1;
}

}  // namespace

void writeSweepPlot(std::ostream& out, const SweepSettings& settings,
                    const std::vector<SweepPoint>& points) {
  LandingRange range;
  for (const SweepPoint& point : points) {
    if (point.crossed()) {
      range.widen(point.flight.position.x * centimetresPerMetre);
      range.widen(point.flight.position.y * centimetresPerMetre);
    }
    if (point.exact.crosses) {
      range.widen(point.exact.position.x * centimetresPerMetre);
      range.widen(point.exact.position.y * centimetresPerMetre);
    }
  }
  // One voltage gives an empty range, which the layer widens around it.
  const plot::Axis voltage = sweepVoltageAxis(settings);
  const double sameZ = differenceLimit(points, &SweepPoint::differenceX, &SweepPoint::differenceY);
  const double plane =
      differenceLimit(points, &SweepPoint::planeDifferenceX, &SweepPoint::planeDifferenceY);

  plot::Figure figure(
      sweepPlotLeft + sweepPlotWidth + 250, planeTop + planeHeight + 100,
      fmt::format(FMT_STRING("Landing point against beam voltage, beam at ({:g}, {:g}) cm"),
                  settings.x * centimetresPerMetre, settings.y * centimetresPerMetre));
  figure.addStyle(sweepEdgeStyle);
  figure.addStyle(sweepStyle);
  plot::Panel& landing =
      figure.addPanel({{sweepPlotLeft, sweepLandingTop, sweepPlotWidth, sweepLandingHeight},
                       voltage,
                       range.axis(),
                       "beam voltage (V)",
                       "landing point (cm)",
                       ""});
  shadeMissed(landing, points);
  const bool landingBeyond = drawLandings(landing, points);

  plot::Panel& difference = figure.addPanel(
      {{sweepPlotLeft, differenceTop, sweepPlotWidth, differenceHeight},
       voltage,
       {-sameZ, sameZ},
       "beam voltage (V)",
       "simulated \u2212 exact (\u00b5m)",
       "Simulated minus exact orbit at the same z, where the flight crossed the plane"});
  const bool differenceBeyond =
      drawDifferences(difference, points, &SweepPoint::differenceX, &SweepPoint::differenceY);

  plot::Panel& planeDifference =
      figure.addPanel({{sweepPlotLeft, planeTop, sweepPlotWidth, planeHeight},
                       voltage,
                       {-plane, plane},
                       "beam voltage (V)",
                       "simulated \u2212 exact (\u00b5m)",
                       "Simulated minus exact orbit at z = 0: the last step overshoots the plane"});
  const bool planeBeyond = drawDifferences(planeDifference, points, &SweepPoint::planeDifferenceX,
                                           &SweepPoint::planeDifferenceY);

  const double legendX = sweepPlotLeft + sweepPlotWidth + 34;
  std::vector<LegendEntry> landingKeys{
      LegendEntry::ofMarker(Marker::circle, "sim-x", "x, simulated", 3),
      LegendEntry::ofLine("theory-x", "x, exact orbit at z = 0"),
      LegendEntry::ofMarker(Marker::square, "sim-y", "y, simulated", 2.5),
      LegendEntry::ofLine("theory-y", "y, exact orbit at z = 0"),
      LegendEntry::ofLine("edge", "detector edge"),
      LegendEntry::ofBox("turned-back", "did not reach the plane")};
  if (landingBeyond) {
    landingKeys.push_back(LegendEntry::offScale());
  }
  figure.legend(legendX, sweepLandingTop + 12, landingKeys);
  for (const auto& [top, beyond] :
       {std::pair{differenceTop, differenceBeyond}, std::pair{planeTop, planeBeyond}}) {
    std::vector<LegendEntry> keys{LegendEntry::ofLine("theory-x", "x: simulated \u2212 exact"),
                                  LegendEntry::ofLine("theory-y", "y: simulated \u2212 exact")};
    if (beyond) {
      keys.push_back(LegendEntry::offScale());
    }
    figure.legend(legendX, top + 12, keys);
  }

  const auto missed = std::count_if(points.begin(), points.end(),
                                    [](const SweepPoint& point) { return !point.crossed(); });
  const LargestDifference largest = largestDifference(points);
  const double captionTop = planeTop + planeHeight + 64;
  figure.text(
      sweepPlotLeft, captionTop,
      points.size() == 1
          ? fmt::format(FMT_STRING("{}, one electron without spread, which {} the plane"),
                        describeVoltages(settings).c_str(),
                        missed == 0 ? "reached" : "did not reach")
          : fmt::format(FMT_STRING("{}, one electron each without spread; {} did not reach the "
                                   "plane"),
                        describeVoltages(settings).c_str(), static_cast<long long>(missed)));
  figure.text(
      sweepPlotLeft, captionTop + 18,
      largest.any
          ? fmt::format(
                FMT_STRING(
                    "largest difference at the same z: {:.4f} \u00b5m (at {:g} V), as a length"),
                largest.micrometres, largest.voltage)
          : std::string("no voltage reached the plane: nothing to compare"));
  figure.write(out);
}

}  // namespace scan
