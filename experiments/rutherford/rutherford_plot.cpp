#include "experiments/rutherford/rutherford_plot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "physics/flight.h"
#include "plot/plot.h"
#include "plot/units.h"
#include "text/true_minus.h"

namespace scan {

namespace {

/// The plot's cross-sections are in mm^2/sr.
constexpr double squareMillimetresPerSquareMetre = 1e6;
constexpr double partsPerMillion = 1e6;
/// Vertices of Rutherford's curve.
constexpr int curvePoints = 200;

constexpr const char* style =
    ".measured{fill:#1f4e9c}.measured-bar{stroke:#1f4e9c;stroke-width:1.3;fill:none}"
    ".law{stroke:#c0392b;stroke-width:1.8;fill:none}"
    ".unity{stroke:#c0392b;stroke-width:1.2;stroke-dasharray:5 3}"
    ".launch{stroke:#555;stroke-width:1.2;stroke-dasharray:2 2}"
    ".shot{fill:#1f4e9c;fill-opacity:0.7}"
    ".window{fill:#f3d9a4;fill-opacity:0.55}";

/// The angle (rad) at which Rutherford's law takes its average over a bin:
/// where a bin's measurement belongs on the curve, since the law falls
/// steeply across the bin.
double lawAngle(double b0, const AngleBin& bin) {
  const double average = bin.rutherford / bin.solidAngle;
  return 2 * std::asin(std::pow(b0 * b0 / 4 / average, 0.25));
}

/// Rutherford's dsigma/dOmega (m^2/sr) at theta (rad).
double rutherford(double b0, double theta) {
  const double s = std::sin(theta / 2);
  return b0 * b0 / 4 / (s * s * s * s);
}

/// A logarithmic axis over [low, high], widened by factor at both ends.
plot::Axis logAxis(double low, double high, double factor) {
  return {low / factor, high * factor, true};
}

/// Left edge of the caption lines (px).
constexpr double captionLeft = 40;

/// A number for a caption: up to seven significant digits and a true minus sign.
std::string captionNumber(double value) {
  return withTrueMinus(fmt::format(FMT_STRING("{:.7g}"), value));
}

/// A number as m × 10ⁿ with six significant digits, such as −8.62193 × 10⁻¹¹.
std::string scientific(double value) {
  static const char* const superscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                             "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  const std::string text = fmt::format(FMT_STRING("{:.5e}"), value);  // such as -8.62193e-11
  const std::size_t e = text.find('e');
  const int power = std::stoi(text.substr(e + 1));
  std::string exponent = power < 0 ? "\u207b" : "";
  for (const char digit : std::to_string(std::abs(power))) {
    exponent += superscripts[digit - '0'];
  }
  return captionNumber(std::stod(text.substr(0, e))) + " × 10" + exponent;
}

/// Draws law(θ), θ in degrees, on panel at curvePoints + 1 angles spread
/// evenly in the logarithm over angleAxis.
template <typename Law>
void drawLaw(plot::Panel& panel, const plot::Axis& angleAxis, Law law) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (int i = 0; i <= curvePoints; ++i) {
    const double theta = angleAxis.low * std::pow(angleAxis.high / angleAxis.low,
                                                  static_cast<double>(i) / curvePoints);
    xs.push_back(theta);
    ys.push_back(law(theta));
  }
  panel.polyline(xs, ys, "law");
}

}  // namespace

