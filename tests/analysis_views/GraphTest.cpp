/*
 * Each test draws a graph object into the picture control of a real dialog and checks the outcome
 * twice: by the texts the graph records and by the pixels captured from the control. Data or a
 * range goes in first, RecordTexts comes before Redraw, and the plot margin is read after drawing.
 * Pixel positions are then worked out from that margin. The graphs share one control, so a capture
 * shows whichever graph drew last.
 */
#include "analysis/views/Graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/testing/ui_testing.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {

// The result panel's plot control, 400 x 300 pixels.
class GraphTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here returns before plot is set, and the test body does not run.
  // The order matters: the top window must exist before the dialog can be its child, and plot is
  // looked up in the finished dialog.
  void SetUp() override {
    if (!t::StartApp()) GTEST_SKIP();
    DialogTemplate tpl{300, 250, "graphs", "MS UI Gothic", 9, kDialogCaption,
                       {{1069, ControlKind::Picture, "グラフ用", Rect{0, 0, 200, 150}, 0}}};
    dialog = std::make_unique<Dialog>(tpl);
    ASSERT_TRUE(dialog->CreateChild(&Top()));
    plot = dialog->GetItem(1069);
    ASSERT_NE(plot, nullptr);
    // Fixes the client size that the expected pixels assume. Margins of 36 left, 20 top, 20 right
    // and 36 bottom leave a plot of 36..380 by 20..264.
    plot->Move(0, 0, 400, 300);
  }
  Window& Top() {
    top.Create(nullptr, Rect{0, 0, 800, 600}, kStyleVisible);
    return top;
  }
  // Texts whose top is the x labels' line.
  std::vector<std::string> XLabels(const std::vector<TextRecord>& texts, int bottom) {
    std::vector<std::string> out;
    for (const TextRecord& r : texts) {
      // The x labels are told from the y labels by their line alone, 11 pixels under the plot.
      // They keep the order in which they were recorded, so the tests check that order too.
      if (r.y == bottom + 11) out.push_back(r.text);
    }
    return out;
  }
  std::unique_ptr<plat::gfx::Surface> Shot() { return plot->CaptureClient(); }
  // Spaces n points evenly with both ends included, at the constant height 0.5: Line(-3, 3, 5)
  // gives x = -3, -1.5, 0, 1.5, 3. n must be at least 2, because n - 1 is the divisor.
  static GraphPoints Line(double from, double to, int n) {
    GraphPoints p;
    for (int i = 0; i < n; ++i) p.emplace_back(from + (to - from) * i / (n - 1), 0.5);
    return p;
  }

  // Members are destroyed in reverse order, so the dialog goes before the window that is its
  // parent. plot is borrowed from the dialog and must not be deleted.
  Window top;
  std::unique_ptr<Dialog> dialog;
  Window* plot = nullptr;
};

constexpr Colour kGrey = 0x808080;

}  // namespace

