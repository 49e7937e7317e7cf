#include "experiments/locate/locate_plot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "physics/constants.h"
#include "plot/plot.h"

namespace scan {

namespace {

using plot::LegendEntry;
using plot::Marker;

/// beam-scan's layout (px): the panels' top and sizes; left of the detector
/// its axes' numbers and names, as in the gap between two panels, and a
/// margin right of the last; the captions and legends below the detector.
constexpr double wideTop = 70;
constexpr double wideDetector = 420;
constexpr double wideZoom = 280;
constexpr double detectorLeft = 70;
constexpr double panelGap = 100;
constexpr double rightMargin = 40;
constexpr double belowDetector = 190;
/// A column of panels shown apart ends this far (px) right of its panel:
/// past the panel's clip and its last tick's number, where a page that
/// shows the columns one under another cuts them apart.
constexpr double pastPanel = 34;
/// A legend under a panel keeps this far (px) from its column's left edge.
constexpr double legendMargin = 10;
/// How far (px) left of its panel a zoomed panel's legend may go: to its
/// column's edge, past the panel before it.
constexpr double zoomLegendMargin = panelGap - pastPanel - legendMargin;
/// The zoomed panels reach this many standard deviations from the estimate.
constexpr double zoomSigmas = 3.5;
/// The longest residual drawn, as a fraction of the detector panel's width.
constexpr double residualReach = 0.06;

constexpr const char* locateStyle =
    ".aim{stroke:#117a3d;stroke-width:1.5;fill:none}"
    ".deflection{stroke:#6e7a87;stroke-width:1;fill:none}"
    ".landing{fill:#1f5fbf;fill-opacity:0.75}"
    ".measured{fill:#1f5fbf}"
    ".predicted{stroke:#d35400;stroke-width:2;fill:none}"
    ".residual{stroke:#c0392b;stroke-width:2;fill:none}"
    ".estimate{fill:#d35400}"
    ".sigma{fill:none;stroke:#d35400;stroke-width:1.5;stroke-dasharray:5 3}"
    ".truth{fill:#117a3d}";

/// The share of the truths that each ellipse holds: that of a 1 sigma
/// interval in one dimension, 68.27 %.
double regionCoverage() { return std::erf(1 / std::sqrt(2.0)); }

/// The ellipse of two normal parameters that holds coverage of the truths,
/// in standard deviations: the chi-squared of two degrees of freedom has
/// P(chi^2 < k^2) = 1 - exp(-k^2 / 2), 1.52 for 68.27 % (a 1 sigma ellipse
/// holds only 39 %).
double ellipseSigmas(double coverage) { return std::sqrt(-2 * std::log(1 - coverage)); }

/// "68 % region (1.52σ)", as the pictures label the ellipses.
std::string regionName(const Words& words) {
  return words.fill(
      "figure.region", "{percent} % region ({sigmas}\u03c3)",
      {{"percent", fmt::format(FMT_STRING("{:.0f}"), 100 * regionCoverage())},
       {"sigmas", fmt::format(FMT_STRING("{:.2f}"), ellipseSigmas(regionCoverage()))}});
}

/// The ellipse of the pair (i, j) of the fit's parameters that holds
/// regionCoverage of the truths.
void drawEllipse(plot::Panel& panel, const LocateFit& fit, int i, int j) {
  const double xx = fit.covariance(i, i);
  const double yy = fit.covariance(j, j);
  const double xy = fit.covariance(i, j);
  const double middle = (xx + yy) / 2;
  const double split = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
  const double major = std::sqrt(std::max(0.0, middle + split));
  const double minor = std::sqrt(std::max(0.0, middle - split));
  const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
  const double k = ellipseSigmas(regionCoverage());
  panel.ellipse(fit.estimate(i), fit.estimate(j), k * major, k * minor, angle, "sigma");
}

/// The axis about centre reaching zoomSigmas errors, widened to hold also.
plot::Axis zoomAxis(double centre, double error, std::optional<double> also) {
  plot::Axis axis{centre - zoomSigmas * error, centre + zoomSigmas * error};
  if (also) {
    const double reach = std::fabs(*also - centre) * 1.15;
    axis.low = std::min(axis.low, centre - reach);
    axis.high = std::max(axis.high, centre + reach);
  }
  return axis;
}

/// A length on the labels' scale: 2 significant digits.
std::string magnification(double factor) {
  const double power = std::pow(10.0, std::floor(std::log10(factor)));
  return fmt::format(FMT_STRING("{:g}"), std::round(factor / power * 10) / 10 * power);
}

/// The sizes (px) of the panels, each with its axes' numbers and names at
/// most columnWidth wide, unless the legend below it (detectorKeys,
/// zoomKeys), moved left by legendShift, needs it wider.
struct PanelSizes {
  double detector;
  double zoom;
};

/// How far (px) a legend below a panel narrower than beam-scan's by
/// narrowed moves left, to the edge of the margin px left of the panel.
double legendShift(double narrowed, double margin) { return std::min(narrowed, margin); }

PanelSizes panelSizes(double columnWidth, const std::vector<LegendEntry>& detectorKeys,
                      const std::vector<LegendEntry>& zoomKeys) {
  const double detector =
      std::max(std::min(wideDetector, columnWidth - detectorLeft - rightMargin),
               std::min(wideDetector, legendMargin + plot::legendSize(detectorKeys).first -
                                          legendShift(wideDetector, detectorLeft) - pastPanel));
  const double zoomLegend =
      plot::legendSize(zoomKeys).first - legendShift(wideZoom, zoomLegendMargin) - pastPanel;
  const double zoom = std::max(std::min(wideZoom, columnWidth - panelGap - rightMargin),
                               std::min(wideZoom, zoomLegend));
  return {detector, zoom};
}

/// The panels' top (px): room above them for their titles' lines.
double panelsTop(const std::vector<std::string>& titles) {
  std::ptrdiff_t breaks = 0;
  for (const std::string& title : titles) {
    breaks = std::max(breaks, std::count(title.begin(), title.end(), '\n'));
  }
  return wideTop + static_cast<double>(breaks) * plot::titleLineHeight;
}

}  // namespace

void writeLocatePicture(std::ostream& out, const LocateData& data, const LocateFit& fit,
                        const std::optional<FieldCharge>& truth, const Words& words,
                        double columnWidth) {
  const std::string region = regionName(words);
  std::string detectorTitle = words.text("figure.onDetector", "On the detector");
  std::string xyTitle = words.fill("figure.xyRegion", "x and y, {region}", {{"region", region}});
  std::string zqTitle = words.fill("figure.zqRegion", "z and Q, {region}", {{"region", region}});
  const std::vector<LocateSetting>& settings = data.settings();
  const LocateParameters errors = parameterErrors(fit);
  std::optional<LocateParameters> true_;
  if (truth) {
    true_ = parametersOf(*truth);
  }

  // The detector: the window, or the part of it that the data and the
  // estimate cover, as a square.
  double low = fit.estimate(0);
  double high = fit.estimate(0);
  double lowY = fit.estimate(1);
  double highY = fit.estimate(1);
  for (const LocateSetting& s : settings) {
    for (const double x : {s.aimX, s.mean.x()}) {
      low = std::min(low, x);
      high = std::max(high, x);
    }
    for (const double y : {s.aimY, s.mean.y()}) {
      lowY = std::min(lowY, y);
      highY = std::max(highY, y);
    }
  }
  const double half = std::min(20.0, std::max({high - low, highY - lowY, 1.0}) * 0.55 + 0.5);
  const double centreX = std::clamp((low + high) / 2, -20 + half, 20 - half);
  const double centreY = std::clamp((lowY + highY) / 2, -20 + half, 20 - half);
  double largest = 0;
  for (std::size_t k = 0; k < settings.size(); ++k) {
    if (settings[k].detected > 0 && fit.lands[k]) {
      largest = std::max(largest, (settings[k].mean - fit.predicted[k]).norm());
    }
  }
  const double factor = largest > 0 ? residualReach * 2 * half / largest : 1;
  const std::vector<LegendEntry> detectorKeys{
      LegendEntry::ofMarker(Marker::plus, "aim", words.text("figure.aimShort", "aim"), 4),
      LegendEntry::ofMarker(Marker::circle, "measured",
                            words.text("figure.measured", "mean landing (dots: shots)")),
      LegendEntry::ofMarker(Marker::cross, "predicted",
                            words.text("figure.predicted", "the fit's landing"), 4),
      LegendEntry::ofLine("residual", words.fill("figure.residual", "residual × {factor}",
                                                 {{"factor", magnification(factor)}}))};
  std::vector<LegendEntry> zoomKeys{
      LegendEntry::ofMarker(Marker::diamond, "estimate", words.text("figure.estimate", "estimate"),
                            5),
      LegendEntry::ofEllipse(
          "sigma", words.fill("figure.regionKey", "ellipse: {region}", {{"region", region}}))};
  if (true_) {
    zoomKeys.push_back(LegendEntry::ofMarker(
        Marker::diamond, "truth", words.text("figure.revealed", "the charge, revealed"), 5));
  }
  const PanelSizes sizes = panelSizes(columnWidth, detectorKeys, zoomKeys);
  const double detectorPixels = sizes.detector;
  const double zoomPixels = sizes.zoom;
  detectorTitle = plot::wrappedTitle(detectorTitle, detectorPixels);
  xyTitle = plot::wrappedTitle(xyTitle, zoomPixels);
  zqTitle = plot::wrappedTitle(zqTitle, zoomPixels);
  const double top = panelsTop({detectorTitle, xyTitle, zqTitle});
  plot::Figure figure(detectorLeft + detectorPixels + 2 * (panelGap + zoomPixels) + rightMargin,
                      top + detectorPixels + belowDetector,
                      words.text("figure.whereCharge", "Where is the field charge?"));
  figure.addStyle(locateStyle);
  plot::Panel& detector = figure.addPanel({{detectorLeft, top, detectorPixels, detectorPixels},
                                           {centreX - half, centreX + half},
                                           {centreY - half, centreY + half},
                                           "x (cm)",
                                           "y (cm)",
                                           detectorTitle});
  for (std::size_t k = 0; k < settings.size(); ++k) {
    const LocateSetting& s = settings[k];
    detector.point(s.aimX, s.aimY, Marker::plus, "aim", 4);
    for (const Eigen::Vector2d& l : s.sample) {
      detector.point(l.x(), l.y(), Marker::circle, "landing", 1.5);
    }
    if (s.detected == 0) {
      continue;
    }
    detector.line(s.aimX, s.aimY, s.mean.x(), s.mean.y(), "deflection");
    detector.point(s.mean.x(), s.mean.y(), Marker::circle, "measured", 3);
    if (fit.lands[k]) {
      const Eigen::Vector2d p = fit.predicted[k];
      const Eigen::Vector2d end = p + factor * (s.mean - p);
      detector.line(p.x(), p.y(), end.x(), end.y(), "residual");
      detector.point(p.x(), p.y(), Marker::cross, "predicted", 4);
    }
  }
  detector.point(fit.estimate(0), fit.estimate(1), Marker::diamond, "estimate", 5);
  if (true_) {
    detector.point((*true_)(0), (*true_)(1), Marker::diamond, "truth", 4);
  }
  figure.legend(detectorLeft + 10 - legendShift(wideDetector - detectorPixels, detectorLeft),
                top + detectorPixels + 60, detectorKeys);

  // The estimate across the beam, and in depth and size.
  const double zoomLeft = detectorLeft + detectorPixels + panelGap;
  // One zoomed panel of two parameters, i and j, about the estimate.
  const auto zoomed = [&](double left, int i, int j, const char* xLabel, const char* yLabel,
                          const std::string& title) -> plot::Panel& {
    const auto trueValue = [&](int k) {
      return true_ ? std::optional<double>((*true_)(k)) : std::nullopt;
    };
    plot::Panel& panel = figure.addPanel({{left, top, zoomPixels, zoomPixels},
                                          zoomAxis(fit.estimate(i), errors(i), trueValue(i)),
                                          zoomAxis(fit.estimate(j), errors(j), trueValue(j)),
                                          xLabel,
                                          yLabel,
                                          title});
    drawEllipse(panel, fit, i, j);
    panel.point(fit.estimate(i), fit.estimate(j), Marker::diamond, "estimate", 5);
    if (true_) {
      panel.point((*true_)(i), (*true_)(j), Marker::diamond, "truth", 5);
    }
    return panel;
  };
  zoomed(zoomLeft, 0, 1, "x (cm)", "y (cm)", xyTitle);
  zoomed(zoomLeft + zoomPixels + panelGap, 2, 3, "z (cm)", "Q (pC)", zqTitle);
  figure.legend(zoomLeft - legendShift(wideZoom - zoomPixels, zoomLegendMargin),
                top + zoomPixels + 60, zoomKeys);
  figure.text(zoomLeft, top + zoomPixels + 150,
              "x = " + valueWithError(fit.estimate(0), errors(0)) +
                  " cm, y = " + valueWithError(fit.estimate(1), errors(1)) + " cm");
  figure.text(zoomLeft, top + zoomPixels + 172,
              "z = " + valueWithError(fit.estimate(2), errors(2)) +
                  " cm, Q = " + valueWithError(fit.estimate(3), errors(3)) + " pC");
  figure.text(
      zoomLeft, top + zoomPixels + 194,
      words.fill(
          "figure.oneSigma",
          "errors \u00b11\u03c3 each; a 1\u03c3 ellipse would hold the truth of both in only "
          "{percent} % of experiments",
          {{"percent", fmt::format(FMT_STRING("{:.0f}"), 100 * (1 - std::exp(-0.5)))}}));
  figure.write(out);
}

}  // namespace scan
