/*
 * Drives the main dialog from start to exit and checks its placement, page changes, title and
 * button bar, prompts, help and About box. The fixture supplies a controller and a scripted UI
 * service: a test queues the answer first, then performs the action that asks, and finally reads
 * the recorded calls, the log or the ini file. Placement is also tested alone as a plain function,
 * since its limits depend on exact pixel numbers. The dialog is built on the controller and has to
 * be destroyed before it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/message_box.h"
#include "tests/ui/UiAppFixture.h"
#include "ui/QuintaraDlg.h"
#include "ui/UiPrompt.h"
#include "platform/ui/menu.h"

namespace t = plat::ui::testing;
using plat::ui::Rect;

namespace {

// The saved rectangle is judged against the work area. A default-constructed one, with four zeros,
// stands for a start without saved settings.
struct PlacementCase {
  const char* name;
  Rect work;
  AppRect saved;
  Rect expected;
};

TEST(MainWindowPlacement, SavedRectangleOrCentredDefault) {
  const Rect full{0, 0, 1280, 1024};
  // The default size is 1024 x 680. Centred in 1280 x 1024 that gives left (1280 - 1024) / 2 = 128
  // and top (1024 - 680) / 2 = 172, hence right 1152 and bottom 852.
  const Rect centred{128, 172, 1152, 852};
  // A saved rectangle is kept when more than 40 pixels of it lie inside the work area in each
  // direction. With the left edge at 1240 just 1280 - 1240 = 40 remain and the default is used,
  // while 1239 leaves 41 and is kept. Being larger than the work area is no reason to refuse,
  // which lets a window that overhangs by 8 pixels on each side come back unchanged.
  const PlacementCase cases[] = {
      {"first start", full, {}, centred},
      // Centred by the work area's size: its origin is not added.
      {"work area below a top bar", Rect{0, 24, 1280, 1024}, {}, Rect{128, 160, 1152, 840}},
      {"inside", full, {100, 100, 1124, 780}, Rect{100, 100, 1124, 780}},
      {"bigger than the work area", full, {-8, -8, 1288, 1032}, Rect{-8, -8, 1288, 1032}},
      {"on a screen no longer there", full, {2000, 100, 3024, 780}, centred},
      {"overlaps by 40 px at the right", full, {1240, 100, 2264, 780}, centred},
      {"overlaps by 41 px at the right", full, {1239, 100, 2263, 780}, Rect{1239, 100, 2263, 780}},
      {"overlaps by 40 px at the bottom", full, {100, 984, 1124, 1664}, centred},
      {"overlaps by 40 px at the top", full, {100, -640, 1124, 40}, centred},
      {"inverted", full, {500, 500, 100, 100}, centred},
  };
  for (const auto& c : cases) {
    const Rect r = MainWindowPlacement(c.work, c.saved);
    // Comparing vectors makes a failure print all four edges at once, so the wrong one can be seen
    // without another run.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.name;
  }
}

// The value WritePrivateProfileStruct stores for a rectangle: the 16 bytes
// in hex, then their sum modulo 256.
std::string RectValue(const Rect& r) {
  // The order of the fields is part of the stored format. For {100, 100, 1124, 780} the result is
  // 64000000 64000000 64040000 0C030000 without the spaces, followed by the sum 3F: 100 + 100 +
  // 100 + 4 + 12 + 3 = 319, and 319 modulo 256 is 63.
  const int32_t f[4] = {r.left, r.top, r.right, r.bottom};
  std::string out;
  unsigned sum = 0;
  char hex[3];
  for (int32_t v : f) {
    for (int b = 0; b < 4; ++b) {
      // Takes the lowest byte first. The cast to unsigned keeps the shift well defined for
      // negative edges: -8 gives F8 FF FF FF.
      const unsigned byte = (static_cast<uint32_t>(v) >> (8 * b)) & 0xFF;
      sum += byte;
      std::snprintf(hex, sizeof hex, "%02X", byte);
      out += hex;
    }
  }
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return out + hex;
}

class MainDlgTest : public UiAppTest {
 protected:
  // The prompt and shell objects are members of the fixture, so they stay valid for as long as a
  // test runs. Without them the controller could not reach the scripted message boxes.
  void SetUp() override {
    UiAppTest::SetUp();
    if (IsSkipped()) return;
    StartController();
    // As the program sets them.
    m_ctl->SetUserPrompt(&m_prompt);
    m_ctl->SetShell(&m_shell);
  }
  // The dialog goes first because it was built on the controller that the base fixture looks
  // after. It is null in tests that never called Open().
  void TearDown() override {
    if (m_dlg) {
      m_dlg->Destroy();
      m_dlg.reset();
    }
    UiAppTest::TearDown();
  }
  // Uses EXPECT_TRUE because the ASSERT macros return without a value and can't be used in a
  // function that returns a reference. The dialog is kept in m_dlg, so the reference stays valid
  // until TearDown.
  CQuintaraDlg& Open() {
    m_dlg = std::make_unique<CQuintaraDlg>(*m_ctl);
    EXPECT_TRUE(m_dlg->CreateModeless());
    t::ProcessEvents();
    return *m_dlg;
  }
  // A missing button ends this helper alone and not the test that called it. The test is still
  // marked as failed.
  void Click(plat::ui::Dialog& d, int id) {
    auto* c = d.GetItem(id);
    ASSERT_NE(c, nullptr) << id;
    t::ClickButton(*c);
  }
  // A control that doesn't exist and one that is hidden are both left out, so the result says what
  // the user can see among the ids asked for.
  std::set<int> ShownItems(plat::ui::Dialog& d, std::initializer_list<int> ids) {
    std::set<int> shown;
    for (int id : ids) {
      if (d.GetItem(id) && d.GetItem(id)->IsShown()) shown.insert(id);
    }
    return shown;
  }
  std::unique_ptr<CQuintaraDlg> m_dlg;
  UiUserPrompt m_prompt;
  UiShell m_shell;
};

TEST_F(MainDlgTest, OpensOnPageZeroCentredWithExitAndHelpOnly) {
  CQuintaraDlg& d = Open();
  EXPECT_EQ(g_main_dlg, &d);
  EXPECT_EQ(d.CurrentPage(), 0);
  EXPECT_EQ(d.PrevPage(), 0);
  const Rect r = d.GetWindowRect();
  // An empty saved rectangle asks for the default. The expected value is computed from the actual
  // work area, so the test doesn't depend on the size of the screen.
  const Rect want = MainWindowPlacement(plat::ui::Ui().WorkArea(), AppRect{});
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{want.left, want.top, want.right, want.bottom}));
  EXPECT_EQ(ShownItems(d.Menu(), {1001, 1002, 1003, 1004, 1005}), (std::set<int>{1001, 1002}));
  EXPECT_TRUE(d.Data().m_select_equipment_page.IsVisible());
  EXPECT_FALSE(d.Data().m_select_test_item_page.IsShown());
  // Panels: title and bar at the top, the data panel 5 px below the taller.
  const Rect title = d.Title().GetWindowRect();
  const Rect bar = d.Menu().GetWindowRect();
  const Rect data = d.Data().GetWindowRect();
  EXPECT_EQ(title.left, 0);
  EXPECT_EQ(bar.right, d.GetClientRect().right);
  // The panels share no fixed height, so the taller of the two decides. If the title ended at 60
  // and the bar at 50, the data panel would start at 65.
  EXPECT_EQ(data.top, std::max(title.bottom, bar.bottom) + 5);
  EXPECT_EQ(data.bottom, d.GetClientRect().bottom);
  // The result page has its fixed size from the first layout on.
  const Rect rp = d.Data().m_result_page.GetWindowRect();
  EXPECT_EQ(rp.right - rp.left, 1008);
  EXPECT_EQ(rp.bottom - rp.top, 561);
  // Enlarging the window separates the two kinds of page: the result page must stay at 1008
  // pixels, while the equipment page has to take the full 1200.
  d.Move(Rect{r.left, r.top, r.left + 1200, r.top + 900});
  t::ProcessEvents();
  const Rect rp2 = d.Data().m_result_page.GetWindowRect();
  EXPECT_EQ(rp2.right - rp2.left, 1008);
  const Rect eq = d.Data().m_select_equipment_page.GetWindowRect();
  EXPECT_EQ(eq.right - eq.left, 1200) << "the other pages follow the panel";
}

TEST_F(MainDlgTest, BadSavedRectanglesGiveTheCentredDefault) {
  const Rect good{100, 100, 1124, 780};
  const std::string goodValue = RectValue(good);
  std::string badSum = goodValue;
  // Changes the last digit of the checksum to a different one in every case, whatever it was. For
  // this rectangle 3F becomes 30, while the 16 data bytes remain correct.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  // The first three values fail while being read: the full length is 34 digits, and 20 are too
  // few. The last one has a correct checksum and passes the reading, so it has to be refused by
  // the placement rule instead.
  const std::pair<const char*, std::string> cases[] = {
      {"wrong checksum", badSum},
      {"cut short", goodValue.substr(0, 20)},
      {"not hex", std::string(goodValue.size(), 'Z')},
      {"off every screen", RectValue(Rect{5000, 5000, 6024, 5680})},
  };
  const Rect centred = MainWindowPlacement(plat::ui::Ui().WorkArea(), AppRect{});
  for (const auto& [name, value] : cases) {
    // The stream is a temporary, so it is closed at the end of this statement. The file is
    // complete on disk before the controller starts and reads it.
    std::ofstream(m_root + "/Conf/Quintara.ini", std::ios::binary)
        << "[Quintara]\r\nWindow_Rect=" << value << "\r\nWindow_Maximize=0\r\n";
    // The settings are read at start, so each value needs a fresh controller. The dialog of the
    // previous pass is already gone at this point, which is why the old controller can be
    // replaced.
    m_ctl = std::make_unique<AppController>();
    StartController();
    CQuintaraDlg d(*m_ctl);
    ASSERT_TRUE(d.CreateModeless());
    t::ProcessEvents();
    const Rect r = d.GetWindowRect();
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{centred.left, centred.top, centred.right, centred.bottom}))
        << name;
    d.Destroy();
  }
  // A sound one is used.
  std::ofstream(m_root + "/Conf/Quintara.ini", std::ios::binary) << "[Quintara]\r\nWindow_Rect=" << goodValue << "\r\n";
  m_ctl = std::make_unique<AppController>();
  StartController();
  CQuintaraDlg d(*m_ctl);
  ASSERT_TRUE(d.CreateModeless());
  EXPECT_EQ(d.GetWindowRect().left, 100);
  // Never smaller than 1024 x 680.
  d.Move(Rect{100, 100, 600, 400});
  t::ProcessEvents();
  const Rect small = d.GetWindowRect();
  EXPECT_GE(small.right - small.left, 1024);
  EXPECT_GE(small.bottom - small.top, 680);
  d.Destroy();
}

TEST_F(MainDlgTest, ControllerPromptsGoThroughTheService) {
  struct Case {
    IUserPrompt::Buttons buttons;
    IUserPrompt::Icon icon;
    IUserPrompt::Answer def;
    int click;
    unsigned type;
    IUserPrompt::Answer answer;
  };
  // Each row gives the controller's own values on one side and the platform's flags on the other.
  // The default answer adds a flag just when it is No: kMbDefButton2 moves the preselected button
  // to the second place. A default of Yes or OK is the first button anyway and adds nothing.
  const Case cases[] = {
      {IUserPrompt::kOk, IUserPrompt::kIconNone, IUserPrompt::kAnswerOk, plat::kIdOk, plat::kMbOk,
       IUserPrompt::kAnswerOk},
      {IUserPrompt::kOk, IUserPrompt::kIconError, IUserPrompt::kAnswerOk, plat::kIdOk,
       plat::kMbOk | plat::kMbIconError, IUserPrompt::kAnswerOk},
      {IUserPrompt::kYesNo, IUserPrompt::kIconWarning, IUserPrompt::kAnswerYes, plat::kIdYes,
       plat::kMbYesNo | plat::kMbIconWarning, IUserPrompt::kAnswerYes},
      {IUserPrompt::kYesNo, IUserPrompt::kIconNone, IUserPrompt::kAnswerNo, plat::kIdNo,
       plat::kMbYesNo | plat::kMbDefButton2, IUserPrompt::kAnswerNo},
  };
  for (const auto& c : cases) {
    m_ui->ExpectMessageBox(c.click);
    EXPECT_EQ(m_prompt.Ask("質問", c.buttons, c.icon, c.def), c.answer);
    EXPECT_EQ(m_ui->Calls().back().type, c.type);
    EXPECT_EQ(m_ui->Calls().back().caption, "Quintara");
  }
  // A refusal by the shell has to reach the caller as false and also leave a line in the log.
  m_ui->ExpectOpenDocument(false);
  EXPECT_FALSE(m_shell.OpenDocument("C:\\Help\\Help.pdf"));
  EXPECT_TRUE(Logged("OpenDocument failed."));
}

TEST_F(MainDlgTest, SavedMaximisedWindowIsRestoredAndMaximised) {
  // The values are put into the loaded settings directly, because the dialog reads them when it is
  // created. They must be set before Open().
  m_ctl->m_config.m_window_rect = AppRect{100, 100, 1124, 780};
  m_ctl->m_config.m_window_maximize = true;
  CQuintaraDlg& d = Open();
  EXPECT_TRUE(d.IsMaximized());
  // The normal rectangle is the one the window returns to when it is no longer maximised. It has
  // to be the saved one and not the maximised size, or a restore would have no effect.
  const Rect n = d.GetNormalRect();
  EXPECT_EQ((std::vector<int>{n.left, n.top, n.right, n.bottom}), (std::vector<int>{100, 100, 1124, 780}));
}

TEST_F(MainDlgTest, CloseAnsweredNoChangesNothing) {
  CQuintaraDlg& d = Open();
  m_ui->ExpectMessageBox(plat::kIdNo);
  d.OnClose();
  ASSERT_EQ(m_ui->Calls().size(), 1u);
  EXPECT_EQ(m_ui->Calls()[0].text, "終了しますか？");
  EXPECT_EQ(m_ui->Calls()[0].type, plat::kMbYesNo) << "Yes and No, no icon";
  EXPECT_TRUE(Logged("MsgBox Clicked, ans= No"));
  EXPECT_TRUE(d.IsShown());
  // The settings are written after the Yes, not when the question is asked, so a No leaves the
  // folder without an ini file.
  EXPECT_FALSE(std::filesystem::exists(m_root + "/Conf/Quintara.ini"));
}

TEST_F(MainDlgTest, CloseAnsweredYesStoresPlacementAndFolders) {
  CQuintaraDlg& d = Open();
  m_ctl->m_last_csv_folder = "C:\\csv";
  m_ctl->m_image_import_folder = "D:\\images";
  // Read before the exit button is pressed, since the window is gone afterwards and this is what
  // the stored rectangle is compared with.
  const Rect placed = d.GetWindowRect();
  m_ui->ExpectMessageBox(plat::kIdYes);
  t::ClickButton(*d.Menu().GetItem(1001));
  EXPECT_TRUE(Logged("MemuPanel::OnBnClickedBtExit : Clicked"));
  EXPECT_TRUE(Logged("MsgBox Clicked, ans= Yes"));
  EXPECT_FALSE(d.IsShown()) << "the dialog ended";
  const std::string ini = ReadFile("Conf/Quintara.ini");
  EXPECT_NE(ini.find("Window_Rect=" + RectValue(placed) + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Window_Maximize=0\r\n"), std::string::npos);
  EXPECT_NE(ini.find("CSVSaveFolder=C:\\csv\r\n"), std::string::npos);
  EXPECT_NE(ini.find("ImageImportFolder=D:\\images\r\n"), std::string::npos);

  // The next start puts the window where it was: no creep.
  m_dlg->Destroy();
  // A second controller loads the ini file from disk. Using m_ctl again would prove nothing,
  // because it still holds the values in memory. It is declared before d2 and so outlives it.
  auto again = std::make_unique<AppController>();
  again->SetupFolders(WinRoot());
  again->LoadConfig("Quintara.ini");
  CQuintaraDlg d2(*again);
  ASSERT_TRUE(d2.CreateModeless());
  t::ProcessEvents();
  const Rect r2 = d2.GetWindowRect();
  EXPECT_EQ((std::vector<int>{r2.left, r2.top, r2.right, r2.bottom}),
            (std::vector<int>{placed.left, placed.top, placed.right, placed.bottom}));
  d2.Destroy();
}

TEST_F(MainDlgTest, FailedSettingsSaveIsReportedAndTheProgramStillEnds) {
  CQuintaraDlg& d = Open();
  std::filesystem::remove_all(m_root + "/Conf");
  // Both steps are needed: the removed folder forces the save to create it again, and the fault
  // makes exactly that creation fail.
  plat::InjectFileFault(plat::FileOp::kMkdir, plat::kErrorAccessDenied, 100, 0, "/Conf");
  // The answers are used in this order: Yes to the question whether to exit, then OK to the report
  // of the failed save.
  m_ui->ExpectMessageBox(plat::kIdYes);
  m_ui->ExpectMessageBox(plat::kIdOk);
  d.OnClose();
  // Faults are cleared before the first ASSERT. An early return from the test would otherwise
  // leave them active for the tests that follow.
  plat::ClearFileFaults();
  ASSERT_EQ(m_ui->Calls().size(), 2u);
  EXPECT_EQ(m_ui->Calls()[1].text, "Iniファイルの保存に失敗しました。");
  EXPECT_EQ(m_ui->Calls()[1].type, plat::kMbOk | plat::kMbIconError);
  EXPECT_FALSE(d.IsShown());
}

// One walk per row: what is clicked, then the page, the page before, the
// category and the item after each step.
struct Step {
  // kPageButton presses a button on the page being shown, kBar presses one on the button bar, and
  // kGo calls ChangePage directly for moves that have no button in these walks.
  enum Kind { kPageButton, kBar, kGo } kind;
  int id;  // button id, or the page for kGo
  // The values expected after the step. A prev of -1 marks a page reached with the return button,
  // and -1 for category or item means that none is chosen.
  int page, prev, category, item;
};

TEST_F(MainDlgTest, WalksThroughThePages) {
  using S = Step;
  // Where the return button leads depends on the page: 1 to 0, 2 to 1, 3 to 2, 4 to 1, and 5 or 8
  // to 0. The item is cleared on the way from 2 to 1 but kept from 4 to 1, so that another image
  // can be recorded for it. Item numbers don't simply follow the button ids: 1032 gives item 1,
  // while 1033 gives item 3.
  const std::vector<std::pair<const char*, std::vector<Step>>> walks = {
      {"0-1-2, back, back: item cleared, then category kept",
       {{S::kPageButton, 1022, 1, 0, 0, -1},
        {S::kPageButton, 1033, 2, 1, 0, 3},
        {S::kBar, 1003, 1, -1, 0, -1},
        {S::kBar, 1003, 0, -1, 0, -1}}},
      {"record, back: page 1 with the item kept",
       {{S::kPageButton, 1023, 1, 0, 1, -1},
        {S::kPageButton, 1031, 2, 1, 1, 0},
        {S::kGo, 3, 3, 2, 1, 0},
        {S::kGo, 4, 4, 3, 1, 0},
        {S::kBar, 1003, 1, -1, 1, 0}}},
      {"test item button on page 4",
       {{S::kPageButton, 1024, 1, 0, 2, -1},
        {S::kPageButton, 1036, 2, 1, 2, 6},
        {S::kGo, 3, 3, 2, 2, 6},
        {S::kGo, 4, 4, 3, 2, 6},
        {S::kBar, 1004, 1, 4, 2, 6}}},
      {"approval on page 4, back: page 0, category kept",
       {{S::kPageButton, 1022, 1, 0, 0, -1},
        {S::kPageButton, 1041, 2, 1, 0, 11},
        {S::kGo, 3, 3, 2, 0, 11},
        {S::kGo, 4, 4, 3, 0, 11},
        {S::kBar, 1005, 5, 4, 0, 11},
        {S::kBar, 1003, 0, -1, 0, 11}}},
      {"back from the result page: the image page",
       {{S::kPageButton, 1022, 1, 0, 0, -1},
        {S::kPageButton, 1032, 2, 1, 0, 1},
        {S::kGo, 3, 3, 2, 0, 1},
        {S::kBar, 1003, 2, -1, 0, 1}}},
      {"worksheet for approval from page 0, back: category cleared",
       {{S::kPageButton, 1025, 5, 0, -1, -1}, {S::kBar, 1003, 0, -1, -1, -1}}},
      {"image management and back",
       {{S::kPageButton, 1028, 8, 0, -1, -1}, {S::kBar, 1003, 0, -1, -1, -1}}},
  };
  CQuintaraDlg& d = Open();
  for (const auto& [name, steps] : walks) {
    // One dialog serves all walks, so each begins by going back to page 0. The category and item
    // are then cleared by hand, since a walk may end with both still set.
    ASSERT_TRUE(d.ChangePage(0, false));
    // No equipment is registered here: the walk stands in for one whose
    // newest result allows every button.
    for (int id = 1022; id <= 1027; ++id) d.Data().m_select_equipment_page.GetItem(id)->Enable(true);
    m_ctl->m_test_category = -1;
    m_ctl->m_test_item = -1;
    int n = 0;
    for (const Step& s : steps) {
      ++n;
      // Asks for the current page at every step, because the button belongs to that page's own
      // window and would not be found on the dialog itself.
      if (s.kind == Step::kPageButton) {
        Click(*d.Data().PageWindow(d.CurrentPage()), s.id);
      } else if (s.kind == Step::kBar) {
        Click(d.Menu(), s.id);
      } else {
        ASSERT_TRUE(d.ChangePage(s.id, false));
      }
      // The page, the page before, the category and the item are compared together, so a failure
      // shows the whole state after the step.
      EXPECT_EQ((std::vector<int>{d.CurrentPage(), d.PrevPage(), m_ctl->m_test_category, m_ctl->m_test_item}),
                (std::vector<int>{s.page, s.prev, s.category, s.item}))
          << name << ", step " << n;
      EXPECT_TRUE(d.Data().PageWindow(s.page)->IsShown()) << name << ", step " << n;
      EXPECT_EQ(d.Data().m_shown_page, s.page);
    }
  }
  // The log counts the buttons from 0: control 1022 is written as id 0.
  EXPECT_TRUE(Logged("SelectEquipmentPage::OnBnClickedMenuButton : Clicked, id= 0"));
  EXPECT_TRUE(Logged("MemuPanel::OnBnClickedBtReturn : Clicked"));
}

TEST_F(MainDlgTest, RefusedPageNumbersChangeNothing) {
  CQuintaraDlg& d = Open();
  // Starting from page 1 makes the check meaningful. On page 0 both the current and the previous
  // page would be 0, and a wrongly applied change could go unnoticed.
  ASSERT_TRUE(d.ChangePage(1, false));
  // Valid pages are 0 to 8, so -1 and 9 are the nearest values outside the range.
  for (int page : {-1, 9, 100}) {
    EXPECT_FALSE(d.ChangePage(page, false)) << page;
    EXPECT_EQ(d.CurrentPage(), 1);
    EXPECT_EQ(d.PrevPage(), 0);
    EXPECT_TRUE(d.Data().m_select_test_item_page.IsShown());
  }
}

TEST_F(MainDlgTest, ImagePageListIdsAndReturnFlag) {
  CQuintaraDlg& d = Open();
  SelectImagePage& p2 = d.Data().m_select_image_page;
  SeriesListCtrl& series = *p2.m_worklist_ctrl.GetSeriesListCtrl();
  ImageListCtrl& images = *p2.m_worklist_ctrl.GetImageListCtrl();
  // Any value other than 0 would do. It has to differ from 0 so that a reset can be told from ids
  // that were kept.
  auto setIds = [&] { series.m_study_info_id = images.m_study_info_id = images.m_series_info_id = 5; };
  ASSERT_TRUE(d.ChangePage(1, false));
  ASSERT_TRUE(d.ChangePage(2, false));
  EXPECT_FALSE(p2.m_last_setup_was_return);
  setIds();
  // The return flag depends on how page 2 was reached. Going forward from page 1 leaves it false,
  // and ReturnPage() from page 3 sets it.
  ASSERT_TRUE(d.ChangePage(3, false));
  d.ReturnPage();
  EXPECT_EQ(d.CurrentPage(), 2);
  EXPECT_TRUE(p2.m_last_setup_was_return) << "coming back from the result page";
  d.ReturnPage();  // 2 -> 1: the lists keep their ids
  EXPECT_EQ(images.m_series_info_id, 5);
  // Page 1 reached from page 0 begins a new selection and drops the ids, whereas page 1 reached by
  // returning from page 2 keeps them.
  ASSERT_TRUE(d.ChangePage(0, false));
  ASSERT_TRUE(d.ChangePage(1, false));  // 0 -> 1: reset
  EXPECT_EQ((std::vector<int>{series.m_study_info_id, images.m_study_info_id, images.m_series_info_id}),
            (std::vector<int>{0, 0, 0}));
}

TEST_F(MainDlgTest, TitleAndButtonBarPerPage) {
  struct Row {
    int page;
    std::set<int> title;
    std::set<int> bar;
  };
  // Exit and help, 1001 and 1002, are on every page. The return button 1003 is missing on page 0,
  // where there is nowhere to go back to, and on page 4, which offers 1004 and 1005 in its place.
  const Row rows[] = {
      {0, {}, {1001, 1002}},
      {1, {1011, 1012, 1013, 1015}, {1001, 1002, 1003}},
      {2, {1011, 1012, 1013, 1015, 1014, 1016}, {1001, 1002, 1003}},
      {3, {1011, 1012, 1013, 1015, 1014, 1016}, {1001, 1002, 1003}},
      {4, {1011, 1012, 1013, 1015}, {1001, 1002, 1004, 1005}},
      {5, {1011, 1012, 1013, 1015}, {1001, 1002, 1003}},
      {6, {1011, 1012}, {1001, 1002, 1003}},
      {7, {1011, 1012, 1017}, {1001, 1002, 1003}},
      {8, {1017}, {1001, 1002, 1003}},
  };
  CQuintaraDlg& d = Open();
  m_ctl->m_test_category = 1;
  m_ctl->m_test_item = 1;
  for (const Row& r : rows) {
    ASSERT_TRUE(d.ChangePage(r.page, false));
    EXPECT_EQ(ShownItems(d.Title(), {1011, 1012, 1013, 1014, 1015, 1016, 1017}), r.title) << "page " << r.page;
    EXPECT_EQ(ShownItems(d.Menu(), {1001, 1002, 1003, 1004, 1005}), r.bar) << "page " << r.page;
    if (r.page == 7) EXPECT_EQ(d.Title().GetItem(1017)->GetText(), "附属文書値登録");
    // Page 8 shows no equipment fields, so its heading moves to the left margin at 10. The other
    // pages must put the control back where 1015 stands, or page 7 would show it over its
    // neighbours after a visit to page 8.
    if (r.page == 8) {
      EXPECT_EQ(d.Title().GetItem(1017)->GetText(), "画像管理");
      EXPECT_EQ(d.Title().GetItem(1017)->GetWindowRect().left, 10);
    } else {
      EXPECT_EQ(d.Title().GetItem(1017)->GetWindowRect().left, d.Title().GetItem(1015)->GetWindowRect().left);
    }
  }
  EXPECT_EQ(d.Title().GetItem(1013)->GetText(), "不変性試験");
  EXPECT_EQ(d.Title().GetItem(1014)->GetText(), "平均CT値・均一性") << "the long form";
  // There is no category 7. The title must become empty and not keep the name of the last valid
  // category. SetupPage is called directly because changing the value alone doesn't refresh the
  // text.
  m_ctl->m_test_category = 7;
  d.Title().SetupPage(1);
  EXPECT_EQ(d.Title().GetItem(1013)->GetText(), "");
  // Going to page 0 drops the unsaved result.
  EXPECT_TRUE(d.Menu().SetupPage(4));
  // Page 4 has just shown 1004 and 1005. The refused page still hides them, so after a false
  // result the bar offers no page-specific button at all.
  EXPECT_FALSE(d.Menu().SetupPage(9));
  EXPECT_EQ(ShownItems(d.Menu(), {1003, 1004, 1005}), (std::set<int>{}));
}

TEST_F(MainDlgTest, EnterAndEscapeCloseNothing) {
  CQuintaraDlg& d = Open();
  ASSERT_TRUE(d.ChangePage(1, false));
  plat::ui::Control* button = d.Data().m_select_test_item_page.GetItem(1031);
  // Puts the focus on a button that would lead to page 2. If Enter were passed on to it, the
  // current page would no longer be 1.
  button->SetFocus();
  t::ProcessEvents();
  // Sends each key to the button, its page, the bar and the main dialog in turn, because a plain
  // dialog at any of these levels would take Enter as OK and Escape as Cancel and close itself.
  for (unsigned vk : {plat::ui::kVkReturn, plat::ui::kVkEscape}) {
    t::Key(*button, vk);
    t::Key(d.Data().m_select_test_item_page, vk);
    t::Key(d.Menu(), vk);
    t::Key(d, vk);
    t::ProcessEvents();
  }
  EXPECT_TRUE(d.IsShown());
  EXPECT_EQ(d.CurrentPage(), 1) << "no button was pressed by Enter";
  EXPECT_TRUE(d.Data().m_select_test_item_page.IsShown());
}

TEST_F(MainDlgTest, HelpOpensTheGuideOrSaysItIsMissing) {
  CQuintaraDlg& d = Open();
  // No guide exists in the folder yet, so the first click must end in a message and must not try
  // to open anything.
  m_ui->ExpectMessageBox(plat::kIdOk);
  Click(d.Menu(), 1002);
  ASSERT_EQ(m_ui->Calls().size(), 1u);
  EXPECT_EQ(m_ui->Calls()[0].text, "へプルファイルが見つかりません。");
  EXPECT_EQ(m_ui->Calls()[0].type, plat::kMbOk);

  std::ofstream(m_root + "/Help/Help.pdf") << "%PDF-1.4\n";
  m_ui->ExpectOpenDocument(true);
  Click(d.Menu(), 1002);
  ASSERT_EQ(m_ui->Calls().size(), 2u);
  EXPECT_EQ(m_ui->Calls()[1].kind, "OpenDocument");
  // The path is expected in Windows form with backslashes, although the test created the same file
  // through the host's own path.
  EXPECT_EQ(m_ui->Calls()[1].text, WinRoot() + "Help\\Help.pdf");
  EXPECT_TRUE(Logged("MemuPanel::OnBnClickedBtHelp : Clicked"));
}

TEST_F(MainDlgTest, AFailedSaveOnLeavingPageSevenKeepsIt) {
  CQuintaraDlg& d = Open();
  ASSERT_TRUE(d.ChangePage(7, false));
  RegistAccompanyingDocPage& p7 = d.Data().m_regist_accompanying_doc_page;
  // An edit while no equipment is current: the save fails.
  p7.m_list.m_values.SetReferenceValue({0, 0, 5000, "1.0"});
  m_ui->ExpectMessageBox(plat::kIdOk);
  // Leaving page 7 saves its values first. When that fails, the change of page is refused before
  // anything is switched, so page, title and edits stay together.
  EXPECT_FALSE(d.ChangePage(0, false));
  EXPECT_EQ(m_ui->Calls().back().text, "附属文書値の保存に失敗しました。");
  EXPECT_TRUE(Logged("UpdateAccompanyingDocFile failed."));
  EXPECT_EQ(d.CurrentPage(), 7);
  EXPECT_TRUE(p7.IsShown()) << "the edits stay on the page for another try";
  EXPECT_TRUE(d.Title().GetItem(1017)->IsShown()) << "the title stays page 7's";
  // At exit the failure is said and the exit goes on.
  m_log.clear();
  m_ui->ExpectMessageBox(plat::kIdYes);
  m_ui->ExpectMessageBox(plat::kIdOk);
  d.OnClose();
  EXPECT_TRUE(Logged("UpdateAccompanyingDocFile failed."));
  EXPECT_FALSE(d.IsShown());
}

}  // namespace

namespace {

TEST_F(MainDlgTest, GoingToPageZeroDropsTheUnsavedResult) {
  CQuintaraDlg& d = Open();
  // The result needs an equipment entry with the same id to be attached to, so the entry for
  // equipment 1 is added first.
  auto entry = std::make_unique<EquipmentTestInfo>();
  entry->equipment_id = 1;
  m_ctl->m_equipment_test_infos.push_back(std::move(entry));
  // Handed over to the controller, and the test doesn't delete it. After the return to page 0 it
  // has been dropped, so the pointer must not be used from there on.
  auto* unsaved = new TestResult();
  ASSERT_TRUE(m_ctl->AddTestResult(1, unsaved));
  m_ctl->m_current_test_result = unsaved;
  ASSERT_TRUE(d.ChangePage(1, false));
  ASSERT_TRUE(d.ChangePage(2, false));
  EXPECT_EQ(m_ctl->m_current_test_result, unsaved) << "kept on the way forward";
  // The first return leads from page 2 to page 1, the second to page 0, where both the current
  // result and its place in the equipment's list have to be gone.
  d.ReturnPage();
  d.ReturnPage();
  EXPECT_EQ(d.CurrentPage(), 0);
  EXPECT_EQ(m_ctl->m_current_test_result, nullptr);
  EXPECT_TRUE(m_ctl->m_equipment_test_infos[0]->results.empty());
}

}  // namespace

namespace {

TEST_F(MainDlgTest, TheAboutEntryIsInAContextMenuOfThePanels) {
  CQuintaraDlg& d = Open();
  std::vector<std::string> menus;
  unsigned answer = 0;
  // Stands in for the popup menu: it records the entries offered and returns the id to be chosen,
  // with 0 for a menu closed without a choice. It holds references to menus and answer.
  plat::ui::SetMenuHook([&](const std::vector<plat::ui::MenuItem>& items, plat::ui::Point) {
    for (const auto& i : items) menus.push_back(std::to_string(i.id) + " " + i.text);
    return answer;
  });
  t::ModalDrivers drivers;
  // Registered before the click, because the About box is modal and the click doesn't return until
  // something closes it. The driver does that with Escape.
  drivers.Expect([](plat::ui::Dialog& about) {
    EXPECT_EQ(about.GetText(), "バージョン情報 Quintara");
    t::Key(about, plat::ui::kVkEscape);
  });
  answer = 16;
  t::Click(d.Title(), plat::ui::Point{600, 5}, plat::ui::MouseButton::Right);
  t::ProcessEvents();
  EXPECT_EQ(drivers.Runs(), 1);
  answer = 0;  // dismissed: nothing opens
  t::Click(d.Menu(), plat::ui::Point{2, 2}, plat::ui::MouseButton::Right);
  t::ProcessEvents();
  // Removes the hook while the local variables it refers to still exist. A later menu would
  // otherwise call it with dead references.
  plat::ui::SetMenuHook({});
  EXPECT_EQ(menus, (std::vector<std::string>{"16 バージョン情報 Quintara(&A)...", "16 バージョン情報 Quintara(&A)..."}));
  EXPECT_EQ(drivers.Runs(), 1);
  // Commands 16 to 31 are the About box; others are not.
  drivers.Expect([](plat::ui::Dialog& about) { t::Key(about, plat::ui::kVkReturn); });
  d.OnSysCommand(31);
  // No driver is queued for this call, as the one above was used up by 31. The total stays at 2:
  // one run from the title's menu and one from command 31.
  d.OnSysCommand(32);
  EXPECT_EQ(drivers.Runs(), 2);
}

}  // namespace
