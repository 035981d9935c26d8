/*
 * Builds the worksheet table of test values, one row per combination of test item, sub item and
 * slice thickness and one column per shown test, and exports it as CSV. UpdateWorksheet rebuilds
 * everything: it picks the tests, lays out the columns, collects and sorts the row keys, then
 * writes reference values and results into the rows whose keys match. m_row_keys runs parallel to
 * the list rows, and GetItemData and OnDblClick use it to turn a row back into its key, so rows
 * and keys must be added together.
 */
#include "ui/WorksheetListCtrl.h"

#include <algorithm>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "store/CsvText.h"
#include "store/TestResult.h"
#include "ui/ReferResultDlg.h"

namespace {

constexpr int kFixedColumns = 5;  // with the reference columns
constexpr int kFixedColumnsHidden = 3;

// Column 0 names the item on the first row of its item only.
std::string RowItemName(int32_t item) {
  if (item == 0) return "ノイズ";
  if (item == 1) return "平均CT値";
  if (item == 2) return "均一性";
  if (item >= 3 && item <= 11) return GetTestItemName(item, false);
  return "";
}

std::string SubItemName(const WorksheetItemKey& key) {
  if (key.test_item != 6) return "";
  if (key.sub_item == 0) return "50%MTF";
  if (key.sub_item == 1) return "10%MTF";
  return "";
}

// Converts micrometres to millimetres with three decimals, so 5000 gives " 5.000mm". Zero means no
// thickness is known and leaves the cell empty.
std::string ThicknessText(int32_t thicknessUm) {
  if (thicknessUm <= 0) return "";
  return FormatString("% 6.3fmm", thicknessUm / 1000.0);
}

// Adds a key unless an equal one exists. A key still at thickness 0 is a placeholder and takes the
// first thickness that arrives: values at 5000 and then 10000 for one item turn the placeholder
// into 5000 and append a second key for 10000. A repeated value changes nothing.
void AddKey(std::vector<WorksheetItemKey>& keys, int32_t item, int32_t subItem, int32_t thicknessUm) {
  for (WorksheetItemKey& key : keys) {
    if (WorksheetKeyMatches(key, item, subItem, thicknessUm)) {
      if (key.thickness_um == 0) key.thickness_um = thicknessUm;
      return;
    }
  }
  keys.push_back({item, subItem, thicknessUm});
}

}  // namespace

// Orders by item, then thickness from thick to thin with unknown (0) last, then sub item. For item
// 6 this gives 10000/0, 10000/1, 5000/0, 5000/1, so both sub items of one thickness stay together.
bool WorksheetKeySortsBefore(const WorksheetItemKey& a, const WorksheetItemKey& b) {
  if (a.test_item != b.test_item) return a.test_item < b.test_item;
  if (a.thickness_um != b.thickness_um) {
    if (a.thickness_um == 0) return false;
    if (b.thickness_um == 0) return true;
    return a.thickness_um > b.thickness_um;
  }
  return a.sub_item < b.sub_item;
}

// The wildcard works one way: a key of thickness 0 accepts a value of any thickness, but a value
// of thickness 0 does not match a key that has one.
bool WorksheetKeyMatches(const WorksheetItemKey& key, int32_t item, int32_t subItem, int32_t thicknessUm) {
  return key.test_item == item && key.sub_item == subItem &&
         (key.thickness_um == 0 || key.thickness_um == thicknessUm);
}

bool MakeWorksheetItemList(AppController& app, std::vector<WorksheetItemKey>& keys) {
  keys.clear();
  // Thirteen placeholder keys, twelve items plus a second sub item for item 6, so the sheet has
  // its rows even with no equipment entry or no values.
  for (int32_t item = 0; item <= 11; ++item) {
    keys.push_back({item, 0, 0});
    if (item == 6) keys.push_back({item, 1, 0});
  }
  if (EquipmentTestInfo* entry = app.FindCurrentEquipmentTestInfo()) {
    for (const ReferenceValue& v : entry->accompanying_doc_values.Values())
      AddKey(keys, v.test_item, v.sub_item, v.thickness_um);
    for (const ReferenceValue& v : entry->basic_values.Values())
      AddKey(keys, v.test_item, v.sub_item, v.thickness_um);
    for (const auto& result : entry->results) {
      if (!result) continue;
      for (const TestItemResult& row : result->rows.Items())
        AddKey(keys, row.test_item, row.sub_item, row.thickness_um);
    }
  }
  std::stable_sort(keys.begin(), keys.end(), WorksheetKeySortsBefore);
  return true;
}

