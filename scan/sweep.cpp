/*
 * Flies one electron without spread at each of a range of voltages and sets the stepped flight
 * against the exact orbit from the same start. Each point holds the flight and two exact
 * crossings: one at the detector plane z = 0, and one at the z where the flight really stopped,
 * which serves for the difference between the two. The points can then be written as a CSV table
 * or as an SVG with two plots over a common voltage axis. Both outputs leave out values that do
 * not exist, as NaN in the table and as gaps in the curves, and both compare only where flight and
 * exact orbit each crossed. The curves join neighbours in the vector, so the points must stay in
 * sweep order.
 */
#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "beam/constants.h"
#include "run.h"
#include "svg_text.h"

namespace scan {

// Spaces the voltages evenly in value or in logarithm, both ends included. From 100 to 10000 V
// with 5 points, the logarithmic spacing gives about 100, 316, 1000, 3162 and 10000, the linear
// one 100, 2575, 5050, 7525 and 10000. Logarithmic spacing needs both ends above 0. A count below
// 1 is taken as 1.
std::vector<double> sweepVoltages(const SweepSettings& settings) {
  std::vector<double> voltages;
  const int count = std::max(1, settings.count);
  for (int i = 0; i < count; ++i) {
    // A single point has no interval to divide, so it stays at the starting voltage instead of
    // computing 0 / 0.
    const double t = count == 1 ? 0 : static_cast<double>(i) / (count - 1);
    double voltage = settings.logarithmic ? settings.from * std::pow(settings.to / settings.from, t)
                                          : settings.from + (settings.to - settings.from) * t;
    if (i == count - 1 && count > 1) {
      voltage = settings.to;  // exactly, whatever the rounding above
    }
    voltages.push_back(voltage);
  }
  return voltages;
}

std::vector<SweepPoint> sweep(const SweepSettings& settings, unsigned threads,
                              ProgressBar* progress) {
  const std::vector<double> voltages = sweepVoltages(settings);
  std::vector<SweepPoint> points;
  points.reserve(voltages.size());
  // The first callback computes a point from its index alone and touches no shared state that
  // changes. The second appends without a lock, so it relies on being handed the points one at a
  // time and in index order.
  runInOrder<SweepPoint>(
      static_cast<std::int64_t>(voltages.size()), threads,
      [&](std::int64_t k) -> SweepPoint {
        const double voltage = voltages[static_cast<std::size_t>(k)];
        const Vector3d start(settings.x, settings.y, launchZ);
        const Vector3d velocity(0, 0, launchSpeed(voltage));
        const Flight flight = launchElectron(settings.x, settings.y, voltage, stepBudget);
        // A flight ends on a whole step, so its last z need not be exactly 0. Evaluating the exact
        // orbit at that same z keeps this offset out of the difference. For a flight that ended
        // otherwise the plane itself is used, and the comparison is skipped later.
        const double stopZ = flight.end == FlightEnd::crossedDetectorPlane ? flight.position.z : 0;
        return {voltage, flight, exactCrossing(start, velocity, 0),
                exactCrossing(start, velocity, stopZ)};
      },
      [&](const SweepPoint& point) { points.push_back(point); }, progress);
  return points;
}

// Writes one row per voltage with a fixed number of columns. Seventeen significant digits let each
// double be read back exactly. The simulated position is the flight's final one even if it did not
// cross the plane, so readers need the end column to interpret it.
void writeSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points) {
  out << "voltage_V,hit,end,steps,sim_x_m,sim_y_m,sim_z_m,exact_crosses,exact_x_m,exact_y_m,"
         "exact_at_sim_z_x_m,exact_at_sim_z_y_m,difference_x_um,difference_y_um\n";
  char row[512];
  for (const SweepPoint& point : points) {
    const Vector3d& sim = point.flight.position;
    const bool crossed = point.flight.end == FlightEnd::crossedDetectorPlane;
    // Both sides need a crossing before they can be subtracted; otherwise four columns hold NaN,
    // which keeps the row's length and cannot be mistaken for a perfect match of 0.
    const bool compared = crossed && point.exactAtSteps.crosses;
    const double nan = std::nan("");
    std::snprintf(row, sizeof row,
                  "%.17g,%d,%s,%lld,%.17g,%.17g,%.17g,%d,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                  point.voltage, isHit(point.flight) ? 1 : 0, flightEndName(point.flight.end),
                  static_cast<long long>(point.flight.steps), sim.x, sim.y, sim.z,
                  point.exact.crosses ? 1 : 0, point.exact.crosses ? point.exact.position.x : nan,
                  point.exact.crosses ? point.exact.position.y : nan,
                  compared ? point.exactAtSteps.position.x : nan,
                  compared ? point.exactAtSteps.position.y : nan,
                  compared ? (sim.x - point.exactAtSteps.position.x) * 1e6 : nan,
                  compared ? (sim.y - point.exactAtSteps.position.y) * 1e6 : nan);
    out << row;
  }
}

