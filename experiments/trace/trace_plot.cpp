// The picture of beam-scan trace: side views of the whole beam line, and the
// orbit's own plane around the charge beside the exact hyperbola.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "experiments/trace/trace_plot.h"
#include "physics/constants.h"
#include "physics/orbit.h"
#include "plot/plot.h"
#include "plot/units.h"
#include "text/words.h"

namespace scan {

namespace {

using plot::Anchor;
using plot::LegendEntry;
using plot::Marker;

constexpr double figureWidth = 1060;
constexpr double marginLeft = 80;
constexpr double sideWidth = 940;
constexpr double sideHeight = 200;
constexpr double firstSideTop = 80;
constexpr double secondSideTop = 350;
constexpr double planeTop = 640;
constexpr double planeWidth = 500;
constexpr double notesLeft = planeWidth + marginLeft + 30;
/// Spacing (px) of the legend's and the notes' lines beside the orbit-plane view.
constexpr double noteLine = 18;
constexpr double bottomMargin = 70;

/// The side views reach this far beyond the gun and the detector (cm).
constexpr double sideMarginCm = 15;
/// ... and at least this far across the axis (cm): the window and a margin,
constexpr double smallestSideHalfWidthCm = 24;
/// ... and at most this far: an electron that lands metres away leaves the view.
constexpr double largestSideHalfWidthCm = 60;
/// The orbit-plane view shows what lies within this many times the largest
/// closest approach from the charge...
constexpr double planeReach = 2.5;
/// ... with this share of its size as a margin, and at least this height for
/// its width.
constexpr double planeMargin = 0.08;
constexpr double flattestPlane = 0.5;
/// How far (px) the closest approach's label lies from its line.
constexpr double measureLabelGap = 10;
/// A line steeper than this (across over along, inverted) is steep, and a
/// deflection's arc below this angle (rad) is small.
constexpr double steepLine = 0.3;
constexpr double smallArc = 0.5;
/// Shots named in the legend at most; the rest share its last line.
constexpr std::size_t legendShots = 8;

constexpr const char* colours[] = {"#1f5fbf", "#c0392b", "#1e8449", "#7d3c98",
                                   "#d35400", "#138d90", "#7b4f2c", "#c2185b"};
constexpr std::size_t colourCount = sizeof colours / sizeof colours[0];

/// Per-colour classes: a path, its points, its exact line and its asymptotes.
std::string traceStyle() {
  std::string css =
      ".charge{fill:#c0392b}.detector{stroke:#111;stroke-width:4}"
      ".window-edge{stroke:#555;stroke-width:1;stroke-dasharray:6 4}"
      ".vertex{stroke:#111;stroke-width:2;fill:none}"
      ".charge-line{stroke:#999;stroke-width:0.8;stroke-dasharray:2 3}"
      ".measure{stroke:#111;stroke-width:1;fill:none}.gun{fill:#555}"
      ".measure-note{fill:#7a1f1f;font-size:11px}"
      ".flown-key{fill:#555}.exact-key{stroke:#555;stroke-width:1.5;fill:none}"
      ".asymptote-key{stroke:#555;stroke-width:1;stroke-dasharray:6 4;fill:none}";
  for (std::size_t i = 0; i < colourCount; ++i) {
    const char* c = colours[i];
    css += fmt::format(
        FMT_STRING(".path{}{{stroke:{};stroke-width:1.3;fill:none}}.flown{}{{fill:{}}}"
                   ".exact{}{{stroke:{};stroke-width:1.2;fill:none;stroke-opacity:0.7}}"
                   ".asymptote{}{{stroke:{};stroke-width:1;stroke-dasharray:6 4;fill:none}}"),
        i, c, i, c, i, c, i, c);
  }
  return css;
}

std::string colourClass(const char* kind, std::size_t shot) {
  return kind + std::to_string(shot % colourCount);
}

/// A shot's own orbit plane: the plane through the charge that holds the
/// launch line. u runs along the beam (z), w across it, towards the launch
/// line; both from the charge, in mm. The whole orbit lies in this plane.
struct OrbitPlane {
  Vector3d origin;  ///< the field charge (m)
  Vector3d across;  ///< unit vector of w