std::string WorksheetCategoryName(int32_t category) {
  switch (category) {
    case 0: return "受入試験";
    case 1: return "不変性試験";
    case 2: return "準受入試験";
    default: return "";
  }
}

WorksheetListCtrl::WorksheetListCtrl() : m_app(&AppController::GetInstance()) {}

bool WorksheetListCtrl::CreateControl(plat::ui::Window* parent, const plat::ui::ControlTemplate& t,
                                      const plat::ui::Rect& pixels) {
  return ReportList::CreateControl(parent, t, pixels);
}

// Returns one pointer per test column. An entry without results gives no column, and otherwise
// either all results or just the last one are shown. The pointers belong to the entry and are only
// borrowed.
std::vector<const TestResult*> WorksheetListCtrl::ShownTests() const {
  std::vector<const TestResult*> shown;
  EquipmentTestInfo* entry = m_app->FindCurrentEquipmentTestInfo();
  if (entry == nullptr) {
    shown.push_back(nullptr);  // one empty column titled with the category
    return shown;
  }
  if (entry->results.empty()) return shown;
  if (m_all_results) {
    for (const auto& r : entry->results) shown.push_back(r.get());
  } else {
    shown.push_back(entry->results.back().get());
  }
  return shown;
}

void WorksheetListCtrl::SetupColumns(const std::vector<const TestResult*>& shown) {
  while (GetColumnCount() > 0) DeleteColumn(0);
  int col = 0;
  InsertColumn(col++, "試験項目", 190, 0);
  InsertColumn(col++, "小分類", 70, 2);
  InsertColumn(col++, "スライス厚", 85, 2);
  if (!m_hide_reference_columns) {
    InsertColumn(col++, "附属文書値", 150, 2);
    InsertColumn(col++, "基礎値", 150, 2);
  }
  for (const TestResult* r : shown) {
    // A null test has no category of its own, so its column takes the one currently set in the
    // app.
    const int32_t category = r != nullptr ? r->category : m_app->m_test_category;
    InsertColumn(col++, WorksheetCategoryName(category), 160, 2);
  }
}

bool WorksheetListCtrl::UpdateWorksheet(bool allResults, bool hideReferenceColumns) {
  DEBUG_LOG("called", "WorksheetListCtrl::UpdateWorksheet", "all= %d, hide= %d", allResults ? 1 : 0,
            hideReferenceColumns ? 1 : 0);
  SetRedraw(false);
  // Both flags must be stored before ShownTests and SetupColumns run, because those read the
  // members.
  m_all_results = allResults;
  m_hide_reference_columns = hideReferenceColumns;
  DeleteAllItems();
  m_row_keys.clear();

  EquipmentTestInfo* entry = m_app->FindCurrentEquipmentTestInfo();
  const std::vector<const TestResult*> shown = ShownTests();
  SetupColumns(shown);

  std::vector<WorksheetItemKey> keys;
  MakeWorksheetItemList(*m_app, keys);

  const std::vector<ReferenceValue>* docs = entry ? &entry->accompanying_doc_values.Values() : nullptr;
  const std::vector<ReferenceValue>* basics = entry ? &entry->basic_values.Values() : nullptr;
  // A cursor moves only when its value matches the current row, so a row without a reference value
  // leaves the cursor waiting for a later row. This relies on the values having the same order as
  // the sorted keys.
  size_t docCursor = 0, basicCursor = 0;
  // -1 equals no item in the key list, so the first row gets its name too.
  int32_t lastItem = -1;
  for (const WorksheetItemKey& key : keys) {
    const int row = GetItemCount();
    InsertItem(row, key.test_item != lastItem ? RowItemName(key.test_item) : std::string());
    lastItem = key.test_item;
    SetItemText(row, 1, SubItemName(key));
    SetItemText(row, 2, ThicknessText(key.thickness_um));
    if (!m_hide_reference_columns) {
      // Both lists are in key order: a cursor each walks beside the rows.
      if (docs && docCursor < docs->size()) {
        const ReferenceValue& v = (*docs)[docCursor];
        if (WorksheetKeyMatches(key, v.test_item, v.sub_item, v.thickness_um)) {
          SetItemText(row, 3, v.value_text);
          ++docCursor;
        }
      }
      if (basics && basicCursor < basics->size()) {
        const ReferenceValue& v = (*basics)[basicCursor];
        if (WorksheetKeyMatches(key, v.test_item, v.sub_item, v.thickness_um)) {
          SetItemText(row, 4, v.value_text);
          ++basicCursor;
        }
      }
    }
    m_row_keys.push_back(key);
  }
  // Counts the rows that carry test keys. The date and name rows start at this index, and the
  // result search below stops before it.
  const int keyRows = GetItemCount();
  if (!m_hide_reference_columns) {
    static const char* const kInfoRows[] = {"開始日", "終了日", "医療機器安全管理担当者", "実施担当者"};
    for (const char* title : kInfoRows) {
      InsertItem(GetItemCount(), title);
      // Item -1 marks a row without a test key and keeps m_row_keys as long as the list.
      m_row_keys.push_back({-1, 0, 0});
    }
  }

  int col = m_hide_reference_columns ? kFixedColumnsHidden : kFixedColumns;
  for (const TestResult* r : shown) {
    if (r != nullptr) {
      for (int row = 0; row < keyRows; ++row) {
        const WorksheetItemKey& key = m_row_keys[static_cast<size_t>(row)];
        // The first matching value wins; later ones for the same key are not shown.
        for (const TestItemResult& value : r->rows.Items()) {
          if (WorksheetKeyMatches(key, value.test_item, value.sub_item, value.thickness_um)) {
            SetItemText(row, col, value.value_text);
            break;
          }
        }
      }
      if (!m_hide_reference_columns) {
        SetItemText(keyRows + 0, col, r->test_date);
        SetItemText(keyRows + 1, col, r->update_date);
        SetItemText(keyRows + 2, col, r->safety_manager);
        SetItemText(keyRows + 3, col, r->performer);
      }
    }
    // Advances for a null test as well, so that later tests stay under their own headers.
    ++col;
  }
  SetRedraw(true);
  Invalidate();
  return true;
}

