/*
 * Builds the main window from a title panel, a button bar and a data panel that holds the page
 * dialogs, and moves the user between the page numbers. Clicks in the button bar reach the window
 * through g_main_dlg. CQuintaraDlg::ChangePage lets the data panel switch first, and only when
 * that succeeds do the title, the buttons and the stored page numbers follow. ReturnPage works out
 * the target of the back button from the current and the previous page. Closing writes the
 * window's place and the last used folders to the settings file.
 */
#include "ui/QuintaraDlg.h"

#include <algorithm>

#include "core/DebugLog.h"
#include "platform/sys/message_box.h"
#include "platform/ui/menu.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "ui/QuintaraApp.h"

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

// Set by CQuintaraDlg::OnInitDialog and cleared by the destructor if it still points to that
// window. It is null outside that span, so the panels test it before each use.
CQuintaraDlg* g_main_dlg = nullptr;

namespace {

constexpr char kAppTitle[] = "Quintara";
constexpr unsigned kIdmAboutBox = 16;

DialogTemplate ChildTemplate(int width, int height, std::vector<ControlTemplate> controls) {
  DialogTemplate t;
  t.width = width;
  t.height = height;
  t.style = plat::ui::kDialogChild;
  t.controls = std::move(controls);
  return t;
}

// 129: placed in pixels by TitlePanel::OnInitDialog.
DialogTemplate TitleTemplate() {
  const unsigned field = plat::ui::kCtlReadOnly | plat::ui::kCtlBorder;
  return ChildTemplate(410, 50,
                       {
                           {1011, ControlKind::Edit, "", Rect{0, 0, 10, 10}, field},
                           {1012, ControlKind::Edit, "", Rect{0, 0, 10, 10}, field},
                           {1013, ControlKind::Edit, "", Rect{0, 0, 10, 10}, field},
                           {1014, ControlKind::Edit, "", Rect{0, 0, 10, 10}, field},
                           {1015, ControlKind::Static, "試験分類", Rect{0, 0, 70, 10}},
                           {1016, ControlKind::Static, "試験項目", Rect{0, 0, 150, 10}},
                           {1017, ControlKind::Static, "Title", Rect{0, 0, 130, 30}},
                       });
}

// 130: five buttons; 1003 and 1005 share one place.
constexpr int kButtonWidth = 86;
constexpr int kButtonHeight = 40;
constexpr int kButtonGap = 5;
// The rectangles are placeholders; MemuPanel::OnInitDialog gives the buttons their places.
DialogTemplate MenuTemplate() {
  return ChildTemplate(240, 30,
                       {
                           {1001, ControlKind::Button, "終了", Rect{0, 0, 10, 10}},
                           {1002, ControlKind::Button, "ヘルプ", Rect{0, 0, 10, 10}},
                           {1003, ControlKind::Button, "戻る", Rect{0, 0, 10, 10}},
                           {1004, ControlKind::Button, "試験項目", Rect{0, 0, 10, 10}},
                           {1005, ControlKind::Button, "承認", Rect{0, 0, 10, 10}},
                       });
}

DialogTemplate MainTemplate() {
  DialogTemplate t;
  t.width = 680;
  t.height = 420;
  t.caption = kAppTitle;
  t.style = plat::ui::kDialogCaption | plat::ui::kDialogResizable;
  return t;
}

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that are apart or only touch give an all-zero result instead of one with negative
  // width or height.
  if (r.right <= r.left || r.bottom <= r.top) return Rect{};
  return r;
}
bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// The saved rectangle is returned unchanged, neither moved nor clipped, as long as enough of it
// lies in the work area. Otherwise, as when nothing was saved or a screen is gone, a window of the
// minimum size is used.
Rect MainWindowPlacement(const Rect& workArea, const AppRect& saved) {
  const Rect r{saved.left, saved.top, saved.right, saved.bottom};
  Rect t = Intersect(workArea, r);
  // Taking 20 off each side demands an overlap of more than 40 both ways. With a work area 1920
  // wide and a saved left edge of 1890, the overlap of 1890 to 1920 shrinks to 1910 to 1900, which
  // is empty, so the saved place is dropped.
  if (!IsEmpty(t)) t = Rect{t.left + 20, t.top + 20, t.right - 20, t.bottom - 20};
  if (IsEmpty(r) || IsEmpty(t)) {
    const int x = (workArea.right - workArea.left - kMainMinWidth) / 2;
    const int y = (workArea.bottom - workArea.top - kMainMinHeight) / 2;
    return Rect{x, y, x + kMainMinWidth, y + kMainMinHeight};
  }
  return r;
}

