#include "experiments/shots/hit_map.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "physics/constants.h"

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
    ".zoombox{fill:none;stroke:#d35400;stroke-width:1}.density-key{fill:#f1605d}";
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

/// What every panel shows above the hits: the charge, the aim point, the
/// mean and its ellipse.
void drawMarks(plot::Panel& panel, const ScanSettings& settings, const ScanSummary& summary) {
  const double chargeX = settings.charge.position.x * centimetresPerMetre;
  const double chargeY = settings.charge.position.y * centimetresPerMetre;
  if (!settings.chargeHidden && panel.contains(chargeX, chargeY)) {
    panel.point(chargeX, chargeY, Marker::diamond, "charge", 6);
    // On the right half the label reads leftwards, so that it stays in the panel.
    const plot::Axis& across = panel.xAxis();
    if (chargeX > (across.low + across.high) / 2) {
      panel.text(chargeX, chargeY, "field charge", "note", Anchor::end, -9, 4);
    } else {
      panel.text(chargeX, chargeY, "field charge", "note", Anchor::start, 9, 4);
    }
  }
  panel.point(settings.x * centimetresPerMetre, settings.y * centimetresPerMetre, Marker::cross,
              "aim", 5);
  if (summary.hits > 1) {
    drawSigmaEllipse(panel, summary);
  }
  if (summary.hits > 0) {
    panel.point(summary.meanX, summary.meanY, Marker::plus, "mean", 7);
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
                             double halfWidth, const char* title) {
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
    panel.point(latest->x, latest->y, Marker::circle, "latest", latestRing);
  }
}

}  // namespace

SpotFrame spotFrame(std::int64_t hits, double meanX, double meanY, double sigmaX, double sigmaY) {
  const double sigma = std::max(sigmaX, sigmaY);
  SpotFrame frame;
  frame.zoom = hits > 0 && 3 * sigma < zoomBelowCm;
  frame.centerX = meanX;
  frame.centerY = meanY;
  frame.fourSigma = spotSigmas * sigma >= smallestSpotHalfWidthCm;
  frame.halfWidth = std::max(spotSigmas * sigma, smallestSpotHalfWidthCm);
  return frame;
}

HitMapData::HitMapData(std::int64_t pointLimit) : pointLimit_(pointLimit) {}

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
  frame_ = spotFrame(static_cast<std::int64_t>(points_.size()), meanX, meanY, sigmaX, sigmaY);
  window_.emplace(plot::Axis{-windowHalfWidthCm, windowHalfWidthCm},
                  plot::Axis{-windowHalfWidthCm, windowHalfWidthCm}, gridCells, gridCells);
  if (frame_.zoom) {
    spot_.emplace(plot::Axis{meanX - frame_.halfWidth, meanX + frame_.halfWidth},
                  plot::Axis{meanY - frame_.halfWidth, meanY + frame_.halfWidth}, gridCells,
                  gridCells);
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
  const SpotFrame frame =
      dense ? data.frame()
            : spotFrame(summary.hits, summary.meanX, summary.meanY, summary.sigmaX, summary.sigmaY);
  const double spotLeft = marginLeft + panelPixels + panelGap;
  double right = (frame.zoom ? spotLeft : marginLeft) + panelPixels;
  const double colourBarLeft = right + 24;
  if (dense) {
    right = colourBarLeft + 16 + 70;
  }
  const double legendLeft = frame.zoom ? spotLeft : right + 30;
  const double width = frame.zoom ? right + 30 : legendLeft + 290;
  const double captionTop = marginTop + panelPixels + 66;
  const double height = captionTop + captionLines * captionLine;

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
  drawMarks(window, settings, summary);
  if (spot != nullptr) {
    window.rect(frame.centerX - frame.halfWidth, frame.centerY - frame.halfWidth,
                frame.centerX + frame.halfWidth, frame.centerY + frame.halfWidth, "zoombox");
    drawMarks(*spot, settings, summary);
  }

  std::vector<LegendEntry> legend;
  legend.push_back(dense ? LegendEntry::ofBox("density-key", "hits: their density (colour scale)")
                         : LegendEntry::ofMarker(Marker::circle, "shot", "hit", 2.5));
  legend.push_back(LegendEntry::ofMarker(Marker::cross, "aim", "aim point (x, y as entered)", 5));
  legend.push_back(LegendEntry::ofMarker(Marker::plus, "mean", "mean landing point", 7));
  legend.push_back(LegendEntry::ofEllipse("sigma", "1\u03c3 ellipse (covariance of the hits)"));
  if (!settings.chargeHidden) {
    legend.push_back(
        LegendEntry::ofMarker(Marker::diamond, "charge", "field charge (its x, y)", 6));
  }
  if (spot != nullptr) {
    legend.push_back(LegendEntry::ofBox("zoombox", "area enlarged on the right"));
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
        fmt::format(FMT_STRING("enlarged: mean \u00b1 {:.3f} cm{}; {} of {} hits lie outside it"),
                    frame.halfWidth, frame.fourSigma ? " (4\u03c3)" : "",
                    static_cast<long long>(outside), static_cast<long long>(data.hits())));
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
                       const HitMapData::Point* latest, std::int64_t firstHit) {
  plot::Figure figure(width, pageFigureHeight(width));
  figure.addStyle(hitMapStyle);
  figure.addStyle(latestStyle);
  plot::Panel& window =
      pageSquarePanel(figure, width, 0, 0, windowHalfWidthCm, "The detector window");
  drawHits(window, all, all.dense() ? &all.windowGrid() : nullptr, "shot", 2, firstHit);
  drawMarks(window, settings, summary);
  if (summary.hits > 1) {
    const SpotFrame frame =
        spotFrame(summary.hits, summary.meanX, summary.meanY, summary.sigmaX, summary.sigmaY);
    if (frame.zoom) {
      window.rect(frame.centerX - frame.halfWidth, frame.centerY - frame.halfWidth,
                  frame.centerX + frame.halfWidth, frame.centerY + frame.halfWidth, "zoombox");
    }
  }
  drawLatest(window, latest);
  figure.write(out);
}

