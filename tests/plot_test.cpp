#include "scan/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/svg_check.h"

namespace {

using namespace scan::plot;

TEST(Plot, EscapesTheFiveMarkupCharactersAndNothingElse) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  for (const Case c :
       {Case{"plain", "plain"}, Case{"a < b > c", "a &lt; b &gt; c"}, Case{"R&D", "R&amp;D"},
        Case{"&amp;", "&amp;amp;"}, Case{R"("x" and 'y')", "&quot;x&quot; and &apos;y&apos;"},
        Case{"1σ, 3 µm, Θ/2", "1σ, 3 µm, Θ/2"}, Case{"", ""}}) {
    EXPECT_EQ(escape(c.text), c.escaped) << c.text;
  }
}

TEST(Plot, CountsCharactersNotBytes) {
  EXPECT_EQ(characters("x (cm)"), 6U);
  EXPECT_EQ(characters("\u00b5m, \u03c3, \u0398, \u2212"), 11U);
  EXPECT_EQ(characters(""), 0U);
}

TEST(Plot, NumberLabelsUseAMinusSignAndNeverShowMinusZero) {
  EXPECT_EQ(numberLabel(-1.5, 1), "\u22121.5");
  EXPECT_EQ(numberLabel(2.25, 2), "2.25");
  EXPECT_EQ(numberLabel(-0.0001, 2), "0.00");
  EXPECT_EQ(numberLabel(-0.0, 0), "0");
}

std::vector<std::string> labels(const Axis& axis) {
  std::vector<std::string> result;
  for (const Tick& tick : axisTicks(axis)) {
    result.push_back(tick.label);
  }
  return result;
}

std::vector<double> values(const Axis& axis) {
  std::vector<double> result;
  for (const Tick& tick : axisTicks(axis)) {
    result.push_back(tick.value);
  }
  return result;
}

const std::string minus = "\u2212";

TEST(Plot, LinearTicksStepBy1And2And5TimesAPowerOfTen) {
  struct Case {
    Axis axis;
    std::vector<std::string> labels;
  };
  for (const Case& c : {
           Case{{-20, 20}, {minus + "20", minus + "10", "0", "10", "20"}},
           // About five ticks: the step is the first of 1, 2, 5 x 10^n that
           // reaches a fifth of the span.
           Case{{0, 0.35}, {"0.0", "0.1", "0.2", "0.3"}},
           Case{{-0.55, 0.55}, {minus + "0.5", "0.0", "0.5"}},
           Case{{1.6, 1.98}, {"1.6", "1.7", "1.8", "1.9"}},
           Case{{100, 10000}, {"2000", "4000", "6000", "8000", "10000"}},
           Case{{-1e-4, 3e-4}, {minus + "0.0001", "0.0000", "0.0001", "0.0002", "0.0003"}},
       }) {
    EXPECT_EQ(labels(c.axis), c.labels) << c.axis.low << " to " << c.axis.high;
  }
}

TEST(Plot, LogarithmicTicksAreDecadesWithTwoAndFiveBetweenOnShortAxes) {
  struct Case {
    Axis axis;
    std::vector<std::string> labels;
  };
  for (const Case& c : {
           Case{{1, 10000, true},
                {"1", "2", "5", "10", "20", "50", "100", "200", "500", "1000", "2000", "5000",
                 "10000"}},
           Case{{1e-9, 1, true},
                {"10\u207b\u2079", "10\u207b\u2078", "10\u207b\u2077", "10\u207b\u2076",
                 "10\u207b\u2075", "10\u207b\u2074", "0.001", "0.01", "0.1", "1"}},
           Case{{0.5, 3e7, true},
                {"1", "10", "100", "1000", "10000", "100000", "10\u2076", "10\u2077"}},
           // Less than a decade: 1-2-5 steps on the logarithmic scale.
           Case{{200, 900, true}, {"200", "400", "600", "800"}},
       }) {
    EXPECT_EQ(labels(c.axis), c.labels) << c.axis.low << " to " << c.axis.high;
  }
  // Forty decades keep about ten labels: every fourth decade.
  EXPECT_EQ(values({1e-20, 1e20, true}).size(), 11U);
}

TEST(Plot, DataMapsToTheEdgesOfThePanel) {
  Figure figure(600, 400);
  Panel& panel = figure.addPanel({{50, 40, 400, 300}, {-2, 6}, {1, 1000, true}, "x", "y", ""});
  EXPECT_DOUBLE_EQ(panel.px(-2), 50);
  EXPECT_DOUBLE_EQ(panel.px(6), 450);
  EXPECT_DOUBLE_EQ(panel.px(2), 250);
  EXPECT_DOUBLE_EQ(panel.py(1), 340);  // low values at the bottom
  EXPECT_DOUBLE_EQ(panel.py(1000), 40);
  EXPECT_NEAR(panel.py(std::sqrt(1000.0)), 190, 1e-9);
  EXPECT_TRUE(panel.contains(6, 1000));
  EXPECT_FALSE(panel.contains(6.01, 10));
  EXPECT_TRUE(std::isnan(panel.py(0)));  // not on a logarithmic axis
  EXPECT_TRUE(std::isnan(panel.px(std::nan(""))));
}