// ---------------------------------------------------------------- TitlePanel

TitlePanel::TitlePanel(AppController& controller) : QuintaraDialog(TitleTemplate()), m_ctl(controller) {}

bool TitlePanel::OnInitDialog() {
  auto place = [this](int id, int x, int y, int w, int h) {
    if (auto* c = GetItem(id)) c->Move(x, y, w, h);
  };
  auto heightOf = [this](int id) {
    auto* c = GetItem(id);
    if (c == nullptr) return 0;
    const Rect r = c->GetWindowRect();
    return r.bottom - r.top;
  };
  place(1011, 10, 10, 250, 30);
  place(1012, 10, 45, 250, 30);
  // The label's height is read, not assumed, so that its bottom edge lands at 35, 10 above the
  // field at 45: a height of 12 gives a top of 23. A missing control counts as height 0 and is
  // skipped by place.
  const int h15 = heightOf(1015);
  place(1015, 265, 35 - h15, 110, h15);
  place(1013, 265, 45, 110, 30);
  const int h16 = heightOf(1016);
  place(1016, 380, 35 - h16, 230, h16);
  place(1014, 380, 45, 230, 30);
  // The title starts at the same point as label 1015. SetupPage never shows the two together.
  place(1017, 265, 35 - h15, 200, 50);
  if (auto* title = GetItem(1017)) title->SetFont(plat::ui::Font{"MS UI Gothic", -24, 700, false});
  // The right field ends at 380 + 230 = 610 and the lower row at 45 + 30 = 75, which leaves a
  // margin of 5. CQuintaraDlg::LayoutPanels reads this size back, so it must be set here.
  Move(0, 0, 615, 80);
  return true;
}

void TitlePanel::MoveTitle(int page) {
  auto* label = GetItem(1015);
  auto* title = GetItem(1017);
  if (label == nullptr || title == nullptr) return;
  const Rect l = label->GetWindowRect();
  // On page 8 fields 1011 and 1012 are hidden, so the title can move to the left edge. On other
  // pages it goes back to the label's place, which undoes an earlier move.
  title->Move(page == kPageDataManagement ? 10 : l.left, l.top, 200, 50);
}

bool TitlePanel::SetupPage(int page) {
  DEBUG_LOG("called", "TitlePanel::SetupPage", "page_type= %d", page);
  MoveTitle(page);
  // Everything is hidden first, so the result does not depend on the page shown before. Page 0
  // matches no case below and leaves the panel blank.
  for (int id : {1011, 1012, 1013, 1015, 1014, 1016, 1017}) {
    if (auto* c = GetItem(id)) c->Show(false);
  }
  std::vector<int> shown;
  switch (page) {
    case 1:
    case 4:
    case 5: shown = {1011, 1012, 1013, 1015}; break;
    case 2:
    case 3: shown = {1011, 1012, 1013, 1015, 1014, 1016}; break;
    case 6: shown = {1011, 1012}; break;
    case 7: shown = {1011, 1012, 1017}; break;
    case 8: shown = {1017}; break;
    default: break;
  }
  for (int id : shown) {
    if (auto* c = GetItem(id)) c->Show(true);
  }
  auto setText = [this](int id, const std::string& text) {
    if (auto* c = GetItem(id)) c->SetText(text);
  };
  // The texts are read from the controller at the moment of the switch. Equipment, category and
  // test item must therefore be set before ChangePage is called, or the title shows the old ones.
  setText(1011, m_ctl.GetEquipmentDisplayName());
  setText(1012, m_ctl.GetStationName());
  const int category = m_ctl.m_test_category;
  // A category outside 0 to 2, such as the -1 that ReturnPage sets, gives an empty field.
  setText(1013, category == 0 ? "受入試験" : category == 1 ? "不変性試験" : category == 2 ? "準受入試験" : "");
  setText(1014, GetTestItemName(m_ctl.m_test_item, false));
  if (page == kPageAccompanyingDoc) setText(1017, "附属文書値登録");
  if (page == kPageDataManagement) setText(1017, "画像管理");
  return true;
}