  explicit OrbitPlane(const TracedShot& shot) : origin(shot.chargeAt) {
    const Vector3d rel = shot.launch - origin;
    const double off = std::hypot(rel.x, rel.y);
    // Head on, every plane through the beam's line will do.
    across = off > 0 ? Vector3d(rel.x / off, rel.y / off, 0) : Vector3d(1, 0, 0);
  }
  double u(const Vector3d& position) const { return (position.z - origin.z) * millimetresPerMetre; }
  double w(const Vector3d& position) const {
    return (position - origin).dot(across) * millimetresPerMetre;
  }
  double uOf(const Vector3d& direction) const { return direction.z; }
  double wOf(const Vector3d& direction) const { return direction.dot(across); }
};

/// Largest distance across the axis (cm) of the kept points between the gun
/// and the detector, at least the window's and a margin.
double sideHalfWidth(const std::vector<TracedShot>& shots) {
  double half = smallestSideHalfWidthCm;
  for (const TracedShot& shot : shots) {
    for (const PathPoint& point : shot.traced.points) {
      if (point.position.z >= launchZ && point.position.z <= 0) {
        half = std::max({half, 1.1 * std::fabs(point.position.x * centimetresPerMetre),
                         1.1 * std::fabs(point.position.y * centimetresPerMetre)});
      }
    }
  }
  return std::min(half, largestSideHalfWidthCm);
}

/// A view's stretch across the beam as text: two significant digits, and
/// whole numbers rather than an exponent from 100 on.
std::string stretchText(double stretch) {
  constexpr double wholeFrom = 100;
  return stretch < wholeFrom ? fmt::format(FMT_STRING("{:.2g}"), stretch)
                             : fmt::format(FMT_STRING("{:.0f}"), stretch);
}

/// One side view: a transverse coordinate (x or y) against z, in cm.
/// In a narrow view (compact) its title and z label are shorter.
void drawSideView(plot::Figure& figure, const plot::Rect& area, bool showX,
                  const plot::Axis& acrossAxis, const std::vector<TracedShot>& shots,
                  const Words& words, bool compact = false) {
  const char* name = showX ? "x" : "y";
  const double zSpan = -launchZ * centimetresPerMetre + 2 * sideMarginCm;
  const double stretch = (area.height / (acrossAxis.high - acrossAxis.low)) / (area.width / zSpan);
  const double gun = -launchZ * centimetresPerMetre;
  plot::Panel& panel = figure.addPanel(
      {area,
       {launchZ * centimetresPerMetre - sideMarginCm, sideMarginCm},
       acrossAxis,
       compact
           ? words.fill("figure.sideZ", "z (cm), gun at −{gun}, detector at 0",
                        {{"gun", fmt::format(FMT_STRING("{:g}"), gun)}})
           : fmt::format(FMT_STRING("z (cm): from the gun at −{:g} cm to the detector at 0"), gun),
       fmt::format(FMT_STRING("{} (cm)"), name),
       compact ? words.fill("figure.sideTitle", "{name} against z, {name} stretched {stretch}×",
                            {{"name", name}, {"stretch", stretchText(stretch)}})
               : fmt::format(
                     FMT_STRING(
                         "Side view, {} against z: across the beam stretched {}× against along it"),
                     name, stretchText(stretch).c_str())});
  const double edge = detectorHalfWidth * centimetresPerMetre;
  panel.hLine(edge, "window-edge");
  panel.hLine(-edge, "window-edge");
  panel.line(0, -edge, 0, edge, "detector");
  panel.text(0, edge, words.text("figure.detectorWindow", "detector window"), "note", Anchor::end,
             -6, -6);
  panel.text(launchZ * centimetresPerMetre, edge,
             words.text("figure.windowEdges", "window edges ±20 cm"), "note", Anchor::start, 4, -6);
  // The paths that leave the view, and the z of the first to leave it (cm).
  int leaving = 0;
  double leftAt = HUGE_VAL;
  bool leftAbove = false;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    std::vector<double> zs;
    std::vector<double> across;
    for (const PathPoint& point : shots[i].traced.points) {
      zs.push_back(point.position.z * centimetresPerMetre);
      across.push_back((showX ? point.position.x : point.position.y) * centimetresPerMetre);
    }
    if (shots[i].chargeHidden) {
      // No path: only the gun and the landing, as a detector shows them.
      if (zs.size() > 1) {
        panel.point(zs.back(), across.back(), Marker::circle, colourClass("flown", i), 3);
      }
    } else {
      panel.polyline(zs, across, colourClass("path", i));
      // Where a path leaves the view across the beam (a shot flown back by
      // the charge, metres wide), a triangle at the edge, in its colour.
      for (std::size_t k = 1; k < zs.size(); ++k) {
        const bool above = across[k] > acrossAxis.high;
        if (above || across[k] < acrossAxis.low) {
          // The z where the straight piece between kept points meets the edge.
          const double edgeValue = above ? acrossAxis.high : acrossAxis.low;
          const double z = zs[k - 1] + (edgeValue - across[k - 1]) / (across[k] - across[k - 1]) *
                                           (zs[k] - zs[k - 1]);
          if (panel.pointOrEdge(z, across[k], Marker::circle, colourClass("flown", i))) {
            ++leaving;
            leftAt = std::min(leftAt, z);
            leftAbove = above;
          }
          break;
        }
      }
    }
    panel.point(zs.front(), across.front(), Marker::square, "gun", 3);
  }
  if (leaving > 0) {
    panel.text(leftAt, leftAbove ? acrossAxis.high : acrossAxis.low,
               leaving == 1 ? words.text("figure.leavesView", "a path leaves the view")
                            : words.text("figure.leaveView", "paths leave the view"),
               "note", Anchor::end, -10, leftAbove ? 12 : -6);
  }
  if (shots.empty() || shots.front().chargeHidden) {
    return;
  }
  const Vector3d& charge = shots.front().chargeAt;
  const double chargeAcross = (showX ? charge.x : charge.y) * centimetresPerMetre;
  panel.point(charge.z * centimetresPerMetre, chargeAcross, Marker::diamond, "charge", 5);
  panel.text(charge.z * centimetresPerMetre, chargeAcross,
             words.text("figure.chargeShort", "charge"), "note", Anchor::end, -8, 4);
}

/// The extent of the orbit-plane view (mm, in plane coordinates).
struct PlaneBox {
  double uLow = 0;
  double uHigh = 0;
  double wLow = 0;
  double wHigh = 0;