TEST(Plot, AnEmptyRangeIsWidenedAroundItsValue) {
  Figure figure(600, 400);
  Panel& linear = figure.addPanel({{0, 0, 100, 100}, {5, 5}, {0, 0}, "", "", ""});
  EXPECT_DOUBLE_EQ(linear.px(5), 50);
  EXPECT_DOUBLE_EQ(linear.py(0), 50);
  Panel& logarithmic = figure.addPanel({{0, 0, 100, 100}, {100, 100, true}, {0, 1}, "", "", ""});
  EXPECT_DOUBLE_EQ(logarithmic.px(100), 50);
}

TEST(Plot, DensityGridCountsPointsInTheirCells) {
  DensityGrid grid({0, 4}, {0, 2}, 4, 2);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0},
                                                                   {0.5, 0.5},
                                                                   {3.9, 1.9},
                                                                   {4, 2},
                                                                   {2, 1},
                                                                   {-0.1, 1},
                                                                   {1, 2.5},
                                                                   {std::nan(""), 1}}) {
    grid.add(x, y);
  }
  EXPECT_EQ(grid.count(0, 0), 2);
  EXPECT_EQ(grid.count(3, 1), 2);  // the top right edge belongs to the last cell
  EXPECT_EQ(grid.count(2, 1), 1);
  EXPECT_EQ(grid.maxCount(), 2);
  EXPECT_EQ(grid.outside(), 3);
}

TEST(Plot, ColourScaleRunsFromPaleToDark) {
  const ColourScale scale{{1, 100, true}};
  EXPECT_EQ(scale.colour(1), "#fade78");
  EXPECT_EQ(scale.colour(100), "#2c115f");
  EXPECT_EQ(scale.colour(1e6), "#2c115f");
  EXPECT_EQ(scale.colour(10), scale.colour(std::sqrt(10.0) * std::sqrt(10.0)));
}

/// A figure with one of every mark.
std::string everyMark() {
  Figure figure(700, 500, "Every mark: a < b & \"c\"");
  figure.addStyle(".a{fill:#1f5fbf}.b{stroke:#d35400;fill:none}");
  Panel& panel = figure.addPanel(
      {{80, 60, 400, 300}, {1, 1000, true}, {-5, 5}, "voltage (V)", "difference (µm)", "σ & Θ"});
  panel.point(10, 1, Marker::circle, "a");
  panel.point(20, 2, Marker::square, "a");
  panel.point(30, 3, Marker::diamond, "a");
  panel.point(40, -1, Marker::plus, "b", 6);
  panel.point(50, -2, Marker::cross, "b", 6);
  panel.point(5000, 0, Marker::circle, "a");  // beyond the axis: left out
  const double nan = std::nan("");
  panel.polyline({1, 10, 100, 200, 500}, {0, 1, nan, 2, 3}, "b");
  panel.errorBar(100, -1, 1, "b");
  panel.xErrorBar(-3, 10, 100, "b");
  panel.xBand(1, 3, "a");
  panel.yBand(-5, -4, "a");
  panel.rect(200, 1, 400, 2, "a");
  panel.line(1, -5, 1000, 5, "b");
  panel.hLine(0, "b");
  panel.vLine(100, "b");
  panel.text(10, 4, "label <1>", "note", Anchor::middle);
  panel.ellipse(100, 0, 1, 0.5, 0.3, "b");
  DensityGrid grid({1, 2}, {1, 2}, 3, 3);
  grid.add(1.5, 1.5);
  panel.density(grid, ColourScale{{1, 10, true}});
  panel.legend({LegendEntry::ofMarker(Marker::circle, "a", "points"),
                LegendEntry::ofLine("b", "line & more"), LegendEntry::ofBox("a", "band"),
                LegendEntry::ofEllipse("b", "1σ ellipse")});
  figure.colourBar({560, 60, 16, 300}, ColourScale{{1, 1000, true}}, "hits per cell");
  figure.legend(560, 420, {LegendEntry::ofLine("b", "outside")});
  figure.text(80, 480, "caption: 3 µm");
  std::ostringstream out;
  figure.write(out);
  return out.str();
}

TEST(Plot, AFigureIsWellFormedSvgWithItsMarks) {
  const std::string svg = everyMark();
  EXPECT_NE(svg.find("<title>Every mark: a &lt; b &amp; &quot;c&quot;</title>"), std::string::npos);
  EXPECT_NE(svg.find(">difference (µm)</text>"), std::string::npos);  // UTF-8 as it is
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  EXPECT_EQ(xmlErrors(svg), "");
  struct Count {
    const char* query;
    const char* count;
  };
  for (const Count& c : {
           Count{"count(//*[local-name()='circle'][@class='a'])", "2"},  // with the legend's
           Count{"count(//*[local-name()='clipPath'])", "1"},
           Count{"count(//*[local-name()='rect'][starts-with(@fill, '#')])",
                 "1"},  // one density cell
           Count{"count(//*[local-name()='linearGradient'])", "1"},
           Count{"count(//*[local-name()='text'][.='label <1>'])", "1"},
       }) {
    EXPECT_EQ(xpath(svg, c.query), c.count) << c.query;
  }
  // The polyline breaks at the missing value: two runs.
  const std::string path = xpath(svg, "string((//*[local-name()='path'][@class='b'])[3]/@d)");
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 2) << path;
}

}  // namespace
