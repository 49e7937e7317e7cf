#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "experiments/shots/shots.h"
#include "plot/plot.h"
#include "text/words.h"
#include "vector/3D_vector.h"

namespace scan {

/// A point on the detector (cm).
struct MapPoint {
  double x;
  double y;
};

/// The square area that the enlarged panel of the hit map shows (cm).
struct SpotFrame {
  bool zoom = false;  ///< false: the spot is wide, and the window alone shows it
  double centerX = 0;
  double centerY = 0;
  double halfWidth = 0;
  /// The spot's own half width: mean +- 4 sigma, or the smallest width.
  double spotHalfWidth = 0;
  bool fourSigma = false;  ///< true when spotHalfWidth is 4 sigma (not the smallest width)
  bool holdsAim = false;   ///< true when the area was widened to hold the aim point
};

/// The enlarged panel for a spot with this mean and these standard
/// deviations (cm), for any spot whose 3 sigma radius is below 2 cm: mean +-
/// 4 sigma of the wider axis, but at least +- 0.05 cm, widened to hold the
/// aim point (when given) unless that would leave the spot less than a
/// third of the panel's width, so that the shift from the aim shows.
SpotFrame spotFrame(std::int64_t hits, double meanX, double meanY, double sigmaX, double sigmaY,
                    std::optional<MapPoint> aim = std::nullopt);

/// The hits whose points the hit map keeps before it draws their density.
inline constexpr std::int64_t hitMapPointLimit = 20000;

/// What the hit map needs of a run, in bounded memory: every hit's landing
/// point up to pointLimit hits, and beyond that a density grid of the window
/// and of the spot.
class HitMapData {
 public:
  /// A landing point on the detector (cm).
  using Point = MapPoint;

  /// Hit data that keeps up to pointLimit points; the aim point (cm), when
  /// given, is held by the enlarged panel's area that the data fixes when it
  /// becomes dense.
  explicit HitMapData(std::int64_t pointLimit = hitMapPointLimit,
                      std::optional<MapPoint> aim = std::nullopt);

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
  std::optional<MapPoint> aim_;
  std::int64_t hits_ = 0;
  std::vector<Point> points_;
  SpotFrame frame_;
  std::optional<plot::DensityGrid> window_;
  std::optional<plot::DensityGrid> spot_;
};

/// Draws the hit map (SVG) of a run: the 40 cm x 40 cm detector window with
/// the aim point, the hits (one circle each, or their density beyond the
/// data's point limit), the projection of the field charge, the mean and its
/// 1 sigma ellipse; a second panel enlarges a small spot with the aim point,
/// an arrow from it to the mean and the way to the charge, and says how many
/// hits lie beyond it (the window then shows the enlarged area's box in place
/// of those marks); a legend and a caption with the settings.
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
                       const HitMapData::Point* latest, const Words& words = Words(),
                       std::int64_t firstHit = 0);

/// True when the hits of one setting (data, summary) make a spot small enough
/// for the enlarged panel, and there are several of them.
bool hasSpotPanel(const HitMapData& data, const ScanSummary& summary);

/// The area of the enlarged panel of the spot of one setting: its mean +- 4
/// sigma, widened to hold the aim point when it lies near (spotFrame), or
/// the area fixed when the data became dense.
SpotFrame hitMapSpotFrame(const HitMapData& data, const ScanSettings& settings,
                          const ScanSummary& summary);

/// The enlarged panel of the spot of one setting, width px wide, with the
/// count of its hits beyond the panel; the latest hit ringed when given. A
/// page that shows the panel already may give the area it shows (while the
/// data holds points) and have the hits from hit firstHit on alone, in the
/// group of class "hits", as writeHitMapWindow does.
void writeHitMapSpot(std::ostream& out, double width, const ScanSettings& settings,
                     const HitMapData& data, const ScanSummary& summary,
                     const HitMapData::Point* latest, const Words& words = Words(),
                     const SpotFrame* shown = nullptr, std::int64_t firstHit = 0);

/// How the page's window and spot figures show their hits: each as a dot,
/// as a density of cells, or one figure each way.
enum class HitMarks { dots, density, dotsAndDensity };

/// The key to the window and spot figures, in as many columns as fit width px;
/// without the charge's mark when chargeShown is false (a hidden charge).
/// The page's figures take their texts from words (their keys "figure.*"),
/// English where it gives none.
void writeHitMapKey(std::ostream& out, double width, bool spot, bool chargeShown = true,
                    const Words& words = Words(), HitMarks hits = HitMarks::dots);

}  // namespace scan
