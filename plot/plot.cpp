#include "plot/plot.h"
#include "plot/units.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "text/true_minus.h"

namespace scan::plot {

namespace {

/// How far (px) a mark may reach beyond its panel: a marker's size, a
/// label's offset from its point, an error bar's cap. Lines are cut at the
/// panel's edge, and a mark whose point lies farther out is left out, so
/// that no viewer meets a coordinate far outside the picture.
constexpr double overhang = 20;
/// Lines are cut this far (px) beyond the panel's edge, so that the clip
/// path, not the line's end, makes the edge.
constexpr double lineMargin = 2;
constexpr double tickLength = 5;
constexpr double tickLabelGap = 16;  // from the frame to a tick label's baseline
constexpr double axisLabelGap = 36;  // from the frame to the x label's baseline
constexpr double legendLine = 18;    // px between legend entries
constexpr double legendKeyWidth = 18;
constexpr double legendPadding = 6;
/// Width of a legend character (px) at the legend's 12 px font, on average.
constexpr double legendCharWidth = 6.6;
/// A panel title's characters (14 px bold), about.
constexpr double titleCharWidth = 8.4;
constexpr int ellipseVertices = 96;
/// The size (px) of the triangle that marks a point beyond a panel's edge.
constexpr double edgeMarkSize = 4.5;
/// An arrow's head (px): its length, and its half width at the base.
constexpr double arrowHeadLength = 8;
constexpr double arrowHeadHalfWidth = 3.5;

const char* anchorName(Anchor anchor) {
  switch (anchor) {
    case Anchor::start:
      return "start";
    case Anchor::middle:
      return "middle";
    case Anchor::end:
      return "end";
  }
  return "start";
}

std::string textElement(double x, double y, const std::string& text, const std::string& cssClass,
                        Anchor anchor, const std::string& extra = {}) {
  return fmt::format(
             FMT_STRING(R"(<text class="{}" x="{:.2f}" y="{:.2f}" text-anchor="{}"{}>{}</text>)"),
             escape(cssClass).c_str(), x, y, anchorName(anchor), extra.c_str(),
             escape(text).c_str()) +
         '\n';
}

std::string lineElement(double x0, double y0, double x1, double y1, const std::string& cssClass) {
  return fmt::format(
             FMT_STRING(R"(<line class="{}" x1="{:.2f}" y1="{:.2f}" x2="{:.2f}" y2="{:.2f}"/>)"),
             escape(cssClass).c_str(), x0, y0, x1, y1) +
         '\n';
}

std::string rectElement(double x0, double y0, double x1, double y1, const std::string& cssClass) {
  return fmt::format(
             FMT_STRING(
                 R"(<rect class="{}" x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}"/>)"),
             escape(cssClass).c_str(), std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0),
             std::fabs(y1 - y0)) +
         '\n';
}

std::string markerElement(double x, double y, Marker marker, const std::string& cssClass,
                          double size) {
  const std::string c = escape(cssClass);
  switch (marker) {
    case Marker::circle:
      return fmt::format(FMT_STRING(R"(<circle class="{}" cx="{:.2f}" cy="{:.2f}" r="{:.2f}"/>)"),
                         c.c_str(), x, y, size) +
             '\n';
    case Marker::square:
      return fmt::format(
                 FMT_STRING(
                     R"(<rect class="{}" x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}"/>)"),
                 c.c_str(), x - size, y - size, 2 * size, 2 * size) +
             '\n';
    case Marker::diamond:
      return fmt::format(
                 FMT_STRING(
                     R"(<path class="{}" d="M {:.2f} {:.2f} l {:.2f} {:.2f} l {:.2f} {:.2f} l {:.2f} {:.2f} z"/>)"),
                 c.c_str(), x, y - size, size, size, -size, size, -size, -size) +
             '\n';
    case Marker::plus:
      return fmt::format(
                 FMT_STRING(
                     R"(<path class="{}" d="M {:.2f} {:.2f} h {:.2f} M {:.2f} {:.2f} v {:.2f}"/>)"),
                 c.c_str(), x - size, y, 2 * size, x, y - size, 2 * size) +
             '\n';
    case Marker::up:
    case Marker::down: {
      // The tip at size from the centre, the base at size on the other side.
      const double tip = marker == Marker::up ? -size : size;
      return fmt::format(
                 FMT_STRING(R"(<path class="{}" d="M {:.2f} {:.2f} l {:.2f} {:.2f} h {:.2f} z"/>)"),
                 c.c_str(), x, y + tip, size, -2 * tip, -2 * size) +
             '\n';
    }
    case Marker::cross:
      return fmt::format(
                 FMT_STRING(
                     R"(<path class="{}" d="M {:.2f} {:.2f} l {:.2f} {:.2f} M {:.2f} {:.2f} l {:.2f} {:.2f}"/>)"),
                 c.c_str(), x - size, y - size, 2 * size, 2 * size, x - size, y + size, 2 * size,
                 -2 * size) +
             '\n';
  }
  return {};
}

}  // namespace

