/*
 * Runs the dialog for typing dose readings, with one form for test items 9 and 10 and another for
 * the remaining items. Opening carries the stored values into the controls: visibility, layout and
 * columns are set first, then the readings are written into the new rows. The calculate button
 * goes the other way, copying the grid's texts into a plain grid for the checks and replacing the
 * stored values only when they pass. Cancel therefore leaves the earlier values in place. The test
 * item is read from the controller both times and has to stay the same while the dialog is open.
 */
#include "ui/InputCtdiDlg.h"

#include <cstdio>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "ui/CtdiReadings.h"

using plat::ui::ControlKind;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

constexpr char kAppTitle[] = "Quintara";
constexpr plat::ui::Colour kNumberCellColour = plat::ui::Rgb(230, 230, 230);
constexpr plat::ui::Colour kEditCellColour = plat::ui::Rgb(171, 225, 250);
constexpr int kRows = 5;

DialogTemplate CtdiTemplate() {
  DialogTemplate t;
  t.width = InputCtdiDlg::kTemplateWidth;
  t.height = InputCtdiDlg::kTemplateHeight;
  t.caption = "測定値入力";
  t.font_face = "MS UI Gothic";
  t.font_points = 9;
  t.style = plat::ui::kDialogCaption;
  const unsigned edit = plat::ui::kCtlBorder | plat::ui::kCtlCenter;
  t.controls = {
      {InputCtdiDlg::kIdcMonitorLabel, ControlKind::Static, "モニタ表示値[mGy]", Rect{7, 7, 77, 17}},
      {InputCtdiDlg::kIdcMonitor, ControlKind::Edit, "", Rect{80, 6, 140, 20}, edit},
      {InputCtdiDlg::kIdcPitchLabel, ControlKind::Static, "CTピッチ係数", Rect{7, 24, 77, 34}},
      {InputCtdiDlg::kIdcPitch, ControlKind::Edit, "", Rect{80, 23, 140, 37}, edit},
      {InputCtdiDlg::kIdcReadingsLabel, ControlKind::Static, "測定値[mGy]", Rect{7, 44, 77, 54}},
      {InputCtdiDlg::kIdcGrid, ControlKind::ReportList, "", Rect{7, 57, 187, 130},
       plat::ui::kCtlBorder | plat::ui::kCtlSingleSel},
      {InputCtdiDlg::kIdcCalc, ControlKind::Button, "計算", Rect{80, 138, 130, 152}},
      {InputCtdiDlg::kIdcCancel, ControlKind::Button, "キャンセル", Rect{135, 138, 185, 152}},
  };
  return t;
}

// This one test selects the form everywhere in the dialog: monitor, pitch and five positions for
// these items, a single list of readings otherwise.
bool IsCtdiw(int item) { return item == 9 || item == 10; }

}  // namespace

InputCtdiDlg::InputCtdiDlg(AppController& controller) : QuintaraDialog(CtdiTemplate()), m_ctl(controller) {
  Bind(kIdcGrid, m_grid);
}

InputCtdiDlg::~InputCtdiDlg() = default;

bool InputCtdiDlg::OnInitDialog() {
  // Cell edits reach BeginCellEdit and EndCellEdit through this pointer.
  m_grid.m_edit_notify = this;
  m_grid.SetExtendedStyle(m_grid.GetExtendedStyle() | plat::ui::kLvsExGridLines);
  InitializeDialogItem();
  return true;
}

void InputCtdiDlg::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  if (id == kIdcCalc) {
    OnBnClickedBtCalc();
  } else if (id == kIdcCancel) {
    DEBUG_LOG("[OPERATION]", "InputCtdiDlg::OnCancel", "Clicked");
    EndDialog(plat::kIdCancel);
  }
}

void InputCtdiDlg::InitializeDialogItem() {
  const int item = m_ctl.m_test_item;
  // All four are hidden first because the same object may have been opened for another item
  // before; the needed ones are shown again below.
  for (int id : {kIdcMonitorLabel, kIdcMonitor, kIdcPitchLabel, kIdcPitch}) {
    if (auto* c = GetItem(id)) c->Show(false);
  }
  std::vector<int> shown = {kIdcReadingsLabel, kIdcGrid};
  if (IsCtdiw(item)) shown.insert(shown.end(), {kIdcMonitorLabel, kIdcMonitor, kIdcPitchLabel, kIdcPitch});
  for (int id : shown) {
    if (auto* c = GetItem(id)) c->Show(true);
  }
  LayoutItem(item);
  InitializeColumn(item);
  ShowStoredReadings(item);
  if (IsCtdiw(item)) {
    // A stored 0 means no value and is shown as an empty field, so the check asks for the entry
    // instead of calling it invalid.
    if (auto* c = GetItem(kIdcMonitor)) c->SetText(m_monitor_value > 0 ? FormatFixed(m_monitor_value, 2) : "");
    if (auto* c = GetItem(kIdcPitch)) c->SetText(m_ct_pitch > 0 ? FormatFixed(m_ct_pitch, 3) : "");
  }
}

