#include "experiments/sweep/sweep_models_plot.h"

#include <algorithm>
#include <cmath>
#include <optional>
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

using plot::LegendEntry;
using plot::Marker;

constexpr double landingShiftTop = sweepUpperPanelTop;
constexpr double relativityTop = sweepLowerPanelTop;
constexpr double shiftHeight = sweepPanelHeight;

constexpr const char* modelsStyle =
    ".theory-x{fill:none;stroke:#555;stroke-width:1.2}"
    ".theory-y{fill:none;stroke:#555;stroke-width:1.2;stroke-dasharray:5 3}"
    ".curve-label{fill:#333;font-size:12px;font-weight:bold}"
    ".console{fill:#1f5fbf}.landed{fill:none;stroke:#2e8b57;stroke-width:1.3}"
    ".relativistic{fill:none;stroke:#c0392b;stroke-width:1.3}"
    ".shift-x{fill:none;stroke:#1f5fbf;stroke-width:1.5}"
    ".shift-y{fill:none;stroke:#d35400;stroke-width:1.5}"
    ".dot-x{fill:#1f5fbf}.dot-y{fill:#d35400}"
    ".zero{stroke:#888;stroke-width:1}";

/// A landing coordinate (cm) of a point, NaN unless its flight crossed.
double landingCm(const SweepPoint& point, double Vector3d::*coordinate) {
  return point.crossed() ? point.flight.position.*coordinate * centimetresPerMetre : std::nan("");
}

/// a's landing minus b's (um), NaN unless both crossed within the reach.
double shiftUm(const SweepPoint& a, const SweepPoint& b, double Vector3d::*coordinate) {
  const double reach = landingReachCm / centimetresPerMetre;
  const bool shown = a.crossed() && b.crossed() && std::fabs(a.flight.position.x) <= reach &&
                     std::fabs(a.flight.position.y) <= reach;
  return shown
             ? (a.flight.position.*coordinate - b.flight.position.*coordinate) * micrometresPerMetre
             : std::nan("");
}

/// One panel of a shift between two sweeps, x and y as lines with points.
void drawShift(plot::Figure& figure, const plot::Axis& voltage, double top,
               const std::vector<SweepPoint>& a, const std::vector<SweepPoint>& b,
               const std::string& title, const std::vector<bool>& reached) {
  std::vector<double> voltages;
  std::vector<double> xs;
  std::vector<double> ys;
  double limit = smallestDifferenceUm;
  for (std::size_t i = 0; i < a.size(); ++i) {
    voltages.push_back(a[i].voltage);
    xs.push_back(shiftUm(a[i], b[i], &Vector3d::x));
    ys.push_back(shiftUm(a[i], b[i], &Vector3d::y));
    for (const double d : {xs.back(), ys.back()}) {
      if (std::isfinite(d)) {
        limit = std::max(limit, std::fabs(d));
      }
    }
  }
  limit *= 1.1;
  plot::Panel& panel = figure.addPanel({{sweepPlotLeft, top, sweepPlotWidth, shiftHeight},
                                        voltage,
                                        {-limit, limit},
                                        "beam voltage (V)",
                                        "shift (\u00b5m)",
                                        title});
  shadeUnreached(panel, voltages, reached, "");
  panel.hLine(0, "zero");
  panel.polyline(voltages, xs, "shift-x");
  panel.polyline(voltages, ys, "shift-y");
  for (std::size_t i = 0; i < voltages.size(); ++i) {
    panel.point(voltages[i], xs[i], Marker::circle, "dot-x", 2);
    panel.point(voltages[i], ys[i], Marker::square, "dot-y", 1.8);
  }
  figure.legend(sweepPlotLeft + sweepPlotWidth + 34, top + 12,
                {LegendEntry::ofLine("shift-x", "x"), LegendEntry::ofLine("shift-y", "y")});
}

/// "x" and "y" beside the right end of the exact orbit's two curves, just
/// outside the panel, kept apart when the curves end close together.
void labelCurveEnds(plot::Figure& figure, const plot::Panel& panel,
                    const std::vector<double>& voltages, const std::vector<double>& xs,
                    const std::vector<double>& ys) {
  constexpr double gap = 13;  // px between the labels' baselines, at least
  // The last value of each curve that the panel shows.
  const auto lastShown = [&](const std::vector<double>& values) -> std::optional<double> {
    for (std::size_t i = values.size(); i-- > 0;) {
      if (panel.contains(voltages[i], values[i])) {
        return panel.py(values[i]);
      }
    }
    return std::nullopt;
  };
  std::optional<double> x = lastShown(xs);
  std::optional<double> y = lastShown(ys);
  if (x && y && std::fabs(*x - *y) < gap) {
    const double middle = (*x + *y) / 2;
    const double half = *x <= *y ? -gap / 2 : gap / 2;
    *x = middle + half;
    *y = middle - half;
  }
  const double left = panel.area().right() + 5;
  for (const auto& [row, name] : {std::pair{x, "x"}, std::pair{y, "y"}}) {
    if (row) {
      figure.text(left, *row + 4, name, "curve-label");
    }
  }
}

}  // namespace

