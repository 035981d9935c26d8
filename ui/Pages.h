// The seven page dialogs that serve the nine page numbers of the workflow,
// with what the page protocol asks of each: its template, its set-up, and
// for page 7 the save on leaving. The main dialog switches them only
// through CQuintaraDlg::ChangePage.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/report_list.h"
#include "ui/QuintaraDialog.h"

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
  AppController& Controller() const { return ctl_; }

 protected:
  // Logs the click; false (and "Hide window") while the page is not shown.
  bool ButtonClicked(const char* name, int id);
  AppController& ctl_;
};

// Page 0 (132): the equipment list and the category buttons.
class SelectEquipmentPage : public PageDialog {
 public:
  explicit SelectEquipmentPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage();
  void OnCommand(int id, int code) override;
  void OnBnClickedMenuButton(int id);
  void OnBnClickedBtImportImage();
  plat::ui::ReportList m_equipment_list;  // 1021
  bool m_initialized = false;
};

// Page 1 (133): the current test's worksheet and one button per test item.
class SelectTestItemPage : public PageDialog {
 public:
  explicit SelectTestItemPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage();
  void OnCommand(int id, int code) override;
  // Button 1031-1041 -> test item.
  static int TestItemOfButton(int id);
  plat::ui::ReportList m_worksheet_list;  // 1083
  bool m_initialized = false;
};

// Page 2 (134): worklist, preview and, for the axial item, its selection.
#include "ui/SelectImagePage.h"

// The result panel (135) inside the result page; page 3's focus.
class ResultPanel : public PageDialog {
 public:
  explicit ResultPanel(AppController& controller);
  bool SetupPage();
  void OnCommand(int id, int code) override;
};

// Page 3 (140): fixed at 1008 x 561 by the data panel.
class ResultPage : public PageDialog {
 public:
  explicit ResultPage(AppController& controller);
  ~ResultPage() override;
  bool OnInitDialog() override;
  // false before the page is hidden, true after it is shown.
  bool SetupPage(bool isShow);
  ResultPanel& Panel() { return *m_result_panel; }
  std::unique_ptr<ResultPanel> m_result_panel;
  bool m_shown = false;
};

// Pages 4, 5 and 6 (136): the worksheet after recording, for approval, of
// all results.
class WorksheetPage : public PageDialog {
 public:
  explicit WorksheetPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage(int page);
  void OnCommand(int id, int code) override;
  plat::ui::ReportList m_worksheet_list;  // 1083
  int m_page = -1;
};

// Page 8 (139): the image management page.
#include "ui/DataManagementPage.h"

// Page 7 (142): the accompanying-document values.
class RegistAccompanyingDocPage : public PageDialog {
 public:
  explicit RegistAccompanyingDocPage(AppController& controller);
  bool SetupPage();
  // Writes the values when they were changed on the page; false when that
  // failed.
  virtual bool UpdateAccompanyingDocFile();
  void OnCommand(int id, int code) override;
  bool m_changed = false;
};
