/*
 * Turns the shot records and their summary into an SVG picture with one or two square panels and a
 * caption. A panel maps centimetres to pixels; for each panel the axes are drawn first, then the
 * charge, the hits, the ellipse and the mean on top. The two steps share a clip path id: the axes
 * define the path, and the spot's group refers to it, so both calls need the same id. Whether the
 * second panel appears, and how wide the picture is, follows from the summary's standard
 * deviations.
 */
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "beam/constants.h"
#include "svg_text.h"

namespace scan {

namespace {

constexpr double windowHalfWidthCm = detectorHalfWidth * 100;
constexpr double panelPixels = 480;
constexpr double marginLeft = 70;
constexpr double marginTop = 40;
constexpr double panelGap = 90;
/// The spot gets its own panel when its 3-sigma radius is below this (cm).
constexpr double zoomBelowCm = 2;

/// A square plot area showing [cx - h, cx + h] x [cy - h, cy + h] cm.
struct Panel {
  double left;
  double top;
  double centerX;
  double centerY;
  double halfWidth;

  // Pixels per centimetre, the same in both directions, so circles stay round. A half-width of 20
  // cm gives 480 / 40 = 12. The half-width must not be 0.
  double scale() const { return panelPixels / (2 * halfWidth); }
  double px(double x) const { return left + (x - (centerX - halfWidth)) * scale(); }
  // SVG's y grows downwards while the plot's grows upwards, hence the distance is taken from the
  // upper edge: with centre 0 and half-width 20, y = 20 lands on top and y = -20 lands 480 pixels
  // below it.
  double py(double y) const { return top + ((centerY + halfWidth) - y) * scale(); }
  bool contains(double x, double y) const {
    return std::fabs(x - centerX) <= halfWidth && std::fabs(y - centerY) <= halfWidth;
  }
};

// The frame is a filled rectangle, so this has to come before the panel's marks, which it would
// otherwise paint over. The id must be unique in the picture.
void drawAxes(std::ostream& out, const Panel& panel, const char* id, const char* title) {
  out << format(R"(<rect class="frame" x="%.2f" y="%.2f" width="%.2f" height="%.2f"/>)", panel.left,
                panel.top, panelPixels, panelPixels)
      << '\n';
  // Both axes share one step because the panel is square. For a span of 40 cm the raw spacing is
  // 8, which rounds up to 10: ticks at -20, -10, 0, 10 and 20 around a centre of 0, without
  // decimals.
  const double step = tickStep(2 * panel.halfWidth);
  const int decimals = tickDecimals(step);
  for (const double t :
       ticksBetween(panel.centerX - panel.halfWidth, panel.centerX + panel.halfWidth, step)) {
    const double x = panel.px(t);
    out << format(R"(<line class="grid" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f"/>)", x, panel.top,
                  x, panel.top + panelPixels)
        << format(R"(<text class="tick" x="%.2f" y="%.2f" text-anchor="middle">%.*f</text>)", x,
                  panel.top + panelPixels + 16, decimals, t)
        << '\n';
  }
  for (const double t :
       ticksBetween(panel.centerY - panel.halfWidth, panel.centerY + panel.halfWidth, step)) {
    const double y = panel.py(t);
    out << format(R"(<line class="grid" x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f"/>)", panel.left, y,
                  panel.left + panelPixels, y)
        << format(R"(<text class="tick" x="%.2f" y="%.2f" text-anchor="end">%.*f</text>)",
                  panel.left - 6, y + 4, decimals, t)
        << '\n';
  }
  out << format(R"(<text class="label" x="%.2f" y="%.2f" text-anchor="middle">x (cm)</text>)",
                panel.left + panelPixels / 2, panel.top + panelPixels + 36)
      << format(R"(<text class="label" x="%.2f" y="%.2f" text-anchor="middle" )"
                R"svg(transform="rotate(-90 %.2f %.2f)">y (cm)</text>)svg",
                panel.left - 44, panel.top + panelPixels / 2, panel.left - 44,
                panel.top + panelPixels / 2)
      << format(R"(<text class="title" x="%.2f" y="%.2f" text-anchor="middle">%s</text>)",
                panel.left + panelPixels / 2, panel.top - 12, title)
      << '\n'
      << format(
             R"(<clipPath id="%s"><rect x="%.2f" y="%.2f" width="%.2f" height="%.2f"/></clipPath>)",
             id, panel.left, panel.top, panelPixels, panelPixels)
      << '\n';
}

