#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The plotting layer of beam-scan's pictures: a figure of panels with linear
// or logarithmic axes, marks drawn in data coordinates, legends and colour
// scales, written as one SVG document. Every picture draws through it, so
// that fonts, axes, legends and units look alike, and text is escaped in one
// place. Text is UTF-8 throughout (µm, σ, Θ as they are).
//
//   plot::Figure figure(800, 500, "Deflection against impact parameter");
//   figure.addStyle(".data{fill:#1f5fbf}.law{fill:none;stroke:#d35400}");
//   plot::Panel& panel = figure.addPanel({{80, 50, 560, 360}, {1e-4, 1e-1, true},
//                                         {0, 180}, "b (m)", "Θ (°)", ""});
//   panel.polyline(bs, lawAngles, "law");  // NaN breaks the line
//   panel.point(b, angle, plot::Marker::circle, "data");
//   panel.legend({plot::LegendEntry::ofLine("law", "tan(Θ/2) = b0/b")});
//   figure.write(out);

namespace scan::plot {

/// Text made safe for SVG character data and attribute values: &, <, >, " and
/// ' become entities; everything else (UTF-8 included) passes unchanged.
std::string escape(const std::string& text);

/// The characters (code points) of a UTF-8 text, as a reader counts them.
std::size_t characters(const std::string& text);

/// A panel's title for a panel width px wide: as it is when it fits, else
/// broken into lines ("\n", which a panel's title keeps) at spaces, a word
/// wider alone on a line of its own.
std::string wrappedTitle(const std::string& title, double width);
/// The distance (px) between a wrapped title's lines.
constexpr double titleLineHeight = 17;

/// A number with the given decimals as a label: fixed notation, a true minus
/// sign (U+2212) for negative values, and never "-0".
std::string numberLabel(double value, int decimals);

/// A value range drawn along one side of a panel. A logarithmic axis needs
/// 0 < low < high; a linear one low < high (a panel widens an empty range).
struct Axis {
  double low = 0;
  double high = 1;
  bool logarithmic = false;

  /// Where value lies along the axis: 0 at low, 1 at high, beyond outside.
  /// NaN for a value the axis cannot show (not finite, or not positive on a
  /// logarithmic axis).
  double fraction(double value) const;
};

/// A tick spacing of 1, 2 or 5 times a power of ten giving about five ticks
/// over span.
double tickStep(double span);

/// Decimals enough to tell ticks step apart.
int tickDecimals(double step);

/// The multiples of step from low to high, both included (to rounding); each
/// computed from its index, so that no error accumulates.
std::vector<double> ticksBetween(double low, double high, double step);

/// One labelled tick.
struct Tick {
  double value;
  std::string label;
};

/// The ticks of an axis: 1-2-5 steps on a linear axis; on a logarithmic one
/// the decades (with 2 and 5 between when the axis spans few decades, and
/// 1-2-5 steps when it spans less than one).
std::vector<Tick> axisTicks(const Axis& axis);

/// A rectangle in pixels.
struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;

  double right() const { return left + width; }
  double bottom() const { return top + height; }
  double centerX() const { return left + width / 2; }
  double centerY() const { return top + height / 2; }
};

/// Where text sits relative to its point.
enum class Anchor { start, middle, end };

/// The shape of a point mark. Circles, squares, diamonds and triangles are
/// filled, pluses and crosses stroked, each styled by its CSS class. The
/// triangles point up and down: at a panel's edge they mark points beyond it.
enum class Marker { circle, square, diamond, plus, cross, up, down };

/// What a legend entry shows beside its text.
enum class Key { marker, line, box, ellipse };

/// One line of a legend: a key in the style of cssClass, then the text.
struct LegendEntry {
  Key key = Key::line;
  Marker marker = Marker::circle;  ///< for Key::marker
  std::string cssClass;
  std::string text;
  double size = 3;  ///< the marker's size (px), as drawn in the panel

