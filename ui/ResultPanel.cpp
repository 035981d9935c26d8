/*
 * Runs the result panel for the test item held in the controller: it shows that item's controls,
 * places them, fills values, lists and graphs, and records or exports the result. SetupPage drives
 * a page change by hiding everything, showing the item's set, then calling LayoutItem and
 * UpdateResultValue before loading graph points. The input and record handlers write
 * m_result_value1 and m_result_value2 back into the controller, so the panel and the recording
 * work on the same numbers. Item numbers select the branch throughout, so a new item needs an
 * entry in each of these switches and conditions.
 */
#include <algorithm>
#include <cstdio>

#include "analysis/CtdiCalculator.h"
#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "core/PathInfo.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "ui/QuintaraDlg.h"
#include "ui/ResultPage.h"

using plat::ui::ControlKind;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

constexpr char kAppTitle[] = "Quintara";
// Marks the row number cells of the readings list; the cells that hold values are white.
constexpr plat::ui::Colour kNumberCellColour = plat::ui::Rgb(230, 230, 230);
constexpr plat::ui::Colour kWhite = plat::ui::Rgb(255, 255, 255);

// 135. Positions are the layout's; the sizes are the ones kept: label rows
// 12 units, edits 14, buttons 16 (about 20, 22 and 26 pixels in the
// layer's font).
DialogTemplate PanelTemplate() {
  DialogTemplate t;
  t.width = 324;
  t.height = 284;
  t.font_face = "MS UI Gothic";
  t.font_points = 9;
  // The panel is created hidden, so nothing shows until its page is set up.
  t.style = plat::ui::kDialogChild | plat::ui::kDialogHidden;
  // Result edits are read-only: their texts come from UpdateResultValue and the input handler, not
  // from typing.
  const unsigned value = plat::ui::kCtlBorder | plat::ui::kCtlReadOnly | plat::ui::kCtlCenter;
  const unsigned list = plat::ui::kCtlBorder | plat::ui::kCtlShowSelAlways;
  using P = ResultPanel;
  // The rectangles for several items overlap here, for example the list label and the size label.
  // That works because SetupPage shows one item's set at a time and LayoutItem then moves those
  // controls in pixels.
  t.controls = {
      {P::kIdcListLabel, ControlKind::Static, "計測結果", Rect{3, 0, 83, 10}},
      {P::kIdcResultList, ControlKind::ReportList, "", Rect{3, 12, 150, 86}, list},
      {P::kIdcName1, ControlKind::Static, "Result1", Rect{3, 104, 63, 116}},
      {P::kIdcValue1, ControlKind::Edit, "", Rect{66, 103, 126, 117}, value},
      {P::kIdcName2, ControlKind::Static, "Result2", Rect{3, 120, 63, 132}},
      {P::kIdcValue2, ControlKind::Edit, "", Rect{66, 119, 126, 133}, value},
      {P::kIdcRecord, ControlKind::Button, "ワークシートへ記録", Rect{130, 102, 210, 118}},
      {P::kIdcCsv, ControlKind::Button, "CSV出力", Rect{150, 136, 200, 150}},
      {P::kIdcGraph, ControlKind::Picture, "グラフ用", Rect{3, 152, 203, 280}, plat::ui::kCtlBorder},
      {P::kIdcSizeLabel, ControlKind::Static, "判定結果入力", Rect{3, 2, 63, 12}},
      {P::kIdcSize, ControlKind::ComboBox, "", Rect{66, 0, 136, 14}},
      {P::kIdcInput, ControlKind::Button, "測定値入力", Rect{3, 6, 63, 22}},
      {P::kIdcMonitorLabel, ControlKind::Static, "モニタ表示値[mGy]", Rect{3, 26, 73, 38}},
      {P::kIdcMonitor, ControlKind::Edit, "", Rect{76, 25, 136, 39}, value},
      {P::kIdcPitchLabel, ControlKind::Static, "CTピッチ係数", Rect{3, 42, 73, 54}},
      {P::kIdcPitch, ControlKind::Edit, "", Rect{76, 41, 136, 55}, value},
      {P::kIdcReadingsLabel, ControlKind::Static, "測定値[mGy]", Rect{3, 58, 73, 68}},
      {P::kIdcReadings, ControlKind::ReportList, "", Rect{3, 70, 200, 150}, list},
  };
  return t;
}

std::string FormatInt(int v) {
  // Sixteen bytes hold any 32-bit int: at most eleven characters such as -2147483648, plus the
  // terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", v);
  return buffer;
}

// The invalid marker is compared exactly, so it must reach here unmodified; a marker that had been
// scaled or rounded would be printed as a number instead of "error".
std::string ValueText(double v) {
  return v == ImageAnalysis::kInvalidValue ? std::string("error") : FormatFixed(v, 2);
}