  void include(double u, double w) {
    uLow = std::min(uLow, u);
    uHigh = std::max(uHigh, u);
    wLow = std::min(wLow, w);
    wHigh = std::max(wHigh, w);
  }
  double uSpan() const { return uHigh - uLow; }
  double wSpan() const { return wHigh - wLow; }
  /// Widened about its centre to at least span.
  static void widen(double& low, double& high, double span) {
    const double middle = (low + high) / 2;
    low = std::min(low, middle - span / 2);
    high = std::max(high, middle + span / 2);
  }
};

/// Reach (m) from the charge of what the orbit-plane view shows.
double planeReachOf(const std::vector<TracedShot>& shots) {
  double nearest = 0;
  for (const TracedShot& shot : shots) {
    nearest = std::max(nearest, shot.exact.closestApproach);
  }
  return planeReach * nearest;
}

/// The view holds the charge, every vertex, and the flown and exact paths
/// within the reach, with a margin; it is at least half as high as wide.
PlaneBox planeBox(const std::vector<TracedShot>& shots) {
  const double reach = planeReachOf(shots);
  PlaneBox box;
  for (const TracedShot& shot : shots) {
    const OrbitPlane plane(shot);
    std::vector<Vector3d> points = exactOrbitPoints(shot.exact, reach, shot.chargeAt);
    for (const PathPoint& point : shot.traced.points) {
      points.push_back(point.position);
    }
    for (const Vector3d& point : points) {
      if ((point - shot.chargeAt).magnitude() <= reach) {
        box.include(plane.u(point), plane.w(point));
      }
    }
  }
  const double span = (1 + 2 * planeMargin) * std::max(box.uSpan(), box.wSpan());
  PlaneBox::widen(box.uLow, box.uHigh, span);
  PlaneBox::widen(box.wLow, box.wHigh,
                  std::max(flattestPlane * span, box.wSpan() + 2 * planeMargin * span));
  return box;
}

/// A length (m) as text in mm, or in µm below a tenth of a millimetre; below
/// a nanometre (the rounding of a head-on launch), 0.
std::string lengthText(double metres) {
  if (metres < 1e-9) {
    return "0";
  }
  if (metres >= 1e-4) {
    return fmt::format(FMT_STRING("{:.3g} mm"), metres * millimetresPerMetre);
  }
  return fmt::format(FMT_STRING("{:.3g} µm"), metres * micrometresPerMetre);
}

/// Where the asymptotes of a shot's exact orbit cross: the hyperbola's
/// centre, sqrt(b0^2 + b^2) from the charge towards the vertex.
Vector3d hyperbolaCentre(const TracedShot& shot) {
  const OrbitGeometry& g = shot.exact;
  const Vector3d towardsVertex = g.rungeLenz * (1 / g.rungeLenz.magnitude());
  return shot.chargeAt +
         towardsVertex * std::sqrt(g.b0 * g.b0 + g.impactParameter * g.impactParameter);
}

/// The first shot's impact parameter, closest approach and deflection, drawn.
void drawMeasures(plot::Panel& panel, const PlaneBox& box, const TracedShot& shot,
                  const Vector3d& centre, const Words& words) {
  const OrbitPlane plane(shot);
  const OrbitGeometry& g = shot.exact;
  const Vector3d vertex =
      shot.chargeAt + g.rungeLenz * (g.closestApproach / g.rungeLenz.magnitude());
  panel.line(0, 0, plane.u(vertex), plane.w(vertex), "measure");
  // The label beside the line's middle, on its lower side, clear of the
  // asymptotes that pass above the charge.
  const double du = panel.px(plane.u(vertex)) - panel.px(0);
  const double dv = panel.py(plane.w(vertex)) - panel.py(0);
  const double length = std::hypot(du, dv);
  if (length > 0) {
    const double nu = dv / length;
    const double nv = -du / length;
    // Beside a steep line the label goes right of it, clear of b's measure
    // on the left; else below it, clear of the asymptotes above the charge.
    const double sign = std::fabs(du) < steepLine * std::fabs(dv) ? (nu > 0 ? 1 : -1)
                        : nv > 0                                  ? 1
                                                                  : -1;
    panel.text(plane.u(vertex) / 2, plane.w(vertex) / 2, words.text("figure.rMin", "r_min"),
               "measure-note", sign * nu > 0 ? Anchor::start : Anchor::end,
               sign * nu * measureLabelGap, sign * nv * measureLabelGap + 4);
  }
  // b between the charge's line along the beam and the incoming asymptote.
  const double u = box.uLow + 0.15 * box.uSpan();
  const double inU = plane.uOf(g.incoming);
  if (inU > 0) {
    const double t = (u - plane.u(centre)) / inU / millimetresPerMetre;
    const double w = plane.w(centre + g.incoming * t);
    panel.line(u, 0, u, w, "measure");
    panel.text(u, w / 2, words.fill("figure.b", "b = {b}", {{"b", lengthText(g.impactParameter)}}),
               "measure-note", Anchor::start, 5, 4);
  }
  // The deflection's arc between the asymptotes' forward halves.
  const double from = std::atan2(plane.wOf(g.incoming), inU);
  const double turn =
      std::remainder(std::atan2(plane.wOf(g.outgoing), plane.uOf(g.outgoing)) - from, 2 * pi);
  const double radius = 0.15 * box.uSpan();
  std::vector<double> arcU;
  std::vector<double> arcW;
  constexpr int arcPoints = 60;
  for (int k = 0; k <= arcPoints; ++k) {
    const double angle = from + turn * k / arcPoints;
    arcU.push_back(plane.u(centre) + radius * std::cos(angle));
    arcW.push_back(plane.w(centre) + radius * std::sin(angle));
  }
  panel.polyline(arcU, arcW, "measure");
  const double middle = from + turn / 2;
  // A small arc lies on the path itself: its label goes above it.
  const bool small = std::fabs(turn) < smallArc;
  panel.text(
      plane.u(centre) + 1.1 * radius * std::cos(middle),
      plane.w(centre) + 1.1 * radius * std::sin(middle),
      words.fill("figure.theta", "Θ = {angle}°",
                 {{"angle", fmt::format(FMT_STRING("{:.2f}"), g.deflection * degreesPerRadian)}}),
      "measure-note", std::cos(middle) < 0 ? Anchor::end : Anchor::start,
      std::cos(middle) < 0 ? -4 : 4, small ? -measureLabelGap : 0);
}

/// The enlarged view around the charge, each shot in its own orbit plane.
/// In a narrow view (compact) its title and labels are shorter.
plot::Panel& drawOrbitPlane(plot::Figure& figure, const plot::Rect& area, const PlaneBox& box,
                            const std::vector<TracedShot>& shots, const Words& words,
                            bool compact = false) {
  plot::Panel& panel = figure.addPanel(
      {area,
       {box.uLow, box.uHigh},
       {box.wLow, box.wHigh},
       compact ? words.text("figure.along", "along the beam (mm)")
               : "along the beam, from the charge (mm)",
       compact ? words.text("figure.across", "across (mm)") : "across, in the orbit's plane (mm)",
       compact ? words.text("figure.orbitTitle", "Orbit plane, true scale")
               : "Around the charge, in each shot's orbit plane (true scale)"});
  panel.hLine(0, "charge-line");
  // Lines reach beyond the view's corners and are clipped there.
  const double far = 4 * std::max(box.uSpan(), box.wSpan()) / millimetresPerMetre;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const TracedShot& shot = shots[i];
    const OrbitPlane plane(shot);
    const OrbitGeometry& g = shot.exact;
    std::vector<double> us;
    std::vector<double> ws;
    for (const Vector3d& point : exactOrbitPoints(shot.exact, far, shot.chargeAt)) {
      us.push_back(plane.u(point));
      ws.push_back(plane.w(point));
    }
    panel.polyline(us, ws, colourClass("exact", i));
    const Vector3d towardsVertex = g.rungeLenz * (1 / g.rungeLenz.magnitude());
    const Vector3d centre = hyperbolaCentre(shot);
    for (const Vector3d& direction : {g.incoming, g.outgoing}) {
      const Vector3d from = centre - direction * far;
      const Vector3d to = centre + direction * far;
      panel.line(plane.u(from), plane.w(from), plane.u(to), plane.w(to),
                 colourClass("asymptote", i));
    }
    for (const PathPoint& point : shot.traced.points) {
      panel.point(plane.u(point.position), plane.w(point.position), Marker::circle,
                  colourClass("flown", i), 2.5);
    }
    const Vector3d vertex = shot.chargeAt + towardsVertex * g.closestApproach;
    panel.point(plane.u(vertex), plane.w(vertex), Marker::cross, "vertex", 6);
  }
  // The first shot's measures above every path, so that none overprints their labels.
  if (!shots.empty()) {
    drawMeasures(panel, box, shots.front(), hyperbolaCentre(shots.front()), words);
  }
  panel.point(0, 0, Marker::diamond, "charge", 6);
  panel.text(0, 0, words.text("figure.chargeShort", "charge"), "note", Anchor::end, -8, 4);
  return panel;
}