  /// A marker entry, drawn as the marks are.
  static LegendEntry ofMarker(Marker marker, std::string cssClass, std::string text,
                              double size = 3);
  /// A line entry (a short horizontal stroke), for polylines and lines.
  static LegendEntry ofLine(std::string cssClass, std::string text);
  /// A box entry, for bands and shaded areas.
  static LegendEntry ofBox(std::string cssClass, std::string text);
  /// A small ellipse, for outlines such as the 1σ ellipse.
  static LegendEntry ofEllipse(std::string cssClass, std::string text);
  /// The key of the triangles that Panel::pointOrEdge draws at an edge.
  static LegendEntry offScale(std::string text = "off scale, shown at the edge");
};

/// The size (px) of a legend's box, keys and texts included: (width, height).
std::pair<double, double> legendSize(const std::vector<LegendEntry>& entries);

/// The corner of a panel where its legend goes.
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

/// Colours for values along an axis (linear or logarithmic): from pale for
/// the low end to dark for the high end, perceptually even.
struct ColourScale {
  Axis axis;

  /// The colour of value as "#rrggbb"; values beyond the axis take its ends.
  std::string colour(double value) const;
};

/// Counts of points in a grid of equal cells over an x and a y range (both
/// linear), in memory that does not depend on the number of points.
class DensityGrid {
 public:
  /// A grid of columns x rows cells over [x.low, x.high] x [y.low, y.high].
  DensityGrid(Axis x, Axis y, int columns, int rows);

  /// Counts a point in its cell; a point outside the grid (or NaN) is
  /// counted as outside.
  void add(double x, double y);

  const Axis& x() const { return x_; }
  const Axis& y() const { return y_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  /// The count of the cell in column (from low x) and row (from low y).
  std::int64_t count(int column, int row) const;
  /// The largest count of a cell.
  std::int64_t maxCount() const;
  /// Points that fell outside the grid.
  std::int64_t outside() const { return outside_; }

 private:
  Axis x_;
  Axis y_;
  int columns_;
  int rows_;
  std::vector<std::int64_t> counts_;
  std::int64_t outside_ = 0;
};

/// What a panel shows: where it sits, its axes, their labels (with units)
/// and its title (optional).
struct PanelSpec {
  Rect area;
  Axis x;
  Axis y;
  std::string xLabel;
  std::string yLabel;
  std::string title;  ///< its lines apart by "\n" (wrappedTitle)
};

/// A plot area with two axes, its frame, grid, ticks and labels. Marks are
/// given in data coordinates and clipped to the area: lines are cut at its
/// edge, and marks beyond it are left out, so that no coordinate in the file
/// lies far outside the panel. Values that cannot be shown (NaN, or not
/// positive on a logarithmic axis) are left out.
class Panel {
 public:
  /// The pixel column of an x value, and the pixel row of a y value.
  double px(double x) const;
  double py(double y) const;
  /// True when (x, y) lies within the axes' ranges, edges included.
  bool contains(double x, double y) const;
  const Rect& area() const { return spec_.area; }
  const Axis& xAxis() const { return spec_.x; }
  const Axis& yAxis() const { return spec_.y; }
  /// Pixels per data unit along a linear x axis.
  double xScale() const { return spec_.area.width / (spec_.x.high - spec_.x.low); }