// The unit of data differs between the two tables below, and OnBnClickedBtWorksheet converts it
// accordingly.
struct SizeEntry {
  const char* text;
  int data;
};
// Data is in tenths of a millimetre, so 0.7mm is stored as the integer 7. Entry 0 is the prompt
// and must stay first, because index 0 is treated as no choice.
const SizeEntry kPatternSizes[] = {{"サイズを選択", 0}, {"2mm", 20}, {"1.5mm", 15}, {"1mm", 10},
                                   {"0.7mm", 7},       {"0.5mm", 5}, {"0.4mm", 4},   {"0.3mm", 3}};
// Data is in whole millimetres here, so 5mm is stored as 5 and recorded without division.
const SizeEntry kContrastSizes[] = {{"サイズを選択", 0}, {"10mm", 10}, {"5mm", 5},
                                    {"4mm", 4},         {"3mm", 3},   {"2mm", 2}};

// The controls each item shows (1067 is shown for every item).
std::vector<int> ShownControls(int item) {
  using P = ResultPanel;
  // Item 2 has no case and gets an empty set, which leaves only the record button on the panel.
  switch (item) {
    case 0: return {P::kIdcListLabel, P::kIdcResultList, P::kIdcName1, P::kIdcValue1};
    case 1:
      return {P::kIdcListLabel, P::kIdcResultList, P::kIdcName1,      P::kIdcValue1,
              P::kIdcName2,     P::kIdcValue2,     P::kIdcMeanCtPicture};
    case 3: case 4: case 5: case 6:
      return {P::kIdcListLabel, P::kIdcName1, P::kIdcValue1, P::kIdcName2, P::kIdcValue2, P::kIdcCsv, P::kIdcGraph};
    case 7: return {P::kIdcSizeLabel, P::kIdcSize, P::kIdcPatternPicture};
    case 8: return {P::kIdcSizeLabel, P::kIdcSize, P::kIdcContrastPicture};
    case 9: case 10:
      return {P::kIdcInput,    P::kIdcMonitorLabel,  P::kIdcMonitor, P::kIdcPitchLabel, P::kIdcPitch,
              P::kIdcReadingsLabel, P::kIdcReadings, P::kIdcName1,   P::kIdcValue1,     P::kIdcName2,
              P::kIdcValue2};
    case 11:
      return {P::kIdcInput, P::kIdcReadingsLabel, P::kIdcReadings, P::kIdcName1,
              P::kIdcValue1, P::kIdcName2, P::kIdcValue2};
    default: return {};
  }
}

// The value names; null leaves the label's text.
void ValueNames(int item, const char** name1, const char** name2) {
  *name1 = nullptr;
  *name2 = nullptr;
  // Items 7 and 8 keep both names null because their result is picked from the size combo, not
  // shown in the value edits.
  switch (item) {
    case 0: *name1 = "SD"; break;
    case 1: *name1 = "平均CT値 "; *name2 = "均一性"; break;
    case 3: case 4: case 5: *name1 = "FWHM[mm] "; *name2 = "FWTM[mm] "; break;
    case 6: *name1 = "50%MTF"; *name2 = "10%MTF"; break;
    case 9: case 10: *name1 = "CTDIw"; *name2 = "CTDIvol"; break;
    case 11: *name1 = "CTDIfree air"; *name2 = "変動係数"; break;
    default: break;
  }
}

// Copies the profile, so the graph does not depend on the controller's data afterwards. A null
// profile gives an empty list.
GraphPoints ToGraphPoints(const PointProfile* profile) {
  GraphPoints points;
  if (profile == nullptr) return points;
  points.reserve(profile->size());
  for (const ProfilePoint& p : *profile) points.emplace_back(p.x, p.y);
  return points;
}

// SetupPage hides these before showing an item's set. A control added to the template must be
// added here too, or it stays visible after a change of item. The three phantom pictures are left
// out because they are separate member windows, hidden on their own.
const int kAllControls[] = {
    ResultPanel::kIdcListLabel,    ResultPanel::kIdcResultList, ResultPanel::kIdcName1,
    ResultPanel::kIdcValue1,       ResultPanel::kIdcName2,      ResultPanel::kIdcValue2,
    ResultPanel::kIdcRecord,       ResultPanel::kIdcCsv,        ResultPanel::kIdcGraph,
    ResultPanel::kIdcSizeLabel,    ResultPanel::kIdcSize,       ResultPanel::kIdcInput,
    ResultPanel::kIdcMonitorLabel, ResultPanel::kIdcMonitor,    ResultPanel::kIdcPitchLabel,
    ResultPanel::kIdcPitch,        ResultPanel::kIdcReadingsLabel, ResultPanel::kIdcReadings,
};

}  // namespace

