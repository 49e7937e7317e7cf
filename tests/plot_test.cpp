#include "plot/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "experiments/sweep/sweep.h"
#include "experiments/sweep/sweep_models_plot.h"
#include "experiments/sweep/sweep_plot.h"
#include "experiments/trace/trace.h"
#include "experiments/trace/trace_plot.h"
#include "support/svg_check.h"
#include "text/words.h"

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

TEST(Plot, ATitleWiderThanItsPanelWrapsAtSpacesAndGoesUpFromAboveTheFrame) {
  struct Case {
    const char* title;
    double width;
    const char* wrapped;
  };
  for (const Case c :
       {Case{"On the detector", 200, "On the detector"},
        Case{"x and y, 68 % region (1.52\u03c3)", 156, "x and y, 68 %\nregion (1.52\u03c3)"},
        Case{"Supercalifragilistic word", 50, "Supercalifragilistic\nword"}, Case{"", 10, ""}}) {
    EXPECT_EQ(wrappedTitle(c.title, c.width), c.wrapped) << c.title;
  }
  Figure figure(300, 300);
  figure.addPanel({{50, 100, 200, 150}, {0, 1}, {0, 1}, "", "", "upper\nlower"});
  std::ostringstream svg;
  figure.write(svg);
  const std::string text = svg.str();
  const std::size_t upper = text.find(R"(y="71.00" text-anchor="middle">upper</text>)");
  const std::size_t lower = text.find(R"(y="88.00" text-anchor="middle">lower</text>)");
  EXPECT_NE(upper, std::string::npos) << text;
  EXPECT_NE(lower, std::string::npos) << text;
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

TEST(Plot, APanelsTextAndHalosTakeThePanelsGroundOverItsMarks) {
  // Text drawn in a panel may lie over its darkest marks (a dense spot's
  // cells): its halo, a stroke painted under the glyphs in the panel's own
  // colour, keeps it readable; a mark's halo is the same colour.
  const std::string svg = everyMark();
  std::smatch ground;
  ASSERT_TRUE(std::regex_search(svg, ground, std::regex(R"re(\.frame\{fill:(#[0-9a-f]{6})\})re")));
  std::smatch halo;
  ASSERT_TRUE(std::regex_search(svg, halo, std::regex(R"re(g\[clip-path\] text\{([^}]*)\})re")))
      << "no rule for the text among a panel's marks";
  const std::string rule = halo[1];
  EXPECT_NE(rule.find("paint-order:stroke;"), std::string::npos) << rule;
  EXPECT_NE(rule.find("stroke:" + ground[1].str() + ";"), std::string::npos) << rule;
  std::smatch width;
  ASSERT_TRUE(std::regex_search(rule, width, std::regex(R"re(stroke-width:([0-9.]+)px)re")));
  EXPECT_GE(std::stod(width[1]), 2) << "at least 1 px of ground beside each glyph";
  EXPECT_NE(svg.find(".halo{fill:none;stroke:" + ground[1].str() + ";"), std::string::npos);
  if (!haveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian: libxml2-utils) is not installed";
  }
  EXPECT_EQ(xpath(svg,
                  "count(//*[local-name()='g'][@clip-path]/*[local-name()='text'][.='label "
                  "<1>'])"),
            "1")
      << "the panel's text among its marks, which the rule reaches";
}

/// A pixel position in a picture.
struct Pixel {
  double u;
  double v;
};