std::pair<double, double> legendSize(const std::vector<LegendEntry>& entries) {
  std::size_t longest = 0;
  for (const LegendEntry& entry : entries) {
    longest = std::max(longest, characters(entry.text));
  }
  return {2 * legendPadding + legendKeyWidth + 6 + static_cast<double>(longest) * legendCharWidth,
          2 * legendPadding + static_cast<double>(entries.size()) * legendLine - 4};
}

namespace {

/// A legend in a box whose top left corner is (left, top).
std::string legendSvg(double left, double top, const std::vector<LegendEntry>& entries) {
  const auto [width, height] = legendSize(entries);
  std::string svg = rectElement(left, top, left + width, top + height, "legend-box");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& entry = entries[i];
    const double keyX = left + legendPadding + legendKeyWidth / 2;
    const double y = top + legendPadding + 7 + static_cast<double>(i) * legendLine;
    switch (entry.key) {
      case Key::marker:
        svg += markerElement(keyX, y, entry.marker, entry.cssClass, entry.size);
        break;
      case Key::line:
        svg +=
            lineElement(keyX - legendKeyWidth / 2, y, keyX + legendKeyWidth / 2, y, entry.cssClass);
        break;
      case Key::box:
        svg += rectElement(keyX - legendKeyWidth / 2, y - 5, keyX + legendKeyWidth / 2, y + 5,
                           entry.cssClass);
        break;
      case Key::ellipse:
        svg += fmt::format(
                   FMT_STRING(
                       R"(<ellipse class="{}" cx="{:.2f}" cy="{:.2f}" rx="{:.2f}" ry="{:.2f}"/>)"),
                   escape(entry.cssClass).c_str(), keyX, y, legendKeyWidth / 2 - 1, 5.0) +
               '\n';
        break;
    }
    svg += textElement(left + legendPadding + legendKeyWidth + 6, y + 4, entry.text, "legend",
                       Anchor::start);
  }
  return svg;
}

/// The palette of colour scales, pale to dark (a perceptually even
/// sequence from yellow through orange and magenta to deep violet); its
/// palest colour still stands out from a panel's background.
constexpr std::array<std::array<int, 3>, 6> palette{{{250, 222, 120},
                                                     {254, 176, 120},
                                                     {241, 96, 93},
                                                     {183, 55, 121},
                                                     {114, 31, 129},
                                                     {44, 17, 95}}};

std::string paletteColour(double t) {
  t = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
  const double position = t * static_cast<double>(palette.size() - 1);
  const auto index = std::min(static_cast<std::size_t>(position), palette.size() - 2);
  const double f = position - static_cast<double>(index);
  std::array<int, 3> rgb{};
  for (std::size_t c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(std::lround(palette[index][c] * (1 - f) + palette[index + 1][c] * f));
  }
  return fmt::format(FMT_STRING("#{:02x}{:02x}{:02x}"), rgb[0], rgb[1], rgb[2]);
}

/// A range that a panel can draw: an empty linear range is widened by one
/// unit (or a tenth of its value) each way, an empty logarithmic one by a
/// factor of two.
Axis drawable(Axis axis) {
  if (axis.high > axis.low) {
    return axis;
  }
  if (axis.logarithmic) {
    return {axis.low / 2, axis.low * 2, true};
  }
  const double widen = axis.low == 0 ? 1 : std::fabs(axis.low) / 10;
  return {axis.low - widen, axis.low + widen, false};
}

/// The panels' ground. Halos take its colour, so that what a halo covers
/// reads as the panel itself rather than as a mark.
constexpr const char* paper = "#fbfbfd";
/// The stroke (px) drawn under a panel's text, half of it beyond the
/// glyphs' edges; and that of a mark's halo, its copy in class "halo" drawn
/// under it.
constexpr double textHaloWidth = 3;
constexpr double markHaloWidth = 5;

/// The base shared by every picture: fonts, frame, grid, ticks, labels,
/// legends, captions and halos.
std::string sharedStyle() {
  // Text in a panel lies over its marks, a dense spot's darkest cells among
  // them: the halo under its glyphs keeps it readable wherever it lies.
  return fmt::format(
      FMT_STRING(".frame{{fill:{0}}}.frame-border{{fill:none;stroke:#222;stroke-width:1.5}}"
                 ".grid{{stroke:#ddd;stroke-width:0.7}}.axis-tick{{stroke:#222;stroke-width:1}}"
                 ".tick{{fill:#444;font-size:11px}}.label{{fill:#222;font-size:13px}}"
                 ".title{{fill:#222;font-size:14px;font-weight:bold}}"
                 ".heading{{fill:#222;font-size:16px;font-weight:bold}}"
                 ".note{{fill:#7a1f1f;font-size:11px}}.caption{{fill:#222;font-size:13px}}"
                 ".legend{{fill:#222;font-size:12px}}"
                 ".legend-box{{fill:#fff;fill-opacity:0.85;stroke:#bbb;stroke-width:0.7}}"
                 ".colour-bar{{stroke:#222;stroke-width:0.7}}.off-scale{{fill:#555}}"
                 "g[clip-path] text{{paint-order:stroke;stroke:{0};stroke-width:{1}px;"
                 "stroke-linejoin:round}}"
                 ".halo{{fill:none;stroke:{0};stroke-width:{2}}}"),
      paper, textHaloWidth, markHaloWidth);
}

}  // namespace