// The members are bound to their template ids before the dialog is set up, so later calls on the
// two lists and the combo reach the right controls. Both output functions start as plain forwards
// to the controller and can be replaced afterwards.
ResultPanel::ResultPanel(AppController& controller)
    : PageDialog(PanelTemplate(), controller), m_ctdi_dlg(controller) {
  Bind(kIdcResultList, m_result_list);
  Bind(kIdcReadings, m_measured_list);
  Bind(kIdcSize, m_size_combo);
  m_record_worksheet = [this] { return m_ctl.RecordWorksheet(); };
  m_save_test_item_csv = [this](const std::string& path) { return m_ctl.SaveTestItemCsv(path); };
}

ResultPanel::~ResultPanel() = default;

bool ResultPanel::OnInitDialog() {
  // The grid line flag is added to the current extended style, so the flags already set are kept.
  for (ListCtrl* list : {&m_result_list, &m_measured_list}) {
    list->SetExtendedStyle(list->GetExtendedStyle() | plat::ui::kLvsExGridLines);
  }
  m_initialized = true;
  // The graphs exist only from here on, which is why SetupPage and OnPaint test the pointers
  // before using them.
  m_thickness_graph = std::make_unique<GraphSliceThickness>(this);
  m_mtf_graph = std::make_unique<GraphSpatialResolution>(this);
  m_thickness_graph->m_default_point_size = m_ctl.m_config.m_marker_size1;
  m_mtf_graph->m_default_point_size = m_ctl.m_config.m_marker_size1;
  // The MTF graph has a fixed horizontal range of 0 to 1.5, so curves from different runs share
  // the same scale.
  m_mtf_graph->m_x_min = 0.0;
  m_mtf_graph->m_x_max = 1.5;
  // These positions are temporary; LayoutItem moves the picture of the current item below its
  // other controls, keeping the sizes given here.
  m_pattern_picture.Create(this, Rect{0, 0, 300, 300}, 0, kIdcPatternPicture);
  m_contrast_picture.Create(this, Rect{0, 0, 300, 300}, 0, kIdcContrastPicture);
  m_mean_ct_picture.Create(this, Rect{0, 0, 350, 200}, 0, kIdcMeanCtPicture);
  return true;
}

// With isShow false the work ends once everything is hidden. With true the order matters: the
// controls are hidden, then shown, the combo and dose readings are reset, and only then are
// positions and values set.
bool ResultPanel::SetupPage(bool isShow) {
  DEBUG_LOG("called", "ResultPanel::SetupPage", "is_show= %d", isShow ? 1 : 0);
  for (int id : kAllControls) {
    if (auto* c = GetItem(id)) c->Show(false);
  }
  for (plat::ui::Window* p : {static_cast<plat::ui::Window*>(&m_pattern_picture),
                              static_cast<plat::ui::Window*>(&m_contrast_picture),
                              static_cast<plat::ui::Window*>(&m_mean_ct_picture)}) {
    p->Show(false);
  }
  if (!isShow) return true;
  const int item = m_ctl.m_test_item;
  // Enabled explicitly as well as shown, since the record handler disables this button while it
  // works.
  if (auto* c = GetItem(kIdcRecord)) {
    c->Show(true);
    c->Enable(true);
  }
  // The empty readings grid is built before it is shown, so rows from an earlier item do not
  // appear.
  if (item == 9 || item == 10 || item == 11) SetupMeasuredValueList(item);
  for (int id : ShownControls(item)) {
    if (id == kIdcPatternPicture) m_pattern_picture.Show(true);
    else if (id == kIdcContrastPicture) m_contrast_picture.Show(true);
    else if (id == kIdcMeanCtPicture) m_mean_ct_picture.Show(true);
    else if (auto* c = GetItem(id)) c->Show(true);
  }
  // The combo and m_size_data are cleared and filled together, so a combo index is also a valid
  // index into the data. Adding to one without the other would record the wrong size.
  if (item == 7 || item == 8) {
    m_size_combo.ResetContent();
    m_size_data.clear();
    const SizeEntry* entries = item == 7 ? kPatternSizes : kContrastSizes;
    const size_t n = item == 7 ? std::size(kPatternSizes) : std::size(kContrastSizes);
    for (size_t i = 0; i < n; ++i) {
      m_size_combo.AddString(entries[i].text);
      m_size_data.push_back(entries[i].data);
    }
    // Selects the prompt, so a size must be chosen for each new display before recording is
    // accepted.
    m_size_combo.SetCurSel(0);
  }
  // Drops the readings typed for an earlier dose item; UpdateResultValue(true) below blanks the
  // matching texts.
  if (item == 9 || item == 10 || item == 11) m_ctdi_dlg.ClearValues();
  LayoutItem();
  UpdateResultValue(true);

  const unsigned green = plat::ui::Rgb(0, 255, 0);
  const unsigned blue = plat::ui::Rgb(0, 0, 255);
  const unsigned red = plat::ui::Rgb(255, 0, 0);
  // Items 3, 4 and 5 share one graph object, so each branch clears it and sets legend and marker
  // size again. Otherwise item 4 would inherit the legend of item 3.
  if (item == 3 && m_thickness_graph) {
    m_thickness_graph->ClearData();
    m_thickness_graph->m_legend_shown = 1;
    m_thickness_graph->m_default_point_size = m_ctl.m_config.m_marker_size2;
    // Up to four curves are added, with the index as colour index. The first null profile ends the
    // loop, so the profiles must be filled from index 0 without gaps.
    for (int i = 0; i < 4; ++i) {
      const PointProfile* profile = m_ctl.GetGraphPoints(i);
      if (profile == nullptr) break;
      GraphPoints points = ToGraphPoints(profile);
      m_thickness_graph->AddDataByColorIndex(points, 0, i, -1, "", green, blue, red);
    }
  } else if ((item == 4 || item == 5) && m_thickness_graph) {
    m_thickness_graph->ClearData();
    m_thickness_graph->m_legend_shown = 0;
    m_thickness_graph->m_default_point_size = m_ctl.m_config.m_marker_size1;
    // One curve is drawn here; a missing profile results in an empty curve being added.
    GraphPoints points = ToGraphPoints(m_ctl.GetGraphPoints(0));
    m_thickness_graph->AddDataByColorIndex(points, 0, 0, -1, "", green, blue, red);
  } else if (item == 6 && m_mtf_graph) {
    m_mtf_graph->ClearData();
    GraphPoints points;
    for (const ProfilePoint& p : m_ctl.m_analysis.mtfCurve) points.emplace_back(p.x, p.y);
    m_mtf_graph->AddDataByColorIndex(points, 0, 0, -1, "", green, blue, red);
  }
  // The repaint matters for the graphs: OnPaint is where they are redrawn with the points just
  // loaded.
  Invalidate();
  return true;
}