constexpr const char* notes[] = {
    "b: impact parameter |h|/v∞, the incoming asymptote's",
    "distance from the charge; the launch line's is b·v∞/u.",
    "Θ: deflection, the angle between the asymptotes:",
    "tan(Θ/2) = b0 / b, with b0 = κ / v∞².",
    "r_min = b0 + √(b0² + b²): the closest approach.",
    "Each shot is drawn in its own orbit plane, the",
    "plane through the charge that holds its beam line.",
    "Between its kept points the path stays within",
    "5 µm of every integrated step.",
};
constexpr std::size_t noteCount = sizeof notes / sizeof notes[0];

/// Lines of the legend beside the orbit-plane view: the shots named, the
/// rest in one line, and the five marks.
std::size_t legendLines(std::size_t shots) {
  return std::min(shots, legendShots) + (shots > legendShots ? 1 : 0) + 5;
}

/// The legend of the shots and the marks, and notes on how to read the
/// picture, beside the orbit-plane view.
void drawNotes(plot::Figure& figure, const std::vector<TracedShot>& shots) {
  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < std::min(shots.size(), legendShots); ++i) {
    const TracedShot& shot = shots[i];
    entries.push_back(LegendEntry::ofLine(
        colourClass("path", i), fmt::format(FMT_STRING("shot {}: b = {}, Θ = {:.2f}°, r_min = {}"),
                                            static_cast<long long>(shot.index),
                                            lengthText(shot.exact.impactParameter).c_str(),
                                            shot.exact.deflection * degreesPerRadian,
                                            lengthText(shot.exact.closestApproach).c_str())));
  }
  if (shots.size() > legendShots) {
    entries.push_back(
        LegendEntry::ofLine(colourClass("path", legendShots),
                            fmt::format(FMT_STRING("and {} more shots, colours repeating"),
                                        shots.size() - legendShots)));
  }
  entries.push_back(
      LegendEntry::ofMarker(Marker::circle, "flown-key", "path as flown (kept points)", 2.5));
  entries.push_back(LegendEntry::ofLine("exact-key", "exact orbit (hyperbola)"));
  entries.push_back(LegendEntry::ofLine("asymptote-key", "its asymptotes"));
  entries.push_back(LegendEntry::ofMarker(Marker::cross, "vertex", "closest approach (exact)", 6));
  entries.push_back(LegendEntry::ofMarker(Marker::diamond, "charge", "field charge", 5));
  figure.legend(notesLeft + 10, planeTop + 10, entries);
  const double y = planeTop + 40 + noteLine * static_cast<double>(entries.size());
  for (std::size_t i = 0; i < noteCount; ++i) {
    figure.text(notesLeft, y + noteLine * static_cast<double>(i), notes[i]);
  }
}

}  // namespace