std::size_t characters(const std::string& text) {
  // Every byte but a UTF-8 continuation byte (10xxxxxx) starts a character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

std::string wrappedTitle(const std::string& title, double width) {
  std::string wrapped;
  std::size_t start = 0;
  while (start < title.size()) {
    // The longest run of words from start that fits, or one word alone.
    std::size_t end = title.size();
    while (static_cast<double>(characters(title.substr(start, end - start))) * titleCharWidth >
           width) {
      const std::size_t space = title.rfind(' ', end - 1);
      if (space == std::string::npos || space <= start) {
        break;
      }
      end = space;
    }
    wrapped += (start == 0 ? "" : "\n") + title.substr(start, end - start);
    start = end < title.size() ? end + 1 : end;
  }
  return wrapped;
}

std::string escape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string numberLabel(double value, int decimals) {
  return withTrueMinus(fmt::format(FMT_STRING("{1:.{0}f}"), decimals, value));
}

double Axis::fraction(double value) const {
  if (!std::isfinite(value)) {
    return std::nan("");
  }
  if (logarithmic) {
    return value > 0 ? std::log(value / low) / std::log(high / low) : std::nan("");
  }
  return (value - low) / (high - low);
}

double tickStep(double span) {
  const double raw = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) {
      return factor * power;
    }
  }
  return 10 * power;
}