// Positions are built from the controls' current sizes, each row starting below the height of the
// one before, so a change of font or template size moves the rows along. Returns false if one of
// the five controls used by the value rows is missing.
bool ResultPanel::LayoutItem() {
  DEBUG_LOG("called", "ResultPanel::LayoutItem");
  const int item = m_ctl.m_test_item;
  if (item == 2) return true;
  auto* name1 = GetItem(kIdcName1);
  auto* name2 = GetItem(kIdcName2);
  auto* value1 = GetItem(kIdcValue1);
  auto* value2 = GetItem(kIdcValue2);
  auto* record = GetItem(kIdcRecord);
  if (!name1 || !name2 || !value1 || !value2 || !record) return false;
  const char* n1 = nullptr;
  const char* n2 = nullptr;
  ValueNames(item, &n1, &n2);
  if (n1) name1->SetText(n1);
  if (n2) name2->SetText(n2);
  // The wider of the two names sets the width for both, so the two value edits line up in one
  // column.
  const int width = std::max(n1 ? GetTextExtent(n1).cx : 0, n2 ? GetTextExtent(n2).cx : 0);

  auto w = [this](int id) { auto* c = GetItem(id); return c ? c->GetWindowRect().Width() : 0; };
  auto h = [this](int id) { auto* c = GetItem(id); return c ? c->GetWindowRect().Height() : 0; };
  // Moves a control and keeps its size; only width and height are taken from the window rectangle,
  // not its position.
  auto place = [this](int id, int x, int y) {
    if (auto* c = GetItem(id)) {
      const Rect r = c->GetWindowRect();
      c->Move(x, y, r.Width(), r.Height());
    }
  };
  auto placeSized = [this](int id, int x, int y, int cx, int cy) {
    if (auto* c = GetItem(id)) c->Move(x, y, cx, cy);
  };
  // With names 60 wide and an edit 90 wide, the edit starts at 75 and the record button at 175,
  // ten past the edit's right edge at 165.
  auto row1 = [&](int y) {
    placeSized(kIdcName1, 5, y, width, h(kIdcName1));
    place(kIdcValue1, width + 15, y);
    place(kIdcRecord, width + 25 + w(kIdcValue1), y);
  };
  auto row2 = [&](int y) {
    placeSized(kIdcName2, 5, y, width, h(kIdcName2));
    place(kIdcValue2, width + 15, y);
  };

  if (item == 0 || item == 1) {
    place(kIdcListLabel, 5, 0);
    // The list widths follow the columns set in SetupResultList: those add up to 200 for item 0
    // and 320 for item 1, leaving 20 spare in both cases.
    placeSized(kIdcResultList, 5, h(kIdcListLabel) + 5, item == 0 ? 220 : 340, h(kIdcResultList));
    const int y1 = h(kIdcListLabel) + h(kIdcResultList) + 15;
    row1(y1);
    if (item == 1) {
      const int y2 = y1 + h(kIdcValue1) + 5;
      row2(y2);
      m_mean_ct_picture.Move(5, y2 + h(kIdcValue2) + 10, 350, 200);
    }
  } else if (item >= 3 && item <= 6) {
    place(kIdcListLabel, 5, 0);
    const int y1 = h(kIdcListLabel) + 5;
    row1(y1);
    const int y2 = y1 + h(kIdcValue1) + 5;
    row2(y2);
    const int y3 = y2 + h(kIdcValue2) + 5;
    // The CSV button ends at x = 305, flush with the right edge of the graph, which starts at 5
    // and is 300 wide.
    place(kIdcCsv, 305 - w(kIdcCsv), y3);
    placeSized(kIdcGraph, 5, y3 + h(kIdcCsv) + 5, 300, 300);
  } else if (item == 7 || item == 8) {
    place(kIdcSizeLabel, 5, 0);
    place(kIdcSize, w(kIdcSizeLabel) + 15, 0);
    place(kIdcRecord, w(kIdcSizeLabel) + 15, h(kIdcSize) + 10);
    PhantomPicture& picture = item == 7 ? m_pattern_picture : m_contrast_picture;
    picture.Move(5, h(kIdcSize) + h(kIdcRecord) + 20, 300, 300);
  } else if (item == 9 || item == 10) {
    place(kIdcInput, 5, 10);
    const int ya = h(kIdcInput) + 20;
    place(kIdcMonitorLabel, 5, ya);
    place(kIdcMonitor, w(kIdcMonitorLabel) + 15, ya);
    const int yb = ya + h(kIdcMonitor) + 5;
    place(kIdcPitchLabel, 5, yb);
    place(kIdcPitch, w(kIdcPitchLabel) + 15, yb);
    const int yc = yb + h(kIdcPitch) + 10;
    place(kIdcReadingsLabel, 5, yc);
    const int top = yc + h(kIdcReadingsLabel) + 5;
    // The six columns of the readings list add up to 330, so they fit in 334 without horizontal
    // scrolling.
    placeSized(kIdcReadings, 5, top, 334, 150);
    const int y1 = top + 150 + 10;
    row1(y1);
    row2(y1 + h(kIdcValue1) + 5);
  } else if (item == 11) {
    place(kIdcInput, 5, 10);
    place(kIdcReadingsLabel, 5, h(kIdcInput) + 20);
    // The sum repeats the label's offset of 20 below the input button and adds 5 below the label;
    // changing one offset means changing both.
    const int top = h(kIdcInput) + h(kIdcReadingsLabel) + 25;
    placeSized(kIdcReadings, 5, top, 206, 112);
    const int y1 = top + 112 + 10;
    row1(y1);
    row2(y1 + h(kIdcValue1) + 5);
  }
  return true;
}

