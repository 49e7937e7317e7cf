#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "experiments/shots/shots.h"
#include "plot/plot.h"
#include "vector/3D_vector.h"

namespace scan {

/// The square area that the enlarged panel of the hit map shows (cm).
struct SpotFrame {
  bool zoom = false;  ///< false: the spot is wide, and the window alone shows it
  double centerX = 0;
  double centerY = 0;
  double halfWidth = 0;
  bool fourSigma = false;  ///< true when halfWidth is 4 sigma (not the smallest width)
};

/// The enlarged panel for a spot with this mean and these standard
/// deviations (cm): mean +- 4 sigma of the wider axis, but at least
/// +- 0.05 cm, for any spot whose 3 sigma radius is below 2 cm.
SpotFrame spotFrame(std::int64_t hits, double meanX, double meanY, double sigmaX, double sigmaY);

/// What the hit map needs of a run, in bounded memory: every hit's landing
/// point up to pointLimit hits, and beyond that a density grid of the window
/// and of the spot.
class HitMapData {
 public:
  /// A landing point on the detector (cm).
  struct Point {
    double x;
    double y;
  };

  explicit HitMapData(std::int64_t pointLimit = 20000);

  /// Adds one hit's landing point (m).
  void add(const Vector3d& landing);

  /// The hits added.
  std::int64_t hits() const { return hits_; }
  std::int64_t pointLimit() const { return pointLimit_; }
  /// True once more hits than pointLimit came: the points gave way to grids.
  bool dense() const { return window_.has_value(); }
  /// Every hit's landing point (cm), while not dense.
  const std::vector<Point>& points() const { return points_; }
  /// The enlarged panel's area, fixed when the data became dense.
  const SpotFrame& frame() const { return frame_; }
  /// The density of hits over the window (cm), once dense.
  const plot::DensityGrid& windowGrid() const { return *window_; }
  /// The density of hits over the enlarged panel's area (cm), once dense
  /// and the spot is small enough for one; its outside() counts the hits
  /// beyond the panel.
  const plot::DensityGrid& spotGrid() const { return *spot_; }
  bool hasSpotGrid() const { return spot_.has_value(); }

 private:
  void becomeDense();
  void addToGrids(double x, double y);

  std::int64_t pointLimit_;
  std::int64_t hits_ = 0;
  std::vector<Point> points_;
  SpotFrame frame_;
  std::optional<plot::DensityGrid> window_;
  std::optional<plot::DensityGrid> spot_;
};

/// Draws the hit map (SVG) of a run: the 40 cm x 40 cm detector window with
/// the aim point, the hits (one circle each, or their density beyond the
/// data's point limit), the projection of the field charge, the mean and its
/// 1 sigma ellipse; a second panel enlarges a small spot and says how many
/// hits lie beyond it; a legend and a caption with the settings.
void writeHitMap(std::ostream& out, const ScanSettings& settings, const HitMapData& data,
                 const ScanSummary& summary);

/// The hit map's panels as figures of their own, width px wide, for a page
/// that lays them out itself. The window shows every hit of all (the latest,
/// when given, ringed) with the marks of one setting: its aim point, the mean
/// and 1 sigma ellipse of summary and, when the spot has a panel, its area.
/// The hits are in the group of class "hits", and from hit firstHit on only
/// while all holds points (a page that has drawn the earlier ones adds the
/// rest); a density has no such parts and is drawn whole.
void writeHitMapWindow(std::ostream& out, double width, const ScanSettings& settings,
                       const HitMapData& all, const ScanSummary& summary,
                       const HitMapData::Point* latest, std::int64_t firstHit = 0);

/// True when the hits of one setting (data, summary) make a spot small enough
/// for the enlarged panel, and there are several of them.
bool hasSpotPanel(const HitMapData& data, const ScanSummary& summary);

/// The area of the enlarged panel of the spot of one setting: its mean +- 4
/// sigma (spotFrame), or the area fixed when the data became dense.
SpotFrame hitMapSpotFrame(const HitMapData& data, const ScanSummary& summary);

/// The enlarged panel of the spot of one setting, width px wide, with the
/// count of its hits beyond the panel; the latest hit ringed when given. A
/// page that shows the panel already may give the area it shows (while the
/// data holds points) and have the hits from hit firstHit on alone, in the
/// group of class "hits", as writeHitMapWindow does.
void writeHitMapSpot(std::ostream& out, double width, const ScanSettings& settings,
                     const HitMapData& data, const ScanSummary& summary,
                     const HitMapData::Point* latest, const SpotFrame* shown = nullptr,
                     std::int64_t firstHit = 0);

/// The key to the window and spot figures, in as many columns as fit width px;
/// without the charge's mark when chargeShown is false (a hidden charge).
void writeHitMapKey(std::ostream& out, double width, bool spot, bool chargeShown = true);

}  // namespace scan