// Packs the low 16 bits of the thickness above the item number: item 7 at 5000 gives 5000 * 65536
// + 7 = 327680007. Date and name rows give -1, and a row outside the list gives 0.
int64_t WorksheetListCtrl::GetItemData(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_row_keys.size()) return 0;
  const WorksheetItemKey& key = m_row_keys[static_cast<size_t>(row)];
  if (key.test_item < 0) return -1;
  return static_cast<int64_t>(static_cast<uint16_t>(key.thickness_um)) * 65536 + key.test_item;
}

std::string WorksheetListCtrl::MakeCsvBuffer() const {
  static const char* const kCsvTitles[] = {"試験項目", "小分類", "スライス厚[mm]", "附属文書値", "基礎値"};
  const int columns = GetColumnCount();
  std::string out;
  // Stops one column short because the last title is the app's current category name, appended
  // after the loop without a trailing comma.
  for (int c = 0; c + 1 < columns; ++c) {
    out += CsvTextCell(c < 5 && !m_hide_reference_columns ? std::string(kCsvTitles[c]) : GetColumnTitle(c));
    out += ',';
  }
  out += CsvTextCell(m_app->GetTestCategoryName());
  out += '\n';
  const int rows = GetItemCount();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += ',';
      out += CsvTextCell(GetItemText(r, c));
    }
    out += '\n';
  }
  out += '\n';
  return out;
}

// Opens the image behind a result cell. If no image path is found, an error box appears only when
// the cell has text, so an empty cell stays silent.
void WorksheetListCtrl::OnDblClick(int row, int column) {
  ReportList::OnDblClick(row, column);
  // The size check must come before m_row_keys is indexed. Columns 0 to 4 never open an image.
  if (row < 0 || column <= 4 || static_cast<size_t>(row) >= m_row_keys.size()) return;
  const WorksheetItemKey key = m_row_keys[static_cast<size_t>(row)];
  if (key.test_item < 0) return;  // the date and name rows
  std::string path, caption;
  if (m_app->GetTestResultImagePath(key.test_item, key.thickness_um, column - kFixedColumns, m_all_results, path,
                                    caption)) {
    ShowReferResultDlg(Parent(), path, caption);
    return;
  }
  // A recorded value whose image is gone says so rather than nothing.
  if (!GetItemText(row, column).empty()) {
    DEBUG_LOG("[ERROR]", "WorksheetListCtrl::OnNMDblclk", "GetTestResultImagePath failed.");
    plat::ui::Ui().MessageBox(Parent(), "結果を表示できません。", "Quintara", plat::kMbOk | plat::kMbIconError);
  }
}