/// The positions that one mark's element (one line of the file) puts on
/// the canvas: its attributes' points and every point of its path.
std::vector<Pixel> pixelsOf(const std::string& element) {
  const auto attribute = [&](const char* name) -> std::optional<double> {
    const std::regex pattern(std::string(" ") + name + "=\"([^\"]*)\"");
    std::smatch match;
    if (!std::regex_search(element, match, pattern)) {
      return std::nullopt;
    }
    return std::strtod(match[1].str().c_str(), nullptr);
  };
  std::vector<Pixel> pixels;
  for (const auto& [u, v] :
       {std::pair{"x", "y"}, std::pair{"x1", "y1"}, std::pair{"x2", "y2"}, std::pair{"cx", "cy"}}) {
    if (const auto pu = attribute(u), pv = attribute(v); pu && pv) {
      pixels.push_back({*pu, *pv});
      if (const auto w = attribute("width"), h = attribute("height"); w && h) {
        pixels.push_back({*pu + *w, *pv + *h});
      }
    }
  }
  std::smatch d;
  if (std::regex_search(element, d, std::regex(R"re( d="([^"]*)")re"))) {
    // Absolute and relative moves, lines and horizontal or vertical lines.
    std::istringstream path(d[1].str());
    std::string command;
    Pixel at{0, 0};
    while (path >> command) {
      double a = 0;
      double b = 0;
      if (command == "M" || command == "L") {
        path >> a >> b;
        at = {a, b};
      } else if (command == "l") {
        path >> a >> b;
        at = {at.u + a, at.v + b};
      } else if (command == "H" || command == "h") {
        path >> a;
        at.u = command == "H" ? a : at.u + a;
      } else if (command == "V" || command == "v") {
        path >> a;
        at.v = command == "V" ? a : at.v + a;
      } else {
        EXPECT_EQ(command, "z") << element;
        continue;
      }
      pixels.push_back(at);
    }
  }
  return pixels;
}

/// The marks of a panel (the elements of its clip group, the first panel's
/// clip1), one a line.
std::vector<std::string> panelMarks(const std::string& svg, int panel = 1) {
  const std::string open = fmt::format(FMT_STRING(R"svg(<g clip-path="url(#clip{})">)svg"), panel);
  const std::size_t begin = svg.find(open);
  EXPECT_NE(begin, std::string::npos) << open;
  if (begin == std::string::npos) {
    return {};
  }
  const std::size_t end = svg.find("</g>", begin);
  std::vector<std::string> marks;
  std::istringstream lines(svg.substr(begin + open.size(), end - begin - open.size()));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      marks.push_back(line);
    }
  }
  return marks;
}

/// The area of a panel, from its clip path.
Rect panelArea(const std::string& svg, int panel) {
  const std::string open = fmt::format(FMT_STRING(R"svg(<clipPath id="clip{}">)svg"), panel);
  const std::size_t begin = svg.find(open);
  EXPECT_NE(begin, std::string::npos) << open;
  const std::vector<Pixel> corners =
      pixelsOf(svg.substr(begin, svg.find("</clipPath>", begin) - begin));
  EXPECT_EQ(corners.size(), 2U);
  return corners.size() == 2 ? Rect{corners[0].u, corners[0].v, corners[1].u - corners[0].u,
                                    corners[1].v - corners[0].v}
                             : Rect{};
}

/// How far a mark may reach beyond its panel: a marker's size, a label's
/// offset from its point (px).
constexpr double allowedOverhang = 20;

/// The coordinates of the panel's marks that lie beyond its area by more
/// than allowedOverhang, as text (empty when there are none).
std::string farOutside(const std::string& svg, int panel) {
  const Rect area = panelArea(svg, panel);
  const double m = allowedOverhang;
  std::string far;
  for (const std::string& mark : panelMarks(svg, panel)) {
    for (const Pixel& p : pixelsOf(mark)) {
      if (!(p.u >= area.left - m && p.u <= area.right() + m && p.v >= area.top - m &&
            p.v <= area.bottom() + m)) {
        far += fmt::format(FMT_STRING("({:g}, {:g}) in {}\n"), p.u, p.v, mark.c_str());
      }
    }
  }
  return far;
}

TEST(Plot, NoMarkPutsACoordinateFarOutsideItsPanel) {
  // Data far beyond the axes, as a flight that flies back out or a scale
  // fitted to part of the data gives them: each mark still draws its part
  // within the panel, and nothing of it far outside.
  const Rect area{100, 50, 400, 300};
  Figure figure(700, 450);
  Panel& panel = figure.addPanel({area, {-1, 1}, {1e-3, 1e3, true}, "x", "y", ""});
  const double far = 1e7;
  panel.polyline({-far, 0, far, 0.5, 0.5}, {1, 1, 1e9, 1e-9, 10}, "a");
  panel.polyline({-far, far}, {1e-30, 1e-30}, "b");  // wholly below: nothing
  panel.line(-far, 1e-20, far, 1e20, "c");
  panel.line(-far, 1e-20, -2, 1e20, "d");  // wholly left: nothing
  panel.errorBar(0.25, 1e-30, 1e30, "e");
  panel.xErrorBar(1, -far, 0.5, "f");
  panel.rect(-far, 1e-30, far, 1, "g");
  panel.rect(-far, 1, -2, 10, "d");  // wholly left: nothing, not even an edge
  panel.hLine(1e9, "h");             // beyond: nothing
  panel.vLine(far, "h");
  panel.text(far, 1, "far away", "i");
  panel.point(far, 1, Marker::circle, "j");
  panel.ellipse(0, 1, far, 0.5, 0.2, "k");
  panel.arrow(-far, 1, 0, 1, "d");  // from beyond: nothing
  panel.arrow(-0.5, 1, 0.5, 10, "l", 5, 5);
  DensityGrid grid({-10, 10}, {1, 5}, 4, 4);
  grid.add(0.5, 1);  // a cell wider than the panel
  grid.add(-9, 4);   // a cell wholly left of it
  panel.density(grid, ColourScale{{1, 10, true}});
  std::ostringstream out;
  figure.write(out);
  EXPECT_EQ(farOutside(out.str(), 1), "");
  const std::vector<std::string> marks = panelMarks(out.str());
  std::string classes;
  for (const std::string& mark : marks) {
    std::smatch match;
    if (std::regex_search(mark, match, std::regex(R"re(class="(\w)")re"))) {
      classes += match[1].str();
    }
  }
  // What lies partly within is drawn; what lies wholly beyond is not.
  EXPECT_EQ(classes, "acefgkl") << out.str();
  EXPECT_EQ(std::count_if(
                marks.begin(), marks.end(),
                [](const std::string& mark) { return mark.find("fill=\"#") != std::string::npos; }),
            1);  // the density cell within the panel, cut to it
}

TEST(Plot, ACutLineKeepsItsCourseAndBreaksWhereItLeavesThePanel) {
  Figure figure(600, 400);
  Panel& panel = figure.addPanel({{0, 0, 100, 100}, {0, 10}, {0, 10}, "", "", ""});
  // In at (10, 90) px, out above to (50, -200) px, back in at (90, 90) px:
  // two runs, each cut where it crosses 2 px above the top edge (so that
  // the clip path, not the line's end, makes the edge).
  panel.polyline({1, 5, 9}, {1, 30, 1}, "a");
  std::ostringstream out;
  figure.write(out);
  const std::vector<std::string> marks = panelMarks(out.str());
  ASSERT_EQ(marks.size(), 1U);
  const std::string& path = marks.front();
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 2) << path;
  const std::vector<Pixel> pixels = pixelsOf(path);
  ASSERT_EQ(pixels.size(), 4U) << path;
  const double rise = 90 + 200;
  const std::vector<Pixel> expected{
      {10, 90}, {10 + 40 * (92 / rise), -2}, {50 + 40 * (198 / rise), -2}, {90, 90}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(pixels[i].u, expected[i].u, 0.006) << i << ": " << path;
    EXPECT_NEAR(pixels[i].v, expected[i].v, 0.006) << i << ": " << path;
  }
}

TEST(Plot, PointsBeyondTheRangeAreMarkedAtTheEdgeTheyLieBeyond) {
  Figure figure(600, 400);
  Panel& panel = figure.addPanel({{0, 0, 100, 100}, {0, 10}, {-1, 1}, "", "", ""});
  struct Case {
    double y;
    bool beyond;
  };
  for (const Case& c : {Case{0.5, false}, Case{77, true}, Case{-1e300, true}}) {
    EXPECT_EQ(panel.pointOrEdge(5, c.y, Marker::circle, "a"), c.beyond) << c.y;
  }
  // Beyond the x range there is no edge to mark it at: left out.
  EXPECT_FALSE(panel.pointOrEdge(11, 5, Marker::circle, "a"));
  std::ostringstream out;
  figure.write(out);
  const std::vector<std::string> marks = panelMarks(out.str());
  ASSERT_EQ(marks.size(), 3U) << out.str();
  EXPECT_EQ(marks[0].rfind("<circle", 0), 0U) << marks[0];
  EXPECT_NE(marks[1].find(R"(d="M 50.00 1.00 l 4.50 9.00 h -9.00 z")"), std::string::npos)
      << marks[1];  // pointing up, its tip just inside the top
  EXPECT_NE(marks[2].find(R"(d="M 50.00 99.00 l 4.50 -9.00 h -9.00 z")"), std::string::npos)
      << marks[2];  // pointing down
}

/// The marks of a panel whose path is a triangle at an edge, pointing up
/// (or down), of the class.
long edgeMarks(const std::string& svg, int panel, const std::string& cssClass, bool up) {
  const std::vector<std::string> marks = panelMarks(svg, panel);
  const std::string shape = up ? "l 4.50 9.00 h -9.00 z" : "l 4.50 -9.00 h -9.00 z";
  return std::count_if(marks.begin(), marks.end(), [&](const std::string& mark) {
    return mark.find("class=\"" + cssClass + "\"") != std::string::npos &&
           mark.find(shape) != std::string::npos;
  });
}

TEST(Plot, TheSweepPicturesMarkWhatLiesBeyondTheirPanelsAndNameTheirCurves) {
  // From the axis, 1 V to 10 kV: just above 6.39 V the electron lands metres
  // away, 77 um off the exact orbit, beyond the panels' scales.
  scan::SweepSettings settings;
  settings.count = 60;
  std::ostringstream sweep;
  scan::writeSweepPlot(sweep, settings, scan::sweep(settings, 4));
  const std::string svg = sweep.str();
  for (int panel = 1; panel <= 3; ++panel) {
    EXPECT_EQ(farOutside(svg, panel), "") << "panel " << panel;
    // At 6.5 V: x and y beyond opposite edges, x below but for the
    // difference at the same z (+77 um).
    EXPECT_EQ(edgeMarks(svg, panel, "sim-x", panel == 2), 1) << "panel " << panel;
    EXPECT_EQ(edgeMarks(svg, panel, "sim-y", panel != 2), 1) << "panel " << panel;
  }
  const auto count = [](const std::string& text, const std::string& part) {
    long n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(svg, ">off scale, shown at the edge</text>"), 3);  // a key in each legend

  // The distances from the aim on a logarithmic scale: at 6.5 V both
  // metres away, above the panel; the rest within it, beside a 1/V line.
  std::ostringstream offsets;
  scan::writeSweepPlot(offsets, settings, scan::sweep(settings, 4), scan::LandingScale::logOffset);
  const std::string logarithmic = offsets.str();
  EXPECT_EQ(farOutside(logarithmic, 1), "");
  EXPECT_EQ(edgeMarks(logarithmic, 1, "sim-x", true), 1);
  EXPECT_EQ(edgeMarks(logarithmic, 1, "sim-y", true), 1);
  EXPECT_EQ(edgeMarks(logarithmic, 1, "sim-x", false) + edgeMarks(logarithmic, 1, "sim-y", false),
            0);
  EXPECT_EQ(count(logarithmic, R"(<path class="inverse")"), 1);

  // Three models from (5, -2.5) cm: which curve is x and which y.
  settings.x = 0.05;
  settings.y = -0.025;
  settings.from = 10;
  std::ostringstream models;
  scan::writeModelsSweepPlot(models, settings, scan::sweepModels(settings, 4));
  const std::string picture = models.str();
  for (int panel = 1; panel <= 3; ++panel) {
    EXPECT_EQ(farOutside(picture, panel), "") << "panel " << panel;
  }
  for (const char* part : {R"(class="curve-label")", ">x, exact orbit at z = 0</text>",
                           ">y, exact orbit at z = 0</text>"}) {
    EXPECT_NE(picture.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(count(picture, R"(class="curve-label")"), 2);
  // Below about 92 V no model's electron reaches the plane: the 19 voltages
  // from 10 V to 89 V shaded in each panel, and named in the first.
  for (int panel = 1; panel <= 3; ++panel) {
    const std::vector<std::string> marks = panelMarks(picture, panel);
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(),
                            [](const std::string& mark) {
                              return mark.find(R"(class="turned-back")") != std::string::npos;
                            }),
              19)
        << "panel " << panel;
  }
  EXPECT_EQ(count(picture, ">did not reach the plane</text>"), 1);
  EXPECT_EQ(count(picture, R"(<path class="theory-x")"), 1);
  EXPECT_EQ(count(picture, R"(<path class="theory-y")"), 1);
}

TEST(Plot, TheTraceKeepsPathsFlownBackWithinItsPanelsAndMarksWhereTheyLeave) {
  // The README's trace: at 200 V from (5.3, -2.5) cm, four of five shots
  // pass within millimetres of the charge and fly back, metres wide.
  scan::TraceSettings settings;
  settings.voltage = 200;
  settings.x = 0.053;
  settings.y = -0.025;
  settings.count = 5;
  settings.seed = 42;
  std::ostringstream out;
  scan::writeTracePlot(out, settings, scan::traceShots(settings, 4));
  const std::string svg = out.str();
  const auto shots = [&](int panel, const char* mark) {
    const std::vector<std::string> marks = panelMarks(svg, panel);
    return std::count_if(marks.begin(), marks.end(),
                         [&](const std::string& m) { return m.find(mark) != std::string::npos; });
  };
  for (int panel = 1; panel <= 3; ++panel) {
    EXPECT_EQ(farOutside(svg, panel), "") << "panel " << panel;
  }
  // Each side view: the four paths that leave it, each marked at its edge.
  for (int panel = 1; panel <= 2; ++panel) {
    EXPECT_EQ(edgeMarks(svg, panel, "flown0", panel == 2) +
                  edgeMarks(svg, panel, "flown1", panel == 2) +
                  edgeMarks(svg, panel, "flown3", panel == 2) +
                  edgeMarks(svg, panel, "flown4", panel == 2),
              4)
        << "panel " << panel;
    EXPECT_EQ(shots(panel, ">paths leave the view</text>"), 1) << "panel " << panel;
  }
  // The orbit plane's measures above the paths: the last marks but the charge's.
  const std::vector<std::string> plane = panelMarks(svg, 3);
  const auto label = std::find_if(plane.begin(), plane.end(), [](const std::string& m) {
    return m.find(">r_min</text>") != std::string::npos;
  });
  ASSERT_NE(label, plane.end());
  EXPECT_TRUE(std::none_of(label, plane.end(), [](const std::string& m) {
    return m.find("class=\"path") != std::string::npos ||
           m.find("class=\"exact") != std::string::npos;
  }));
}

TEST(Plot, PicturesTakeTheirWordsByKeyAndKeepTheirEnglishWithout) {
  scan::Words german;
  german.set("figure.beyond", "{count} von {total} Treffern außerhalb");
  german.set("figure.odd", "{count} {unknown} {count");
  const struct {
    const scan::Words& words;
    const char* key;
    const char* english;
    const char* expected;
  } cases[] = {
      {german, "figure.beyond", "{count} of {total} hits beyond it", "3 von 20 Treffern außerhalb"},
      {scan::Words(), "figure.beyond", "{count} of {total} hits beyond it",
       "3 of 20 hits beyond it"},
      {german, "figure.other", "{total} shots", "20 shots"},  // not given: its English
      {german, "figure.odd", "", "3 {unknown} {count"},       // names without values, and no brace
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.words.fill(c.key, c.english, {{"count", "3"}, {"total", "20"}}), c.expected)
        << c.key;
  }
  EXPECT_EQ(german.text("figure.hit", "hit"), "hit");
}

}  // namespace