TEST_F(GraphTest, SymmetricScaleLabelsAndTicks) {
  struct Case {
    double from, to;
    double range;
    std::vector<std::string> labels;
    std::vector<double> minor;  // positive minor tick positions in mm
  } cases[] = {
      {-7.3, 6.1, 7.3, {"0.0", "3.0", "-3.0", "6.0", "-6.0"}, {1, 2, 4, 5, 7}},
      {-5, 5, 5, {"0.0", "2.5", "-2.5", "5.0", "-5.0"}, {0.5, 1, 1.5, 2}},
      {-2.4, 2.4, 2.4, {"0.0", "1.0", "-1.0", "2.0", "-2.0"}, {0.2, 0.4, 0.6, 0.8}},
      {-20, 20, 20, {"0.0", "10.0", "-10.0", "20.0", "-20.0"}, {5, 15}},
      {-0.6, 0.9, 0.9, {"0.0"}, {}},
  };
  for (const Case& c : cases) {
    GraphSliceThickness g(dialog.get());
    GraphPoints p = Line(c.from, c.to, 9);
    g.AddDataByColorIndex(p, 0, 0, -1, "", 0x00FF00, 0xFF0000, 0x0000FF);
    EXPECT_DOUBLE_EQ(g.m_x_min, -c.range);
    EXPECT_DOUBLE_EQ(g.m_x_max, c.range);
    std::vector<TextRecord> texts;
    g.RecordTexts(&texts);
    g.Redraw();
    Rect plot_rect;
    g.GetPlotMargin(&plot_rect);
    EXPECT_EQ(XLabels(texts, plot_rect.bottom), c.labels) << c.from << " .. " << c.to;
    auto shot = Shot();
    // Worked for the first case: the middle is (36 + 380) / 2 = 208 and a millimetre is 344 / 14.6
    // = 23.6 pixels, so the ticks at 1 and -1 are looked for at 232 and 184.
    const int x0 = static_cast<int>(std::lround((plot_rect.left + plot_rect.right) * 0.5));
    const double px = (plot_rect.right - plot_rect.left) / (2 * c.range);
    for (double mm : c.minor) {
      for (int sign : {1, -1}) {
        // The distance is rounded before the sign is applied, so both ticks of a pair lie equally
        // far from the centre.
        const int x = x0 + sign * static_cast<int>(std::lround(mm * px));
        EXPECT_EQ(t::PixelAt(*shot, x, plot_rect.bottom + 3), kGrey)
            << "minor tick at " << sign * mm << " of " << c.from << " .. " << c.to;
        EXPECT_NE(t::PixelAt(*shot, x, plot_rect.bottom + 7), kGrey) << "a minor tick is short";
      }
    }
    // The probe is 8 pixels above the plot, so the line has to run on past the plot's top edge.
    EXPECT_EQ(t::PixelAt(*shot, x0, plot_rect.top - 8), kGrey) << "centre line";
  }
}