int tickDecimals(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

std::vector<double> ticksBetween(double low, double high, double step) {
  std::vector<double> ticks;
  const double first = std::ceil(low / step - 1e-9);
  for (int i = 0;; ++i) {
    const double t = (first + i) * step;
    if (t > high + 1e-9 * step) {
      break;
    }
    ticks.push_back(std::fabs(t) < step / 2 ? 0.0 : t);
  }
  return ticks;
}

namespace {

/// Two points in pixels, of marks between two data points.
struct Corners {
  double u0;
  double v0;
  double u1;
  double v1;
};

/// The pixels of two data points, or nothing when either cannot be shown.
std::optional<Corners> corners(const Panel& panel, double x0, double y0, double x1, double y1) {
  const Corners c{panel.px(x0), panel.py(y0), panel.px(x1), panel.py(y1)};
  if (!std::isfinite(c.u0) || !std::isfinite(c.v0) || !std::isfinite(c.u1) ||
      !std::isfinite(c.v1)) {
    return std::nullopt;
  }
  return c;
}

/// area grown by margin (px) on every side.
Rect grown(const Rect& area, double margin) {
  return {area.left - margin, area.top - margin, area.width + 2 * margin, area.height + 2 * margin};
}

/// True when the pixel (u, v) lies within box, edges included.
bool inside(const Rect& box, double u, double v) {
  return u >= box.left && u <= box.right() && v >= box.top && v <= box.bottom();
}

/// A segment cut to box (Liang and Barsky's method): the part of it within
/// the box, or nothing when no part is. The panel's pixels are an affine map
/// of its axes' coordinates (the logarithms, on a logarithmic axis), so the
/// cut segment is the drawn part of the data's segment.
struct Cut {
  Corners segment;
  bool startCut;  ///< the start moved to the box's edge
  bool endCut;    ///< the end moved to the box's edge
};

std::optional<Cut> cutToBox(const Corners& c, const Rect& box) {
  const double du = c.u1 - c.u0;
  const double dv = c.v1 - c.v0;
  double enter = 0;
  double leave = 1;
  // Each side: the segment's motion towards the outside, and its room.
  const std::array<std::pair<double, double>, 4> sides{{{-du, c.u0 - box.left},
                                                        {du, box.right() - c.u0},
                                                        {-dv, c.v0 - box.top},
                                                        {dv, box.bottom() - c.v0}}};
  for (const auto& [towards, room] : sides) {
    if (towards == 0) {
      if (room < 0) {
        return std::nullopt;  // parallel to the side, and beyond it
      }
      continue;
    }
    const double t = room / towards;
    if (towards < 0) {
      enter = std::max(enter, t);
    } else {
      leave = std::min(leave, t);
    }
  }
  if (enter > leave) {
    return std::nullopt;
  }
  return Cut{{c.u0 + enter * du, c.v0 + enter * dv, c.u0 + leave * du, c.v0 + leave * dv},
             enter > 0,
             leave < 1};
}

/// A label for a value on a logarithmic axis: plain for everyday sizes,
/// "10⁻⁶" or "2×10⁻⁶" beyond them.
std::string logLabel(double value) {
  if (value >= 1e-3 && value < 1e6) {
    return fmt::format(FMT_STRING("{:g}"), value);
  }
  const int power = static_cast<int>(std::floor(std::log10(value) + 1e-9));
  const double mantissa = value / std::pow(10.0, power);
  static const char* const superscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                             "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string exponent = power < 0 ? "\u207b" : "";
  for (const char digit : std::to_string(std::abs(power))) {
    exponent += superscripts[digit - '0'];
  }
  const long rounded = std::lround(mantissa);
  return (rounded == 1 ? std::string() : fmt::format(FMT_STRING("{}\u00d7"), rounded)) + "10" +
         exponent;
}

}  // namespace

std::vector<Tick> axisTicks(const Axis& axis) {
  std::vector<Tick> ticks;
  if (!axis.logarithmic) {
    const double step = tickStep(axis.high - axis.low);
    const int decimals = tickDecimals(step);
    for (const double t : ticksBetween(axis.low, axis.high, step)) {
      ticks.push_back({t, numberLabel(t, decimals)});
    }
    return ticks;
  }
  const double decades = std::log10(axis.high / axis.low);
  const int first = static_cast<int>(std::floor(std::log10(axis.low) + 1e-9));
  const int last = static_cast<int>(std::floor(std::log10(axis.high) + 1e-9));
  // Every stride-th decade, so that a wide axis keeps about ten labels.
  const int stride = std::max(1, static_cast<int>(std::ceil(decades / 10)));
  const std::vector<double> factors =
      decades <= 4.5 ? std::vector<double>{1, 2, 5} : std::vector<double>{1};
  for (int power = first; power <= last; ++power) {
    if (factors.size() == 1 && power % stride != 0) {
      continue;
    }
    for (const double factor : factors) {
      const double v = factor * std::pow(10.0, power);
      if (v >= axis.low * (1 - 1e-9) && v <= axis.high * (1 + 1e-9)) {
        ticks.push_back({v, logLabel(v)});
      }
    }
  }
  if (ticks.size() < 3) {
    // Less than a decade: 1-2-5 steps, placed on the logarithmic scale.
    ticks.clear();
    const double step = tickStep(axis.high - axis.low);
    for (const double t : ticksBetween(axis.low, axis.high, step)) {
      if (t > 0) {
        ticks.push_back({t, logLabel(t)});
      }
    }
  }
  return ticks;
}

LegendEntry LegendEntry::ofMarker(Marker marker, std::string cssClass, std::string text,
                                  double size) {
  return {Key::marker, marker, std::move(cssClass), std::move(text), size};
}
LegendEntry LegendEntry::ofLine(std::string cssClass, std::string text) {
  return {Key::line, Marker::circle, std::move(cssClass), std::move(text), 3};
}
LegendEntry LegendEntry::ofBox(std::string cssClass, std::string text) {
  return {Key::box, Marker::circle, std::move(cssClass), std::move(text), 3};
}
LegendEntry LegendEntry::ofEllipse(std::string cssClass, std::string text) {
  return {Key::ellipse, Marker::circle, std::move(cssClass), std::move(text), 3};
}

LegendEntry LegendEntry::offScale(std::string text) {
  return {Key::marker, Marker::up, "off-scale", std::move(text), edgeMarkSize};
}

std::string ColourScale::colour(double value) const { return paletteColour(axis.fraction(value)); }

DensityGrid::DensityGrid(Axis x, Axis y, int columns, int rows)
    : x_(drawable(x)),
      y_(drawable(y)),
      columns_(columns),
      rows_(rows),
      counts_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0) {
  assert(columns > 0 && rows > 0 && !x.logarithmic && !y.logarithmic);
}

void DensityGrid::add(double x, double y) {
  const double u = x_.fraction(x);
  const double v = y_.fraction(y);
  if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) {
    ++outside_;
    return;
  }
  // The top and right edges belong to the last cell.
  const int column = std::min(columns_ - 1, static_cast<int>(u * columns_));
  const int row = std::min(rows_ - 1, static_cast<int>(v * rows_));
  ++counts_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
            static_cast<std::size_t>(column)];
}

std::int64_t DensityGrid::count(int column, int row) const {
  assert(column >= 0 && column < columns_ && row >= 0 && row < rows_);
  return counts_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                 static_cast<std::size_t>(column)];
}

std::int64_t DensityGrid::maxCount() const {
  return counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
}