// X11 offers no system menu the program can reach: the About entry is in a
// context menu of the title panel, the button bar and the window.
static void ShowAboutMenu(plat::ui::Window& over, plat::ui::Point p) {
  const std::string text = CQuintaraDlg::AboutMenuText();
  if (text.empty() || g_main_dlg == nullptr) return;
  // The click comes in the client coordinates of the window under it, while the menu is placed on
  // the screen. An id of 0 means that nothing was chosen.
  const unsigned id = plat::ui::TrackPopupMenu(&over, over.ClientToScreen(p), {{kIdmAboutBox, text}});
  if (id != 0) g_main_dlg->OnSysCommand(id);
}

void TitlePanel::OnRButtonUp(unsigned, plat::ui::Point p) { ShowAboutMenu(*this, p); }

// ---------------------------------------------------------------- MemuPanel

MemuPanel::MemuPanel(AppController& controller) : QuintaraDialog(MenuTemplate()), m_ctl(controller) {}

bool MemuPanel::OnInitDialog() {
  // Right to left: exit, help, back or approval, test item.
  const int step = kButtonWidth + kButtonGap;
  // The step is 91 and the width 4 * 91 + 5 = 369. Slot 0 starts at 369 - 91 = 278 and ends at
  // 364, slot 3 starts at 5, so a gap of 5 stays at both ends.
  const int width = 4 * step + kButtonGap;
  auto place = [this](int id, int slot, int width) {
    if (auto* c = GetItem(id)) c->Move(width - (slot + 1) * (kButtonWidth + kButtonGap), 10, kButtonWidth, kButtonHeight);
  };
  place(1001, 0, width);
  place(1002, 1, width);
  place(1003, 2, width);
  place(1005, 2, width);
  place(1004, 3, width);
  Move(0, 0, width, kButtonHeight + 20);
  return true;
}

// Exit and help are not touched and stay available on every page. Buttons 1003 and 1005 lie on the
// same spot, so at most one of them may be shown. An unknown page number leaves all three switched
// buttons hidden.
bool MemuPanel::SetupPage(int page) {
  DEBUG_LOG("called", "MemuPanel::SetupPage", "page_type= %d", page);
  for (int id : {1003, 1005, 1004}) {
    if (auto* c = GetItem(id)) c->Show(false);
  }
  if (!IsPageNumber(page)) return false;
  auto show = [this](int id) {
    if (auto* c = GetItem(id)) c->Show(true);
  };
  if (page == kPageWorksheetRecorded) {
    show(1005);
    show(1004);
  } else if (page != kPageSelectEquipment) {
    show(1003);
  }
  return true;
}

void MemuPanel::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  switch (id) {
    case 1001: OnBnClickedBtExit(); break;
    case 1002: OnBnClickedBtHelp(); break;
    case 1003: OnBnClickedBtReturn(); break;
    case 1004: OnBnClickedBtTestItem(); break;
    case 1005: OnBnClickedBtApproval(); break;
    default: break;
  }
}

void MemuPanel::OnRButtonUp(unsigned, plat::ui::Point p) { ShowAboutMenu(*this, p); }

void MemuPanel::OnBnClickedBtExit() {
  DEBUG_LOG("[OPERATION]", "MemuPanel::OnBnClickedBtExit", "Clicked");
  if (g_main_dlg != nullptr) g_main_dlg->OnClose();
}
void MemuPanel::OnBnClickedBtHelp() {
  DEBUG_LOG("[OPERATION]", "MemuPanel::OnBnClickedBtHelp", "Clicked");
  m_ctl.OpenHelp();
}
void MemuPanel::OnBnClickedBtReturn() {
  DEBUG_LOG("[OPERATION]", "MemuPanel::OnBnClickedBtReturn", "Clicked");
  if (g_main_dlg != nullptr) g_main_dlg->ReturnPage();
}
void MemuPanel::OnBnClickedBtTestItem() {
  DEBUG_LOG("[OPERATION]", "MemuPanel::OnBnClickedBtTestItem", "Clicked");
  // Passing false records the page being left as the previous one, which ReturnPage reads later.
  if (g_main_dlg != nullptr) g_main_dlg->ChangePage(kPageSelectTestItem, false);
}
void MemuPanel::OnBnClickedBtApproval() {
  DEBUG_LOG("[OPERATION]", "MemuPanel::OnBnClickedBtApproval", "Clicked");
  if (g_main_dlg != nullptr) g_main_dlg->ChangePage(kPageWorksheetApproval, false);
}

