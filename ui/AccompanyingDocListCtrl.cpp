/*
 * Shows the stored reference values of the test items in a four-column list and turns cell edits
 * into changes of that store. InitializeListItem rebuilds the rows from m_values through AddRow,
 * which records a key and cell colours for each row. An edit goes through
 * UpdateAccompanyingDocData, which finds the item by the row's key, has CheckInputData read the
 * cells, then changes m_values and sets updateList without redrawing the rows itself. Thickness is
 * whole micrometres in the store and millimetres on screen, so ParseThicknessUm stands between
 * them.
 */
#include "ui/AccompanyingDocListCtrl.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"

namespace {

// The largest thickness accepted, 65.535 mm. The value limit below is in bytes and is itself
// already too long.
constexpr int32_t kMaxThicknessUm = 65535;
constexpr size_t kValueLimit = 128;

std::string ItemName(int32_t item) {
  if (item == 0) return "ノイズ";
  if (item == 1) return "平均CT値";
  if (item == 2) return "均一性";
  return GetTestItemName(item, false);
}

const char* Answer(int id) { return id == plat::kIdYes ? "Yes" : "No"; }

}  // namespace

// Reads the decimal number at the start of text, in millimetres, and returns micrometres: "1.25"
// gives 1250, and "5mm" gives 5000 because what follows the number is ignored. 0 means unusable,
// which covers no number, zero, negative and too large.
int32_t ParseThicknessUm(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' ||
                   text[i] == '\f'))
    ++i;
  const size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while "."
  // and "+" are not.
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // A hexadecimal text is not a decimal: "0x10" reads as 0.
  if (i < n && (text[i] == 'x' || text[i] == 'X')) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is taken only when a digit follows: "1e1" is 10 mm, "2e" is read as 2.
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    const size_t expStart = j;
    while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j > expStart) i = j;
  }
  const std::string number = text.substr(start, i - start);
  const double mm = std::strtod(number.c_str(), nullptr);
  const double um = mm * 1000.0;
  // This must precede the rounding, since an infinite or huge double has no int64_t value. The
  // half leaves 65535.5 to the test after rounding, which then rejects 65536. A text such as
  // "0.0004" also ends there, as 0.4 rounds to 0.
  if (!std::isfinite(um) || um > kMaxThicknessUm + 0.5 || um <= 0.0) return 0;
  const int64_t rounded = RoundHalfAwayFromZero(um);
  if (rounded <= 0 || rounded > kMaxThicknessUm) return 0;
  return static_cast<int32_t>(rounded);
}

AccompanyingDocListCtrl::AccompanyingDocListCtrl() {
  m_edit_notify = nullptr;
  // InitializeColumn replaces this trigger with the double click.
  m_edit_trigger = 0x4001;
  m_edit_enabled = true;
  m_allow_empty_edit = true;
  m_always_report = false;
}

void AccompanyingDocListCtrl::InitializeColumn() {
  m_edit_trigger = 0x8001;  // left double click
  const int vscroll = plat::ui::Ui().Metric(plat::ui::kSmCxVScroll);
  // A hidden list's view is laid out only when it is first shown: until
  // then its client width is the control's less its one-pixel border.
  const int client = IsVisible() ? ClientWidth() : GetClientRect().Width() - 2;
  // The value column takes what the three fixed columns leave, so the sum must match the widths
  // below. A client width of 700 and a scroll bar of 17 leave 700 - 17 - 1 - 440 = 242.
  const int rest = client - vscroll - 1 - (230 + 70 + 140);
  SetColumns({{0, "試験項目", 230, 0, 0}, {1, "小分類", 70, 0, 0}, {2, "スライス厚[mm]", 140, 0, 0},
              {3, "附属文書値", rest, 0, 0}},
             3);
}

// Appends one row. value is null for the blank entry rows, and only the first row of an item shows
// its name. Each call adds exactly one key, which keeps m_row_keys indexed by row.
void AccompanyingDocListCtrl::AddRow(int32_t item, int32_t subItem, bool firstOfItem, const ReferenceValue* value,
                                     bool entry) {
  const int row = InsertItem(GetItemCount(), firstOfItem ? ItemName(item) : std::string());
  if (item == 6) SetItemText(row, 1, subItem == 0 ? "50%MTF" : subItem == 1 ? "10%MTF" : "");
  if (value != nullptr) {
    // 5000 is shown as " 5.000"; ParseThicknessUm skips the leading blank when the cell is read
    // back.
    SetItemText(row, 2, FormatString("% 6.3f", value->thickness_um / 1000.0));
    SetItemText(row, 3, value->value_text);
  }
  const Colour rowColour = item % 2 != 0 ? kOddItemColour : kEvenItemColour;
  for (int c = 0; c < 4; ++c) m_cell_bk_colors[{row, c}] = rowColour;
  if (entry) {
    // Set after the row colour so that it replaces it. This colour is also the mark IsEntryCell
    // looks for, so it must differ from both row colours.
    m_cell_bk_colors[{row, 2}] = kEntryColour;
    m_cell_bk_colors[{row, 3}] = kEntryColour;
  }
  SetCellEditable(row, 2, true);
  SetCellEditable(row, 3, true);
  m_row_keys.push_back({item, subItem});
}