// For the dose items, true blanks the monitor, pitch and result texts because nothing has been
// entered yet, while false shows the freshly calculated results. The empty first value is also
// what the record handler tests for. Other items ignore the flag.
bool ResultPanel::UpdateResultValue(bool clearDoseTexts) {
  const int item = m_ctl.m_test_item;
  const std::string t1 = ValueText(m_ctl.m_result_value1);
  const std::string t2 = ValueText(m_ctl.m_result_value2);
  auto set = [this](int id, const std::string& text) {
    if (auto* c = GetItem(id)) c->SetText(text);
  };
  if (item == 0 || item == 1) {
    SetupResultList(item == 1);
    set(kIdcValue1, t1);
    if (item == 1) set(kIdcValue2, t2);
  } else if (item >= 3 && item <= 6) {
    set(kIdcValue1, t1);
    set(kIdcValue2, t2);
  } else if (item >= 9 && item <= 11) {
    if (clearDoseTexts) {
      for (int id : {kIdcMonitor, kIdcPitch, kIdcValue1, kIdcValue2}) set(id, "");
    } else {
      set(kIdcValue1, t1);
      set(kIdcValue2, t2);
    }
  }
  // The edit colours depend on the test item, so they are refreshed along with the texts.
  RefreshColours();
  return true;
}