Panel::Panel(PanelSpec spec, std::string clipId)
    : spec_(std::move(spec)), clipId_(std::move(clipId)) {
  spec_.x = drawable(spec_.x);
  spec_.y = drawable(spec_.y);
}

double Panel::px(double x) const {
  return spec_.area.left + spec_.x.fraction(x) * spec_.area.width;
}

double Panel::py(double y) const {
  return spec_.area.bottom() - spec_.y.fraction(y) * spec_.area.height;
}

bool Panel::contains(double x, double y) const {
  const double u = spec_.x.fraction(x);
  const double v = spec_.y.fraction(y);
  return u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

void Panel::point(double x, double y, Marker marker, const std::string& cssClass, double size) {
  const double u = px(x);
  const double v = py(y);
  // Points beyond the area would be clipped anyway; leaving them out keeps
  // the file small.
  if (std::isnan(u) || std::isnan(v) || u < area().left - size || u > area().right() + size ||
      v < area().top - size || v > area().bottom() + size) {
    return;
  }
  marks_ += markerElement(u, v, marker, cssClass, size);
}

bool Panel::pointOrEdge(double x, double y, Marker marker, const std::string& cssClass,
                        double size) {
  const double u = px(x);
  const double v = py(y);
  const bool beyond = !std::isnan(v) && (v < area().top || v > area().bottom());
  if (!beyond || std::isnan(u) || u < area().left || u > area().right()) {
    point(x, y, marker, cssClass, size);
    return false;
  }
  // The tip one pixel inside the edge.
  const bool above = v < area().top;
  const double centre = above ? area().top + 1 + edgeMarkSize : area().bottom() - 1 - edgeMarkSize;
  marks_ += markerElement(u, centre, above ? Marker::up : Marker::down, cssClass, edgeMarkSize);
  return true;
}

void Panel::polyline(const std::vector<double>& xs, const std::vector<double>& ys,
                     const std::string& cssClass) {
  assert(xs.size() == ys.size());
  const Rect box = grown(area(), lineMargin);
  std::string path;
  // The last point that could be shown, and whether the path ends at it.
  std::optional<std::pair<double, double>> previous;
  bool drawing = false;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double u = px(xs[i]);
    const double v = py(ys[i]);
    if (!std::isfinite(u) || !std::isfinite(v)) {
      previous.reset();
      drawing = false;
      continue;
    }
    if (!previous) {
      // A run's first point starts the path where the panel shows it (a lone
      // point draws nothing, as in any viewer).
      drawing = inside(box, u, v);
      if (drawing) {
        path += fmt::format(FMT_STRING("{}M {:.2f} {:.2f}"), path.empty() ? "" : " ", u, v);
      }
    } else {
      const auto cut = cutToBox({previous->first, previous->second, u, v}, box);
      if (cut) {
        const Corners& c = cut->segment;
        if (!drawing || cut->startCut) {
          path += fmt::format(FMT_STRING("{}M {:.2f} {:.2f}"), path.empty() ? "" : " ", c.u0, c.v0);
        }
        path += fmt::format(FMT_STRING(" L {:.2f} {:.2f}"), c.u1, c.v1);
      }
      drawing = cut && !cut->endCut;
    }
    previous.emplace(u, v);
  }
  if (!path.empty()) {
    marks_ += fmt::format(FMT_STRING(R"(<path class="{}" d="{}"/>)"), escape(cssClass).c_str(),
                          path.c_str()) +
              '\n';
  }
}

void Panel::errorBar(double x, double yLow, double yHigh, const std::string& cssClass, double cap) {
  const auto c = corners(*this, x, yLow, x, yHigh);
  const auto cut = c ? cutToBox(*c, grown(area(), lineMargin)) : std::nullopt;
  if (!cut) {
    return;
  }
  // A cap marks an end of the bar; an end beyond the panel has none.
  const Corners& s = cut->segment;
  std::string path = fmt::format(FMT_STRING("M {:.2f} {:.2f} V {:.2f}"), s.u0, s.v0, s.v1);
  if (!cut->startCut) {
    path += fmt::format(FMT_STRING(" M {:.2f} {:.2f} h {:.2f}"), s.u0 - cap, s.v0, 2 * cap);
  }
  if (!cut->endCut) {
    path += fmt::format(FMT_STRING(" M {:.2f} {:.2f} h {:.2f}"), s.u0 - cap, s.v1, 2 * cap);
  }
  marks_ += fmt::format(FMT_STRING(R"(<path class="{}" d="{}"/>)"), escape(cssClass).c_str(),
                        path.c_str()) +
            '\n';
}