// Rebuilds the whole list: for each item the stored values, then a blank entry row. Keys, colours
// and editable cells are cleared with the rows, or they would describe rows that are gone.
void AccompanyingDocListCtrl::InitializeListItem() {
  DEBUG_LOG("called", "AccompanyingDocListCtrl::InitializeListItem");
  SetRedraw(false);
  DeleteAllItems();
  m_row_keys.clear();
  m_cell_bk_colors.clear();
  m_editable_cells.clear();
  const std::vector<ReferenceValue>& values = m_values.Values();
  for (int32_t item = 0; item <= 11; ++item) {
    bool first = true;
    if (item == 6) {
      // The two values of a thickness always stand together, the missing one
      // of a pair as an empty stored row.
      std::vector<int32_t> thicknesses;
      for (const ReferenceValue& v : values) {
        if (v.test_item != 6 || v.thickness_um <= 0) continue;
        // Only the last thickness collected is compared, so equal ones merge only if they stand
        // next to each other in Values().
        if (thicknesses.empty() || thicknesses.back() != v.thickness_um) thicknesses.push_back(v.thickness_um);
      }
      for (int32_t th : thicknesses) {
        for (int32_t sub = 0; sub <= 1; ++sub) {
          // Starts as an empty value, so a thickness stored only for 50%MTF still gets its 10%MTF
          // row, with a blank value.
          ReferenceValue shown{6, sub, th, ""};
          for (const ReferenceValue& v : values) {
            if (v.test_item == 6 && v.sub_item == sub && v.thickness_um == th) shown = v;
          }
          AddRow(6, sub, first, &shown, false);
          first = false;
        }
      }
      // Item 6 ends with two entry rows, one for each half of the pair. The first bears the item
      // name only if no stored row came before it.
      AddRow(6, 0, first, nullptr, true);
      AddRow(6, 1, false, nullptr, true);
      continue;
    }
    for (const ReferenceValue& v : values) {
      if (v.test_item != item || v.thickness_um <= 0) continue;
      AddRow(item, v.sub_item, first, &v, false);
      first = false;
    }
    AddRow(item, 0, first, nullptr, true);
  }
  SetRedraw(true);
  Invalidate();
}

// Packs the sub-item above the low 16 bits: item 6 with sub-item 1 gives 65542. A row out of range
// gives 0, the same as item 0 with sub-item 0.
int64_t AccompanyingDocListCtrl::GetItemData(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_row_keys.size()) return 0;
  const RowKey& k = m_row_keys[static_cast<size_t>(row)];
  return static_cast<int64_t>(k.sub_item) * 65536 + k.item;
}

bool AccompanyingDocListCtrl::IsEntryCell(int row, int col) const {
  // find is used so that asking about a cell does not add it to the map.
  auto it = m_cell_bk_colors.find({row, col});
  return it != m_cell_bk_colors.end() && it->second == kEntryColour;
}

int AccompanyingDocListCtrl::Box(const std::string& text, unsigned type) {
  return plat::ui::Ui().MessageBox(m_box_owner, text, "Quintara", type);
}

// Reads the edited cell and its partner into thicknessUm and text. True with a thickness of 0
// means there is nothing to store yet; false means the input was refused, with a message for
// columns 2 and 3.
bool AccompanyingDocListCtrl::CheckInputData(int row, int col, bool isEntryRow, int32_t& thicknessUm,
                                             std::string& text) {
  thicknessUm = 0;
  text.clear();
  const std::string cell = GetItemText(row, col);
  if (isEntryRow && cell.empty()) return true;
  if (col == 2) {
    thicknessUm = ParseThicknessUm(cell);
    if (thicknessUm <= 0) {
      Box("スライス厚の入力値が不正です。", plat::kMbOk);
      return false;
    }
    text = GetItemText(row, 3);
    return true;
  }
  if (col == 3) {
    // The size is in bytes, so 127 is the longest value, and a Japanese character in UTF-8 takes
    // several of them.
    if (cell.size() >= kValueLimit) {
      Box("入力可能な文字数をオーバーしています。", plat::kMbOk);
      return false;
    }
    // Blanks alone are refused, but an empty cell passes, because emptying a stored value is how
    // it is deleted.
    if (!cell.empty() && TrimString(cell).empty()) {
      Box("附属文書値の入力値は無効です。", plat::kMbOk);
      return false;
    }
    text = cell;  // kept as typed
    const std::string th = GetItemText(row, 2);
    if (!th.empty()) {
      thicknessUm = ParseThicknessUm(th);
      if (thicknessUm <= 0) {
        Box("スライス厚の入力値が不正です。", plat::kMbOk);
        return false;
      }
    }
    return true;
  }
  return false;
}

