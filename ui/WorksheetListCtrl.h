// The worksheet: one row per test item, sub-item and nominal slice thickness
// of the current equipment, with its accompanying-document value, its basic
// value and the recorded values of the newest test or of every test beside
// each other. The list keeps no data of its own: every UpdateWorksheet
// rebuilds columns and rows from the controller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/report_list.h"

class AppController;
struct TestResult;

struct WorksheetItemKey {
  int32_t test_item = 0;
  int32_t sub_item = 0;
  int32_t thickness_um = 0;
  bool operator==(const WorksheetItemKey&) const = default;
};

// Item ascending, thickness descending (0 after every thickness of its
// item), sub-item ascending.
bool WorksheetKeySortsBefore(const WorksheetItemKey& a, const WorksheetItemKey& b);

// A value belongs to a key of its item and sub-item whose thickness is 0 or
// the value's.
bool WorksheetKeyMatches(const WorksheetItemKey& key, int32_t item, int32_t subItem, int32_t thicknessUm);

// The rows of the current equipment's worksheet, sorted: the thirteen keys of
// the twelve items (the wire twice), given the thickness of the first value
// that lands on each, and one more key per further value.
bool MakeWorksheetItemList(AppController& app, std::vector<WorksheetItemKey>& keys);

// Category names as the worksheet titles its result columns.
std::string WorksheetCategoryName(int32_t category);

class WorksheetListCtrl : public plat::ui::ReportList {
 public:
  WorksheetListCtrl();

  // The controller the list shows (the program's one unless a test sets
  // another).
  void SetController(AppController* app) { m_app = app; }

  bool CreateControl(plat::ui::Window* parent, const plat::ui::ControlTemplate& t,
                     const plat::ui::Rect& pixels) override;

  bool UpdateWorksheet(bool allResults, bool hideReferenceColumns);
  // The worksheet as CSV body text (the layout of the approval page: five
  // fixed columns and one result column).
  std::string MakeCsvBuffer() const;

  // The key of a row; item -1 for the date and name rows. The double-click
  // takes its key from here: the thickness does not fit the 16-bit packing
  // of the row's item data beyond 65,535 micrometres.
  const std::vector<WorksheetItemKey>& RowKeys() const { return m_row_keys; }
  // The row's item data as the worksheet packs it: thickness x 65536 + item,
  // -1 for the date and name rows.
  int64_t GetItemData(int row) const;

  bool AllResults() const { return m_all_results; }
  bool HideReferenceColumns() const { return m_hide_reference_columns; }

  void OnDblClick(int row, int column) override;

 private:
  void SetupColumns(const std::vector<const TestResult*>& shown);
  std::vector<const TestResult*> ShownTests() const;

  AppController* m_app;
  bool m_all_results = false;
  bool m_hide_reference_columns = false;
  std::vector<WorksheetItemKey> m_row_keys;
};

// Shows a result image with its caption in the result-reference dialog.
void ShowReferResultDlg(plat::ui::Window* owner, const std::string& path, const std::string& caption);