void Panel::xErrorBar(double y, double xLow, double xHigh, const std::string& cssClass,
                      double cap) {
  const auto c = corners(*this, xLow, y, xHigh, y);
  const auto cut = c ? cutToBox(*c, grown(area(), lineMargin)) : std::nullopt;
  if (!cut) {
    return;
  }
  const Corners& s = cut->segment;
  std::string path = fmt::format(FMT_STRING("M {:.2f} {:.2f} H {:.2f}"), s.u0, s.v0, s.u1);
  if (!cut->startCut) {
    path += fmt::format(FMT_STRING(" M {:.2f} {:.2f} v {:.2f}"), s.u0, s.v0 - cap, 2 * cap);
  }
  if (!cut->endCut) {
    path += fmt::format(FMT_STRING(" M {:.2f} {:.2f} v {:.2f}"), s.u1, s.v0 - cap, 2 * cap);
  }
  marks_ += fmt::format(FMT_STRING(R"(<path class="{}" d="{}"/>)"), escape(cssClass).c_str(),
                        path.c_str()) +
            '\n';
}

void Panel::xBand(double xLow, double xHigh, const std::string& cssClass) {
  const double u0 = std::clamp(px(xLow), area().left, area().right());
  const double u1 = std::clamp(px(xHigh), area().left, area().right());
  if (!std::isnan(u0) && !std::isnan(u1)) {
    marks_ += rectElement(u0, area().top, u1, area().bottom(), cssClass);
  }
}

void Panel::yBand(double yLow, double yHigh, const std::string& cssClass) {
  const double v0 = std::clamp(py(yLow), area().top, area().bottom());
  const double v1 = std::clamp(py(yHigh), area().top, area().bottom());
  if (!std::isnan(v0) && !std::isnan(v1)) {
    marks_ += rectElement(area().left, v0, area().right(), v1, cssClass);
  }
}

void Panel::rect(double x0, double y0, double x1, double y1, const std::string& cssClass) {
  const auto c = corners(*this, x0, y0, x1, y1);
  if (!c) {
    return;
  }
  // The part within the panel (and a hair beyond, for the edge's stroke);
  // nothing of a rectangle wholly beyond it, not even its clamped outline.
  const Rect box = grown(area(), lineMargin);
  const double left = std::min(c->u0, c->u1);
  const double right = std::max(c->u0, c->u1);
  const double top = std::min(c->v0, c->v1);
  const double bottom = std::max(c->v0, c->v1);
  if (right < box.left || left > box.right() || bottom < box.top || top > box.bottom()) {
    return;
  }
  marks_ += rectElement(std::max(left, box.left), std::max(top, box.top),
                        std::min(right, box.right()), std::min(bottom, box.bottom()), cssClass);
}

void Panel::line(double x0, double y0, double x1, double y1, const std::string& cssClass) {
  const auto c = corners(*this, x0, y0, x1, y1);
  if (const auto cut = c ? cutToBox(*c, grown(area(), lineMargin)) : std::nullopt) {
    const Corners& s = cut->segment;
    marks_ += lineElement(s.u0, s.v0, s.u1, s.v1, cssClass);
  }
}

bool Panel::arrow(double x0, double y0, double x1, double y1, const std::string& cssClass,
                  double startGap, double endGap) {
  const auto c = corners(*this, x0, y0, x1, y1);
  if (!c || !contains(x0, y0) || !contains(x1, y1)) {
    return false;
  }
  const double length = std::hypot(c->u1 - c->u0, c->v1 - c->v0);
  if (length - startGap - endGap < arrowHeadLength) {
    return false;
  }
  // Unit vectors along the arrow and across it (px).
  const double au = (c->u1 - c->u0) / length;
  const double av = (c->v1 - c->v0) / length;
  const double u0 = c->u0 + au * startGap;
  const double v0 = c->v0 + av * startGap;
  const double tipU = c->u1 - au * endGap;
  const double tipV = c->v1 - av * endGap;
  const double baseU = tipU - au * arrowHeadLength;
  const double baseV = tipV - av * arrowHeadLength;
  marks_ +=
      fmt::format(
          FMT_STRING(
              R"(<path class="{}" d="M {:.2f} {:.2f} L {:.2f} {:.2f} M {:.2f} {:.2f} L {:.2f} {:.2f} L {:.2f} {:.2f} z"/>)"),
          escape(cssClass).c_str(), u0, v0, baseU, baseV, tipU, tipV,
          baseU - av * arrowHeadHalfWidth, baseV + au * arrowHeadHalfWidth,
          baseU + av * arrowHeadHalfWidth, baseV - au * arrowHeadHalfWidth) +
      '\n';
  return true;
}

void Panel::hLine(double y, const std::string& cssClass) {
  const double v = py(y);
  if (v >= area().top - lineMargin && v <= area().bottom() + lineMargin) {
    marks_ += lineElement(area().left, v, area().right(), v, cssClass);
  }
}