void writeRutherfordPlot(std::ostream& out, const RutherfordSettings& settings,
                         const RutherfordResult& result, const std::vector<SlopePoint>& sample) {
  const double b0 = result.b0;
  plot::Figure figure(
      1000, 704,
      fmt::format(
          FMT_STRING("Rutherford scattering: {} shots at {:g} V aimed at ({}, {}) cm{}"),
          static_cast<long long>(result.shots), settings.voltage,
          captionNumber(settings.x * centimetresPerMetre).c_str(),
          captionNumber(settings.y * centimetresPerMetre).c_str(),
          settings.model.isClassical() ? "" : (", " + modelDescription(settings.model)).c_str()));
  figure.addStyle(style);

  // The cross-section against the angle, with the range of both.
  const double from = result.binning.edges.front() * degreesPerRadian;
  const double to = result.binning.edges.back() * degreesPerRadian;
  double low = rutherford(b0, to / degreesPerRadian);
  double high = rutherford(b0, from / degreesPerRadian);
  for (const AngleBin& bin : result.bins) {
    if (bin.shots > 0) {
      low = std::min(low, (bin.crossSection - bin.error) / bin.solidAngle);
      high = std::max(high, (bin.crossSection + bin.error) / bin.solidAngle);
    }
  }
  low = std::max(low, high * 1e-6) * squareMillimetresPerSquareMetre;
  high *= squareMillimetresPerSquareMetre;
  const plot::Axis angleAxis = logAxis(from, to, 1.04);
  plot::Panel& cross = figure.addPanel({{90, 70, 400, 330},
                                        angleAxis,
                                        logAxis(low, high, 1.3),
                                        "",
                                        "dσ/dΩ (mm²/sr)",
                                        "Cross-section against the scattering angle"});
  drawLaw(cross, angleAxis, [b0](double theta) {
    return rutherford(b0, theta / degreesPerRadian) * squareMillimetresPerSquareMetre;
  });
  // Below it, the measurement over the law, bin by bin.
  double spread = 0.1;
  for (const AngleBin& bin : result.bins) {
    if (bin.shots > 0) {
      spread = std::max(
          spread, std::fabs(bin.crossSection / bin.rutherford - 1) + bin.error / bin.rutherford);
    }
  }
  spread *= 1.15;
  plot::Panel& ratio = figure.addPanel({{90, 420, 400, 150},
                                        angleAxis,
                                        {1 - spread, 1 + spread, false},
                                        "scattering angle Θ (°)",
                                        "measured / Rutherford",
                                        ""});
  ratio.hLine(1, "unity");
  for (const AngleBin& bin : result.bins) {
    if (bin.shots == 0) {
      continue;
    }
    const double theta = lawAngle(b0, bin) * degreesPerRadian;
    const double scale = squareMillimetresPerSquareMetre / bin.solidAngle;
    const double value = bin.crossSection * scale;
    const double error = bin.error * scale;
    cross.errorBar(theta, std::max(value - error, low / 10), value + error, "measured-bar");
    cross.xErrorBar(value, bin.from * degreesPerRadian, bin.to * degreesPerRadian, "measured-bar",
                    0);
    cross.point(theta, value, plot::Marker::circle, "measured", 3);
    const double r = bin.crossSection / bin.rutherford;
    const double e = bin.error / bin.rutherford;
    ratio.errorBar(theta, r - e, r + e, "measured-bar");
    ratio.xErrorBar(r, bin.from * degreesPerRadian, bin.to * degreesPerRadian, "measured-bar", 0);
    ratio.point(theta, r, plot::Marker::circle, "measured", 3);
  }
  cross.legend({plot::LegendEntry::ofMarker(plot::Marker::circle, "measured",
                                            "measured: ±1σ, and the bin's width"),
                plot::LegendEntry::ofLine("law", "Rutherford: (b0/2)² / sin⁴(Θ/2)")});

  // tan(theta / 2) against b0 / b, shot by shot.
  double lowest = std::tan(from / degreesPerRadian / 2);
  double highest = std::tan(to / degreesPerRadian / 2);
  for (const SlopePoint& p : sample) {
    for (const double v : {p.b0OverB, p.tanHalfAngle}) {
      if (v > 0 && std::isfinite(v)) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
    }
  }
  const plot::Axis slopeAxis = logAxis(lowest, highest, 1.5);
  plot::Panel& shots = figure.addPanel({{600, 70, 370, 330},
                                        slopeAxis,
                                        slopeAxis,
                                        "",
                                        "tan(Θ/2)",
                                        "Shot by shot: tan(Θ/2) against b0/b"});
  shots.yBand(std::tan(from / degreesPerRadian / 2), std::tan(to / degreesPerRadian / 2), "window");
  shots.line(slopeAxis.low, slopeAxis.low, slopeAxis.high, slopeAxis.high, "unity");
  for (const SlopePoint& p : sample) {
    shots.point(p.b0OverB, p.tanHalfAngle, plot::Marker::circle, "shot", 1.6);
  }
  shots.legend(
      {plot::LegendEntry::ofMarker(plot::Marker::circle, "shot",
                                   fmt::format(FMT_STRING("{} of {} shots, every rare one kept"),
                                               sample.size(), static_cast<long long>(result.shots)),
                                   1.6),
       plot::LegendEntry::ofLine("unity", "tan(Θ/2) = b0/b (slope 1)"),
       plot::LegendEntry::ofBox(
           "window", fmt::format(FMT_STRING("angles {:.4g}° to {:.4g}° in the bins"), from, to))},
      plot::Corner::topLeft);
  // Below it, each shot's departure from the law, in parts per million.
  // The launch is not infinitely far: it starts some 10 m from the charge at
  // the speed u, below v_inf, and b is the launch line's distance, not
  // |h| / v_inf = b u / v_inf; so the law says tan(theta / 2) b / b0 = v_inf / u.
  const double distance =
      (Vector3d(settings.x, settings.y, launchZ) - settings.charge.position).magnitude();
  const double launch = (result.speedAtInfinity / result.launchSpeed - 1) * partsPerMillion;
  double deepest = std::min(0.0, launch);
  double tallest = std::max(0.0, launch);
  for (const SlopePoint& p : sample) {
    const double departure = (p.tanHalfAngle / p.b0OverB - 1) * partsPerMillion;
    if (std::isfinite(departure)) {
      deepest = std::min(deepest, departure);
      tallest = std::max(tallest, departure);
    }
  }
  const double margin = std::max(0.15 * (tallest - deepest), 0.5);
  plot::Panel& departures =
      figure.addPanel({{600, 420, 370, 150},
                       slopeAxis,
                       {deepest - margin, tallest + margin, false},
                       "b0 / b (b: the launch line's distance from the charge)",
                       "departure (ppm)",
                       ""});
  departures.hLine(0, "unity");
  departures.hLine(launch, "launch");
  for (const SlopePoint& p : sample) {
    departures.point(p.b0OverB, (p.tanHalfAngle / p.b0OverB - 1) * partsPerMillion,
                     plot::Marker::circle, "shot", 1.6);
  }
  departures.legend(
      {plot::LegendEntry::ofMarker(plot::Marker::circle, "shot", "tan(Θ/2)·b/b0 − 1, shot by shot",
                                   1.6),
       plot::LegendEntry::ofLine(
           "launch", fmt::format(FMT_STRING("v∞/u − 1: launched at u, {:.1f} m away"), distance))},
      plot::Corner::bottomRight);

  std::string fit =
      fmt::format(FMT_STRING("χ² = {:.1f} for {} bins against the law, no free parameter"),
                  result.chiSquare, result.fittedBins);
  if (result.exponent.found) {
    fit += fmt::format(FMT_STRING("; fitted sin⁻ⁿ(Θ/2): n = {:.3f} ± {:.3f} (1σ)"),
                       result.exponent.n, result.exponent.error);
  }
  figure.text(
      captionLeft, 626,
      fmt::format(
          FMT_STRING("b0 = κ/v∞² = {:.2f} µm. The beam's spread (σ = {:g} mm) scans b; each shot "
                     "weighs 2πb/p(b), its ring about the charge over the density of b."),
          b0 * micrometresPerMetre, beamSpreadSigma * millimetresPerMetre));
  figure.text(captionLeft, 646, fit + ".");
  figure.text(
      captionLeft, 666,
      "Field charge from κ = tan(Θ/2)·b·u·v∞ shot by shot (b the launch line's distance): " +
          scientific(result.charge.charge) + " C (set: " + scientific(settings.charge.charge) +
          " C).");
  figure.text(captionLeft, 686,
              "Angles from each flight's outgoing asymptote; each point sits at the angle where "
              "the law takes its average over the bin.");
  figure.write(out);
}