// Rebuilds the list from scratch, with redrawing off until the rows are complete. The colour map
// is keyed by row and column and must be cleared with the items, or colours of removed rows would
// remain.
bool ResultPanel::SetupResultList(bool meanCt) {
  m_result_list.SetRedraw(false);
  m_result_list.DeleteAllItems();
  m_result_list.m_cell_bk_colors.clear();
  if (meanCt) {
    m_result_list.SetColumns({{0, "#", 25, 2, 0},
                              {1, "イメージ番号", 95, 2, 2},
                              {2, "Loc", 70, 2, 1},
                              {3, "平均CT値", 80, 2, 1},
                              {4, "均一性", 50, 2, 1}},
                             2);
  } else {
    m_result_list.SetColumns({{0, "#", 30, 2, 0}, {1, "イメージ番号", 100, 2, 2}, {2, "SD", 70, 2, 1}}, 2);
  }
  // There is one row per test image, even when no result row exists for it yet; such a row shows
  // only its number.
  const int images = static_cast<int>(m_ctl.m_test_images.size());
  for (int i = 0; i < images; ++i) {
    m_result_list.InsertItem(i, FormatInt(i + 1));
    m_result_list.m_cell_bk_colors[{i, 0}] = kWhite;
    if (i < static_cast<int>(m_ctl.m_result_rows.size())) {
      const std::vector<std::string>& texts = m_ctl.m_result_rows[static_cast<size_t>(i)];
      // Column 0 holds the number, so text c goes to column c + 1: the first text of the third
      // image lands in row 2, column 1.
      for (size_t c = 0; c < texts.size(); ++c) {
        m_result_list.SetItemText(i, static_cast<int>(c) + 1, texts[c]);
        m_result_list.m_cell_bk_colors[{i, static_cast<int>(c) + 1}] = kWhite;
      }
    }
  }
  m_result_list.SetRedraw(true);
  m_result_list.Invalidate();
  return true;
}

// Items 9 and 10 get five readings at each of five positions plus two statistics rows. Item 11
// gets ten readings of one position, folded into two halves of five rows. Only the frame is built
// here; OnBnClickedBtInput fills in the values.
bool ResultPanel::SetupMeasuredValueList(int item) {
  m_measured_list.SetRedraw(false);
  m_measured_list.DeleteAllItems();
  m_measured_list.m_cell_bk_colors.clear();
  const bool ctdiw = item == 9 || item == 10;
  if (ctdiw) {
    m_measured_list.SetColumns({{0, "#", 45, 2, 2},
                                {1, "Center", 60, 2, 1},
                                {2, "Top", 55, 2, 1},
                                {3, "Left", 55, 2, 1},
                                {4, "Bottom", 60, 2, 1},
                                {5, "Right", 55, 2, 1}},
                               3);
  } else {
    m_measured_list.SetColumns({{0, "#", 40, 2, 2}, {1, "Center", 60, 2, 1}, {2, "#", 40, 2, 2}, {3, "Center", 60, 2, 1}}, 3);
  }
  auto& colours = m_measured_list.m_cell_bk_colors;
  for (int row = 0; row < 5; ++row) {
    m_measured_list.InsertItem(row, FormatInt(row + 1));
    colours[{row, 0}] = kNumberCellColour;
    colours[{row, 1}] = kWhite;
    if (ctdiw) {
      for (int c = 2; c <= 5; ++c) colours[{row, c}] = kWhite;
    } else {
      // The right half continues the numbering: row 0 shows 6 and row 4 shows 10.
      m_measured_list.SetItemText(row, 2, FormatInt(row + 6));
      colours[{row, 2}] = kNumberCellColour;
      colours[{row, 3}] = kWhite;
    }
  }
  // Rows 5 and 6 take the mean and the SD of each position; the input handler writes to these
  // fixed row numbers.
  if (ctdiw) {
    m_measured_list.InsertItem(5, "平均");
    m_measured_list.InsertItem(6, "SD");
    for (int row = 5; row <= 6; ++row) {
      colours[{row, 0}] = kNumberCellColour;
      for (int c = 1; c <= 5; ++c) colours[{row, c}] = kWhite;
    }
  }
  m_measured_list.SetRedraw(true);
  m_measured_list.Invalidate();
  return true;
}

void ResultPanel::OnCommand(int id, int code) {
  if (code == plat::ui::kBnClicked) {
    if (id == kIdcInput) OnBnClickedBtInput();
    else if (id == kIdcRecord) OnBnClickedBtWorksheet();
    else if (id == kIdcCsv) OnBnClickedBtCsv();
  } else if (id == kIdcSize && code == plat::ui::kCbnCloseUp) {
    OnCbnCloseupCbResult();
  } else if (id == kIdcSize && code == plat::ui::kCbnSelChange) {
    RefreshColours();
  }
}