void Panel::vLine(double x, const std::string& cssClass) {
  const double u = px(x);
  if (u >= area().left - lineMargin && u <= area().right() + lineMargin) {
    marks_ += lineElement(u, area().top, u, area().bottom(), cssClass);
  }
}

void Panel::text(double x, double y, const std::string& text, const std::string& cssClass,
                 Anchor anchor, double dx, double dy) {
  const double u = px(x) + dx;
  const double v = py(y) + dy;
  if (inside(grown(area(), overhang), u, v)) {
    marks_ += textElement(u, v, text, cssClass, anchor);
  }
}

void Panel::ellipse(double cx, double cy, double a, double b, double angle,
                    const std::string& cssClass) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (int i = 0; i <= ellipseVertices; ++i) {
    const double t = 2 * pi * i / ellipseVertices;
    const double along = a * std::cos(t);
    const double across = b * std::sin(t);
    xs.push_back(cx + along * std::cos(angle) - across * std::sin(angle));
    ys.push_back(cy + along * std::sin(angle) + across * std::cos(angle));
  }
  polyline(xs, ys, cssClass);
}

void Panel::beginGroup(const std::string& cssClass) {
  marks_ += fmt::format(FMT_STRING(R"(<g class="{}">)"), escape(cssClass).c_str()) + '\n';
}

void Panel::endGroup() { marks_ += "</g>\n"; }

void Panel::density(const DensityGrid& grid, const ColourScale& scale, double valuePerCount) {
  const double cellWidth = (grid.x().high - grid.x().low) / grid.columns();
  const double cellHeight = (grid.y().high - grid.y().low) / grid.rows();
  const Rect box = grown(area(), lineMargin);
  constexpr double seam = 0.3;  // px
  for (int row = 0; row < grid.rows(); ++row) {
    for (int column = 0; column < grid.columns(); ++column) {
      const std::int64_t n = grid.count(column, row);
      if (n == 0) {
        continue;
      }
      const double u0 = px(grid.x().low + column * cellWidth);
      const double u1 = px(grid.x().low + (column + 1) * cellWidth);
      const double v0 = py(grid.y().low + row * cellHeight);
      const double v1 = py(grid.y().low + (row + 1) * cellHeight);
      // The part of the cell within the panel; cells overlap by a hair, so
      // that no seam of background shows between neighbours.
      const double left = std::max(std::min(u0, u1), box.left);
      const double right = std::min(std::max(u0, u1) + seam, box.right());
      const double top = std::max(std::min(v0, v1), box.top);
      const double bottom = std::min(std::max(v0, v1) + seam, box.bottom());
      if (!(left < right && top < bottom)) {
        continue;
      }
      marks_ +=
          fmt::format(
              FMT_STRING(
                  R"(<rect x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}" fill="{}"/>)"),
              left, top, right - left, bottom - top,
              scale.colour(static_cast<double>(n) * valuePerCount).c_str()) +
          '\n';
    }
  }
}

void Panel::legend(const std::vector<LegendEntry>& entries, Corner corner) {
  const auto [width, height] = legendSize(entries);
  constexpr double inset = 8;
  const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
  const bool top = corner == Corner::topLeft || corner == Corner::topRight;
  overlay_ += legendSvg(left ? area().left + inset : area().right() - inset - width,
                        top ? area().top + inset : area().bottom() - inset - height, entries);
}

