// The main window: the title panel (top left), the button bar (top right)
// and the data panel with the pages (below). Pages are switched only through
// CQuintaraDlg::ChangePage; g_main_dlg is the one way the panels and pages
// reach the main window.
#pragma once
#include <memory>

#include "platform/ui/dialog.h"
#include "store/AppConfig.h"
#include "ui/Pages.h"
#include "ui/QuintaraDialog.h"

class AppController;

// Placement of the main window: the saved rectangle when it lies inside the
// work area by more than 20 pixels on every side, else 1024 x 680 centred by
// the work area's size (its origin is not added).
plat::ui::Rect MainWindowPlacement(const plat::ui::Rect& workArea, const AppRect& saved);

constexpr int kMainMinWidth = 1024;
constexpr int kMainMinHeight = 680;

class TitlePanel : public QuintaraDialog {
 public:
  explicit TitlePanel(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage(int page);
  void MoveTitle(int page);
  void OnRButtonUp(unsigned flags, plat::ui::Point p) override;

 private:
  AppController& m_ctl;
};

class MemuPanel : public QuintaraDialog {
 public:
  explicit MemuPanel(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage(int page);
  void OnCommand(int id, int code) override;
  void OnRButtonUp(unsigned flags, plat::ui::Point p) override;
  void OnBnClickedBtExit();
  void OnBnClickedBtHelp();
  void OnBnClickedBtReturn();
  void OnBnClickedBtTestItem();
  void OnBnClickedBtApproval();

 private:
  AppController& m_ctl;
};

class DataPanel : public QuintaraDialog {
 public:
  explicit DataPanel(AppController& controller);
  ~DataPanel() override;
  bool OnInitDialog() override;
  void OnSize(int type, int cx, int cy) override;
  bool ChangePage(int nextPage, int currentPage);
  void SetDlgFocus();
  void LayoutItem();

  // The page window that serves a page number (null for none).
  PageDialog* PageWindow(int page);

  SelectEquipmentPage m_select_equipment_page;
  SelectTestItemPage m_select_test_item_page;
  SelectImagePage m_select_image_page;
  ResultPage m_result_page;
  WorksheetPage m_worksheet_page;
  DataManagementPage m_data_management_page;
  RegistAccompanyingDocPage m_regist_accompanying_doc_page;
  int m_shown_page = -1;
  bool m_initialized = false;
  bool m_result_page_sized = false;
};

class CQuintaraDlg : public QuintaraDialog {
 public:
  explicit CQuintaraDlg(AppController& controller);
  ~CQuintaraDlg() override;

  bool OnInitDialog() override;
  void OnSize(int type, int cx, int cy) override;
  void OnClose() override;
  void OnRButtonUp(unsigned flags, plat::ui::Point p) override;
  // The About box for commands 16 to 31; other commands do nothing here.
  void OnSysCommand(unsigned id);
  void OnPaint(plat::ui::Painter& painter) override;

  bool ChangePage(int nextPage, bool isReturn);
  void ReturnPage();
  void LayoutPanels();

  int CurrentPage() const { return m_current_page; }
  int PrevPage() const { return m_prev_page; }
  TitlePanel& Title() { return m_title_panel; }
  MemuPanel& Menu() { return m_memu_panel; }
  DataPanel& Data() { return m_data_panel; }
  AppController& Controller() { return m_ctl; }

  // The shown context menu's About entry (string 101).
  static const char* AboutMenuText();

 private:
  AppController& m_ctl;
  TitlePanel m_title_panel;
  MemuPanel m_memu_panel;
  DataPanel m_data_panel;
  int m_prev_page = -1;
  int m_current_page = 0;
  bool m_initialized = false;
};

// The main dialog while it runs.
extern CQuintaraDlg* g_main_dlg;