  /// A point mark of the given size (px: a circle's radius, half a square's side).
  /// Drawn first in the shared class "halo", it is a rim of the panel's
  /// ground that keeps the same mark drawn over it clear of dense marks.
  void point(double x, double y, Marker marker, const std::string& cssClass, double size = 3);
  /// The point mark of (x, y) when y lies within the y axis's range; beyond
  /// it (x within range), a triangle at the edge that y lies beyond,
  /// pointing out. True when the point was beyond. The style's class
  /// "off-scale" keys it in a legend (LegendEntry::offScale).
  bool pointOrEdge(double x, double y, Marker marker, const std::string& cssClass, double size = 3);
  /// A line through the points in order, broken where a value is missing
  /// (NaN, or not showable on the axis), and cut where it leaves the panel.
  void polyline(const std::vector<double>& xs, const std::vector<double>& ys,
                const std::string& cssClass);
  /// A vertical error bar at x from yLow to yHigh, with caps (px).
  void errorBar(double x, double yLow, double yHigh, const std::string& cssClass, double cap = 3);
  /// A horizontal error bar at y from xLow to xHigh, with caps (px).
  void xErrorBar(double y, double xLow, double xHigh, const std::string& cssClass, double cap = 3);
  /// A band shading x from xLow to xHigh over the panel's whole height.
  void xBand(double xLow, double xHigh, const std::string& cssClass);
  /// A band shading y from yLow to yHigh over the panel's whole width.
  void yBand(double yLow, double yHigh, const std::string& cssClass);
  /// A rectangle between two corners in data coordinates.
  void rect(double x0, double y0, double x1, double y1, const std::string& cssClass);
  /// A straight line between two points.
  void line(double x0, double y0, double x1, double y1, const std::string& cssClass);
  /// An arrow from (x0, y0) to (x1, y1) with its head at the end, both ends
  /// drawn back by the given gaps (px) to leave the marks there clear; drawn
  /// only when both points lie within the panel and the arrow keeps at least
  /// its head's length. True when drawn. One path: style its stroke and fill.
  bool arrow(double x0, double y0, double x1, double y1, const std::string& cssClass,
             double startGap = 0, double endGap = 0);
  /// A horizontal line across the panel at y.
  void hLine(double y, const std::string& cssClass);
  /// A vertical line across the panel at x.
  void vLine(double x, const std::string& cssClass);
  /// Text at (x, y), moved by (dx, dy) pixels, anchored there, over a halo
  /// of the panel's ground: it reads over whatever marks lie beneath it.
  void text(double x, double y, const std::string& text, const std::string& cssClass,
            Anchor anchor = Anchor::start, double dx = 0, double dy = 0);
  /// The ellipse with centre (cx, cy), semi-axes a and b (data units) and
  /// the a axis at angle (rad, counterclockwise from +x), in data space: it
  /// stays right on unequal or logarithmic scales.
  void ellipse(double cx, double cy, double a, double b, double angle, const std::string& cssClass);
  /// The grid's cells that hold a count, each shaded by the scale's colour
  /// of its count times valuePerCount (for a density per area, say).
  void density(const DensityGrid& grid, const ColourScale& scale, double valuePerCount = 1);
  /// A legend in a corner of the panel, above the marks.
  void legend(const std::vector<LegendEntry>& entries, Corner corner = Corner::topRight);
  /// Puts the marks that follow, up to endGroup, into a group of the given
  /// class: a page that adds marks to a picture it shows finds them there.
  void beginGroup(const std::string& cssClass);
  void endGroup();

 private:
  friend class Figure;
  Panel(PanelSpec spec, std::string clipId);
  void writeTo(std::ostream& out) const;

  PanelSpec spec_;
  std::string clipId_;
  std::string marks_;    // clipped to the area
  std::string overlay_;  // above the marks, not clipped
};

/// A picture: its size (px), a title (the document's title and, if not
/// empty, a heading), the shared style plus any picture's own, panels, and
/// text, legends and colour bars placed in pixels.
class Figure {
 public:
  Figure(double width, double height, std::string title = {});

  /// Adds CSS rules (for the picture's own classes) to the shared style.
  void addStyle(const std::string& css);
  /// Places a panel; the reference stays valid for the figure's lifetime.
  Panel& addPanel(const PanelSpec& spec);
  /// Text at pixel position (x, y).
  void text(double x, double y, const std::string& text, const std::string& cssClass = "caption",
            Anchor anchor = Anchor::start);
  /// A legend whose first line's key sits at pixel position (x, y).
  void legend(double x, double y, const std::vector<LegendEntry>& entries);
  /// A vertical bar of the scale's colours in area, with the axis's ticks on
  /// its right and label beside them.
  void colourBar(const Rect& area, const ColourScale& scale, const std::string& label);

  double width() const { return width_; }
  double height() const { return height_; }
  /// Writes the SVG document.
  void write(std::ostream& out) const;

 private:
  double width_;
  double height_;
  std::string title_;
  std::string style_;
  std::deque<Panel> panels_;
  std::string overlay_;
  int gradients_ = 0;
};

}  // namespace scan::plot