// ---------------------------------------------------------------- DataPanel

DataPanel::DataPanel(AppController& controller)
    : QuintaraDialog(ChildTemplate(680, 360, {})),
      m_select_equipment_page(controller),
      m_select_test_item_page(controller),
      m_select_image_page(controller),
      m_result_page(controller),
      m_worksheet_page(controller),
      m_data_management_page(controller),
      m_regist_accompanying_doc_page(controller) {}

DataPanel::~DataPanel() = default;

bool DataPanel::OnInitDialog() {
  // Created in the order of their templates 132, 133, 134, 140, 136, 139, 142.
  PageDialog* pages[] = {&m_select_equipment_page, &m_select_test_item_page, &m_select_image_page,
                         &m_result_page,           &m_worksheet_page,        &m_data_management_page,
                         &m_regist_accompanying_doc_page};
  for (PageDialog* p : pages) {
    // A page that cannot be created ends the set-up with m_initialized still false, so later size
    // changes lay nothing out.
    if (!p->CreateChild(this)) return false;
  }
  for (PageDialog* p : pages) p->Show(p == &m_select_equipment_page);
  // Must be set before LayoutItem, which sizes the result page only when this is true.
  m_initialized = true;
  LayoutItem();
  return true;
}

void DataPanel::OnSize(int type, int cx, int cy) {
  QuintaraDialog::OnSize(type, cx, cy);
  if (m_initialized) LayoutItem();
}

void DataPanel::LayoutItem() {
  DEBUG_LOG("called", "DataPanel::LayoutItem");
  const Rect c = GetClientRect();
  for (PageDialog* p : {static_cast<PageDialog*>(&m_select_equipment_page),
                        static_cast<PageDialog*>(&m_select_test_item_page),
                        static_cast<PageDialog*>(&m_select_image_page), static_cast<PageDialog*>(&m_worksheet_page),
                        static_cast<PageDialog*>(&m_regist_accompanying_doc_page),
                        static_cast<PageDialog*>(&m_data_management_page)}) {
    if (p->Exists()) p->Move(0, 0, c.right, c.bottom);
  }
  // The result page does not follow the panel: it gets a fixed 1008 by 561 once, and later size
  // changes pass it by.
  if (m_initialized && !m_result_page_sized && m_result_page.Exists()) {
    m_result_page.Move(0, 0, 1008, 561);
    m_result_page_sized = true;
  }
}

// Numbers 4, 5 and 6 share one dialog, so two different page numbers can mean the same window.
// Null is returned only outside 0 to 8, which ChangePage rules out before it uses the pointer.
PageDialog* DataPanel::PageWindow(int page) {
  switch (page) {
    case 0: return &m_select_equipment_page;
    case 1: return &m_select_test_item_page;
    case 2: return &m_select_image_page;
    case 3: return &m_result_page;
    case 4:
    case 5:
    case 6: return &m_worksheet_page;
    case 7: return &m_regist_accompanying_doc_page;
    case 8: return &m_data_management_page;
    default: return nullptr;
  }
}

// Both reasons to refuse, a number out of range and a failed save on page 7, are tested before any
// page is hidden, so false means that the old page is still shown.
bool DataPanel::ChangePage(int nextPage, int currentPage) {
  DEBUG_LOG("called", "DataPanel::ChangePage", "next_page= %d, current_page= %d", nextPage, currentPage);
  if (!IsPageNumber(currentPage) || !IsPageNumber(nextPage)) return false;
  // Leaving.
  if (currentPage == kPageResult) m_result_page.SetupPage(false);
  if (currentPage == kPageAccompanyingDoc && !m_regist_accompanying_doc_page.UpdateAccompanyingDocFile()) {
    DEBUG_LOG("[ERROR]", "DataPanel::ChangePage", "UpdateAccompanyingDocFile failed.");
    // Page 7 stays with its edits, so that leaving it again tries again.
    return false;
  }
  // Hiding must come before showing: from page 4 to 5 both are the same window, and the reverse
  // order would hide the page just entered.
  PageWindow(currentPage)->Show(false);
  // Entering.
  PageDialog* next = PageWindow(nextPage);
  auto show = [next] {
    next->BringToTop();
    next->Show(true);
  };
  // Page 3 and the worksheet pages are already visible when they are set up; the others are filled
  // first and then shown. The results of the set-up calls are not looked at, so the switch goes
  // through either way. Page 2 is told whether the user comes from the result page.
  switch (nextPage) {
    case 0: m_select_equipment_page.SetupPage(); show(); break;
    case 1: m_select_test_item_page.SetupPage(); show(); break;
    case 2: m_select_image_page.SetupPage(currentPage == kPageResult); show(); break;
    case 3: show(); m_result_page.SetupPage(true); break;
    case 4:
    case 5:
    case 6: show(); m_worksheet_page.SetupPage(nextPage); break;
    case 7: m_regist_accompanying_doc_page.SetupPage(); show(); break;
    case 8: m_data_management_page.SetupPage(); show(); break;
    default: break;
  }
  // Page 2 refills its lists even when the same study and series come up.
  if (nextPage == kPageSelectTestItem && currentPage == kPageSelectEquipment) m_select_image_page.ResetListIds();
  // Stored before SetDlgFocus, which uses it to find the page that gets the focus.
  m_shown_page = nextPage;
  SetDlgFocus();
  return true;
}