// Draws the same data into either panel; only the mapping, the clip path, the point style and the
// radius differ. The summary must come from these records, or the ellipse and the mean would not
// match the dots.
void drawSpot(std::ostream& out, const Panel& panel, const char* id, const char* pointClass,
              double radius, const std::vector<ShotRecord>& records, const ScanSummary& summary) {
  out << format(R"svg(<g clip-path="url(#%s)">)svg", id) << '\n';
  const double chargeX = chargePosition.x * 100;
  const double chargeY = chargePosition.y * 100;
  if (panel.contains(chargeX, chargeY)) {
    const double x = panel.px(chargeX);
    const double y = panel.py(chargeY);
    // The diamond starts at its upper corner, 6 pixels above the charge, so that the charge lies
    // at its centre.
    out << format(R"(<path class="charge" d="M %.2f %.2f l 6 6 l -6 6 l -6 -6 z"/>)", x, y - 6)
        << format(R"(<text class="note" x="%.2f" y="%.2f">field charge</text>)", x + 9, y + 4)
        << '\n';
  }
  for (const ShotRecord& record : records) {
    if (record.hit) {
      // Hits outside the panel are written too, and the group's clip path hides them.
      out << format(R"(<circle class="%s" cx="%.2f" cy="%.2f" r="%.1f"/>)", pointClass,
                    panel.px(record.flight.position.x * 100),
                    panel.py(record.flight.position.y * 100), radius)
          << '\n';
    }
  }
  if (summary.hits > 1) {
    // The principal axes of the covariance give the one-sigma ellipse.
    const double xx = summary.sigmaX * summary.sigmaX;
    const double yy = summary.sigmaY * summary.sigmaY;
    const double xy = summary.covarianceXY;
    // The eigenvalues of the covariance matrix are middle + split and middle - split, the
    // variances along the long and the short axis. With xx = yy = 1 and xy = 0.5 they are 1.5 and
    // 0.5, giving half-axes of 1.225 and 0.707 cm.
    const double middle = (xx + yy) / 2;
    const double split = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
    const double major = std::sqrt(std::max(0.0, middle + split));
    // For hits on one line the smaller eigenvalue is 0, and rounding can push it just below; the
    // square root would then be NaN.
    const double minor = std::sqrt(std::max(0.0, middle - split));
    // Direction of the long axis in degrees, counterclockwise from x; in the example above
    // atan2(1, 0) / 2 is 45. It is negated in the transform because a positive SVG rotation turns
    // clockwise.
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy) * 180 / M_PI;
    const double cx = panel.px(summary.meanX);
    const double cy = panel.py(summary.meanY);
    out << format(R"(<ellipse class="sigma" cx="%.2f" cy="%.2f" rx="%.3f" ry="%.3f" )"
                  R"svg(transform="rotate(%.3f %.2f %.2f)"/>)svg",
                  cx, cy, major * panel.scale(), minor * panel.scale(), -angle, cx, cy)
        << '\n';
  }
  if (summary.hits > 0) {
    const double cx = panel.px(summary.meanX);
    const double cy = panel.py(summary.meanY);
    out << format(R"(<path class="mean" d="M %.2f %.2f h 14 M %.2f %.2f v 14"/>)", cx - 7, cy, cx,
                  cy - 7)
        << '\n';
  }
  out << "</g>\n";
}

}  // namespace