bool hasSpotPanel(const HitMapData& data, const ScanSummary& summary) {
  return summary.hits > 1 && hitMapSpotFrame(data, summary).zoom;
}

SpotFrame hitMapSpotFrame(const HitMapData& data, const ScanSummary& summary) {
  return data.dense() ? data.frame()
                      : spotFrame(summary.hits, summary.meanX, summary.meanY, summary.sigmaX,
                                  summary.sigmaY);
}

void writeHitMapSpot(std::ostream& out, double width, const ScanSettings& settings,
                     const HitMapData& data, const ScanSummary& summary,
                     const HitMapData::Point* latest, const SpotFrame* shown,
                     std::int64_t firstHit) {
  const SpotFrame frame =
      shown != nullptr && !data.dense() ? *shown : hitMapSpotFrame(data, summary);
  plot::Figure figure(width, pageFigureHeight(width) + 2 * keyLine);
  figure.addStyle(hitMapStyle);
  figure.addStyle(latestStyle);
  plot::Panel& spot = pageSquarePanel(figure, width, frame.centerX, frame.centerY, frame.halfWidth,
                                      "The spot, enlarged");
  drawHits(spot, data, data.hasSpotGrid() ? &data.spotGrid() : nullptr, "shot-zoom", 2.5, firstHit);
  std::int64_t outside = data.hasSpotGrid() ? data.spotGrid().outside() : 0;
  if (!data.dense()) {
    for (const HitMapData::Point& p : data.points()) {
      outside += spot.contains(p.x, p.y) ? 0 : 1;
    }
  }
  drawMarks(spot, settings, summary);
  drawLatest(spot, latest);
  figure.text(figureLeft, pageFigureHeight(width) + keyLine / 2,
              fmt::format(FMT_STRING("mean \u00b1 {:.3f} cm{}"), frame.halfWidth,
                          frame.fourSigma ? " (4\u03c3)" : ""));
  figure.text(figureLeft, pageFigureHeight(width) + 3 * keyLine / 2,
              fmt::format(FMT_STRING("{} of {} hits beyond it"), static_cast<long long>(outside),
                          static_cast<long long>(data.hits())));
  figure.write(out);
}

void writeHitMapKey(std::ostream& out, double width, bool spot, bool chargeShown) {
  std::vector<LegendEntry> entries{
      LegendEntry::ofMarker(Marker::circle, "shot", "hit", 2.5),
      LegendEntry::ofMarker(Marker::circle, "latest", "the latest hit", latestRing),
      LegendEntry::ofMarker(Marker::cross, "aim", "aim point (x, y as entered)", 5),
      LegendEntry::ofMarker(Marker::plus, "mean", "mean landing point", 7),
      LegendEntry::ofEllipse("sigma", "1\u03c3 ellipse of the hits")};
  if (chargeShown) {
    entries.push_back(
        LegendEntry::ofMarker(Marker::diamond, "charge", "field charge (its x, y)", 6));
  }
  if (spot) {
    entries.push_back(LegendEntry::ofBox("zoombox", "area enlarged"));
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