// Here the range is set directly and no series is added, which shows that the scales do not depend
// on data.
TEST_F(GraphTest, ScaleFromZeroAndTheYScale) {
  GraphSpatialResolution g(dialog.get());
  g.m_x_min = 0;
  g.m_x_max = 1.5;
  std::vector<TextRecord> texts;
  g.RecordTexts(&texts);
  g.Redraw();
  Rect r;
  g.GetPlotMargin(&r);
  EXPECT_EQ(r.left, 36);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 380);
  EXPECT_EQ(r.bottom, 264);
  EXPECT_EQ(XLabels(texts, r.bottom), (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5"}));
  std::vector<std::string> y;
  for (const TextRecord& tr : texts) {
    if (tr.y != r.bottom + 11) y.push_back(tr.text);
  }
  // The rising order also serves the pixel check further down, which takes the last record as the
  // "1.0" label. That holds only while the y labels are recorded after the x labels.
  EXPECT_EQ(y, (std::vector<std::string>{"0.0", "0.1", "0.5", "1.0"}));
  auto shot = Shot();
  // The texts are drawn, not only recorded: the "1.0" label has black pixels.
  const TextRecord& top_label = texts[texts.size() - 1];
  const Size ext = plot->GetTextExtent(top_label.text);
  int dark = 0;
  // Inside this loop y is a pixel row and hides the vector of label texts.
  for (int y = top_label.y; y < top_label.y + ext.cy; ++y) {
    for (int x = top_label.x; x < top_label.x + ext.cx; ++x) dark += t::PixelAt(*shot, x, y) == 0;
  }
  EXPECT_GT(dark, 5);
  int ticks = 0;
  for (int x = r.left; x <= r.right; ++x) ticks += t::PixelAt(*shot, x, r.bottom + 3) == kGrey;
  // One-pixel ticks every 0.1 from 0 to 1.5, both ends included, make 16. The row 3 pixels under
  // the axis crosses long and short ticks alike.
  EXPECT_EQ(ticks, 16);
  // No FWHM/FWTM on the MTF graph; the slice graph writes them.
  GraphSliceThickness s(dialog.get());
  std::vector<TextRecord> st;
  s.RecordTexts(&st);
  // This draws over the first graph in the same control. The earlier checks are unaffected because
  // their capture and texts were taken before.
  s.Redraw();
  std::set<std::string> names;
  for (const TextRecord& tr : st) names.insert(tr.text);
  EXPECT_TRUE(names.count("FWHM") && names.count("FWTM"));
  EXPECT_FALSE(std::any_of(texts.begin(), texts.end(),
                           [](const TextRecord& tr) { return tr.text == "FWHM"; }));
}

TEST_F(GraphTest, ColourIndicesNamesAndLegend) {
  GraphSliceThickness g(dialog.get());
  g.m_legend_shown = 1;
  g.m_default_point_size = 7;
  for (int i = 0; i < 4; ++i) {
    GraphPoints p = Line(-3, 3, 5);
    // The call returns the new series' index and empties the caller's vector, so points must be
    // built anew for each call. Size -1 stands for the graph's default, 7 here.
    EXPECT_EQ(g.AddDataByColorIndex(p, 0, i, -1, "", 0x00FF00, 0xFF0000, 0x0000FF), i);
    EXPECT_TRUE(p.empty());
  }
  ASSERT_EQ(g.m_series.size(), 4u);
  const Colour want[] = {Rgb(192, 32, 32), Rgb(0, 156, 0), Rgb(0, 0, 222), Rgb(255, 90, 0)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.m_series[i]->m_point_color, want[i]);
    EXPECT_EQ(g.m_series[i]->m_name, "#" + std::to_string(i + 1));
    EXPECT_EQ(g.m_series[i]->m_point_size, 7);
  }
  // The mended wrap: index 4 and up wrap modulo 4; a negative index is black.
  GraphPoints p = Line(-3, 3, 5);
  // 5 modulo 4 is 1, the second colour.
  g.AddDataByColorIndex(p, 0, 5, 3, "x", 0, 0, 0);
  EXPECT_EQ(g.m_series.back()->m_point_color, want[1]);
  p = Line(-3, 3, 5);
  g.AddDataByColorIndex(p, 0, -2, 3, "y", 0, 0, 0);
  EXPECT_EQ(g.m_series.back()->m_point_color, 0u);
  Graph plain(dialog.get());
  p = Line(0, 1, 3);
  plain.AddDataByColorIndex(p, 0, 5, 3, "", 0, 0, 0);
  EXPECT_EQ(plain.m_series.back()->m_point_color, want[1]);
  Rect empty;
  // plain has not been redrawn yet, so its margin is still zero. Callers need a Redraw before they
  // use the margin.
  plain.GetPlotMargin(&empty);
  EXPECT_EQ(empty.left + empty.top + empty.right + empty.bottom, 0);

  // Legend: names at the right edge, one row per series from plot top + 2.
  std::vector<TextRecord> texts;
  g.RecordTexts(&texts);
  g.Redraw();
  std::vector<TextRecord> legend;
  for (const TextRecord& tr : texts) {
    if (tr.text[0] == '#' || tr.text == "x" || tr.text == "y") legend.push_back(tr);
  }
  // Four numbered series plus "x" and "y". The filter goes by text, so a new label beginning with
  // '#' would be counted as well.
  ASSERT_EQ(legend.size(), 6u);
  EXPECT_EQ(legend[0].y, 22);
  const int row = legend[1].y - legend[0].y;
  EXPECT_GT(row, 0);
  const int width = plot->GetTextExtent("#1").cx;
  // The name ends 5 pixels short of the 400-pixel right edge.
  EXPECT_EQ(legend[0].x, 400 - width - 5);
  auto shot = Shot();
  // The circle of series 3 (blue) sits hi + 5 left of the text column.
  const int cx = legend[2].x - 4 - 5;
  // Half a row down is the middle of the circle. For the point size 7 set above, hi is 4.
  EXPECT_EQ(t::PixelAt(*shot, cx, legend[2].y + row / 2), want[2]);
}