void ResultPanel::OnBnClickedBtInput() {
  if (!ButtonClicked("ResultPanel::OnBnClickedBtInput", kIdcInput)) return;
  // Leaving the dialog without OK changes neither the lists nor the results.
  if (m_ctdi_dlg.DoModal(this) != plat::kIdOk) return;
  const int item = m_ctl.m_test_item;
  if (item == 11) {
    const std::vector<double> r = m_ctdi_dlg.GetReadings(0);
    for (int i = 0; i < 10; ++i) {
      // Readings run down the left half, then the right: index 7 goes to row 2, column 3, beside
      // the number 8. Unused places are set to empty text, which removes values from a previous
      // entry.
      m_measured_list.SetItemText(i % 5, i < 5 ? 1 : 3, i < static_cast<int>(r.size()) ? FormatFixed(r[i], 2) : "");
    }
    bool done = false;
    // At least two readings are required for the spread, and a mean of zero is refused because the
    // second result divides by it.
    if (r.size() > 1) {
      double sd = 0.0;
      const double mean = CtdiCalculator::CalcAverage(r, &sd);
      if (mean != 0.0) {
        m_ctl.m_result_value1 = mean;
        // The coefficient of variation is kept as a ratio, not a percentage: a mean of 20 with an
        // SD of 0.5 gives 0.025, shown as 0.03 with two decimals if rounded up.
        m_ctl.m_result_value2 = sd / mean;
        UpdateResultValue(false);
        done = true;
      }
    }
    if (!done) plat::ui::Ui().MessageBox(this, "計算できませんでした。", kAppTitle, plat::kMbOk | plat::kMbIconError);
    return;
  }
  std::vector<std::vector<double>> positions;
  // Position p fills column p + 1, so the order 0 to 4 must match the headings Center, Top, Left,
  // Bottom, Right.
  for (int p = 0; p < 5; ++p) positions.push_back(m_ctdi_dlg.GetReadings(p));
  // The entered values are displayed before the calculation, so they stay visible for checking
  // when it fails.
  if (auto* c = GetItem(kIdcMonitor)) c->SetText(FormatFixed(m_ctdi_dlg.m_monitor_value, 2));
  if (auto* c = GetItem(kIdcPitch)) c->SetText(FormatFixed(m_ctdi_dlg.m_ct_pitch, 3));
  for (int p = 0; p < 5; ++p) {
    for (int row = 0; row < 5; ++row) {
      const std::vector<double>& list = positions[static_cast<size_t>(p)];
      m_measured_list.SetItemText(row, p + 1, row < static_cast<int>(list.size()) ? FormatFixed(list[row], 2) : "");
    }
  }
  CtdiCalculator calculator;
  std::vector<std::pair<double, double>> statistics;
  double ctdiw = 0.0;
  // The pitch is tested because CTDIvol is CTDIw divided by it: 10 mGy at a pitch of 0.8 gives
  // 12.5 mGy. Results reach the controller only if both conditions hold.
  if (calculator.CalculateCtdiw(positions, statistics, &ctdiw) && m_ctdi_dlg.m_ct_pitch != 0.0) {
    m_ctl.m_result_value1 = ctdiw;
    m_ctl.m_result_value2 = ctdiw / m_ctdi_dlg.m_ct_pitch;
    for (size_t p = 0; p < statistics.size() && p < 5; ++p) {
      m_measured_list.SetItemText(5, static_cast<int>(p) + 1, FormatFixed(statistics[p].first, 2));
      m_measured_list.SetItemText(6, static_cast<int>(p) + 1, FormatFixed(statistics[p].second, 2));
    }
    UpdateResultValue(false);
  } else {
    plat::ui::Ui().MessageBox(this, "計算できませんでした。", kAppTitle, plat::kMbOk | plat::kMbIconError);
  }
}

// Checks the input, asks before replacing an existing result, saves the page capture, then
// records. Each failing step returns, so the later ones do not run and the page does not change.
void ResultPanel::OnBnClickedBtWorksheet() {
  if (!ButtonClicked("ResultPanel::OnBnClickedBtWorksheet", kIdcRecord)) return;
  auto* record = GetItem(kIdcRecord);
  if (record) record->Enable(false);
  // Enabled again on every way out.
  struct Reenable {
    plat::ui::Control* button;
    ~Reenable() {
      // Existence is checked again at the end because message boxes and a page change may have run
      // since the button was disabled.
      if (button != nullptr && button->Exists()) button->Enable(true);
    }
  } reenable{record};

  const int item = m_ctl.m_test_item;
  if (item == 7 || item == 8) {
    const int s = m_size_combo.GetCurSel();
    // Rejects both no selection (-1) and the prompt at index 0.
    if (s < 1 || s >= static_cast<int>(m_size_data.size())) {
      plat::ui::Ui().MessageBox(this, "サイズを選択してください。", kAppTitle, plat::kMbOk);
      return;
    }
    const int data = m_size_data[static_cast<size_t>(s)];
    // Only the pattern sizes are in tenths: 15 becomes 1.5, while a contrast size of 5 stays 5.
    m_ctl.m_result_value1 = item == 7 ? data / 10.0 : static_cast<double>(data);
  }
  if (item >= 9 && item <= 11) {
    auto* value1 = GetItem(kIdcValue1);
    // Empty text means no dose has been calculated since the page was set up, since
    // UpdateResultValue(true) blanks this edit.
    if (value1 == nullptr || value1->GetText().empty()) {
      plat::ui::Ui().MessageBox(this, "測定値を入力してください。", kAppTitle, plat::kMbOk);
      return;
    }
  }
  if (m_ctl.IsExistTestItemResult()) {
    // No is the default button, so pressing Enter keeps the existing worksheet result.
    const int answer = plat::ui::Ui().MessageBox(this, "ワークシートの結果を更新しますか？", kAppTitle,
                                                 plat::kMbYesNo | plat::kMbDefButton2);
    DEBUG_LOG("[OPERATION]", "ResultPanel::OnBnClickedBtWorksheet", "MsgBox Clicked, ans= %s",
              answer == plat::kIdYes ? "Yes" : "No");
    if (answer != plat::kIdYes) return;
  }
  // The capture comes before the recording, so a result is not recorded when its reference picture
  // could not be saved. A panel without a page counts as a failed capture.
  if (m_page == nullptr || !m_page->SaveCaptureImage()) {
    DEBUG_LOG("[ERROR]", "ResultPanel::OnBnClickedBtWorksheet", "SaveCaptureResultPage failed.");
    plat::ui::Ui().MessageBox(this, "参照用の画面キャプチャのファイル保存に失敗しました。", kAppTitle,
                              plat::kMbOk | plat::kMbIconError);
    return;
  }
  if (!m_record_worksheet()) {
    DEBUG_LOG("[ERROR]", "ResultPanel::OnBnClickedBtWorksheet", "RecordWorksheet failed.");
    plat::ui::Ui().MessageBox(this, "ワークシートへの記録に失敗しました。", kAppTitle, plat::kMbOk | plat::kMbIconError);
    return;
  }
  if (g_main_dlg != nullptr) g_main_dlg->ChangePage(kPageWorksheetRecorded, false);
}