namespace {

// Layout in pixels, shared by the frames, the curves and the legend. The upper plot ends at 50 +
// 340 = 390; the 80 pixels down to the lower one hold its tick labels at 406, its axis label at
// 426 and the lower title at 456.
constexpr double plotLeft = 80;
constexpr double plotWidth = 640;
constexpr double landingTop = 50;
constexpr double landingHeight = 340;
constexpr double differenceTop = 470;
constexpr double differenceHeight = 200;

/// A plot area: voltage across (logarithmic or linear), a value up.
struct Axes {
  double top;
  double height;
  double vFrom;
  double vTo;
  bool logarithmic;
  double low;
  double high;

  // Position of a voltage as a fraction t of the axis. From 100 to 10000 V, 1000 V has t = 0.5 on
  // a logarithmic axis and lies at 80 + 320 = 400 pixels; on a linear one t is 0.09 and it lies at
  // about 138.
  double px(double voltage) const {
    const double t = logarithmic ? std::log(voltage / vFrom) / std::log(vTo / vFrom)
                                 : (voltage - vFrom) / (vTo - vFrom);
    // With equal ends t is 0 / 0, so the lone voltage goes to the middle of the axis instead.
    return plotLeft + (vTo == vFrom ? 0.5 : t) * plotWidth;
  }
  // Larger values lie higher, so the distance runs down from high. It needs high > low, which the
  // caller ensures with least ranges for both plots.
  double py(double value) const { return top + (high - value) / (high - low) * height; }
};

// Draws the background, grid and labels, and defines the clip path that the caller's group then
// refers to by the same id. It must run before the curves, since the filled frame would cover
// them.
void drawFrame(std::ostream& out, const Axes& axes, const char* id, const char* yLabel) {
  out << format(R"(<rect class="frame" x="%.2f" y="%.2f" width="%.2f" height="%.2f"/>)", plotLeft,
                axes.top, plotWidth, axes.height)
      << '\n'
      << format(
             R"(<clipPath id="%s"><rect x="%.2f" y="%.2f" width="%.2f" height="%.2f"/></clipPath>)",
             id, plotLeft, axes.top, plotWidth, axes.height)
      << '\n';
  // Value ticks.
  const double step = tickStep(axes.high - axes.low);
  // A landing axis from -22 to 22 has a raw spacing of 8.8, so the step is 10 and the ticks run
  // from -20 to 20.
  for (const double t : ticksBetween(axes.low, axes.high, step)) {
    const double y = axes.py(t);
    out << format(R"(<line class="grid" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f"/>)", plotLeft, y,
                  plotLeft + plotWidth, y)
        << format(R"(<text class="tick" x="%.2f" y="%.2f" text-anchor="end">%.*f</text>)",
                  plotLeft - 6, y + 4, tickDecimals(step), t)
        << '\n';
  }
  // Voltage ticks: decades (and 2 and 5 between) on a logarithmic axis.
  std::vector<double> ticks;
  if (axes.logarithmic) {
    // Starts at the decade at or below the lowest voltage, since its 2 or 5 may already lie on the
    // axis. For 300 to 20000 V it begins at 100, drops 100 and 200, and keeps 500, 1000, 2000,
    // 5000, 10000 and 20000.
    const int firstDecade = static_cast<int>(std::floor(std::log10(axes.vFrom)));
    for (int power = firstDecade; std::pow(10.0, power) <= axes.vTo; ++power) {
      const double decade = std::pow(10.0, power);
      for (const double factor : {1.0, 2.0, 5.0}) {
        const double v = decade * factor;
        // The relative tolerance keeps a tick that falls on an end of the axis when rounding moves
        // it slightly outside.
        if (v >= axes.vFrom * (1 - 1e-9) && v <= axes.vTo * (1 + 1e-9)) {
          ticks.push_back(v);
        }
      }
    }
  } else {
    // Equal voltages would make the span 0 and the step 0; the tick positions would be NaN and the
    // loop over them would not end. The tiny least span prevents that.
    ticks = ticksBetween(axes.vFrom, axes.vTo, tickStep(std::max(axes.vTo - axes.vFrom, 1e-9)));
  }
  for (const double v : ticks) {
    const double x = axes.px(v);
    out << format(R"(<line class="grid" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f"/>)", x, axes.top, x,
                  axes.top + axes.height)
        << format(R"(<text class="tick" x="%.2f" y="%.2f" text-anchor="middle">%g</text>)", x,
                  axes.top + axes.height + 16, v)
        << '\n';
  }
  out << format(
             R"(<text class="label" x="%.2f" y="%.2f" text-anchor="middle">beam voltage (V)</text>)",
             plotLeft + plotWidth / 2, axes.top + axes.height + 36)
      << format(
             R"svg(<text class="label" x="%.2f" y="%.2f" text-anchor="middle" transform="rotate(-90 %.2f %.2f)">%s</text>)svg",
             plotLeft - 50, axes.top + axes.height / 2, plotLeft - 50, axes.top + axes.height / 2,
             yLabel)
      << '\n';
}