void InputCtdiDlg::LayoutItem(int item) {
  auto* monitorLabel = GetItem(kIdcMonitorLabel);
  auto* monitor = GetItem(kIdcMonitor);
  auto* pitchLabel = GetItem(kIdcPitchLabel);
  auto* pitch = GetItem(kIdcPitch);
  auto* readingsLabel = GetItem(kIdcReadingsLabel);
  auto* calc = GetItem(kIdcCalc);
  auto* cancel = GetItem(kIdcCancel);
  // The layout is done completely or not at all, since each position builds on the size of another
  // control.
  if (!monitorLabel || !monitor || !pitchLabel || !pitch || !readingsLabel || !calc || !cancel) return;
  auto place = [](plat::ui::Window* w, int x, int y) {
    const Rect r = w->GetWindowRect();
    w->Move(x, y, r.Width(), r.Height());
  };
  // The template's height every time: the window keeps the size of the
  // last opening otherwise.
  const Rect full = MapDialogRect(Rect{0, 0, kTemplateWidth, kTemplateHeight});
  int height = full.Height();
  int y = 10;
  // Each grid width goes with the column widths in InitializeColumn: 50 + 70 + 50 + 70 = 240 fits
  // into 246, and 30 + 5 x 60 = 330 into 334. Change them together.
  int gridWidth = 246;
  if (IsCtdiw(item)) {
    place(monitorLabel, 10, 10);
    place(monitor, monitorLabel->GetWindowRect().Width() + 20, 10);
    const int h = monitor->GetWindowRect().Height();
    place(pitchLabel, 10, h + 15);
    place(pitch, pitchLabel->GetWindowRect().Width() + 20, h + 15);
    // With edit fields 20 high, the pitch row stands at 35 and ends at 55, and the readings label
    // follows at 20 + 20 + 25 = 65.
    y = h + pitch->GetWindowRect().Height() + 25;
    gridWidth = 334;
  } else {
    // Without the monitor and pitch rows the label starts at 10, so the window can be shorter.
    height -= 60;
  }
  place(readingsLabel, 10, y);
  const int gridTop = y + readingsLabel->GetWindowRect().Height() + 5;
  m_grid.Move(10, gridTop, gridWidth, 112);
  const Rect b = calc->GetWindowRect();
  const int buttonY = gridTop + 112 + 10;
  // Aligns the pair with the grid's right edge. For a grid of 334 and buttons of 80, calculate
  // starts at 174 and cancel at 264, ending at 344, which is 10 + 334.
  const int calcX = 10 + gridWidth - 2 * b.Width() - 10;
  calc->Move(calcX, buttonY, b.Width(), b.Height());
  cancel->Move(calcX + b.Width() + 10, buttonY, b.Width(), b.Height());
  const Rect w = GetWindowRect();
  Move(w.left, w.top, gridWidth + 30, height);
}

void InputCtdiDlg::InitializeColumn(int item) {
  m_grid.SetRedraw(false);
  // The old rows go before the columns change, and the five new ones start blank. Stored readings
  // can be written only after this method, as it would wipe them.
  m_grid.DeleteAllItems();
  std::vector<ListColumnInfo> columns;
  if (IsCtdiw(item)) {
    columns = {{0, "#", 30, 2, 2},      {1, "Center", 60, 2, 0}, {2, "Top", 60, 2, 0},
               {3, "Left", 60, 2, 0},   {4, "Bottom", 60, 2, 0}, {5, "Right", 60, 2, 0}};
  } else {
    columns = {{0, "#", 50, 2, 2}, {1, "Center", 70, 2, 0}, {2, "#", 50, 2, 2}, {3, "Center", 70, 2, 0}};
  }
  m_grid.SetColumns(columns, 3);
  char text[16];
  for (int row = 0; row < kRows; ++row) {
    std::snprintf(text, sizeof text, "%d", row + 1);
    m_grid.InsertItem(row, text);
    m_grid.m_cell_bk_colors[{row, 0}] = kNumberCellColour;
    m_grid.SetCellEditable(row, 0, false);
    if (IsCtdiw(item)) {
      for (int c = 1; c <= 5; ++c) {
        // Editability and colour are set for each cell in use on every opening, so a change of
        // item does not leave a column with its former role.
        m_grid.SetCellEditable(row, c, true);
        m_grid.m_cell_bk_colors[{row, c}] = kEditCellColour;
      }
    } else {
      // The second number column continues the count: row 0 shows 1 and 6, row 4 shows 5 and 10.
      std::snprintf(text, sizeof text, "%d", row + 6);
      m_grid.SetItemText(row, 2, text);
      m_grid.m_cell_bk_colors[{row, 2}] = kNumberCellColour;
      // An earlier opening for a CTDIw item made this column editable.
      m_grid.SetCellEditable(row, 2, false);
      for (int c : {1, 3}) {
        m_grid.SetCellEditable(row, c, true);
        m_grid.m_cell_bk_colors[{row, c}] = kEditCellColour;
      }
    }
  }
  m_grid.SetRedraw(true);
  m_grid.Invalidate();
}

