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
constexpr const char* sweepStyle =
    ".theory-x{fill:none;stroke:#1f5fbf;stroke-width:1.5}"
    ".theory-y{fill:none;stroke:#d35400;stroke-width:1.5}"
    ".sim-x{fill:#1f5fbf}.sim-y{fill:#d35400}"
    ".zero{stroke:#888;stroke-width:1}";
/// The guide of the logarithmic landing panel.
constexpr const char* inverseStyle = ".inverse{stroke:#444;stroke-width:1;stroke-dasharray:2 3}";
/// The logarithmic landing panel reaches this factor beyond the smallest and
/// largest distance from the aim point.
constexpr double offsetMargin = 1.6;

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

/// A distance (cm) along one axis from the aim point; NaN when zero, which
/// a logarithmic scale cannot show.
double offsetCm(double position, double aim) {
  const double offset = std::fabs(position - aim) * centimetresPerMetre;
  return offset > 0 ? offset : std::nan("");
}

/// The range (cm) of the logarithmic landing panel: the distances of the
/// landings and of the exact orbit from the aim, within the reach.
plot::Axis offsetAxis(const SweepSettings& settings, const std::vector<SweepPoint>& points) {
  double low = HUGE_VAL;
  double high = 0;
  const auto widen = [&](double offset) {
    if (std::isfinite(offset) && offset <= landingReachCm) {
      low = std::min(low, offset);
      high = std::max(high, offset);
    }
  };
  for (const SweepPoint& point : points) {
    if (point.crossed()) {
      widen(offsetCm(point.flight.position.x, settings.x));
      widen(offsetCm(point.flight.position.y, settings.y));
    }
    if (point.exact.crosses) {
      widen(offsetCm(point.exact.position.x, settings.x));
      widen(offsetCm(point.exact.position.y, settings.y));
    }
  }
  if (!(low <= high)) {
    return {smallestOffsetCm, landingReachCm, true};
  }
  return {low / offsetMargin, high * offsetMargin, true};
}

/// The landings' distances from the aim point (cm) on a logarithmic scale,
/// the exact orbit's as lines, and a line falling as 1/V through the exact
/// orbit's at the highest voltage; the detector's edge when the beam is on
/// the axis. Zero distances lie at the lower edge. True when a point lies
/// beyond the range.
bool drawOffsets(plot::Panel& panel, const SweepSettings& settings,
                 const std::vector<SweepPoint>& points, bool& edgeDrawn) {
  constexpr double edge = detectorHalfWidth * centimetresPerMetre;
  edgeDrawn = settings.x == 0 && settings.y == 0;
  if (edgeDrawn) {
    panel.hLine(edge, "edge");
    panel.text(panel.xAxis().low, edge, "detector edge", "edge-label", Anchor::start, 6, -4);
  }
  std::vector<double> voltages;
  std::vector<double> exactX;
  std::vector<double> exactY;
  const double nan = std::nan("");
  double inverse = nan;  // the 1/V line's offset times voltage (cm V)
  double highest = 0;    // the voltage it passes through
  for (const SweepPoint& point : points) {
    voltages.push_back(point.voltage);
    exactX.push_back(point.exact.crosses ? offsetCm(point.exact.position.x, settings.x) : nan);
    exactY.push_back(point.exact.crosses ? offsetCm(point.exact.position.y, settings.y) : nan);
    const double larger = std::fmax(exactX.back(), exactY.back());
    if (std::isfinite(larger) && point.voltage > highest) {
      inverse = larger * point.voltage;
      highest = point.voltage;
    }
  }
  if (std::isfinite(inverse)) {
    std::vector<double> guide(voltages.size());
    std::transform(voltages.begin(), voltages.end(), guide.begin(),
                   [inverse](double v) { return inverse / v; });
    panel.polyline(voltages, guide, "inverse");
  }
  panel.polyline(voltages, exactX, "theory-x");
  panel.polyline(voltages, exactY, "theory-y");
  // Below the axis: marked at its lower edge.
  const double zero = panel.yAxis().low / offsetMargin;
  bool beyond = false;
  for (const SweepPoint& point : points) {
    if (point.crossed()) {
      const double x = offsetCm(point.flight.position.x, settings.x);
      const double y = offsetCm(point.flight.position.y, settings.y);
      beyond |=
          panel.pointOrEdge(point.voltage, std::isnan(x) ? zero : x, Marker::circle, "sim-x", 3);
      beyond |=
          panel.pointOrEdge(point.voltage, std::isnan(y) ? zero : y, Marker::square, "sim-y", 2.5);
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
                    const std::vector<SweepPoint>& points, LandingScale scale) {
  const bool logOffset = scale == LandingScale::logOffset;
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
  figure.addStyle(sweepEdgeLabelStyle);
  figure.addStyle(sweepStyle);
  figure.addStyle(sweepUnreachedStyle);
  if (logOffset) {
    figure.addStyle(inverseStyle);
  }
  plot::Panel& landing = figure.addPanel(
      {{sweepPlotLeft, sweepLandingTop, sweepPlotWidth, sweepLandingHeight},
       voltage,
       logOffset ? offsetAxis(settings, points) : range.axis(),
       "beam voltage (V)",
       logOffset ? "distance from the aim (cm)" : "landing point (cm)",
       logOffset ? "|x \u2212 aim x| and |y \u2212 aim y| on a logarithmic scale" : ""});
  std::vector<double> voltages;
  std::vector<bool> reached;
  for (const SweepPoint& point : points) {
    voltages.push_back(point.voltage);
    reached.push_back(point.crossed());
  }
  shadeUnreached(landing, voltages, reached, "no landing");
  bool edgeDrawn = true;
  const bool landingBeyond =
      logOffset ? drawOffsets(landing, settings, points, edgeDrawn) : drawLandings(landing, points);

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
      LegendEntry::ofMarker(Marker::circle, "sim-x",
                            logOffset ? "|x \u2212 aim x|, simulated" : "x, simulated", 3),
      LegendEntry::ofLine("theory-x", logOffset ? "|x \u2212 aim x|, exact orbit at z = 0"
                                                : "x, exact orbit at z = 0"),
      LegendEntry::ofMarker(Marker::square, "sim-y",
                            logOffset ? "|y \u2212 aim y|, simulated" : "y, simulated", 2.5),
      LegendEntry::ofLine("theory-y", logOffset ? "|y \u2212 aim y|, exact orbit at z = 0"
                                                : "y, exact orbit at z = 0")};
  if (logOffset) {
    landingKeys.push_back(LegendEntry::ofLine("inverse", "falling as 1/V"));
  }
  if (edgeDrawn) {
    landingKeys.push_back(LegendEntry::ofLine("edge", "detector edge"));
  }
  landingKeys.push_back(LegendEntry::ofBox("turned-back", "did not reach the plane"));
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