/// A polyline through the points where value is known, broken where it is not.
void drawLine(std::ostream& out, const Axes& axes, const std::vector<SweepPoint>& points,
              const char* lineClass, double (*value)(const SweepPoint&, bool&)) {
  // Collects the whole curve in one path. The first known point after a gap starts with M, which
  // moves without drawing, and the following ones with L. Known, known, unknown, known gives M L
  // M: one segment, and a last point that leaves no visible line.
  std::string path;
  bool drawing = false;
  for (const SweepPoint& point : points) {
    bool known = false;
    // The function returns a number even where it has no meaning, so v must not be used before
    // known is checked.
    const double v = value(point, known);
    if (!known) {
      drawing = false;
      continue;
    }
    path += format("%s %.2f %.2f ", drawing ? "L" : "M", axes.px(point.voltage), axes.py(v));
    drawing = true;
  }
  if (!path.empty()) {
    out << format(R"(<path class="%s" d="%s"/>)", lineClass, path.c_str()) << '\n';
  }
}

// These four functions share the signature that the curve drawing expects. They report through
// known whether the value counts; the landing coordinates are in centimetres, the differences in
// micrometres.
double exactX(const SweepPoint& p, bool& known) {
  known = p.exact.crosses;
  return p.exact.position.x * 100;
}
double exactY(const SweepPoint& p, bool& known) {
  known = p.exact.crosses;
  return p.exact.position.y * 100;
}

// The same condition as in the table, so that plot and table show differences for the same
// voltages.
bool compared(const SweepPoint& p) {
  return p.flight.end == FlightEnd::crossedDetectorPlane && p.exactAtSteps.crosses;
}
double differenceX(const SweepPoint& p, bool& known) {
  known = compared(p);
  return (p.flight.position.x - p.exactAtSteps.position.x) * 1e6;
}
double differenceY(const SweepPoint& p, bool& known) {
  known = compared(p);
  return (p.flight.position.y - p.exactAtSteps.position.y) * 1e6;
}

}  // namespace