void writeTracePlot(std::ostream& out, const TraceSettings& settings,
                    const std::vector<TracedShot>& shots) {
  const std::string spread =
      (settings.spread
           ? fmt::format(FMT_STRING("seed {}"), static_cast<unsigned long long>(settings.seed))
           : std::string("without spread")) +
      (settings.model.isClassical() ? "" : ", " + modelDescription(settings.model));
  // Around a hidden charge there is nothing to draw that would not show
  // where it is: the side views alone, then.
  const bool aroundTheCharge = !shots.empty() && !settings.chargeHidden;
  const PlaneBox box = aroundTheCharge ? planeBox(shots) : PlaneBox{-1, 1, -1, 1};
  const double planeHeight = planeWidth * box.wSpan() / box.uSpan();
  plot::Figure figure(
      figureWidth,
      aroundTheCharge
          ? planeTop +
                std::max(planeHeight, 40 + noteLine * static_cast<double>(
                                                          legendLines(shots.size()) + noteCount)) +
                bottomMargin
          : planeTop,
      fmt::format(FMT_STRING("Electron paths: {} shot{} at {:g} V from ({:g}, {:g}) cm, {}"),
                  shots.size(), shots.size() == 1 ? "" : "s", settings.voltage,
                  settings.x * centimetresPerMetre, settings.y * centimetresPerMetre,
                  spread.c_str()));
  figure.addStyle(traceStyle());
  const double halfWidth = sideHalfWidth(shots);
  drawSideView(figure, {marginLeft, firstSideTop, sideWidth, sideHeight}, true,
               {-halfWidth, halfWidth}, shots, Words());
  drawSideView(figure, {marginLeft, secondSideTop, sideWidth, sideHeight}, false,
               {-halfWidth, halfWidth}, shots, Words());
  if (aroundTheCharge) {
    drawOrbitPlane(figure, {marginLeft, planeTop, planeWidth, planeHeight}, box, shots, Words());
    drawNotes(figure, shots);
  }
  figure.write(out);
}