TEST_F(GraphTest, PointsOutsideTheRangeAreSkippedAndCirclesCoverLineStarts) {
  GraphSpatialResolution g(dialog.get());
  g.m_x_min = 0;
  g.m_x_max = 1.5;
  // One point for each treatment: 1.8 is clamped in y and still drawn, 3.0 lies beyond the x
  // range, and the NaN has no position at all.
  GraphPoints p{{0.0, 1.0}, {0.75, 1.8}, {1.5, 0.0}, {3.0, 0.5}, {std::nan(""), 0.5}};
  // A blue line with red circles lets the pixel checks tell the two apart.
  g.AddDataByColorIndex(p, Rgb(0, 0, 255), 0, 5, "", 0, 0, 0);
  g.Redraw();
  auto shot = Shot();
  Rect r;
  g.GetPlotMargin(&r);
  const Colour red = Rgb(192, 32, 32);
  const int xm = g.DataToScreenX(0.75);
  EXPECT_EQ(t::PixelAt(*shot, xm, r.top), red) << "1.8 is clamped to the top";
  EXPECT_EQ(t::PixelAt(*shot, g.DataToScreenX(0), g.DataToScreenY(1.0)), red)
      << "the circle is drawn over the line's start";
  EXPECT_EQ(t::PixelAt(*shot, g.DataToScreenX(1.5), r.bottom), red);
  // Nothing right of the range: 3.0 got neither line nor circle.
  for (int x = r.right + 3; x < 400; ++x) {
    for (int y = r.top; y < r.bottom; ++y) {
      // ASSERT stops at the first wrong pixel; EXPECT could print thousands of failures.
      ASSERT_NE(t::PixelAt(*shot, x, y), Rgb(0, 0, 255)) << x << "," << y;
      ASSERT_NE(t::PixelAt(*shot, x, y), red) << x << "," << y;
    }
  }
  // The line between the first two points is there.
  const int xq = (g.DataToScreenX(0) + xm) / 2;
  bool line = false;
  // The whole column is searched, so the check does not depend on the exact height of the line.
  for (int y = r.top; y <= r.bottom; ++y) line |= t::PixelAt(*shot, xq, y) == Rgb(0, 0, 255);
  EXPECT_TRUE(line);
}

// The cases are an empty range, an infinite end, a NaN end, an enormous width and a width of 1e12
// that would need far too many ticks at a fixed step. Drawing has to finish for each of them and
// keep whatever does not depend on x.
TEST_F(GraphTest, RangesThatCannotBeDrawnLeaveFrameAxesAndYScale) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double lo, hi;
  } cases[] = {{2, 2}, {0, inf}, {std::nan(""), 1}, {-1e300, 1e300}, {0, 1e12}};
  for (const Case& c : cases) {
    GraphSpatialResolution g(dialog.get());
    g.m_x_min = c.lo;
    g.m_x_max = c.hi;
    GraphPoints p = Line(0, 1, 4);
    g.AddDataByColorIndex(p, 0, 0, 5, "", 0, 0, 0);
    std::vector<TextRecord> texts;
    g.RecordTexts(&texts);
    g.Redraw();
    Rect r;
    g.GetPlotMargin(&r);
    EXPECT_TRUE(XLabels(texts, r.bottom).empty()) << c.lo << " " << c.hi;
    EXPECT_EQ(texts.size(), 4u) << "the y labels only";
    auto shot = Shot();
    EXPECT_EQ(t::PixelAt(*shot, 0, 0), 0u) << "frame";
    EXPECT_EQ(t::PixelAt(*shot, r.left, r.bottom), kGrey) << "axes";
  }
  // The symmetric scale with a huge range draws no labels either, and the
  // range of a series without points is kept.
  GraphSliceThickness s(dialog.get());
  GraphPoints p = Line(-4, 2, 5);
  s.AddDataByColorIndex(p, 0, 0, 5, "", 0, 0, 0);
  GraphPoints none;
  // A series without points has no extent to offer, so the 4 taken from Line(-4, 2, 5) stays.
  s.AddDataByColorIndex(none, 0, 1, 5, "", 0, 0, 0);
  EXPECT_DOUBLE_EQ(s.m_x_min, -4);
  EXPECT_DOUBLE_EQ(s.m_x_max, 4);
  GraphPoints huge{{-3e9, 0.5}, {3e9, 0.5}};
  s.AddDataByColorIndex(huge, 0, 0, 5, "", 0, 0, 0);
  std::vector<TextRecord> texts;
  s.RecordTexts(&texts);
  s.Redraw();
  Rect r;
  s.GetPlotMargin(&r);
  // Even the "0.0" is left out here, unlike the narrow range of 0.9, which keeps it.
  EXPECT_TRUE(XLabels(texts, r.bottom).empty());
}

