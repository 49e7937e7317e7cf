#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "experiments/sweep/sweep.h"
#include "physics/constants.h"
#include "plot/plot.h"

// What the sweep's pictures share: where their panels stand, and the range
// of the landing panel.

namespace scan {

/// Left edge and width of every panel of a sweep picture (px).
inline constexpr double sweepPlotLeft = 90;
inline constexpr double sweepPlotWidth = 640;
/// The landing panel, at the top (px).
inline constexpr double sweepLandingTop = 70;
inline constexpr double sweepLandingHeight = 320;
/// The two panels below the landing panel: their tops and height (px).
inline constexpr double sweepUpperPanelTop = 470;
inline constexpr double sweepLowerPanelTop = 730;
inline constexpr double sweepPanelHeight = 180;
/// The smallest half height of a panel of differences (um).
inline constexpr double smallestDifferenceUm = 0.01;
/// The detector window's edges, as both pictures draw them.
inline constexpr const char* sweepEdgeStyle =
    ".edge{stroke:#7a1f1f;stroke-width:1.2;stroke-dasharray:6 4}";
/// The labels beside the edges and the shaded voltages, and the shading of
/// the voltages that did not reach the plane.
inline constexpr const char* sweepEdgeLabelStyle = ".edge-label{fill:#7a1f1f;font-size:11px}";
inline constexpr const char* sweepUnreachedStyle = ".turned-back{fill:#e6e6e6}";
/// The logarithmic landing panel's range when nothing landed (cm).
inline constexpr double smallestOffsetCm = 1e-3;
/// Landings beyond this (cm) would squash the landing panel's scale.
inline constexpr double landingReachCm = 100;

/// The landing panel's range (cm): the detector window, widened to every
/// landing within the reach.
class LandingRange {
 public:
  /// Widens the range to a landing coordinate (cm), as far as the reach.
  void widen(double cm) {
    low_ = std::min(low_, std::max(cm, -landingReachCm));
    high_ = std::max(high_, std::min(cm, landingReachCm));
  }
  /// The range with a margin of 5 % on either side.
  plot::Axis axis() const {
    const double margin = (high_ - low_) * 0.05;
    return {low_ - margin, high_ + margin};
  }

 private:
  double low_ = -detectorHalfWidth * centimetresPerMetre;
  double high_ = detectorHalfWidth * centimetresPerMetre;
};

/// The voltage axis of a sweep's panels: from its lowest voltage to its
/// highest (one voltage gives an empty range, which the layer widens).
inline plot::Axis sweepVoltageAxis(const SweepSettings& settings) {
  return {std::min(settings.from, settings.to),
          settings.count == 1 ? settings.from : std::max(settings.from, settings.to),
          settings.logarithmic};
}

/// Shades the voltages whose flight did not reach the plane (reached[i]
/// false for voltages[i], in order), each from halfway to its neighbours on
/// the panel's scale, and labels each run of them with label, when not empty.
void shadeUnreached(plot::Panel& panel, const std::vector<double>& voltages,
                    const std::vector<bool>& reached, const std::string& label);

}  // namespace scan