// Applies one finished edit to m_values. The steps run from refused or incomplete input through
// deletion and overwriting to moving or adding. endEdit and updateList are written only on some
// paths, so the caller must set both beforehand.
bool AccompanyingDocListCtrl::UpdateAccompanyingDocData(int row, int col, const std::string& prev, bool& endEdit,
                                                        bool& updateList) {
  static const char* const kName = "AccompanyingDocListCtrl::UpdateAccompanyingDocData";
  if (row < 0 || static_cast<size_t>(row) >= m_row_keys.size()) return false;
  const RowKey key = m_row_keys[static_cast<size_t>(row)];
  const bool isEntryRow = IsEntryCell(row, col);
  int32_t thickness = 0;
  std::string text;
  if (!CheckInputData(row, col, isEntryRow, thickness, text)) {
    endEdit = false;
    return false;
  }
  // The row has no thickness yet, so the edit ends without a message and nothing is stored.
  if (thickness < 1) {
    endEdit = true;
    return true;
  }
  // The same holds for an entry row with a thickness but no value: it waits for its other cell.
  if (isEntryRow && text.empty()) {
    endEdit = true;
    return true;
  }
  const ReferenceValue value{key.item, key.sub_item, thickness, text};
  const ReferenceValue* found = nullptr;
  // found is only tested for null from here on, so the changes to m_values below cannot leave it
  // in use as a stale pointer.
  for (const ReferenceValue& v : m_values.Values()) {
    if (v.test_item == key.item && v.sub_item == key.sub_item && v.thickness_um == thickness) {
      found = &v;
      break;
    }
  }
  // Entry rows with no text have already returned, so this is a stored row whose value was
  // emptied.
  if (found != nullptr && col == 3 && text.empty()) {
    const int ans = Box("附属文書値が空欄です。このスライス厚を削除しますか？", plat::kMbYesNo);
    DEBUG_LOG("[OPERATION]", kName, "MsgBox Clicked, ans= %s", Answer(ans));
    if (ans != plat::kIdYes) {
      Box("附属文書値を入力してください。", plat::kMbOk);
      endEdit = false;
      return false;
    }
    bool result = true;
    if (!m_values.DeleteReferenceValue(value)) {
      DEBUG_LOG("[ERROR]", kName, "DeleteReferenceValue failed.");
      result = false;
    }
    endEdit = true;
    updateList = true;
    return result;
  }
  if (found != nullptr && isEntryRow) {
    const int ans = Box("同じスライス厚の附属文書値を更新しますか？", plat::kMbYesNo);
    DEBUG_LOG("[OPERATION]", kName, "MsgBox Clicked, ans= %s", Answer(ans));
    if (ans != plat::kIdYes) {
      // Declining clears both cells of the entry row and leaves the stored value as it was.
      SetItemText(row, 2, "");
      SetItemText(row, 3, "");
    } else {
      m_values.SetReferenceValue(value);
    }
    updateList = true;
    return true;
  }
  // Only a thickness edit of a stored row has a different earlier thickness; in other cases the
  // two are equal, which switches off the comparisons below.
  const int32_t prevThickness = col == 2 && !isEntryRow ? ParseThicknessUm(prev) : thickness;
  // A stored row may not move onto another stored thickness of the same item and sub-item.
  // Retyping 5.000 as "5" is no move, as both read as 5000.
  if (found != nullptr && col == 2 && !isEntryRow && prevThickness != thickness) {
    Box("登録済みのスライス厚に変更できません。", plat::kMbOk);
    endEdit = false;
    return false;
  }
  if (found != nullptr) {
    m_values.SetReferenceValue(value);
    updateList = true;
    return true;
  }
  // A stored row given a new thickness moves there; of the wire item's pair
  // only the edited value moves.
  if (col == 2 && !isEntryRow && prevThickness > 0 && prevThickness != thickness) {
    // Changing 5.000 to 3 removes the entry at 5000 here, and the next step stores its text at
    // 3000.
    m_values.DeleteReferenceValue({key.item, key.sub_item, prevThickness, ""});
  }
  // The blank half of an item 6 pair has no text, so changing its thickness stores nothing.
  if (!text.empty()) m_values.SetReferenceValue(value);
  updateList = true;
  return true;
}