void DataPanel::SetDlgFocus() {
  DEBUG_LOG("called", "DataPanel::SetDlgFocus");
  // Here the focus goes to the panel inside the result page, not to the page itself.
  if (m_shown_page == kPageResult) {
    m_result_page.Panel().SetFocus();
    return;
  }
  if (PageDialog* p = PageWindow(m_shown_page)) p->SetFocus();
}

// ---------------------------------------------------------------- CQuintaraDlg

CQuintaraDlg::CQuintaraDlg(AppController& controller)
    : QuintaraDialog(MainTemplate()),
      m_ctl(controller),
      m_title_panel(controller),
      m_memu_panel(controller),
      m_data_panel(controller) {}

CQuintaraDlg::~CQuintaraDlg() {
  if (g_main_dlg == this) g_main_dlg = nullptr;
}

const char* CQuintaraDlg::AboutMenuText() { return "バージョン情報 Quintara(&A)..."; }

bool CQuintaraDlg::OnInitDialog() {
  g_main_dlg = this;
  const AppConfig& cfg = m_ctl.m_config;
  const Rect place = MainWindowPlacement(plat::ui::Ui().WorkArea(), cfg.m_window_rect);
  SetMinTrackSize(kMainMinWidth, kMainMinHeight);
  Move(place);
  BringToTop();
  Show(true);
  // Move has already set the normal place, so a maximized window still has one to go back to, and
  // OnClose can save it.
  if (cfg.m_window_maximize) ShowMaximized();
  if (!m_title_panel.CreateChild(this) || !m_memu_panel.CreateChild(this) || !m_data_panel.CreateChild(this)) {
    DEBUG_LOG("[ERROR]", "CQuintaraDlg::OnInitDialog", "panel creation failed.");
  }
  // Called directly because OnSize does no layout until m_initialized is set.
  LayoutPanels();
  ChangePage(kPageSelectEquipment, false);
  // Set last, so that size changes caused by Move or ShowMaximized above, before the panels exist,
  // do not reach LayoutPanels.
  m_initialized = true;
  return true;
}

// The title panel and the button bar keep the sizes they gave themselves in OnInitDialog; only the
// bar's position and the data panel depend on the window. With heights of 80 and 60 the data panel
// starts at 85 and takes the rest.
void CQuintaraDlg::LayoutPanels() {
  const Rect c = GetClientRect();
  const Rect t = m_title_panel.GetWindowRect();
  const Rect b = m_memu_panel.GetWindowRect();
  const int hT = t.bottom - t.top;
  const int hB = b.bottom - b.top;
  m_title_panel.Move(0, 0, t.right - t.left, hT);
  m_title_panel.Show(true);
  m_memu_panel.Move(c.right - (b.right - b.left), 0, b.right - b.left, hB);
  m_memu_panel.Show(true);
  const int d = std::max(hT, hB) + 5;
  m_data_panel.Move(0, d, c.right, c.bottom - d);
  m_data_panel.Show(true);
}

void CQuintaraDlg::OnSize(int type, int cx, int cy) {
  QuintaraDialog::OnSize(type, cx, cy);
  if (m_initialized) LayoutPanels();
}

void CQuintaraDlg::OnRButtonUp(unsigned, plat::ui::Point p) { ShowAboutMenu(*this, p); }

