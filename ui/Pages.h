// The seven page dialogs that serve the nine page numbers of the workflow,
// with what the page protocol asks of each: its template, its set-up, and
// for page 7 the save on leaving. The main dialog switches them only
// through CQuintaraDlg::ChangePage.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <functional>

#include "platform/ui/report_list.h"
#include "ui/AccompanyingDocListCtrl.h"
#include "ui/EquipmentListCtrl.h"
#include "ui/QuintaraDialog.h"
#include "ui/WorksheetListCtrl.h"

class AppController;

// Page numbers.
enum PageNumber : int {
  kPageSelectEquipment = 0,
  kPageSelectTestItem = 1,
  kPageSelectImage = 2,
  kPageResult = 3,
  kPageWorksheetRecorded = 4,
  kPageWorksheetApproval = 5,
  kPageWorksheetAll = 6,
  kPageAccompanyingDoc = 7,
  kPageDataManagement = 8,
};
inline bool IsPageNumber(int page) { return page >= 0 && page <= 8; }

// A page: a child dialog of the data panel that works on the controller.
class PageDialog : public QuintaraDialog {
 public:
  PageDialog(plat::ui::DialogTemplate t, AppController& controller);
  AppController& Controller() const { return m_ctl; }

 protected:
  // Logs the click; false (and "Hide window") while the page is not shown.
  bool ButtonClicked(const char* name, int id);
  AppController& m_ctl;
};

// Page 0 (132): the equipment list and the category buttons.
class SelectEquipmentPage : public PageDialog, public IEquipmentListOwner {
 public:
  explicit SelectEquipmentPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage();
  // Buttons 1022 to 1027 as the current equipment's newest result allows;
  // false when the current equipment is not registered.
  bool UpdateUIControl() override;
  void OnCommand(int id, int code) override;
  void OnBnClickedMenuButton(int id);
  void OnBnClickedBtImportImage();
  EquipmentListCtrl m_equipment_list;  // 1021
  bool m_initialized = false;

 private:
  // No equipment is current, and no row shows one as chosen.
  void ClearCurrentEquipment();
};

// Page 1 (133): the current test's worksheet and one button per test item.
class SelectTestItemPage : public PageDialog {
 public:
  explicit SelectTestItemPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage();
  void OnSize(int type, int cx, int cy) override;
  void OnCommand(int id, int code) override;
  // Button 1031-1041 -> test item.
  static int TestItemOfButton(int id);
  WorksheetListCtrl m_worksheet_list;  // 1083
  bool m_initialized = false;
};

// Page 2 (134): worklist, preview and, for the axial item, its selection.
#include "ui/SelectImagePage.h"

// Page 3 (140) with its scan-condition panel (141) and result panel (135).
#include "ui/ResultPage.h"

// Pages 4, 5 and 6 (136): the worksheet after recording, for approval, of
// all results.
class WorksheetPage : public PageDialog {
 public:
  explicit WorksheetPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage(int page);
  void OnSize(int type, int cx, int cy) override;
  void OnCommand(int id, int code) override;
  void OnBnClickedBtWsApproval();
  void OnBnClickedBtWsCsv();
  WorksheetListCtrl m_worksheet_list;  // 1083
  int m_page = -1;
  bool m_initialized = false;
  // Writes the worksheet CSV (target path, body): the controller's writer;
  // tests put a seam of their own here.
  std::function<bool(const std::string&, const std::string&)> m_save_worksheet_csv;
};

// Page 8 (139): the image management page.
#include "ui/DataManagementPage.h"

// Page 7 (142): the accompanying-document values.
class RegistAccompanyingDocPage : public PageDialog, public IEditListCtrlNotify {
 public:
  explicit RegistAccompanyingDocPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage();
  // Writes the values when they were changed on the page; false when that
  // failed (said in a box; the edits stay for the next try).
  virtual bool UpdateAccompanyingDocFile();
  void OnSize(int type, int cx, int cy) override;
  void OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) override;
  void OnCommand(int id, int code) override;
  bool BeginCellEdit(const CellEditInfo& info, EditListCtrl* list, std::string* text) override;
  bool EndCellEdit(const CellEditInfo& info, EditListCtrl* list) override;
  AccompanyingDocListCtrl m_list;  // 1094
  bool m_initialized = false;
};