void InputCtdiDlg::ShowStoredReadings(int item) {
  // With nothing stored, the new rows simply stay blank. Otherwise m_readings must come from the
  // same kind of item, as the first branch expects one list per position and the second a single
  // list.
  if (m_readings.empty()) return;
  if (IsCtdiw(item)) {
    for (int p = 1; p <= 5; ++p) {
      const std::vector<double> list = GetReadings(p - 1);
      // All five rows are written, and those past the end of a list become blank. GetReadings
      // gives an empty list for a missing position, which blanks its whole column.
      for (int row = 0; row < kRows; ++row) {
        m_grid.SetItemText(row, p, row < static_cast<int>(list.size()) ? FormatFixed(list[row], 2) : "");
      }
    }
  } else {
    const std::vector<double>& list = m_readings.front();
    for (int i = 0; i < 2 * kRows; ++i) {
      // Follows the order in which CheckFreeAirEntries collects: index 6 lands in row 1 of column
      // 3. Gaps left when typing are not restored, because the list holds only the filled cells.
      const int row = i % kRows;
      const int column = i < kRows ? 1 : 3;
      m_grid.SetItemText(row, column, i < static_cast<int>(list.size()) ? FormatFixed(list[i], 2) : "");
    }
  }
}

void InputCtdiDlg::OnBnClickedBtCalc() {
  DEBUG_LOG("[OPERATION]", "InputCtdiDlg::OnBnClickedBtCalc", "Clicked");
  const int item = m_ctl.m_test_item;
  DoseGrid grid(kRows);
  const int columns = m_grid.GetColumnCount();
  for (int row = 0; row < kRows; ++row) {
    // The number columns are copied too, so that column indices in the plain grid match those the
    // checks use.
    for (int c = 0; c < columns; ++c) grid[row].push_back(m_grid.GetItemText(row, c));
  }
  DoseCheck check;
  if (IsCtdiw(item)) {
    const auto* monitor = GetItem(kIdcMonitor);
    const auto* pitch = GetItem(kIdcPitch);
    // A missing control counts as an empty field and is refused like one.
    check = CheckCtdiwEntries(monitor ? monitor->GetText() : "", pitch ? pitch->GetText() : "", grid);
  } else {
    check = CheckFreeAirEntries(grid);
  }
  // A refusal keeps the dialog open with the typed texts, and no stored value has been touched
  // yet.
  if (!check.ok) {
    DEBUG_LOG("[WARNING]", "InputCtdiDlg::OnBnClickedBtCalc", "refused: item= %d", item);
    plat::ui::Ui().MessageBox(this, check.message, kAppTitle, plat::kMbOk);
    return;
  }
  // For other items the check leaves both numbers at 0, so copying them would erase the stored
  // monitor value and pitch.
  if (IsCtdiw(item)) {
    m_monitor_value = check.monitor;
    m_ct_pitch = check.pitch;
  }
  m_readings = std::move(check.readings);
  EndDialog(plat::kIdOk);
}

// Returns a copy, so the caller may keep it past the next calculation. For items 9 and 10 index 0
// is Center and 4 is Right; other items have index 0 only.
std::vector<double> InputCtdiDlg::GetReadings(int index) const {
  if (index < 0 || index >= static_cast<int>(m_readings.size())) return {};
  return m_readings[static_cast<size_t>(index)];
}

// Resets all that an opening would show, so the next one starts with empty fields and cells.
void InputCtdiDlg::ClearValues() {
  m_monitor_value = 0.0;
  m_ct_pitch = 0.0;
  m_readings.clear();
}

// Editing starts from the cell's present text. Other lists are let through without one.
bool InputCtdiDlg::BeginCellEdit(const CellEditInfo& info, EditListCtrl* list, std::string* text) {
  if (list == &m_grid && text != nullptr) *text = m_grid.GetItemText(info.row, info.column);
  return true;
}

bool InputCtdiDlg::EndCellEdit(const CellEditInfo& info, EditListCtrl* list) {
  // An edit that ends without a text leaves the cell unchanged. The text is stored unchecked,
  // since validation waits for the calculate button.
  if (list == &m_grid && info.has_text) m_grid.SetItemText(info.row, info.column, info.text);
  return true;
}