void CQuintaraDlg::OnSysCommand(unsigned id) {
  // Windows keeps the low four bits of a system command for its own use, so 16 to 31 all stand for
  // the command 16, the value of kIdmAboutBox.
  if (id >= 16 && id <= 31) {
    CAboutDlg about;
    about.DoModal(this);
  }
}

void CQuintaraDlg::OnPaint(plat::ui::Painter& painter) { QuintaraDialog::OnPaint(painter); }

bool CQuintaraDlg::ChangePage(int nextPage, bool isReturn) {
  DEBUG_LOG("called", "CQuintaraDlg::ChangePage", "next_page= %d, is_return= %d, m_current_page= %d", nextPage,
            isReturn ? 1 : 0, m_current_page);
  // Done ahead of the switch, so that page 0 is set up after the current result has been dropped.
  if (nextPage == kPageSelectEquipment) m_ctl.DiscardCurrentTestResult();
  if (!m_data_panel.ChangePage(nextPage, m_current_page)) return false;
  m_title_panel.SetupPage(nextPage);
  m_memu_panel.SetupPage(nextPage);
  // After a return there is no previous page. Going 0, 1, 2 and back to 1 leaves -1 here, so the
  // next return follows the fixed table in ReturnPage to page 0 and does not bounce to page 2.
  m_prev_page = isReturn ? -1 : m_current_page;
  m_current_page = nextPage;
  return true;
}

// The first switch gives each page a fixed target. The second overrides it when the previous page
// was 0, 1 or 2, and for 0 and 1 also clears the choice made there. Page 5 reached from page 4
// keeps the fixed target 0; page 2 reached from page 1 clears the test item and goes to 1.
void CQuintaraDlg::ReturnPage() {
  DEBUG_LOG("called", "CQuintaraDlg::ReturnPage", "m_prev_page= %d, m_current_page= %d", m_prev_page, m_current_page);
  int target = -1;
  switch (m_current_page) {
    case 1:
    case 5:
    case 6:
    case 7:
    case 8: target = 0; break;
    case 2:
    case 4: target = 1; break;
    // With no previous page the target stays -1 and the call does nothing.
    case 3: target = m_prev_page; break;
    default: break;
  }
  switch (m_prev_page) {
    case 0:
      // Cleared before ChangePage runs, as the title panel reads the category and test item during
      // the switch.
      m_ctl.m_test_category = -1;
      target = 0;
      break;
    case 1:
      m_ctl.m_test_item = -1;
      target = 1;
      break;
    case 2: target = 2; break;
    default: break;
  }
  if (target >= 0) ChangePage(target, true);
}

void CQuintaraDlg::OnClose() {
  const int answer = plat::ui::Ui().MessageBox(this, "終了しますか？", kAppTitle, plat::kMbYesNo);
  DEBUG_LOG("[OPERATION]", "CQuintaraDlg::OnClose", "MsgBox Clicked, ans= %s", answer == plat::kIdYes ? "Yes" : "No");
  if (answer != plat::kIdYes) return;
  // Closing does not pass through ChangePage, so the save on leaving page 7 is done here. A
  // failure is logged and the window still closes, whereas ChangePage would stay on the page.
  if (m_current_page == kPageAccompanyingDoc &&
      !m_data_panel.m_regist_accompanying_doc_page.UpdateAccompanyingDocFile()) {
    DEBUG_LOG("[ERROR]", "CQuintaraDlg::OnClose", "UpdateAccompanyingDocFile failed.");
  }
  AppConfig& cfg = m_ctl.m_config;
  // The normal rectangle is saved even when the window is maximized; the maximized state is kept
  // separately, and OnInitDialog restores the two in turn.
  const Rect normal = GetNormalRect();
  cfg.m_window_rect = AppRect{normal.left, normal.top, normal.right, normal.bottom};
  cfg.m_window_maximize = IsMaximized();
  // The folders used during the run are copied into the settings only here, after the user has
  // confirmed.
  cfg.m_csv_save_folder = m_ctl.m_last_csv_folder;
  cfg.m_image_import_folder = m_ctl.m_image_import_folder;
  if (!cfg.SaveAppConfig(m_ctl.m_ini_file_path)) {
    plat::ui::Ui().MessageBox(this, "Iniファイルの保存に失敗しました。", kAppTitle, plat::kMbOk | plat::kMbIconError);
  }
  // Ends DoModal in CQuintaraApp::InitInstance, even when the settings could not be written; the
  // program then goes on to ExitInstance.
  EndDialog(2);
}
