#include "experiments/shots/hit_map.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "physics/constants.h"
#include "text/words.h"

namespace scan {

namespace {

constexpr double windowHalfWidthCm = detectorHalfWidth * centimetresPerMetre;
constexpr double panelPixels = 480;
constexpr double marginLeft = 70;
constexpr double marginTop = 70;
constexpr double panelGap = 90;
/// The spot gets its own panel when its 3 sigma radius is below this (cm).
constexpr double zoomBelowCm = 2;
/// The enlarged panel reaches this many standard deviations from the mean...
constexpr double spotSigmas = 4;
/// ...but never less than this far (cm).
constexpr double smallestSpotHalfWidthCm = 0.05;
/// Cells along each side of a density grid: fine enough to show the spot's
/// shape, coarse enough that the file stays small (at most 10 000 cells a panel).
constexpr int gridCells = 100;
constexpr double squareMillimetresPerSquareCentimetre = 100;
constexpr double millimetresPerCentimetre = 10;
/// The enlarged area is widened to hold the aim point with this much room
/// around it (a fraction of the spot's half width)...
constexpr double aimRoom = 0.5;
/// ...as long as the spot keeps at least a third of the panel's width.
constexpr double widestForAim = 3;
/// The sizes of the aim's, the mean's and the charge's marks (px), and the
/// clear gap around the first two that the arrow between them leaves.
constexpr double aimSize = 5;
constexpr double meanSize = 7;
constexpr double chargeSize = 6;
constexpr double markGap = 3;
/// The arrow's label lies this far (px) beside its middle, beside rather
/// than above it for an arrow this steep (the across part of the normal),
/// and this far at least within the panel; the width of a character of its
/// bold 12 px font (px).
constexpr double labelOffset = 10;
constexpr double sideways = 0.3;
constexpr double labelInset = 4;
constexpr double shiftCharacter = 7.4;
/// The pointer to the charge runs between these fractions of the way from
/// the panel's centre to its edge, and its label starts this far (px) behind it.
constexpr double pointerFrom = 0.72;
constexpr double pointerTo = 0.95;
constexpr double pointerLabelGap = 16;
/// The charge's label: its gap from the mark, and the width of a character
/// of its 11 px font (px).
constexpr double chargeLabelGap = 9;
constexpr double chargeLabelBelow = 20;
constexpr double noteCharacter = 6.2;
/// The caption's lines at most, and their spacing (px).
constexpr int captionLines = 7;
constexpr double captionLine = 18;

using plot::Anchor;
using plot::LegendEntry;
using plot::Marker;

/// Picture classes beyond the shared style.
constexpr const char* hitMapStyle =
    ".shot{fill:#1f5fbf;fill-opacity:0.75}.shot-zoom{fill:#1f5fbf;fill-opacity:0.75}"
    ".charge{fill:#c0392b}.mean{stroke:#d35400;stroke-width:2;fill:none}"
    ".aim{stroke:#117a3d;stroke-width:2;fill:none}"
    ".sigma{fill:none;stroke:#d35400;stroke-width:1.5;stroke-dasharray:5 3}"
    ".zoombox{fill:none;stroke:#d35400;stroke-width:1}.density-key{fill:#f1605d}"
    ".shift{stroke:#222;stroke-width:1.5;fill:#222}.pointer{stroke:#7a1f1f;stroke-width:1.5;fill:#"
    "7a1f1f}"
    ".shift-label{fill:#222;font-size:12px;font-weight:bold}"
    ".pointer-label{fill:#7a1f1f;font-size:11px}";
/// The page's figures ring the latest hit.
constexpr const char* latestStyle = ".latest{fill:none;stroke:#111;stroke-width:2}";

/// The page's figures: room (px) for the panel's title above it, the tick
/// labels and axis label below and left of it, and a margin on the right.
constexpr double figureTop = 30;
constexpr double figureBottom = 46;
constexpr double figureLeft = 58;
constexpr double figureRight = 14;
constexpr double latestRing = 7;
/// The key's lines (px): their spacing, and a column's width beside its
/// longest text (the legend's key and padding) and per character of it.
constexpr double keyLine = 18;
constexpr double keyColumnMargin = 48;
constexpr double keyCharacter = 6.6;

plot::PanelSpec squarePanel(double left, double centerX, double centerY, double halfWidth,
                            const char* title) {
  return {{left, marginTop, panelPixels, panelPixels},
          {centerX - halfWidth, centerX + halfWidth},
          {centerY - halfWidth, centerY + halfWidth},
          "x (cm)",
          "y (cm)",
          title};
}

/// The 1 sigma ellipse of the hits: the principal axes of their covariance.
void drawSigmaEllipse(plot::Panel& panel, const ScanSummary& summary) {
  const double xx = summary.sigmaX * summary.sigmaX;
  const double yy = summary.sigmaY * summary.sigmaY;
  const double xy = summary.covarianceXY;
  const double middle = (xx + yy) / 2;
  const double split = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
  const double major = std::sqrt(std::max(0.0, middle + split));
  const double minor = std::sqrt(std::max(0.0, middle - split));
  const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
  panel.ellipse(summary.meanX, summary.meanY, major, minor, angle, "sigma");
}

/// The field charge's place (cm), when it is shown and lies within the panel.
std::optional<MapPoint> shownCharge(const plot::Panel& panel, const ScanSettings& settings) {
  const MapPoint charge{settings.charge.position.x * centimetresPerMetre,
                        settings.charge.position.y * centimetresPerMetre};
  if (settings.chargeHidden || !panel.contains(charge.x, charge.y)) {
    return std::nullopt;
  }
  return charge;
}

/// The field charge's mark, below the marks drawn after it.
void drawCharge(plot::Panel& panel, const ScanSettings& settings) {
  if (const auto charge = shownCharge(panel, settings)) {
    panel.point(charge->x, charge->y, Marker::diamond, "halo", chargeSize);
    panel.point(charge->x, charge->y, Marker::diamond, "charge", chargeSize);
  }
}

/// The field charge's label, above every mark: none overprints it.
void drawChargeLabel(plot::Panel& panel, const ScanSettings& settings, const Words& words) {
  const auto charge = shownCharge(panel, settings);
  if (!charge) {
    return;
  }
  // The label reads rightwards, away from a spot near the beam's axis,
  // unless it would leave the panel there.
  const std::string label = words.text("figure.fieldCharge", "field charge");
  const double labelWidth =
      noteCharacter * static_cast<double>(plot::characters(label)) + chargeLabelGap;
  if (panel.px(charge->x) + labelWidth > panel.area().right()) {
    // Below the mark rather than to its left, where the spot may lie.
    panel.text(charge->x, charge->y, label, "note", Anchor::end, chargeLabelGap, chargeLabelBelow);
  } else {
    panel.text(charge->x, charge->y, label, "note", Anchor::start, chargeLabelGap, 4);
  }
}

MapPoint aimOf(const ScanSettings& settings) {
  return {settings.x * centimetresPerMetre, settings.y * centimetresPerMetre};
}

void drawAim(plot::Panel& panel, const ScanSettings& settings) {
  const MapPoint aim = aimOf(settings);
  panel.point(aim.x, aim.y, Marker::cross, "halo", aimSize);
  panel.point(aim.x, aim.y, Marker::cross, "aim", aimSize);
}

/// The aim point, the mean and its ellipse.
void drawSpotMarks(plot::Panel& panel, const ScanSettings& settings, const ScanSummary& summary) {
  drawAim(panel, settings);
  if (summary.hits > 1) {
    drawSigmaEllipse(panel, summary);
  }
  if (summary.hits > 0) {
    panel.point(summary.meanX, summary.meanY, Marker::plus, "halo", meanSize);
    panel.point(summary.meanX, summary.meanY, Marker::plus, "mean", meanSize);
  }
}

/// The arrow from the aim point to the mean, labelled with its length, when
/// the panel holds both and they lie far enough apart to draw it.
void drawShift(plot::Panel& panel, const ScanSettings& settings, const ScanSummary& summary,
               const Words& words) {
  const MapPoint aim = aimOf(settings);
  if (summary.hits == 0 || !panel.arrow(aim.x, aim.y, summary.meanX, summary.meanY, "shift",
                                        aimSize + markGap, meanSize + markGap)) {
    return;
  }
  // The label beside the arrow's middle, on its upper side (px: v grows downwards).
  double du = panel.px(summary.meanX) - panel.px(aim.x);
  double dv = panel.py(summary.meanY) - panel.py(aim.y);
  const double length = std::hypot(du, dv);
  du /= length;
  dv /= length;
  double nu = dv;
  double nv = -du;
  if (nv > 0) {
    nu = -nu;
    nv = -nv;
  }
  const double shiftMm =
      std::hypot(summary.meanX - aim.x, summary.meanY - aim.y) * millimetresPerCentimetre;
  const std::string label = words.fill("figure.shift", "shift {mm} mm",
                                       {{"mm", fmt::format(FMT_STRING("{:.2f}"), shiftMm)}});
  // Centred beside the middle, but moved to stay within the panel.
  const double half = shiftCharacter * static_cast<double>(plot::characters(label)) / 2;
  const double middleU = (panel.px(aim.x) + panel.px(summary.meanX)) / 2;
  const double wanted = middleU + labelOffset * nu +
                        (nu > sideways    ? half
                         : nu < -sideways ? -half
                                          : 0);
  const double centre = std::clamp(wanted, panel.area().left + half + labelInset,
                                   panel.area().right() - half - labelInset);
  panel.text((aim.x + summary.meanX) / 2, (aim.y + summary.meanY) / 2, label, "shift-label",
             Anchor::middle, centre - middleU, labelOffset * nv + 4);
}

/// An arrow near the edge of a square panel pointing the way to the field
/// charge, when it is shown but lies beyond the panel.
void drawChargePointer(plot::Panel& panel, const ScanSettings& settings, const Words& words) {
  const double chargeX = settings.charge.position.x * centimetresPerMetre;
  const double chargeY = settings.charge.position.y * centimetresPerMetre;
  if (settings.chargeHidden || panel.contains(chargeX, chargeY)) {
    return;
  }
  const double centerX = (panel.xAxis().low + panel.xAxis().high) / 2;
  const double centerY = (panel.yAxis().low + panel.yAxis().high) / 2;
  const double halfWidth = (panel.xAxis().high - panel.xAxis().low) / 2;
  const double dx = chargeX - centerX;
  const double dy = chargeY - centerY;
  // Where the way to the charge leaves the panel, as a fraction of it.
  const double edge = halfWidth / std::max(std::fabs(dx), std::fabs(dy));
  const double fromX = centerX + pointerFrom * edge * dx;
  const double fromY = centerY + pointerFrom * edge * dy;
  const double toX = centerX + pointerTo * edge * dx;
  const double toY = centerY + pointerTo * edge * dy;
  if (!panel.arrow(fromX, fromY, toX, toY, "pointer")) {
    return;
  }
  // The label ends at the tip, beside the arrow rather than behind it: the
  // aim point lies about the way to the charge from the spot.
  const std::string label = words.text("figure.toCharge", "to the field charge");
  if (std::fabs(dx) >= std::fabs(dy)) {
    panel.text(toX, toY, label, "pointer-label", dx > 0 ? Anchor::end : Anchor::start, 0,
               dy > 0 ? -8 : pointerLabelGap);
  } else {
    panel.text(toX, toY, label, "pointer-label", dx > 0 ? Anchor::end : Anchor::start,
               dx > 0 ? -8 : 8, 4);
  }
}

/// Hits per mm^2 that one hit in a cell of the grid stands for.
double densityPerHit(const plot::DensityGrid& grid) {
  return 1 / ((grid.x().high - grid.x().low) / grid.columns() * (grid.y().high - grid.y().low) /
              grid.rows() * squareMillimetresPerSquareCentimetre);
}

/// The lowest and highest density (hits per mm^2) of a grid's cells that
/// hold hits, on a logarithmic axis; (HUGE_VAL, 0) when none do.
plot::Axis densityRange(const plot::DensityGrid& grid) {
  const double perHit = densityPerHit(grid);
  plot::Axis range{HUGE_VAL, 0, true};
  for (int row = 0; row < grid.rows(); ++row) {
    for (int column = 0; column < grid.columns(); ++column) {
      const auto n = static_cast<double>(grid.count(column, row));
      if (n > 0) {
        range.low = std::min(range.low, n * perHit);
        range.high = std::max(range.high, n * perHit);
      }
    }
  }
  return range;
}

/// A figure width px wide holding one square panel over the given area (cm).
plot::Panel& pageSquarePanel(plot::Figure& figure, double width, double centerX, double centerY,
                             double halfWidth, const std::string& title) {
  const double side = width - figureLeft - figureRight;
  return figure.addPanel({{figureLeft, figureTop, side, side},
                          {centerX - halfWidth, centerX + halfWidth},
                          {centerY - halfWidth, centerY + halfWidth},
                          "x (cm)",
                          "y (cm)",
                          title});
}

double pageFigureHeight(double width) {
  return width - figureLeft - figureRight + figureTop + figureBottom;
}

/// The hits of data in the panel, in a group of class "hits": one circle
/// each from hit first on, or their density (on a scale of their own) once
/// the data holds grids.
void drawHits(plot::Panel& panel, const HitMapData& data, const plot::DensityGrid* grid,
              const char* cssClass, double size, std::int64_t first = 0) {
  panel.beginGroup("hits");
  if (!data.dense()) {
    const std::vector<HitMapData::Point>& points = data.points();
    for (auto p = points.begin() +
                  std::clamp<std::ptrdiff_t>(first, 0, static_cast<std::ptrdiff_t>(points.size()));
         p != points.end(); ++p) {
      panel.point(p->x, p->y, Marker::circle, cssClass, size);
    }
  } else if (grid != nullptr) {
    plot::Axis range = densityRange(*grid);
    range.low = std::min(range.low, range.high);
    panel.density(*grid, plot::ColourScale{range}, densityPerHit(*grid));
  }
  panel.endGroup();
}

void drawLatest(plot::Panel& panel, const HitMapData::Point* latest) {
  if (latest != nullptr) {
    panel.point(latest->x, latest->y, Marker::circle, "halo", latestRing);
    panel.point(latest->x, latest->y, Marker::circle, "latest", latestRing);
  }
}

/// The enlarged area of one setting's hits: fixed by the data once dense,
/// else from the summary, around the spot and the aim point.
SpotFrame frameOf(const HitMapData& data, const ScanSettings& settings,
                  const ScanSummary& summary) {
  return data.dense() ? data.frame()
                      : spotFrame(summary.hits, summary.meanX, summary.meanY, summary.sigmaX,
                                  summary.sigmaY, aimOf(settings));
}

/// The window's marks above the hits: the charge and, when an enlarged panel
/// shows the spot, its area's box in place of the marks drawn there (at the
/// window's scale they would merge into one blob), the aim point only when
/// that panel leaves it out; the latest hit's ring (if any); the labels last.
void drawWindowMarks(plot::Panel& window, const ScanSettings& settings, const ScanSummary& summary,
                     const SpotFrame& frame, bool enlarged, const Words& words,
                     const HitMapData::Point* latest = nullptr) {
  drawCharge(window, settings);
  if (!enlarged) {
    drawSpotMarks(window, settings, summary);
  } else {
    if (!frame.holdsAim) {
      drawAim(window, settings);
    }
    window.rect(frame.centerX - frame.halfWidth, frame.centerY - frame.halfWidth,
                frame.centerX + frame.halfWidth, frame.centerY + frame.halfWidth, "zoombox");
  }
  drawLatest(window, latest);
  drawChargeLabel(window, settings, words);
}

/// The enlarged panel's marks above the hits, the latest hit's ring (if
/// any) below the arrows and the labels.
void drawEnlargedMarks(plot::Panel& spot, const ScanSettings& settings, const ScanSummary& summary,
                       const Words& words, const HitMapData::Point* latest = nullptr) {
  drawCharge(spot, settings);
  drawSpotMarks(spot, settings, summary);
  drawLatest(spot, latest);
  drawShift(spot, settings, summary, words);
  drawChargePointer(spot, settings, words);
  drawChargeLabel(spot, settings, words);
}

/// The keys of the enlarged panel's arrows.
void addArrowKeys(std::vector<LegendEntry>& legend, bool chargeShown, const Words& words) {
  legend.push_back(
      LegendEntry::ofLine("shift", words.text("figure.shiftKey", "shift: aim point to mean")));
  if (chargeShown) {
    legend.push_back(LegendEntry::ofLine(
        "pointer", words.text("figure.chargeWay", "the way to the field charge")));
  }
}

}  // namespace

SpotFrame spotFrame(std::int64_t hits, double meanX, double meanY, double sigmaX, double sigmaY,
                    std::optional<MapPoint> aim) {
  const double sigma = std::max(sigmaX, sigmaY);
  SpotFrame frame;
  frame.zoom = hits > 0 && 3 * sigma < zoomBelowCm;
  frame.centerX = meanX;
  frame.centerY = meanY;
  frame.fourSigma = spotSigmas * sigma >= smallestSpotHalfWidthCm;
  frame.spotHalfWidth = std::max(spotSigmas * sigma, smallestSpotHalfWidthCm);
  frame.halfWidth = frame.spotHalfWidth;
  if (aim && std::isfinite(aim->x) && std::isfinite(aim->y)) {
    // The square around both the spot and the aim point with room around it.
    const double room = aimRoom * frame.spotHalfWidth;
    const double left = std::min(meanX - frame.spotHalfWidth, aim->x - room);
    const double right = std::max(meanX + frame.spotHalfWidth, aim->x + room);
    const double bottom = std::min(meanY - frame.spotHalfWidth, aim->y - room);
    const double top = std::max(meanY + frame.spotHalfWidth, aim->y + room);
    const double halfWidth = std::max(right - left, top - bottom) / 2;
    if (halfWidth <= widestForAim * frame.spotHalfWidth) {
      frame.centerX = (left + right) / 2;
      frame.centerY = (bottom + top) / 2;
      frame.halfWidth = halfWidth;
      frame.holdsAim = true;
    }
  }
  return frame;
}

HitMapData::HitMapData(std::int64_t pointLimit, std::optional<MapPoint> aim)
    : pointLimit_(pointLimit), aim_(aim) {}

void HitMapData::add(const Vector3d& landing) {
  const double x = landing.x * centimetresPerMetre;
  const double y = landing.y * centimetresPerMetre;
  ++hits_;
  if (!dense() && hits_ > pointLimit_) {
    becomeDense();
  }
  if (dense()) {
    addToGrids(x, y);
  } else {
    points_.push_back({x, y});
  }
}

void HitMapData::becomeDense() {
  // The enlarged panel's extent must be fixed before its grid can count
  // hits, so it comes from the mean and sigma of the hits gathered so far:
  // the first pointLimit hits (20 000 by default), a sample large enough
  // to place the spot as the whole run would.
  const auto n = static_cast<double>(points_.size());
  double sumX = 0;
  double sumY = 0;
  for (const Point& p : points_) {
    sumX += p.x;
    sumY += p.y;
  }
  const double meanX = n > 0 ? sumX / n : 0;
  const double meanY = n > 0 ? sumY / n : 0;
  double xx = 0;
  double yy = 0;
  for (const Point& p : points_) {
    xx += (p.x - meanX) * (p.x - meanX);
    yy += (p.y - meanY) * (p.y - meanY);
  }
  const double sigmaX = n > 1 ? std::sqrt(xx / (n - 1)) : 0;
  const double sigmaY = n > 1 ? std::sqrt(yy / (n - 1)) : 0;
  frame_ = spotFrame(static_cast<std::int64_t>(points_.size()), meanX, meanY, sigmaX, sigmaY, aim_);
  window_.emplace(plot::Axis{-windowHalfWidthCm, windowHalfWidthCm},
                  plot::Axis{-windowHalfWidthCm, windowHalfWidthCm}, gridCells, gridCells);
  if (frame_.zoom) {
    spot_.emplace(plot::Axis{frame_.centerX - frame_.halfWidth, frame_.centerX + frame_.halfWidth},
                  plot::Axis{frame_.centerY - frame_.halfWidth, frame_.centerY + frame_.halfWidth},
                  gridCells, gridCells);
  }
  for (const Point& p : points_) {
    addToGrids(p.x, p.y);
  }
  std::vector<Point>().swap(points_);
}

void HitMapData::addToGrids(double x, double y) {
  window_->add(x, y);
  if (spot_) {
    spot_->add(x, y);
  }
}

void writeHitMap(std::ostream& out, const ScanSettings& settings, const HitMapData& data,
                 const ScanSummary& summary) {
  const bool dense = data.dense();
  const SpotFrame frame = frameOf(data, settings, summary);
  const double spotLeft = marginLeft + panelPixels + panelGap;
  double right = (frame.zoom ? spotLeft : marginLeft) + panelPixels;
  const double colourBarLeft = right + 24;
  if (dense) {
    right = colourBarLeft + 16 + 70;
  }
  const double legendLeft = frame.zoom ? spotLeft : right + 30;
  const double width = frame.zoom ? right + 30 : legendLeft + 290;
  const double captionTop = marginTop + panelPixels + 66;
  std::vector<LegendEntry> legend;
  legend.push_back(dense ? LegendEntry::ofBox("density-key", "hits: their density (colour scale)")
                         : LegendEntry::ofMarker(Marker::circle, "shot", "hit", 2.5));
  legend.push_back(LegendEntry::ofMarker(Marker::cross, "aim", "aim point (x, y as entered)", 5));
  legend.push_back(LegendEntry::ofMarker(Marker::plus, "mean", "mean landing point", 7));
  legend.push_back(LegendEntry::ofEllipse("sigma", "1\u03c3 ellipse (covariance of the hits)"));
  if (!settings.chargeHidden) {
    legend.push_back(
        LegendEntry::ofMarker(Marker::diamond, "charge", "field charge (its x, y)", chargeSize));
  }
  if (frame.zoom) {
    addArrowKeys(legend, !settings.chargeHidden, Words());
    legend.push_back(LegendEntry::ofBox("zoombox", "area enlarged on the right"));
  }
  // Below the enlarged panel, the legend may run longer than the caption.
  const double height = captionTop + static_cast<double>(std::max<std::size_t>(
                                         captionLines, frame.zoom ? legend.size() : 0)) *
                                         captionLine;

  plot::Figure figure(
      width, height,
      fmt::format(FMT_STRING("Hit map: {} shots at {:g} V aimed at ({:g}, {:g}) cm"),
                  static_cast<long long>(summary.shots), settings.voltage,
                  settings.x * centimetresPerMetre, settings.y * centimetresPerMetre));
  figure.addStyle(hitMapStyle);
  plot::Panel& window = figure.addPanel(
      squarePanel(marginLeft, 0, 0, windowHalfWidthCm, "Detector window (40 cm \u00d7 40 cm)"));
  plot::Panel* spot = nullptr;
  if (frame.zoom) {
    spot = &figure.addPanel(
        squarePanel(spotLeft, frame.centerX, frame.centerY, frame.halfWidth, "The spot, enlarged"));
  }

  std::int64_t outside = 0;
  if (dense) {
    // One scale for both panels: a density does not depend on the cell size.
    plot::Axis range = densityRange(data.windowGrid());
    if (data.hasSpotGrid()) {
      const plot::Axis spotRange = densityRange(data.spotGrid());
      range.low = std::min(range.low, spotRange.low);
      range.high = std::max(range.high, spotRange.high);
      outside = data.spotGrid().outside();
    }
    range.low = std::min(range.low, range.high);
    const plot::ColourScale scale{range};
    window.density(data.windowGrid(), scale, densityPerHit(data.windowGrid()));
    if (spot != nullptr && data.hasSpotGrid()) {
      spot->density(data.spotGrid(), scale, densityPerHit(data.spotGrid()));
    }
    figure.colourBar({colourBarLeft, marginTop, 16, panelPixels}, scale,
                     "hits per mm\u00b2 (density of the cell)");
  } else {
    for (const HitMapData::Point& p : data.points()) {
      window.point(p.x, p.y, Marker::circle, "shot", 2);
      if (spot != nullptr) {
        if (spot->contains(p.x, p.y)) {
          spot->point(p.x, p.y, Marker::circle, "shot-zoom", 2.5);
        } else {
          ++outside;
        }
      }
    }
  }
  drawWindowMarks(window, settings, summary, frame, spot != nullptr, Words());
  if (spot != nullptr) {
    drawEnlargedMarks(*spot, settings, summary, Words());
  }

  figure.legend(legendLeft + 12, frame.zoom ? captionTop - 4 : marginTop + 14, legend);

  const double percent = summary.shots > 0 ? 100.0 * static_cast<double>(summary.hits) /
                                                 static_cast<double>(summary.shots)
                                           : 0;
  std::vector<std::string> lines{
      fmt::format(FMT_STRING("{:g} V, beam aimed at ({:g}, {:g}) cm, seed {}{}"), settings.voltage,
                  settings.x * centimetresPerMetre, settings.y * centimetresPerMetre,
                  static_cast<unsigned long long>(settings.seed),
                  settings.model.isClassical()
                      ? ""
                      : ("; model: " + modelDescription(settings.model)).c_str()),
      fmt::format(FMT_STRING("{} of {} shots hit the detector ({:.1f} %)"),
                  static_cast<long long>(summary.hits), static_cast<long long>(summary.shots),
                  percent)};
  if (summary.hits > 0) {
    lines.push_back(
        fmt::format(FMT_STRING("mean ({:.3f}, {:.3f}) cm, standard deviation ({:.3f}, {:.3f}) cm"),
                    summary.meanX, summary.meanY, summary.sigmaX, summary.sigmaY));
    lines.push_back(fmt::format(FMT_STRING("mean minus aim point: ({:.3f}, {:.3f}) cm"),
                                summary.meanX - settings.x * centimetresPerMetre,
                                summary.meanY - settings.y * centimetresPerMetre));
  }
  if (spot != nullptr) {
    lines.push_back(
        fmt::format(FMT_STRING("enlarged: mean \u00b1 {:.3f} cm{}{}; {} of {} hits lie outside it"),
                    frame.spotHalfWidth, frame.fourSigma ? " (4\u03c3)" : "",
                    frame.holdsAim ? " and the aim point" : "", static_cast<long long>(outside),
                    static_cast<long long>(data.hits())));
  }
  if (dense) {
    lines.push_back(fmt::format(FMT_STRING("over {} hits, cells shaded by their density of hits{}"),
                                static_cast<long long>(data.pointLimit()),
                                spot != nullptr ? ";" : ""));
  }
  if (dense && spot != nullptr) {
    lines.push_back(
        fmt::format(FMT_STRING("the enlarged area is set by the first {} hits' mean and \u03c3"),
                    static_cast<long long>(data.pointLimit())));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    figure.text(marginLeft, captionTop + captionLine * static_cast<double>(i), lines[i]);
  }
  figure.write(out);
}

void writeHitMapWindow(std::ostream& out, double width, const ScanSettings& settings,
                       const HitMapData& all, const ScanSummary& summary,
                       const HitMapData::Point* latest, const Words& words, std::int64_t firstHit) {
  plot::Figure figure(width, pageFigureHeight(width));
  figure.addStyle(hitMapStyle);
  figure.addStyle(latestStyle);
  plot::Panel& window = pageSquarePanel(figure, width, 0, 0, windowHalfWidthCm,
                                        words.text("figure.window", "The detector window"));
  drawHits(window, all, all.dense() ? &all.windowGrid() : nullptr, "shot", 2, firstHit);
  // The setting's own frame: all's hits may hold other settings'.
  const SpotFrame frame = spotFrame(summary.hits, summary.meanX, summary.meanY, summary.sigmaX,
                                    summary.sigmaY, aimOf(settings));
  drawWindowMarks(window, settings, summary, frame, summary.hits > 1 && frame.zoom, words, latest);
  figure.write(out);
}

bool hasSpotPanel(const HitMapData& data, const ScanSummary& summary) {
  const SpotFrame frame = data.dense() ? data.frame()
                                       : spotFrame(summary.hits, summary.meanX, summary.meanY,
                                                   summary.sigmaX, summary.sigmaY);
  return summary.hits > 1 && frame.zoom;
}

SpotFrame hitMapSpotFrame(const HitMapData& data, const ScanSettings& settings,
                          const ScanSummary& summary) {
  return frameOf(data, settings, summary);
}

void writeHitMapSpot(std::ostream& out, double width, const ScanSettings& settings,
                     const HitMapData& data, const ScanSummary& summary,
                     const HitMapData::Point* latest, const Words& words, const SpotFrame* shown,
                     std::int64_t firstHit) {
  const SpotFrame frame =
      shown != nullptr && !data.dense() ? *shown : frameOf(data, settings, summary);
  plot::Figure figure(width, pageFigureHeight(width) + 2 * keyLine);
  figure.addStyle(hitMapStyle);
  figure.addStyle(latestStyle);
  plot::Panel& spot = pageSquarePanel(figure, width, frame.centerX, frame.centerY, frame.halfWidth,
                                      words.text("figure.spot", "The spot, enlarged"));
  drawHits(spot, data, data.hasSpotGrid() ? &data.spotGrid() : nullptr, "shot-zoom", 2.5, firstHit);
  std::int64_t outside = data.hasSpotGrid() ? data.spotGrid().outside() : 0;
  if (!data.dense()) {
    for (const HitMapData::Point& p : data.points()) {
      outside += spot.contains(p.x, p.y) ? 0 : 1;
    }
  }
  drawEnlargedMarks(spot, settings, summary, words, latest);
  figure.text(figureLeft, pageFigureHeight(width) + keyLine / 2,
              words.fill("figure.spotArea", "mean \u00b1 {half} cm{sigmas}",
                         {{"half", fmt::format(FMT_STRING("{:.3f}"), frame.spotHalfWidth)},
                          {"sigmas", frame.fourSigma ? " (4\u03c3)" : ""}}));
  figure.text(
      figureLeft, pageFigureHeight(width) + 3 * keyLine / 2,
      words.fill("figure.beyond", "{count} of {total} hits beyond it",
                 {{"count", std::to_string(outside)}, {"total", std::to_string(data.hits())}}));
  figure.write(out);
}

void writeHitMapKey(std::ostream& out, double width, bool spot, bool chargeShown,
                    const Words& words, HitMarks hits) {
  std::vector<LegendEntry> entries;
  if (hits != HitMarks::density) {
    entries.push_back(
        LegendEntry::ofMarker(Marker::circle, "shot", words.text("figure.hit", "hit"), 2.5));
  }
  if (hits != HitMarks::dots) {
    // The page's densities have no colour bar: each figure has a scale of its own.
    entries.push_back(LegendEntry::ofBox(
        "density-key", words.text("figure.density", "hit density (darker: more)")));
  }
  entries.push_back(LegendEntry::ofMarker(
      Marker::circle, "latest", words.text("figure.latest", "the latest hit"), latestRing));
  entries.push_back(LegendEntry::ofMarker(
      Marker::cross, "aim", words.text("figure.aim", "aim point (x, y as entered)"), 5));
  entries.push_back(LegendEntry::ofMarker(Marker::plus, "mean",
                                          words.text("figure.mean", "mean landing point"), 7));
  entries.push_back(
      LegendEntry::ofEllipse("sigma", words.text("figure.ellipse", "1\u03c3 ellipse of the hits")));
  if (chargeShown) {
    entries.push_back(LegendEntry::ofMarker(Marker::diamond, "charge",
                                            words.text("figure.charge", "field charge (its x, y)"),
                                            chargeSize));
  }
  if (spot) {
    addArrowKeys(entries, chargeShown, words);
    entries.push_back(
        LegendEntry::ofBox("zoombox", words.text("figure.enlarged", "area enlarged")));
  }
  std::size_t longest = 0;
  for (const LegendEntry& entry : entries) {
    longest = std::max(longest, plot::characters(entry.text));
  }
  const double column = keyColumnMargin + keyCharacter * static_cast<double>(longest);
  const auto columns = static_cast<std::size_t>(std::clamp(
      std::floor((width - 2 * figureRight) / column), 1.0, static_cast<double>(entries.size())));
  const std::size_t rows = (entries.size() + columns - 1) / columns;
  plot::Figure figure(width, keyLine * static_cast<double>(rows) + 2 * figureRight);
  figure.addStyle(hitMapStyle);
  figure.addStyle(latestStyle);
  for (std::size_t c = 0; c < columns; ++c) {
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(c * rows);
    const auto last =
        entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), (c + 1) * rows));
    if (first < last) {
      figure.legend(figureRight + 12 + column * static_cast<double>(c), figureRight + 12,
                    {first, last});
    }
  }
  figure.write(out);
}

}  // namespace scan