void writeModelsSweepPlot(std::ostream& out, const SweepSettings& settings,
                          const ModelSweeps& sweeps) {
  constexpr double edge = detectorHalfWidth * centimetresPerMetre;
  LandingRange range;
  for (const std::vector<SweepPoint>* points :
       {&sweeps.console, &sweeps.landed, &sweeps.relativisticLanded}) {
    for (const SweepPoint& point : *points) {
      for (const double value : {landingCm(point, &Vector3d::x), landingCm(point, &Vector3d::y)}) {
        if (std::isfinite(value)) {
          range.widen(value);
        }
      }
    }
  }
  const plot::Axis voltage = sweepVoltageAxis(settings);

  plot::Figure figure(
      sweepPlotLeft + sweepPlotWidth + 250, relativityTop + shiftHeight + 100,
      fmt::format(
          FMT_STRING("Three models of the flight against beam voltage, beam at ({:g}, {:g}) cm"),
          settings.x * centimetresPerMetre, settings.y * centimetresPerMetre));
  figure.addStyle(sweepEdgeStyle);
  figure.addStyle(sweepEdgeLabelStyle);
  figure.addStyle(modelsStyle);
  figure.addStyle(sweepUnreachedStyle);
  plot::Panel& landing =
      figure.addPanel({{sweepPlotLeft, sweepLandingTop, sweepPlotWidth, sweepLandingHeight},
                       voltage,
                       range.axis(),
                       "beam voltage (V)",
                       "landing x and y (cm)",
                       ""});
  // The voltages at which no model's electron reached the plane.
  std::vector<double> voltages;
  std::vector<bool> reached;
  for (std::size_t i = 0; i < sweeps.console.size(); ++i) {
    voltages.push_back(sweeps.console[i].voltage);
    reached.push_back(sweeps.console[i].crossed() || sweeps.landed[i].crossed() ||
                      sweeps.relativisticLanded[i].crossed());
  }
  shadeUnreached(landing, voltages, reached, "did not reach the plane");
  for (const double e : {-edge, edge}) {
    landing.hLine(e, "edge");
  }
  std::vector<double> exactX;
  std::vector<double> exactY;
  for (const SweepPoint& point : sweeps.console) {
    exactX.push_back(point.exact.crosses ? point.exact.position.x * centimetresPerMetre
                                         : std::nan(""));
    exactY.push_back(point.exact.crosses ? point.exact.position.y * centimetresPerMetre
                                         : std::nan(""));
  }
  landing.polyline(voltages, exactX, "theory-x");
  landing.polyline(voltages, exactY, "theory-y");
  labelCurveEnds(figure, landing, voltages, exactX, exactY);
  const struct {
    const std::vector<SweepPoint>* points;
    Marker marker;
    const char* cssClass;
    double size;
  } series[] = {{&sweeps.console, Marker::circle, "console", 2.5},
                {&sweeps.landed, Marker::square, "landed", 3.5},
                {&sweeps.relativisticLanded, Marker::diamond, "relativistic", 4.5}};
  bool beyond = false;
  for (const auto& s : series) {
    for (const SweepPoint& point : *s.points) {
      for (const double value : {landingCm(point, &Vector3d::x), landingCm(point, &Vector3d::y)}) {
        beyond |= landing.pointOrEdge(point.voltage, value, s.marker, s.cssClass, s.size);
      }
    }
  }
  std::vector<LegendEntry> keys{
      LegendEntry::ofLine("theory-x", "x, exact orbit at z = 0"),
      LegendEntry::ofLine("theory-y", "y, exact orbit at z = 0"),
      LegendEntry::ofMarker(Marker::circle, "console", "console's model", 2.5),
      LegendEntry::ofMarker(Marker::square, "landed", "landing on the plane", 3.5),
      LegendEntry::ofMarker(Marker::diamond, "relativistic", "relativistic, landed", 4.5),
      LegendEntry::ofLine("edge", "detector edge")};
  if (std::find(reached.begin(), reached.end(), false) != reached.end()) {
    keys.push_back(LegendEntry::ofBox("turned-back", "no electron reached the plane"));
  }
  if (beyond) {
    keys.push_back(LegendEntry::offScale());
  }
  figure.legend(sweepPlotLeft + sweepPlotWidth + 34, sweepLandingTop + 12, keys);

  drawShift(figure, voltage, landingShiftTop, sweeps.console, sweeps.landed,
            "What the landing changes: the console's point minus the landed one", reached);
  drawShift(figure, voltage, relativityTop, sweeps.relativisticLanded, sweeps.landed,
            "What relativity changes: relativistic minus classical, both landed", reached);
  figure.text(sweepPlotLeft, relativityTop + shiftHeight + 64,
              fmt::format(FMT_STRING("{}, one electron each without spread, in each model"),
                          describeVoltages(settings).c_str()));
  figure.write(out);
}

}  // namespace scan
