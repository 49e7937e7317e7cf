#include "experiments/shots/hit_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "experiments/shots/shots.h"
#include "physics/constants.h"
#include "run/run.h"
#include "support/svg_check.h"

namespace {

using scan::HitMapData;
using scan::ScanSettings;
using scan::ScanSummary;
using scan::ShotRecord;
using scan::ShotStatistics;
using scan::writeHitMap;

std::string hitMap(const ScanSettings& settings, const HitMapData& data,
                   const ScanSummary& summary) {
  std::ostringstream out;
  writeHitMap(out, settings, data, summary);
  return out.str();
}

/// The hit map of real shots, fired as beam-scan fires them.
struct FiredRun {
  ScanSettings settings;
  ScanSummary summary;
  HitMapData data;
};

FiredRun fire(double voltage, double x, double y, std::int64_t count) {
  FiredRun run;
  run.settings.voltage = voltage;
  run.settings.x = x;
  run.settings.y = y;
  run.settings.count = count;
  run.settings.seed = 11;
  ShotStatistics statistics;
  scan::fireShots(run.settings, 4, [&](const ShotRecord& record) {
    statistics.add(record);
    if (record.hit) {
      run.data.add(record.flight.position);
    }
  });
  run.summary = statistics.summary();
  return run;
}

std::string count(const std::string& svg, const std::string& element, const std::string& cls) {
  return xpath(svg, "count(//*[local-name()='" + element + "'][@class='" + cls + "'])");
}

TEST(HitMap, IsWellFormedWithOnePointPerHitBelowTheThreshold) {
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  // A small spot on the axis, and a wide one near the charge with misses.
  for (const bool small : {true, false}) {
    const FiredRun run = small ? fire(1000, 0, 0, 300) : fire(200, 0.053, -0.024, 300);
    ASSERT_FALSE(run.data.dense());
    const std::string svg = hitMap(run.settings, run.data, run.summary);
    EXPECT_EQ(xmlErrors(svg), "");
    // One circle per hit in the window; the legend's circle has its own key.
    EXPECT_EQ(count(svg, "circle", "shot"), std::to_string(run.summary.hits + 1));
    const bool zoomed = count(svg, "circle", "shot-zoom") != "0";
    EXPECT_EQ(zoomed, small) << "a panel for the small spot only";
    if (!small) {
      EXPECT_LT(run.summary.hits, run.summary.shots);
    }
    // The 1 sigma ellipse in one panel (the enlarged one, when there is one:
    // the window shows its area's box instead), and its key in the legend.
    EXPECT_EQ(count(svg, "path", "sigma"), "1");
    EXPECT_EQ(count(svg, "ellipse", "sigma"), "1");
  }
}

TEST(HitMap, MarksTheAimPointAndExplainsItsMarksInALegend) {
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  const FiredRun run = fire(1000, 0.02, -0.01, 200);
  const std::string svg = hitMap(run.settings, run.data, run.summary);
  // The aim point (2, -1) cm, 2.2 mm from the spot: in the enlarged panel,
  // widened to hold it, with an arrow to the mean (the window shows the
  // enlarged area's box in its place), and as the legend's key.
  EXPECT_EQ(count(svg, "path", "aim"), "2");
  EXPECT_EQ(count(svg, "path", "shift"), "1");
  EXPECT_EQ(count(svg, "path", "pointer"), "1") << "the way to the charge, beyond the panel";
  EXPECT_NE(svg.find("the aim point; 0 of 200 hits lie outside it"), std::string::npos);
  for (const char* text : {"aim point (x, y as entered)", "mean landing point",
                           "1\u03c3 ellipse (covariance of the hits)", "hit"}) {
    EXPECT_EQ(xpath(svg, std::string("count(//*[local-name()='text'][@class='legend'][.='") + text +
                             "'])"),
              "1")
        << text;
  }
  EXPECT_NE(svg.find("200 of 200 shots hit the detector (100.0 %)"), std::string::npos);
}

TEST(HitMap, TheEnlargedAreaHoldsAnAimPointNearTheSpot) {
  // A spot at (1.78, -0.90) cm with sigma 0.05 cm: mean +- 0.2 cm, and the
  // aim point held with 0.1 cm of room while the area stays within +- 0.6 cm.
  struct Case {
    const char* name;
    std::optional<scan::MapPoint> aim;
    bool held;
  };
  const Case cases[] = {{"no aim given", std::nullopt, false},
                        {"inside the spot", scan::MapPoint{1.8, -0.9}, true},
                        {"2.4 mm away", scan::MapPoint{2, -1}, true},
                        {"nearly the widest", scan::MapPoint{1.78 + 0.89, -0.9}, true},
                        {"too far", scan::MapPoint{1.78 + 0.91, -0.9}, false},
                        {"not a number", scan::MapPoint{std::nan(""), 0}, false}};
  for (const Case& c : cases) {
    const scan::SpotFrame frame = scan::spotFrame(100, 1.78, -0.9, 0.05, 0.04, c.aim);
    EXPECT_TRUE(frame.zoom) << c.name;
    EXPECT_EQ(frame.holdsAim, c.held) << c.name;
    EXPECT_DOUBLE_EQ(frame.spotHalfWidth, 0.2) << c.name;
    // The spot's mean +- 4 sigma always within the area, and the aim, when held.
    EXPECT_LE(frame.centerX - frame.halfWidth, 1.78 - 0.2) << c.name;
    EXPECT_GE(frame.centerX + frame.halfWidth, 1.78 + 0.2) << c.name;
    EXPECT_LE(frame.centerY - frame.halfWidth, -0.9 - 0.2) << c.name;
    EXPECT_GE(frame.centerY + frame.halfWidth, -0.9 + 0.2) << c.name;
    if (c.held) {
      EXPECT_LE(std::fabs(c.aim->x - frame.centerX), frame.halfWidth - 0.1 + 1e-12) << c.name;
      EXPECT_LE(std::fabs(c.aim->y - frame.centerY), frame.halfWidth - 0.1 + 1e-12) << c.name;
      EXPECT_LE(frame.halfWidth, 3 * frame.spotHalfWidth + 1e-12) << c.name;
    } else {
      EXPECT_EQ(frame.halfWidth, frame.spotHalfWidth) << c.name;
    }
  }
}

/// Landing points drawn from a normal distribution around a centre (m).
void addNormal(HitMapData& data, std::int64_t hits, double x, double y, double sigma,
               std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> spread(0, sigma);
  for (std::int64_t i = 0; i < hits; ++i) {
    const double dx = spread(random);
    data.add(Vector3d(x + dx, y + spread(random), 0.001));
  }
}

ScanSummary summaryOf(std::int64_t hits, double x, double y, double sigma) {
  ScanSummary summary;
  summary.shots = hits;
  summary.hits = hits;
  summary.meanX = x * centimetresPerMetre;
  summary.meanY = y * centimetresPerMetre;
  summary.sigmaX = sigma * centimetresPerMetre;
  summary.sigmaY = sigma * centimetresPerMetre;
  return summary;
}

TEST(HitMap, AboveTheThresholdShowsShadedCellsAndAColourScale) {
  HitMapData data;
  addNormal(data, 30000, 0.0178, -0.009, beamSpreadSigma, 1);
  ASSERT_TRUE(data.dense());
  EXPECT_TRUE(data.points().empty()) << "the points give way to the grids";
  // The enlarged area comes from the first 20 000 hits: centred on the spot.
  EXPECT_NEAR(data.frame().centerX, 1.78, 0.002);
  EXPECT_NEAR(data.frame().halfWidth, 4 * beamSpreadSigma * centimetresPerMetre, 0.002);
  const std::string svg = hitMap({}, data, summaryOf(30000, 0.0178, -0.009, beamSpreadSigma));
  EXPECT_NE(svg.find("hits per mm\u00b2"), std::string::npos);
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  EXPECT_EQ(xmlErrors(svg), "");
  EXPECT_EQ(count(svg, "circle", "shot"), "0");
  EXPECT_NE(xpath(svg, "count(//*[local-name()='rect'][starts-with(@fill, '#')])"), "0");
  EXPECT_EQ(xpath(svg, "count(//*[local-name()='linearGradient'])"), "1");
  EXPECT_EQ(count(svg, "path", "sigma"), "1");
}

TEST(HitMap, TheChargesLabelLiesAboveEveryMarkOfItsPanel) {
  // A burst at the charge makes the densest cells, and the aim, the mean,
  // the ellipse and the latest ring, right at its mark: its label must come
  // after them all, among the panel's marks, whose text the shared style
  // draws over a halo of the panel's ground.
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  ScanSettings atCharge;
  atCharge.x = chargePosition.x;
  atCharge.y = chargePosition.y;
  const HitMapData::Point latest{atCharge.x * centimetresPerMetre,
                                 atCharge.y * centimetresPerMetre};
  struct Case {
    const char* name;
    double sigma;  // the spot's spread (m)
    int labels;    // the panels that show the charge
    int figure;    // 0: beam-scan's, 1: the page's window, 2: the page's spot
  };
  for (const Case& c :
       {Case{"a wide spot: the window", 0.02, 1, 0},
        Case{"a small spot: the window and the enlarged spot", 0.0005, 2, 0},
        Case{"the page's window", 0.02, 1, 1}, Case{"the page's enlarged spot", 0.0005, 1, 2}}) {
    SCOPED_TRACE(c.name);
    HitMapData data;
    addNormal(data, 30000, atCharge.x, atCharge.y, c.sigma, 3);
    ASSERT_TRUE(data.dense());
    const ScanSummary summary = summaryOf(30000, atCharge.x, atCharge.y, c.sigma);
    std::ostringstream out;
    if (c.figure == 0) {
      writeHitMap(out, atCharge, data, summary);
    } else if (c.figure == 1) {
      scan::writeHitMapWindow(out, 480, atCharge, data, summary, &latest);
    } else {
      scan::writeHitMapSpot(out, 480, atCharge, data, summary, &latest);
    }
    const std::string svg = out.str();
    const std::string label = "//*[local-name()='text'][.='field charge']";
    EXPECT_EQ(xpath(svg, "count(" + label + ")"), std::to_string(c.labels));
    EXPECT_EQ(xpath(svg, "count(" + label + "[not(parent::*[local-name()='g'][@clip-path])])"), "0")
        << "among the panel's marks";
    EXPECT_EQ(xpath(svg, "count(" + label + "/following-sibling::*)"), "0")
        << "no mark drawn over it";
  }
}

/// Adds points given in cm.
void addCm(HitMapData& data, const std::vector<std::pair<double, double>>& points) {
  for (const auto& [x, y] : points) {
    data.add(Vector3d(x / centimetresPerMetre, y / centimetresPerMetre, 0));
  }
}

TEST(HitMap, NoHitOrOneHitIsStillAPicture) {
  HitMapData none;
  ScanSummary summary;
  summary.shots = 5;
  const std::string empty = hitMap({}, none, summary);
  EXPECT_NE(empty.find("0 of 5 shots hit the detector (0.0 %)"), std::string::npos);
  EXPECT_EQ(empty.find("enlarged"), std::string::npos);
  HitMapData one;
  addCm(one, {{1, 2}});
  summary = summaryOf(1, 0.01, 0.02, 0);
  const std::string single = hitMap({}, one, summary);
  // One hit has no spread: the enlarged panel takes its smallest width.
  EXPECT_NE(single.find("enlarged: mean \u00b1 0.050 cm; 0 of 1 hits lie outside it"),
            std::string::npos);
  if (haveXmllint()) {
    EXPECT_EQ(xmlErrors(empty), "");
    EXPECT_EQ(xmlErrors(single), "");
    EXPECT_EQ(count(single, "circle", "shot-zoom"), "1");
  }
}

TEST(HitMap, KeepsEveryPointUpToItsLimitAndNoMore) {
  HitMapData data(100);
  addNormal(data, 100, 0, 0, beamSpreadSigma, 3);
  EXPECT_FALSE(data.dense());
  EXPECT_EQ(data.points().size(), 100U);
  addNormal(data, 1, 0, 0, beamSpreadSigma, 4);
  ASSERT_TRUE(data.dense());
  EXPECT_TRUE(data.points().empty());
  // Every hit is in the window's grid, and the first 100 set the spot's frame.
  std::int64_t counted = data.windowGrid().outside();
  for (int row = 0; row < data.windowGrid().rows(); ++row) {
    for (int column = 0; column < data.windowGrid().columns(); ++column) {
      counted += data.windowGrid().count(column, row);
    }
  }
  EXPECT_EQ(counted, 101);
  EXPECT_EQ(data.hits(), 101);
}

TEST(HitMap, AMillionHitsMakeAFileOfAFewMegabytesAtMost) {
  HitMapData data;
  addNormal(data, 1000000, -0.0014, 0.0007, beamSpreadSigma, 2);
  const std::string svg = hitMap({}, data, summaryOf(1000000, -0.0014, 0.0007, beamSpreadSigma));
  EXPECT_LT(svg.size(), 5U << 20U);
  EXPECT_EQ(data.hits(), 1000000);
  if (haveXmllint()) {
    EXPECT_EQ(xmlErrors(svg), "");
  }
}

TEST(HitMap, CountsTheHitsBeyondTheEnlargedPanel) {
  // Below the threshold: the panel is the summary's mean +- 4 sigma,
  // (0, 0) +- 0.4 cm here, edges included.
  HitMapData points;
  addCm(points, std::vector<std::pair<double, double>>(10, {0, 0}));
  addCm(points, {{0.4, 0.4}, {0.41, 0}, {0, -0.5}, {1, 1}});
  ScanSummary summary = summaryOf(14, 0, 0, 0.001);
  const std::string svg = hitMap({}, points, summary);
  EXPECT_NE(svg.find("enlarged: mean \u00b1 0.400 cm (4\u03c3) and the aim point; 3 of 14 hits lie "
                     "outside it"),
            std::string::npos)
      << svg;

  // Above it: the panel is fixed by the first hits, (0, 0) +- 4 sigma_x
  // with sigma_x = sqrt(10 * 0.01 / 9) cm, and later hits beyond it count.
  HitMapData grid(10);
  addCm(grid, std::vector<std::pair<double, double>>(5, {-0.1, 0}));
  addCm(grid, std::vector<std::pair<double, double>>(5, {0.1, 0}));
  addCm(grid, {{0, 0}, {0, 0}, {0.42, 0}, {0.5, 0}, {0.3, -0.3}, {0, -0.43}, {-0.6, 2}});
  ASSERT_TRUE(grid.dense());
  EXPECT_NEAR(grid.frame().halfWidth, 4 * std::sqrt(0.1 / 9), 1e-12);
  EXPECT_EQ(grid.spotGrid().outside(), 3);
  summary = summaryOf(17, 0, 0, 0.001);
  EXPECT_NE(hitMap({}, grid, summary).find("3 of 17 hits lie outside it"), std::string::npos);
}

/// The page's window figure of data, its hits from firstHit on; split into
/// the marks inside the group of hits and the rest of the picture.
struct WindowParts {
  std::string hits;
  std::string rest;
};

/// Which of the page's figures: the window, or the spot in a given area.
enum class PageFigure { window, spot };

WindowParts windowFrom(const HitMapData& data, const ScanSummary& summary, std::int64_t firstHit,
                       PageFigure figure = PageFigure::window) {
  std::ostringstream out;
  const HitMapData::Point latest{0.5, -0.25};
  // The area a page showed: near the spot's own, not equal to it.
  scan::SpotFrame shown = scan::hitMapSpotFrame(data, {}, summary);
  shown.centerX += 0.01 * shown.halfWidth;
  shown.halfWidth *= 1.03;
  if (figure == PageFigure::window) {
    scan::writeHitMapWindow(out, 480, {}, data, summary, &latest, {}, firstHit);
  } else {
    scan::writeHitMapSpot(out, 480, {}, data, summary, &latest, {}, &shown, firstHit);
  }
  const std::string svg = out.str();
  const std::string open = "<g class=\"hits\">\n";
  const std::size_t start = svg.find(open);
  const std::size_t end = svg.find("</g>", start);
  EXPECT_NE(start, std::string::npos) << svg;
  EXPECT_EQ(svg.find(open, start + 1), std::string::npos) << "one group of hits";
  if (start == std::string::npos) {
    return {};
  }
  return {svg.substr(start + open.size(), end - start - open.size()),
          svg.substr(0, start) + svg.substr(end)};
}

TEST(HitMap, ThePagesFiguresFromAHitOnHoldTheHitsAfterThoseDrawnAndTheSamePictureAroundThem) {
  // A page that drew the window, or the spot in the area it shows, for the
  // first hits adds the rest from the picture from hit k on: together they
  // are the whole picture's hits, in order, and the marks around them are
  // the whole picture's.
  HitMapData first;
  HitMapData all;
  addNormal(first, 40, 0.01, -0.02, 0.001, 7);
  addNormal(all, 40, 0.01, -0.02, 0.001, 7);
  addNormal(all, 25, 0.01, -0.02, 0.001, 8);
  const ScanSummary summary = summaryOf(65, 0.01, -0.02, 0.001);
  for (const PageFigure figure : {PageFigure::window, PageFigure::spot}) {
    SCOPED_TRACE(figure == PageFigure::window ? "window" : "spot");
    const WindowParts whole = windowFrom(all, summary, 0, figure);
    const WindowParts drawn = windowFrom(first, summary, 0, figure);
    const WindowParts added = windowFrom(all, summary, 40, figure);
    EXPECT_EQ(drawn.hits + added.hits, whole.hits);
    EXPECT_EQ(added.rest, whole.rest);
    EXPECT_GT(std::count(added.hits.begin(), added.hits.end(), '\n'), 20);
  }
  // From the last hit on, or beyond it, nothing more.
  EXPECT_EQ(windowFrom(all, summary, 65).hits, "");
  EXPECT_EQ(windowFrom(all, summary, 99).hits, "");
  // A density has no such parts: it is drawn whole from any hit.
  HitMapData dense(10);
  addNormal(dense, 30, 0.01, -0.02, 0.03, 9);
  ASSERT_TRUE(dense.dense());
  EXPECT_EQ(windowFrom(dense, summary, 20).hits, windowFrom(dense, summary, 0).hits);
  EXPECT_NE(windowFrom(dense, summary, 20).hits, "");
}

}  // namespace