void Panel::writeTo(std::ostream& out) const {
  const Rect& a = spec_.area;
  out << fmt::format(
             FMT_STRING(
                 R"(<rect class="frame" x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}"/>)"),
             a.left, a.top, a.width, a.height)
      << '\n'
      << fmt::format(
             FMT_STRING(
                 R"(<clipPath id="{}"><rect x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}"/></clipPath>)"),
             clipId_.c_str(), a.left, a.top, a.width, a.height)
      << '\n';
  for (const Tick& tick : axisTicks(spec_.x)) {
    const double x = px(tick.value);
    out << lineElement(x, a.top, x, a.bottom(), "grid")
        << lineElement(x, a.bottom(), x, a.bottom() + tickLength, "axis-tick")
        << textElement(x, a.bottom() + tickLabelGap + 2, tick.label, "tick", Anchor::middle);
  }
  std::size_t widestTick = 0;
  for (const Tick& tick : axisTicks(spec_.y)) {
    const double y = py(tick.value);
    widestTick = std::max(widestTick, characters(tick.label));
    out << lineElement(a.left, y, a.right(), y, "grid")
        << lineElement(a.left - tickLength, y, a.left, y, "axis-tick")
        << textElement(a.left - tickLength - 3, y + 4, tick.label, "tick", Anchor::end);
  }
  out << fmt::format(FMT_STRING(R"svg(<g clip-path="url(#{})">)svg"), clipId_.c_str()) << '\n'
      << marks_ << "</g>\n"
      << fmt::format(
             FMT_STRING(
                 R"(<rect class="frame-border" x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}"/>)"),
             a.left, a.top, a.width, a.height)
      << '\n';
  if (!spec_.xLabel.empty()) {
    out << textElement(a.centerX(), a.bottom() + axisLabelGap, spec_.xLabel, "label",
                       Anchor::middle);
  }
  if (!spec_.yLabel.empty()) {
    // Clear of the widest tick label (about 6.2 px a character at 11 px).
    const double x = a.left - tickLength - 14 - static_cast<double>(widestTick) * 6.2;
    out << textElement(
        x, a.centerY(), spec_.yLabel, "label", Anchor::middle,
        fmt::format(FMT_STRING(R"svg( transform="rotate(-90 {:.2f} {:.2f})")svg"), x, a.centerY()));
  }
  // The title's lines go up from the one just above the frame.
  double y = a.top - 12;
  std::size_t end = spec_.title.size();
  while (end > 0) {
    const std::size_t start = spec_.title.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    out << textElement(a.centerX(), y, spec_.title.substr(from, end - from), "title",
                       Anchor::middle);
    y -= titleLineHeight;
    end = start == std::string::npos ? 0 : start;
  }
  out << overlay_;
}

Figure::Figure(double width, double height, std::string title)
    : width_(width), height_(height), title_(std::move(title)) {}

void Figure::addStyle(const std::string& css) { style_ += css; }

Panel& Figure::addPanel(const PanelSpec& spec) {
  panels_.push_back(Panel(spec, fmt::format(FMT_STRING("clip{}"), panels_.size() + 1)));
  return panels_.back();
}

void Figure::text(double x, double y, const std::string& text, const std::string& cssClass,
                  Anchor anchor) {
  overlay_ += textElement(x, y, text, cssClass, anchor);
}

void Figure::legend(double x, double y, const std::vector<LegendEntry>& entries) {
  overlay_ += legendSvg(x - legendPadding - legendKeyWidth / 2, y - legendPadding - 7, entries);
}

void Figure::colourBar(const Rect& area, const ColourScale& scale, const std::string& label) {
  const std::string id = fmt::format(FMT_STRING("scale{}"), ++gradients_);
  // Bottom (low) to top (high): the bar's height follows the scale's axis,
  // so evenly spaced stops of the palette are its colours.
  overlay_ += fmt::format(FMT_STRING(R"(<linearGradient id="{}" x1="0" y1="1" x2="0" y2="0">)"),
                          id.c_str());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(palette.size() - 1);
    overlay_ += fmt::format(FMT_STRING(R"(<stop offset="{:.3f}" stop-color="{}"/>)"), t,
                            paletteColour(t).c_str());
  }
  overlay_ += "</linearGradient>\n";
  overlay_ +=
      fmt::format(
          FMT_STRING(
              R"svg(<rect class="colour-bar" x="{:.2f}" y="{:.2f}" width="{:.2f}" height="{:.2f}" fill="url(#{})"/>)svg"),
          area.left, area.top, area.width, area.height, id.c_str()) +
      '\n';
  std::size_t widest = 0;
  for (const Tick& tick : axisTicks(scale.axis)) {
    const double y = area.bottom() - scale.axis.fraction(tick.value) * area.height;
    widest = std::max(widest, characters(tick.label));
    overlay_ +=
        lineElement(area.right(), y, area.right() + tickLength, y, "axis-tick") +
        textElement(area.right() + tickLength + 3, y + 4, tick.label, "tick", Anchor::start);
  }
  const double x = area.right() + tickLength + 16 + static_cast<double>(widest) * 6.2;
  overlay_ += textElement(x, area.centerY(), label, "label", Anchor::middle,
                          fmt::format(FMT_STRING(R"svg( transform="rotate(-90 {:.2f} {:.2f})")svg"),
                                      x, area.centerY()));
}

void Figure::write(std::ostream& out) const {
  out << R"(<?xml version="1.0" encoding="UTF-8"?>)" << '\n'
      << fmt::format(
             FMT_STRING(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{:.0f}" height="{:.0f}" )"
                        R"(viewBox="0 0 {:.0f} {:.0f}" font-family="sans-serif" font-size="12">)"),
             width_, height_, width_, height_)
      << '\n';
  if (!title_.empty()) {
    out << "<title>" << escape(title_) << "</title>\n";
  }
  out << "<style>" << sharedStyle() << style_ << "</style>\n"
      << fmt::format(
             FMT_STRING(R"(<rect x="0" y="0" width="{:.0f}" height="{:.0f}" fill="white"/>)"),
             width_, height_)
      << '\n';
  if (!title_.empty()) {
    out << textElement(width_ / 2, 24, title_, "heading", Anchor::middle);
  }
  for (const Panel& panel : panels_) {
    panel.writeTo(out);
  }
  out << overlay_ << "</svg>\n";
}

}  // namespace scan::plot