TEST_F(GraphTest, RedrawKeepsItsPictureInTheControl) {
  GraphSliceThickness g(dialog.get());
  GraphPoints p = Line(-5, 5, 11);
  g.AddDataByColorIndex(p, 0, 2, 5, "", 0, 0, 0);
  g.Redraw();
  // The control's own drawing stays off after Redraw. The forced repaint that follows would
  // otherwise be free to wipe the graph.
  EXPECT_FALSE(plot->RedrawOn());
  plot->Invalidate();
  t::ProcessEvents();
  auto shot = Shot();
  EXPECT_EQ(t::PixelAt(*shot, 5, 5), Rgb(255, 255, 255)) << "background";
  EXPECT_EQ(t::PixelAt(*shot, 399, 299), 0u) << "frame";
  // Eleven points from -5 to 5 are 1 apart, so one lies exactly at 0. Colour index 2 is blue.
  EXPECT_EQ(t::PixelAt(*shot, g.DataToScreenX(0), g.DataToScreenY(0.5)), Rgb(0, 0, 222));
}

TEST_F(GraphTest, MarkersResetAndDrag) {
  GraphSpatialResolution g(dialog.get());
  for (int i = 0; i < 3; ++i) {
    GraphPoints p = Line(0, 1, 3);
    g.AddData(p, 0, 0, 3, "", 0x00FF00, 0xFF0000, 0x0000FF);
  }
  // 0.9 is no default position, so a series that was not reset can be recognised.
  for (GraphData* s : g.m_series) s->m_marker_x1 = s->m_marker_x2 = s->m_marker_y = 0.9;
  g.ResetMarker(1);
  EXPECT_DOUBLE_EQ(g.m_series[0]->m_marker_x1, 0.9);
  EXPECT_DOUBLE_EQ(g.m_series[1]->m_marker_x1, 1.0 / 3);
  EXPECT_DOUBLE_EQ(g.m_series[1]->m_marker_x2, 2.0 / 3);
  EXPECT_DOUBLE_EQ(g.m_series[1]->m_marker_y, 0.5);
  EXPECT_DOUBLE_EQ(g.m_series[2]->m_marker_y, 0.9);
  EXPECT_DOUBLE_EQ(g.GetDefaultMarkerPosition(7), 0);

  // -1 takes in series 0 too, which ResetMarker(1) had left at 0.9. The drag below relies on its
  // marker being back at a third.
  g.ResetMarker(-1);
  g.m_vertical_marker_shown = 1;
  // Two pixels beside the line still count as a hit. Series 1 has its marker at the same place,
  // and the first series wins.
  const Point down{g.DataToScreenX(1.0 / 3) + 2, 100};
  g.m_line_move->OnLButtonDown(0, down);
  ASSERT_EQ(g.m_line_move->m_series, g.m_series[0]);
  EXPECT_EQ(g.m_line_move->m_marker, 0);
  g.m_line_move->OnMouseMove(0, Point{200, 100});
  // The marker jumps to the mouse position itself; the 2 pixels of the grab are not carried along.
  EXPECT_NEAR(g.m_series[0]->m_marker_x1, g.ScreenToDataX(200), 1e-12);
  g.m_line_move->OnLButtonUp(0, Point{200, 100});
  g.m_line_move->OnMouseMove(0, Point{250, 100});
  EXPECT_NEAR(g.m_series[0]->m_marker_x1, g.ScreenToDataX(200), 1e-12) << "not dragging";
  auto shot = Shot();
  // No Redraw is called in this test, so the drag itself must have brought the marker to the
  // screen.
  EXPECT_EQ(t::PixelAt(*shot, 200, 150), Rgb(0, 255, 0)) << "marker line x1 drawn";
}