void writeRutherfordDataPlot(std::ostream& out, const std::string& title,
                             const std::vector<AngleCount>& rows, const PowerLawFit& fit) {
  plot::Figure figure(700, 690, title);
  figure.addStyle(style);

  double from = rows.front().angleDegrees;
  double to = from;
  double low = rows.front().counts;
  double high = low;
  std::vector<double> flat;
  for (const AngleCount& row : rows) {
    from = std::min(from, row.angleDegrees);
    to = std::max(to, row.angleDegrees);
    const double error = row.error.value_or(0);
    low = std::min(low, std::max(row.counts - error, row.counts / 2));
    high = std::max(high, row.counts + error);
    const double s = std::sin(row.angleDegrees / degreesPerRadian / 2);
    flat.push_back(row.counts * s * s * s * s);
  }
  const plot::Axis angleAxis = logAxis(from, to, 1.1);
  plot::Panel& counts = figure.addPanel({{90, 70, 580, 330},
                                         angleAxis,
                                         logAxis(low, high, 1.5),
                                         "",
                                         "N",
                                         "Counts against the scattering angle"});
  drawLaw(counts, angleAxis, [&fit](double theta) { return fit.at(theta); });

  // Below it, N sin^4(theta / 2): flat where the law with n = 4 holds.
  double flatLow = *std::min_element(flat.begin(), flat.end());
  double flatHigh = *std::max_element(flat.begin(), flat.end());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double scale = flat[i] / rows[i].counts;
    flatLow = std::min(flatLow, (rows[i].counts - rows[i].error.value_or(0)) * scale);
    flatHigh = std::max(flatHigh, (rows[i].counts + rows[i].error.value_or(0)) * scale);
  }
  const double margin = 0.15 * (flatHigh - flatLow) + 0.05 * flatHigh;
  plot::Panel& product =
      figure.addPanel({{90, 420, 580, 150},
                       angleAxis,
                       {std::max(0.0, flatLow - margin), flatHigh + margin, false},
                       "scattering angle Θ (°)",
                       "N·sin⁴(Θ/2)",
                       ""});
  double mean = 0;
  for (const double value : flat) {
    mean += value / static_cast<double>(flat.size());
  }
  product.hLine(mean, "unity");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AngleCount& row = rows[i];
    if (row.error) {
      const double scale = flat[i] / row.counts;
      counts.errorBar(row.angleDegrees, row.counts - *row.error, row.counts + *row.error,
                      "measured-bar");
      product.errorBar(row.angleDegrees, (row.counts - *row.error) * scale,
                       (row.counts + *row.error) * scale, "measured-bar");
    }
    counts.point(row.angleDegrees, row.counts, plot::Marker::circle, "measured", 3);
    product.point(row.angleDegrees, flat[i], plot::Marker::circle, "measured", 3);
  }
  counts.legend({plot::LegendEntry::ofMarker(plot::Marker::circle, "measured",
                                             rows.front().error ? "measured: ±1σ" : "measured"),
                 plot::LegendEntry::ofLine("law", "fitted: A / sinⁿ(Θ/2)")});
  product.legend({plot::LegendEntry::ofLine("unity", "their mean")});

  const int decimals = decimalsForError(fit.nError);
  figure.text(
      captionLeft, 636,
      fmt::format(FMT_STRING("Fitted by least squares in ln N: n = {1:.{0}f} ± {3:.{2}f} (1σ); "
                             "Rutherford's law has n = 4."),
                  decimals, fit.n, decimals, fit.nError));
  figure.text(
      captionLeft, 658,
      fit.weighted
          ? fmt::format(FMT_STRING("Weighted by N/σ_N, ln N's error: χ² = {:.1f} for {} degrees of "
                                   "freedom."),
                        fit.chiSquare, fit.freedom)
          : fmt::format(
                FMT_STRING("Equal weights; n's error from the residuals' scatter, {:.3f} in "
                           "ln N for {} degrees of freedom."),
                fit.scatter, fit.freedom));
  figure.write(out);
}

}  // namespace scan