void writeSweepPlot(std::ostream& out, const SweepSettings& settings,
                    const std::vector<SweepPoint>& points) {
  // The value range starts as the detector window and only grows from there, so both detector
  // edges are on the plot even if no electron landed.
  constexpr double edge = detectorHalfWidth * 100;
  // Landing coordinates, in cm: the window and the data, within reason.
  double low = -edge;
  double high = edge;
  // Least half-range of the lower plot; it keeps the axis from collapsing when the differences are
  // all 0 or none is known.
  double differenceLimit = 0.01;  // um
  for (const SweepPoint& point : points) {
    for (const Vector3d* p : {&point.flight.position, &point.exact.position}) {
      // The address tells which of the two positions is at hand, as each counts under its own
      // condition: the simulated one if the flight crossed, the exact one if the orbit did.
      if ((p == &point.flight.position && point.flight.end == FlightEnd::crossedDetectorPlane) ||
          (p == &point.exact.position && point.exact.crosses)) {
        // Each coordinate is limited to 100 cm either way before it may widen the range, so a
        // single far landing cannot flatten the plot. A landing at 300 cm moves high to 100 and is
        // itself clipped away; one at 35 cm moves it to 35.
        low = std::min(low, std::max(p->x * 100, -100.0));
        low = std::min(low, std::max(p->y * 100, -100.0));
        high = std::max(high, std::min(p->x * 100, 100.0));
        high = std::max(high, std::min(p->y * 100, 100.0));
      }
    }
    bool known = false;
    const double dx = differenceX(point, known);
    // The difference grows with the distance flown off axis; landings beyond
    // the landing plot's reach would squash the rest of the scale.
    const bool onPlot =
        std::fabs(point.flight.position.x) <= 1 && std::fabs(point.flight.position.y) <= 1;
    // The limit of 1 m matches the 100 cm above. Differences left out here are still drawn, but
    // clipped where they exceed the scale.
    if (known && onPlot) {
      differenceLimit = std::max(differenceLimit, std::fabs(dx));
      differenceLimit = std::max(differenceLimit, std::fabs(differenceY(point, known)));
    }
  }
  // Five percent of room at either end: the bare window from -20 to 20 becomes -22 to 22.
  const double margin = (high - low) * 0.05;
  const double vFrom = std::min(settings.from, settings.to);
  const double vTo = std::max(settings.from, settings.to);
  const Axes landing{landingTop,           landingHeight, vFrom,        vTo,
                     settings.logarithmic, low - margin,  high + margin};
  // The lower plot is symmetric about 0, so the zero line lies in the middle and the sign of a
  // difference shows at once.
  const Axes difference{
      differenceTop,          differenceHeight,     vFrom, vTo, settings.logarithmic,
      -differenceLimit * 1.1, differenceLimit * 1.1};
  // The 170 pixels on the right hold the legend.
  const double width = plotLeft + plotWidth + 170;
  const double height = differenceTop + differenceHeight + 90;

  out << R"(<?xml version="1.0" encoding="UTF-8"?>)" << '\n'
      << format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%.0f" height="%.0f" )"
                R"(viewBox="0 0 %.0f %.0f" font-family="sans-serif" font-size="12">)",
                width, height, width, height)
      << '\n'
      << "<style>"
         ".frame{fill:#fbfbfd;stroke:#222;stroke-width:1.5}"
         ".grid{stroke:#ddd;stroke-width:0.7}"
         ".tick{fill:#444;font-size:11px}.label{fill:#222;font-size:13px}"
         ".title{fill:#222;font-size:14px;font-weight:bold}"
         ".edge{stroke:#7a1f1f;stroke-width:1.2;stroke-dasharray:6 4}"
         ".edge-label{fill:#7a1f1f;font-size:11px}"
         ".theory-x{fill:none;stroke:#1f5fbf;stroke-width:1.5}"
         ".theory-y{fill:none;stroke:#d35400;stroke-width:1.5}"
         ".sim-x{fill:#1f5fbf}.sim-y{fill:#d35400}"
         ".zero{stroke:#888;stroke-width:1}.turned-back{fill:#eeeeee}"
         ".legend{fill:#222;font-size:12px}.caption{fill:#222;font-size:13px}"
         "</style>\n"
      << format(R"(<rect x="0" y="0" width="%.0f" height="%.0f" fill="white"/>)", width, height)
      << '\n'
      << format(R"(<text class="title" x="%.2f" y="%.2f" text-anchor="middle">)"
                R"(Landing point against beam voltage, beam at (%g, %g) cm</text>)",
                plotLeft + plotWidth / 2, landingTop - 18, settings.x * 100, settings.y * 100)
      << '\n';

  drawFrame(out, landing, "landing", "landing point (cm)");
  out << R"svg(<g clip-path="url(#landing)">)svg" << '\n';
  // Shade the voltages at which the electron turned back before the plane,
  // then label each shaded run.
  std::vector<double> labels;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].flight.end == FlightEnd::crossedDetectorPlane) {
      continue;
    }
    // Each strip reaches half-way, in pixels, to the neighbouring voltages, so strips of adjacent
    // points touch without a gap; the first and the last extend to the edges of the plot. With
    // rising voltages at 80, 240, 400, 560 and 720 pixels and the first two shaded, the strips are
    // 80 to 160 and 160 to 320.
    const double x = landing.px(points[i].voltage);
    const double left = i == 0 ? plotLeft : (landing.px(points[i - 1].voltage) + x) / 2;
    const double right =
        i + 1 == points.size() ? plotLeft + plotWidth : (landing.px(points[i + 1].voltage) + x) / 2;
    out << format(R"(<rect class="turned-back" x="%.2f" y="%.2f" width="%.2f" height="%.2f"/>)",
                  left, landing.top, right - left, landing.height)
        << '\n';
    // Only the first strip of a run records a label position, so in that example there is one
    // label, at 80.
    if (i == 0 || points[i - 1].flight.end == FlightEnd::crossedDetectorPlane) {
      labels.push_back(left);
    }
  }
  // The labels wait until all strips are drawn, because a later strip would cover text that runs
  // past its own strip.
  for (const double left : labels) {
    out << format(R"(<text class="edge-label" x="%.2f" y="%.2f">turned back</text>)", left + 4,
                  landing.top + landing.height - 8)
        << '\n';
  }
  for (const double e : {-edge, edge}) {
    out << format(R"(<line class="edge" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f"/>)", plotLeft,
                  landing.py(e), plotLeft + plotWidth, landing.py(e))
        << format(R"(<text class="edge-label" x="%.2f" y="%.2f">detector edge</text>)",
                  plotLeft + 6, landing.py(e) - 4)
        << '\n';
  }
  // The curves go over the shading, and the simulated markers over the curves, so that a close
  // match does not hide the markers.
  drawLine(out, landing, points, "theory-x", exactX);
  drawLine(out, landing, points, "theory-y", exactY);
  for (const SweepPoint& point : points) {
    if (point.flight.end == FlightEnd::crossedDetectorPlane) {
      const double x = landing.px(point.voltage);
      // Circles are placed by their centre but rectangles by their upper left corner, hence the
      // shift of half the side of 5 for y.
      out << format(R"(<circle class="sim-x" cx="%.2f" cy="%.2f" r="3"/>)", x,
                    landing.py(point.flight.position.x * 100))
          << format(R"(<rect class="sim-y" x="%.2f" y="%.2f" width="5" height="5"/>)", x - 2.5,
                    landing.py(point.flight.position.y * 100) - 2.5)
          << '\n';
    }
  }
  out << "</g>\n";

  drawFrame(out, difference, "difference", "simulated - exact (um)");
  out << format(R"(<text class="title" x="%.2f" y="%.2f" text-anchor="middle">)"
                R"(Simulation minus exact orbit, at the z where the flight crossed</text>)",
                plotLeft + plotWidth / 2, differenceTop - 14)
      << '\n'
      << R"svg(<g clip-path="url(#difference)">)svg" << '\n'
      << format(R"(<line class="zero" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f"/>)", plotLeft,
                difference.py(0), plotLeft + plotWidth, difference.py(0))
      << '\n';
  // The styles of the exact curves are reused here for their colours: blue for x and orange for y,
  // as in the upper plot.
  drawLine(out, difference, points, "theory-x", differenceX);
  drawLine(out, difference, points, "theory-y", differenceY);
  out << "</g>\n";

  // Legend, right of the plots.
  const double legendX = plotLeft + plotWidth + 18;
  // The samples use the same style classes as the plots, so a colour changed in the style sheet
  // changes here too. The text baselines lie 4 pixels below the centres of the samples to line
  // them up by eye.
  out << format(R"(<circle class="sim-x" cx="%.2f" cy="%.2f" r="3"/>)", legendX, landingTop + 10)
      << format(R"(<text class="legend" x="%.2f" y="%.2f">x, simulated</text>)", legendX + 10,
                landingTop + 14)
      << format(R"(<path class="theory-x" d="M %.2f %.2f h 14"/>)", legendX - 4, landingTop + 30)
      << format(R"(<text class="legend" x="%.2f" y="%.2f">x, exact orbit</text>)", legendX + 14,
                landingTop + 34)
      << format(R"(<rect class="sim-y" x="%.2f" y="%.2f" width="5" height="5"/>)", legendX - 2.5,
                landingTop + 47.5)
      << format(R"(<text class="legend" x="%.2f" y="%.2f">y, simulated</text>)", legendX + 10,
                landingTop + 54)
      << format(R"(<path class="theory-y" d="M %.2f %.2f h 14"/>)", legendX - 4, landingTop + 70)
      << format(R"(<text class="legend" x="%.2f" y="%.2f">y, exact orbit</text>)", legendX + 14,
                landingTop + 74)
      << '\n';

  int turnedBack = 0;
  for (const SweepPoint& point : points) {
    turnedBack += point.flight.end == FlightEnd::crossedDetectorPlane ? 0 : 1;
  }
  // Placed at 470 + 200 + 64 = 734 pixels, below the voltage label at 706. The ends are printed as
  // set, in sweep order, not sorted as on the axis.
  out << format(R"(<text class="caption" x="%.0f" y="%.0f">%zu voltages from %g V to %g V )"
                R"((%s spacing), one electron each without spread; %d turned back</text>)",
                plotLeft, differenceTop + differenceHeight + 64, points.size(), settings.from,
                settings.to, settings.logarithmic ? "logarithmic" : "linear", turnedBack)
      << '\n'
      << "</svg>\n";
}

}  // namespace scan
