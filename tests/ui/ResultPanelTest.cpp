/*
 * Drives the result panel through the page that owns it and checks which controls show, where they
 * sit and what they say for the different test items. Each test puts the item, values, rows or
 * curves into the controller, calls Show(), and then reads the panel's controls back. The
 * controller is the shared state: changing m_test_item and calling Show() again switches the same
 * panel to another item. What a control keeps from the item before is therefore visible, and some
 * expectations depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "analysis/ImageAnalysis.h"
#include "platform/sys/message_box.h"
#include "tests/ui/ResultFixture.h"

namespace {

using P = ResultPanel;
using plat::ui::testing::ModalDrivers;

// The ids that Shown() looks up with GetItem. The three pictures are left out because they are
// reached through accessors of the panel. A control missing from this list could appear wrongly
// without failing a test, so a new panel control belongs here too.
const int kAll[] = {P::kIdcListLabel, P::kIdcResultList, P::kIdcName1,       P::kIdcValue1,    P::kIdcName2,
                    P::kIdcValue2,    P::kIdcRecord,     P::kIdcCsv,         P::kIdcGraph,     P::kIdcSizeLabel,
                    P::kIdcSize,      P::kIdcInput,      P::kIdcMonitorLabel, P::kIdcMonitor,  P::kIdcPitchLabel,
                    P::kIdcPitch,     P::kIdcReadingsLabel, P::kIdcReadings};

class ResultPanelTest : public ResultFixture {
 protected:
  // Collects the ids of everything visible now. Comparing the result with an expected set catches
  // a control that shows when it should be hidden as well as one that is missing, and the order of
  // kAll does not matter.
  std::set<int> Shown() {
    std::set<int> shown;
    for (int id : kAll) {
      if (Panel().GetItem(id)->IsVisible()) shown.insert(id);
    }
    for (int id : {P::kIdcPatternPicture, P::kIdcContrastPicture, P::kIdcMeanCtPicture}) {
      if (Picture(id).IsVisible()) shown.insert(id);
    }
    return shown;
  }
  // An id other than the first two falls through to the mean CT picture, so callers may pass just
  // the three picture ids.
  plat::ui::Window& Picture(int id) {
    if (id == P::kIdcPatternPicture) return Panel().PatternPicture();
    if (id == P::kIdcContrastPicture) return Panel().ContrastPicture();
    return Panel().MeanCtPicture();
  }
};

TEST_F(ResultPanelTest, ControlsAndValueNamesPerItem) {
  // The rows run in order on one panel, and the name labels keep their text while hidden. Items 7
  // and 8 therefore expect the names item 6 wrote, "50%MTF" and "10%MTF"; moving or inserting a
  // row changes what its followers must expect.
  const struct {
    int item;
    std::set<int> shown;
    const char* name1;
    const char* name2;
  } cases[] = {
      {0, {P::kIdcListLabel, P::kIdcResultList, P::kIdcName1, P::kIdcValue1}, "SD", "Result2"},
      {1,
       {P::kIdcListLabel, P::kIdcResultList, P::kIdcName1, P::kIdcValue1, P::kIdcName2, P::kIdcValue2,
        P::kIdcMeanCtPicture},
       "平均CT値 ", "均一性"},
      {2, {}, "平均CT値 ", "均一性"},  // item 2 writes no names
      {3,
       {P::kIdcListLabel, P::kIdcName1, P::kIdcValue1, P::kIdcName2, P::kIdcValue2, P::kIdcCsv, P::kIdcGraph},
       "FWHM[mm] ", "FWTM[mm] "},
      {6,
       {P::kIdcListLabel, P::kIdcName1, P::kIdcValue1, P::kIdcName2, P::kIdcValue2, P::kIdcCsv, P::kIdcGraph},
       "50%MTF", "10%MTF"},
      {7, {P::kIdcSizeLabel, P::kIdcSize, P::kIdcPatternPicture}, "50%MTF", "10%MTF"},
      {8, {P::kIdcSizeLabel, P::kIdcSize, P::kIdcContrastPicture}, "50%MTF", "10%MTF"},
      {9,
       {P::kIdcInput, P::kIdcMonitorLabel, P::kIdcMonitor, P::kIdcPitchLabel, P::kIdcPitch, P::kIdcReadingsLabel,
        P::kIdcReadings, P::kIdcName1, P::kIdcValue1, P::kIdcName2, P::kIdcValue2},
       "CTDIw", "CTDIvol"},
      {11,
       {P::kIdcInput, P::kIdcReadingsLabel, P::kIdcReadings, P::kIdcName1, P::kIdcValue1, P::kIdcName2,
        P::kIdcValue2},
       "CTDIfree air", "変動係数"},
  };
  Analysed(0, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    m_ctl->m_test_item = c.item;
    Show();
    // The record button shows for every row, so it is added here and left out of the table. Item
    // 2, with an empty set, thus expects the record button alone.
    std::set<int> expected = c.shown;
    expected.insert(P::kIdcRecord);
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(Item(P::kIdcName1).GetText(), c.name1);
    EXPECT_EQ(Item(P::kIdcName2).GetText(), c.name2);
  }
  // Setting the page up with false hides everything, the record button included.
  m_page->SetupPage(false);
  EXPECT_EQ(Shown(), std::set<int>{});
}

TEST_F(ResultPanelTest, LayoutFollowsTheMeasuredNameWidth) {
  for (int item : {1, 3, 9, 11}) {
    SCOPED_TRACE(item);
    Analysed(item, 1);
    Show();
    // Both name labels share one width, that of the longer text, so the two value boxes line up.
    // With w = 80 the values start at 95 and the record button at 105 plus the value's width,
    // which is 10 to the right of the value's edge.
    const int w = std::max(Panel().GetTextExtent(Item(P::kIdcName1).GetText()).cx,
                           Panel().GetTextExtent(Item(P::kIdcName2).GetText()).cx);
    const auto r = [&](int id) { return Item(id).GetWindowRect(); };
    EXPECT_EQ(r(P::kIdcName1).Width(), w);
    EXPECT_EQ(r(P::kIdcName2).Width(), w);
    EXPECT_EQ(r(P::kIdcValue1).left, w + 15);
    EXPECT_EQ(r(P::kIdcValue2).left, w + 15);
    EXPECT_EQ(r(P::kIdcRecord).left, w + 25 + r(P::kIdcValue1).Width());
    EXPECT_EQ(r(P::kIdcRecord).top, r(P::kIdcValue1).top);
    EXPECT_EQ(r(P::kIdcValue2).top, r(P::kIdcValue1).bottom + 5);
    // The graph starts at 5 and is 300 wide, so it ends at 305, flush with the right edge of the
    // CSV button above it.
    if (item == 3) {
      EXPECT_EQ(r(P::kIdcCsv).right, 305);
      const plat::ui::Rect g = r(P::kIdcGraph);
      EXPECT_EQ(g.left, 5);
      EXPECT_EQ(g.top, r(P::kIdcCsv).bottom + 5);
      EXPECT_EQ(g.Width(), 300);
      EXPECT_EQ(g.Height(), 300);
    }
    // The values are placed from the top of the readings table, 160 below it, not from its bottom
    // edge.
    if (item == 9) {
      EXPECT_EQ(r(P::kIdcReadings).Width(), 334);
      EXPECT_EQ(r(P::kIdcValue1).top, r(P::kIdcReadings).top + 160);
    }
    if (item == 11) {
      EXPECT_EQ(r(P::kIdcReadings).Width(), 206);
      EXPECT_EQ(r(P::kIdcReadings).Height(), 112);
    }
    // The longer name is not cut: the label is as wide as its text.
    EXPECT_GT(w, 0);
  }
}

// The inputs are chosen to tell rounding from cutting: 4.996 must become "5.00", where cutting
// would give "4.99", and 0.126 must become "0.13". The invalid value sits in the second box first
// and in the first box afterwards, which shows that each box decides on "error" by itself.
TEST_F(ResultPanelTest, ValuesWithTwoDecimalsOrError) {
  Analysed(3, 1);
  m_ctl->m_result_value1 = 4.996;
  m_ctl->m_result_value2 = ImageAnalysis::kInvalidValue;
  Show();
  EXPECT_EQ(Item(P::kIdcValue1).GetText(), "5.00");
  EXPECT_EQ(Item(P::kIdcValue2).GetText(), "error");
  m_ctl->m_test_item = 6;
  m_ctl->m_result_value1 = ImageAnalysis::kInvalidValue;
  m_ctl->m_result_value2 = 0.126;
  Show();
  EXPECT_EQ(Item(P::kIdcValue1).GetText(), "error");
  EXPECT_EQ(Item(P::kIdcValue2).GetText(), "0.13");
}

TEST_F(ResultPanelTest, NoiseAndMeanCtListsNumberTheImages) {
  Analysed(0, 3);
  // Each row holds the cells after the first column; the list fills column 0 itself with the row
  // index plus one. Two strings per row thus give three columns.
  m_ctl->m_result_rows = {{"1", "5.01"}, {"2", "6.02"}, {"3", "7.03"}};
  m_ctl->m_result_value1 = 6.02;
  Show();
  ListCtrl& list = Panel().m_result_list;
  ASSERT_EQ(list.GetItemCount(), 3);
  ASSERT_EQ(list.GetColumnCount(), 3);
  EXPECT_EQ(list.GetColumnTitle(1), "イメージ番号");
  EXPECT_EQ(list.m_fill_mode, 2);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(list.GetItemText(r, 0), std::to_string(r + 1));
    EXPECT_EQ(list.GetItemText(r, 1), m_ctl->m_result_rows[r][0]);
    EXPECT_EQ(list.GetItemText(r, 2), m_ctl->m_result_rows[r][1]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list.OnGetCellBkColor(r, c), plat::ui::Rgb(255, 255, 255));
  }
  EXPECT_EQ(Item(P::kIdcValue1).GetText(), "6.02");

  // Mean CT number: five columns; an image without a row shows its number.
  m_ctl->m_test_item = 1;
  // One row for three images, with four strings and so five columns. The second line must still
  // exist, with "2" in column 0 and empty cells after it, and nothing may remain there from the
  // noise list shown before.
  m_ctl->m_result_rows = {{"1", "0.000", "0.12", "0.30"}};
  Show();
  ASSERT_EQ(list.GetColumnCount(), 5);
  EXPECT_EQ(list.GetColumnTitle(3), "平均CT値");
  EXPECT_EQ(list.GetItemText(0, 4), "0.30");
  EXPECT_EQ(list.GetItemText(1, 0), "2");
  EXPECT_EQ(list.GetItemText(1, 1), "");
}

TEST_F(ResultPanelTest, GraphSeriesPerItem) {
  // The two sizes differ so that the checks can tell which one was used: a plot of several series
  // takes the second, 2, and a plot of a single series takes the first, 4. The page is then built
  // anew, so that its construction already sees these sizes.
  m_ctl->m_config.m_marker_size1 = 4;
  m_ctl->m_config.m_marker_size2 = 2;
  m_page.reset();
  m_page = std::make_unique<ResultPage>(*m_ctl);
  ASSERT_TRUE(m_page->CreateChild(&m_host));
  m_page->Move(0, 0, 1008, 561);
  m_page->Show(true);
  // Five profiles, one more than the graph may show. The first y value is 0.1 * i, so profile 2
  // starts at 0.2 and a series holding the wrong profile is noticed.
  for (int i = 0; i < 5; ++i) {
    m_ctl->m_analysis.graphProfiles.push_back({{-1.0, 0.1 * i}, {0.0, 1.0}, {1.0, 0.2}});
  }
  m_ctl->m_analysis.mtfCurve = {{0.0, 1.0}, {0.5, 0.5}, {1.0, 0.1}};

  Analysed(3, 4);
  Show();
  Graph& thickness = *Panel().m_thickness_graph;
  ASSERT_EQ(thickness.m_series.size(), 4u);  // at most four
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(thickness.m_series[i]->m_name, "#" + std::to_string(i + 1));
    EXPECT_EQ(thickness.m_series[i]->m_point_size, 2);
    EXPECT_EQ(thickness.m_series[i]->m_point_color, Graph::kColorTable[i]);
    // An exact comparison of doubles holds here because both sides come from the same expression,
    // 0.1 * i, and the value is only passed along.
    EXPECT_EQ(thickness.m_series[i]->m_points.front().second, 0.1 * i);
  }
  EXPECT_EQ(thickness.m_legend_shown, 1);

  // The five profiles are still in the analysis, yet item 4 draws just the first one. The legend
  // goes away with the other series.
  m_ctl->m_test_item = 4;
  Show();
  ASSERT_EQ(thickness.m_series.size(), 1u);
  EXPECT_EQ(thickness.m_series[0]->m_name, "#1");
  EXPECT_EQ(thickness.m_series[0]->m_point_size, 4);
  EXPECT_EQ(thickness.m_legend_shown, 0);

  m_ctl->m_test_item = 6;
  Show();
  Graph& mtf = *Panel().m_mtf_graph;
  ASSERT_EQ(mtf.m_series.size(), 1u);
  EXPECT_EQ(mtf.m_series[0]->m_points.size(), 3u);
  EXPECT_EQ(mtf.m_series[0]->m_point_size, 4);
  EXPECT_EQ(mtf.m_x_min, 0.0);
  // The axis is wider than the data: the curve ends at 1.0 while the axis runs to 1.5.
  EXPECT_EQ(mtf.m_x_max, 1.5);

  // Item 5 with no profile: one empty series.
  m_ctl->m_analysis.graphProfiles.clear();
  m_ctl->m_test_item = 5;
  Show();
  ASSERT_EQ(thickness.m_series.size(), 1u);
  EXPECT_TRUE(thickness.m_series[0]->m_points.empty());
}

TEST_F(ResultPanelTest, SizeChoicesAndFocusAfterCloseUp) {
  Analysed(7, 1);
  Show();
  auto& combo = Panel().m_size_combo;
  ASSERT_EQ(combo.GetCount(), 8);
  EXPECT_EQ(combo.GetCurSel(), 0);
  EXPECT_EQ(combo.GetLBText(0), "サイズを選択");
  EXPECT_EQ(combo.GetLBText(2), "1.5mm");
  // The number behind an entry is its size in tenths of a millimetre, so "1.5mm" goes with 15.
  // Index 0 is the prompt, not a size.
  EXPECT_EQ(Panel().m_size_data[2], 15);
  plat::ui::testing::ChooseComboItem(combo, 2);
  Panel().OnCommand(P::kIdcSize, plat::ui::kCbnCloseUp);
  // Pending events are handled before the focus is read, so a focus change still waiting in the
  // queue counts.
  plat::ui::testing::ProcessEvents();
  EXPECT_TRUE(Item(P::kIdcRecord).HasFocus());

  m_ctl->m_test_item = 8;
  // Item 8 fills the same combo with its own, shorter list. The choice of index 2 made for item 7
  // must not survive, so the selection is back on the prompt.
  Show();
  ASSERT_EQ(combo.GetCount(), 6);
  EXPECT_EQ(combo.GetCurSel(), 0);
  EXPECT_EQ(combo.GetLBText(4), "3mm");
}

}  // namespace