void writeHitMap(std::ostream& out, const ScanSettings& settings,
                 const std::vector<ShotRecord>& records, const ScanSummary& summary) {
  const Panel window{marginLeft, marginTop, 0, 0, windowHalfWidthCm};
  const double spotRadius = 3 * std::max(summary.sigmaX, summary.sigmaY);
  // A single hit has deviations of 0 and so gets the second panel; a run without hits does not,
  // having no mean to centre it on.
  const bool zoom = summary.hits > 0 && spotRadius < zoomBelowCm;
  Panel spot = window;
  if (zoom) {
    // Four sigma leave some room around the spot. The least half-width of 0.05 cm keeps the scale
    // finite when the deviations are 0.
    const double halfWidth = std::max(4 * std::max(summary.sigmaX, summary.sigmaY), 0.05);
    spot = Panel{marginLeft + panelPixels + panelGap, marginTop, summary.meanX, summary.meanY,
                 halfWidth};
  }
  // With the second panel the picture is 70 + 480 + 90 + 480 + 30 = 1150 pixels wide, without it
  // 580.
  const double width = (zoom ? spot.left + panelPixels : window.left + panelPixels) + 30;
  const double height = marginTop + panelPixels + 120;

  out << R"(<?xml version="1.0" encoding="UTF-8"?>)" << '\n'
      << format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%.0f" height="%.0f" )"
                R"(viewBox="0 0 %.0f %.0f" font-family="sans-serif" font-size="12">)",
                width, height, width, height)
      << '\n'
      << "<style>"
         ".frame{fill:#fbfbfd;stroke:#222;stroke-width:1.5}"
         ".grid{stroke:#ddd;stroke-width:0.7}"
         ".tick{fill:#444;font-size:11px}.label{fill:#222;font-size:13px}"
         ".title{fill:#222;font-size:14px;font-weight:bold}.note{fill:#7a1f1f;font-size:11px}"
         ".shot{fill:#1f5fbf;fill-opacity:0.55}.shot-zoom{fill:#1f5fbf;fill-opacity:0.45}"
         ".charge{fill:#c0392b}.mean{stroke:#d35400;stroke-width:2}"
         ".sigma{fill:none;stroke:#d35400;stroke-width:1.5;stroke-dasharray:5 3}"
         ".zoombox{fill:none;stroke:#d35400;stroke-width:1}.caption{fill:#222;font-size:13px}"
         "</style>\n"
      << format(R"(<rect x="0" y="0" width="%.0f" height="%.0f" fill="white"/>)", width, height)
      << '\n';

  drawAxes(out, window, "window", "Detector window (40 cm x 40 cm)");
  drawSpot(out, window, "window", "shot", 2, records, summary);
  if (zoom) {
    // Side of the second panel's area as seen in the window. A half-width of 0.4 cm gives 9.6
    // pixels at 12 per centimetre; the smallest, 0.05 cm, would give 1.2 and is drawn as 2 to stay
    // visible.
    const double size = 2 * spot.halfWidth * window.scale();
    out << format(R"(<rect class="zoombox" x="%.2f" y="%.2f" width="%.2f" height="%.2f"/>)",
                  window.px(spot.centerX - spot.halfWidth),
                  window.py(spot.centerY + spot.halfWidth), std::max(size, 2.0),
                  std::max(size, 2.0))
        << '\n';
    drawAxes(out, spot, "spot", "The spot, enlarged");
    drawSpot(out, spot, "spot", "shot-zoom", 2.5, records, summary);
  }

  // An empty run shows 0 % instead of dividing by zero.
  const double percent = summary.shots > 0 ? 100.0 * static_cast<double>(summary.hits) /
                                                 static_cast<double>(summary.shots)
                                           : 0;
  const double captionTop = marginTop + panelPixels + 62;
  out << format(
             R"(<text class="caption" x="%.0f" y="%.0f">%g V, beam at (%g, %g) cm, seed %llu</text>)",
             marginLeft, captionTop, settings.voltage, settings.x * 100, settings.y * 100,
             static_cast<unsigned long long>(settings.seed))
      << '\n'
      << format(
             R"(<text class="caption" x="%.0f" y="%.0f">%lld of %lld shots hit the detector (%.1f %%)</text>)",
             marginLeft, captionTop + 18, static_cast<long long>(summary.hits),
             static_cast<long long>(summary.shots), percent)
      << '\n';
  // Without hits the mean is only its initial 0, which would read like a landing point.
  if (summary.hits > 0) {
    out << format(R"(<text class="caption" x="%.0f" y="%.0f">mean (%.3f, %.3f) cm, )"
                  R"(standard deviation (%.3f, %.3f) cm (dashed)</text>)",
                  marginLeft, captionTop + 36, summary.meanX, summary.meanY, summary.sigmaX,
                  summary.sigmaY)
        << '\n';
  }
  out << "</svg>\n";
}

}  // namespace scan