namespace {

/// The page's views: room (px) for the title above a panel, the tick labels
/// and axis label below and left of it, and a margin on the right.
constexpr double viewTop = 30;
constexpr double viewBottom = 46;
constexpr double viewLeft = 62;
constexpr double viewRight = 14;
/// Below this width (px) a side view's texts take their short form.
constexpr double narrowView = 720;
/// A page's side view spans the path across the beam and the charge, with
/// this share of the span as a margin on each side, at least this span (cm).
constexpr double viewMargin = 0.15;
constexpr double smallestViewSpanCm = 4;

/// The range (cm) across the beam of a page's side view: the kept points
/// between the gun and the detector and the charge, with a margin, within
/// the trace's largest view.
plot::Axis viewAcross(const std::vector<TracedShot>& shots, bool showX) {
  const Vector3d& at = shots.empty() ? chargePosition : shots.front().chargeAt;
  const double charge = (showX ? at.x : at.y) * centimetresPerMetre;
  // A hidden charge does not widen the view: the axis's end would tell where it is.
  const bool hidden = !shots.empty() && shots.front().chargeHidden;
  double low = hidden ? HUGE_VAL : charge;
  double high = hidden ? -HUGE_VAL : charge;
  for (const TracedShot& shot : shots) {
    for (const PathPoint& point : shot.traced.points) {
      if (point.position.z >= launchZ && point.position.z <= 0) {
        const double value = (showX ? point.position.x : point.position.y) * centimetresPerMetre;
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
  }
  const double margin = viewMargin * (high - low);
  low -= margin;
  high += margin;
  PlaneBox::widen(low, high, smallestViewSpanCm);
  return {std::max(low, -largestSideHalfWidthCm), std::min(high, largestSideHalfWidthCm)};
}

/// The page draws one shot: its flown path (a broad pale line with dots)
/// and its exact orbit (dashed, in another colour) are told apart by colour,
/// width and dash.
constexpr const char* oneShotStyle =
    ".path0{stroke:#1f5fbf;stroke-width:2}.flown0{fill:#1f5fbf}"
    ".exact0{stroke:#d35400;stroke-width:2;stroke-dasharray:7 4;stroke-opacity:1}"
    ".asymptote0{stroke:#777;stroke-width:1;stroke-dasharray:2 3}"
    ".exact-key{stroke:#d35400;stroke-width:2;stroke-dasharray:7 4}"
    ".flown-key{fill:#1f5fbf}.asymptote-key{stroke:#777;stroke-dasharray:2 3}"
    ".flown-line{stroke:#1f5fbf;stroke-width:6;stroke-opacity:0.75;fill:none}";

}  // namespace

void writeTraceSideView(std::ostream& out, double width, double height, bool showX,
                        const std::vector<TracedShot>& shots, const Words& words) {
  plot::Figure figure(width, height);
  figure.addStyle(traceStyle());
  figure.addStyle(oneShotStyle);
  drawSideView(figure,
               {viewLeft, viewTop, width - viewLeft - viewRight, height - viewTop - viewBottom},
               showX, viewAcross(shots, showX), shots, words, width < narrowView);
  figure.write(out);
}

void writeTraceOrbitPlane(std::ostream& out, double width, const std::vector<TracedShot>& shots,
                          const Words& words) {
  const PlaneBox box = shots.empty() ? PlaneBox{-1, 1, -1, 1} : planeBox(shots);
  const double panelWidth = width - viewLeft - viewRight;
  const double panelHeight = panelWidth * box.wSpan() / box.uSpan();
  std::vector<LegendEntry> entries{
      LegendEntry::ofLine("flown-line",
                          words.text("figure.flown", "path as flown, dots at its kept points")),
      LegendEntry::ofLine("exact-key", words.text("figure.exact", "exact orbit (hyperbola)")),
      LegendEntry::ofLine("asymptote-key", words.text("figure.asymptotes", "its asymptotes")),
      LegendEntry::ofMarker(Marker::cross, "vertex",
                            words.text("figure.vertex", "closest approach (exact)"), 6),
      LegendEntry::ofMarker(Marker::diamond, "charge",
                            words.text("figure.fieldCharge", "field charge"), 5)};
  constexpr std::size_t measureLines = 3;
  const double legendTop = viewTop + panelHeight + viewBottom + 10;
  plot::Figure figure(
      width, legendTop + noteLine * static_cast<double>(entries.size() + measureLines + 1));
  figure.addStyle(traceStyle());
  figure.addStyle(oneShotStyle);
  if (!shots.empty()) {
    plot::Panel& panel = drawOrbitPlane(figure, {viewLeft, viewTop, panelWidth, panelHeight}, box,
                                        shots, words, true);
    const TracedShot& shot = shots.front();
    // The segments between the kept points follow the flight within the
    // path's tolerance: drawn, they make the flown path a line of its own.
    const OrbitPlane plane(shot);
    std::vector<double> us;
    std::vector<double> ws;
    for (const PathPoint& point : shot.traced.points) {
      us.push_back(plane.u(point.position));
      ws.push_back(plane.w(point.position));
    }
    panel.polyline(us, ws, "flown-line");
    const std::string measures[measureLines] = {
        words.fill("figure.bMeasure", "b = {b}, the impact parameter",
                   {{"b", lengthText(shot.exact.impactParameter)}}),
        words.fill("figure.thetaMeasure", "Θ = {angle}°, the deflection",
                   {{"angle",
                     fmt::format(FMT_STRING("{:.2f}"), shot.exact.deflection * degreesPerRadian)}}),
        words.fill("figure.rMinMeasure", "r_min = {r}, the closest approach",
                   {{"r", lengthText(shot.exact.closestApproach)}})};
    for (std::size_t i = 0; i < measureLines; ++i) {
      figure.text(viewLeft - 40, legendTop + noteLine * static_cast<double>(i), measures[i]);
    }
    figure.legend(viewLeft - 28, legendTop + noteLine * (measureLines + 0.5), entries);
  }
  figure.write(out);
}

}  // namespace scan