void ResultPanel::OnBnClickedBtCsv() {
  if (!ButtonClicked("ResultPanel::OnBnClickedBtCsv", kIdcCsv)) return;
  plat::ui::FileDialogRequest request;
  request.owner = this;
  request.default_ext = "csv";
  request.folder = m_ctl.GetLastCsvFolder();
  request.filter = "CSV Files(*.csv)|*.csv|All Files (*.*)|*.*||";
  std::string path;
  if (!plat::ui::Ui().SaveFile(request, &path)) return;
  DEBUG_LOG("[OPERATION]", "ResultPanel::OnBnClickedBtCsv", "FileDialog Clicked, ans= %s", path.c_str());
  PathInfo info;
  info.SetFilePath(path);
  // The folder is remembered once a path is chosen, even if the save that follows fails.
  m_ctl.m_last_csv_folder = info.GetFolderPath();
  if (!m_save_test_item_csv(path)) {
    plat::ui::Ui().MessageBox(this, "CSV保存できませんでした。", kAppTitle, plat::kMbOk | plat::kMbIconError);
  }
}

void ResultPanel::OnCbnCloseupCbResult() {
  // Moves keyboard input away from the combo once its list closes, so further keys do not change
  // the selected size.
  if (auto* c = GetItem(kIdcRecord)) c->SetFocus();
  RefreshColours();
}

void ResultPanel::OnPaint(plat::ui::Painter& painter) {
  PageDialog::OnPaint(painter);
  const int item = m_ctl.m_test_item;
  // The graphs are redrawn after the base class has painted, so the dialog's own drawing does not
  // cover them.
  if (item >= 3 && item <= 5 && m_thickness_graph) m_thickness_graph->Redraw();
  if (item == 6 && m_mtf_graph) m_mtf_graph->Redraw();
}

std::optional<plat::ui::CtlColor> ResultPanel::OnCtlColor(int id) {
  const int item = m_ctl.m_test_item;
  // The first value is highlighted for all items, the second for all but 3 to 5, where FWTM is
  // shown on the plain window colour.
  if (id == kIdcValue1 || (id == kIdcValue2 && !(item >= 3 && item <= 5))) {
    return plat::ui::CtlColor{plat::ui::kNoColour, kValueColour};
  }
  if (id == kIdcValue2) {
    // An earlier item may have coloured it: back to the edit's own colour.
    return plat::ui::CtlColor{plat::ui::kNoColour, plat::ui::Ui().SysColor(plat::ui::kColorWindow)};
  }
  if (id == kIdcSize) {
    // The prompt or no selection gives the light blue that asks for a choice; a chosen size gets
    // the same colour as a result value. Existence is tested first, since colours can be requested
    // before the combo is created.
    const bool none = m_size_combo.Exists() && m_size_combo.GetCurSel() <= 0;
    return plat::ui::CtlColor{plat::ui::kNoColour, none ? kSelectColour : kValueColour};
  }
  return std::nullopt;
}

void ResultPanel::RefreshColours() {
  // These are the controls whose colour OnCtlColor derives from the test item or the combo
  // selection, so a change of either must end up here.
  for (int id : {kIdcValue1, kIdcValue2, kIdcSize}) RefreshCtlColor(id);
}
