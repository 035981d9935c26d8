/*
 * Drives the worksheet page and the result image dialog through their own controls and compares
 * positions, texts and written bytes with exact values. The fixture puts the page in a top window
 * and gives equipment 1 a single result, so a test can set up a page number and click at once.
 * Answers for save dialogs and message boxes are queued in m_ui, and code for modal dialogs in
 * ModalDrivers, before the click or call that opens them. The first test swaps the page's CSV
 * writer for a lambda, while the last lets the default writer run and reads the file back.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/message_box.h"
#include "tests/ui/PagesFixture.h"
#include "ui/Pages.h"
#include "ui/ReferResultDlg.h"

namespace {

namespace t = plat::ui::testing;
using plat::ui::Rect;

class WorksheetPageTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it is asked for again before a
    // page is built on the fixture.
    if (IsSkipped()) return;
    ASSERT_TRUE(m_top.Create(nullptr, Rect{0, 0, 1100, 700}, plat::ui::kStyleVisible));
    m_page = std::make_unique<WorksheetPage>(c_);
    ASSERT_TRUE(m_page->CreateChild(&m_top));
    // The layout checks count from this size: right edges at 1000 - 10 and the list's bottom at
    // 560 - 10.
    m_page->Move(0, 0, 1000, 560);
    m_page->Show(true);
    EquipmentTestInfo& e = Current(1);
    AddResult(e, 1, 1, {{0, 0, 5000, "10.00", ""}});
    c_.m_test_category = 1;
  }
  void TearDown() override {
    // The page was built on c_ and sits in m_top, so it goes before the base fixture is taken
    // down.
    m_page.reset();
    PagesTest::TearDown();
  }
  plat::ui::Window m_top;
  std::unique_ptr<WorksheetPage> m_page;
};

TEST_F(WorksheetPageTest, ButtonsLayoutAndTheCsvFlow) {
  EXPECT_FALSE(m_page->SetupPage(3));
  for (int page : {4, 6}) {
    EXPECT_TRUE(m_page->SetupPage(page));
    EXPECT_FALSE(m_page->GetItem(1081)->IsShown()) << page;
    EXPECT_FALSE(m_page->GetItem(1082)->IsShown()) << page;
  }
  // Page 6 was set up last and lists the results of all tests; page 5 below switches the same list
  // back.
  EXPECT_TRUE(m_page->m_worksheet_list.AllResults());
  ASSERT_TRUE(m_page->SetupPage(5));
  EXPECT_TRUE(m_page->GetItem(1081)->IsShown());
  EXPECT_TRUE(m_page->GetItem(1082)->IsShown());
  EXPECT_FALSE(m_page->m_worksheet_list.AllResults());
  const Rect a = m_page->GetItem(1081)->GetWindowRect();
  const Rect b = m_page->GetItem(1082)->GetWindowRect();
  const Rect l = m_page->m_worksheet_list.GetWindowRect();
  EXPECT_EQ(a.left, 10);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(b.right, 1000 - 10);
  EXPECT_EQ(l.left, 10);
  // The buttons start at y 0, so their height plus a gap of 10 is where the list begins.
  EXPECT_EQ(l.top, a.Height() + 10);
  EXPECT_EQ(l.right, 1000 - 10);
  EXPECT_EQ(l.bottom, 560 - 10);

  // Cancel writes nothing; a chosen file goes to the writer with the body,
  // and the folder is kept; a failed write is said.
  std::string gotPath, gotBody;
  // Captured by reference, so clearing it later makes the same writer report a failure.
  bool ok = true;
  m_page->m_save_worksheet_csv = [&](const std::string& p, const std::string& body) {
    gotPath = p;
    gotBody = body;
    return ok;
  };
  // An empty optional stands for a cancelled save dialog.
  m_ui.ExpectSaveFile(std::nullopt);
  t::ClickButton(*m_page->GetItem(1082));
  EXPECT_TRUE(gotPath.empty());
  m_ui.ExpectSaveFile(std::string("C:\\出力\\ws.csv"));
  t::ClickButton(*m_page->GetItem(1082));
  EXPECT_EQ(gotPath, "C:\\出力\\ws.csv");
  EXPECT_EQ(gotBody, m_page->m_worksheet_list.MakeCsvBuffer());
  EXPECT_EQ(c_.m_last_csv_folder, "C:\\出力");
  // The two calls are the cancelled and the accepted save dialog; a message box would make three.
  EXPECT_EQ(m_ui.Calls().size(), 2u) << "no box after a written file";
  ok = false;
  m_ui.ExpectSaveFile(std::string("D:\\ws.csv"));
  m_ui.ExpectMessageBox(plat::kIdOk);
  t::ClickButton(*m_page->GetItem(1082));
  // The folder is kept although the write failed. A drive root keeps its backslash, unlike the
  // folder "C:\\出力" above.
  EXPECT_EQ(c_.m_last_csv_folder, "D:\\");
  ASSERT_EQ(m_ui.Calls().size(), 4u);
  // Calls 0 to 2 are save dialogs, so index 3 is the message box.
  EXPECT_EQ(m_ui.Calls()[3].text, "CSV保存できませんでした。");
  EXPECT_EQ(m_ui.Calls()[3].type, plat::kMbOk | plat::kMbIconError);
}

TEST_F(WorksheetPageTest, TheResultImageDialogIsSizedFromTheImage) {
  Png(t_.Win("r.png"), 300, 200);
  t::ModalDrivers drivers;
  drivers.Expect([](plat::ui::Dialog& d) {
    auto& dlg = dynamic_cast<ReferResultDlg&>(d);
    const Rect c = dlg.GetClientRect();
    const Rect templ = dlg.MapDialogRect({0, 0, dlg.Template().width, dlg.Template().height});
    // The image's 300 pixels plus 10.
    EXPECT_EQ(c.Width(), 310);
    EXPECT_EQ(c.Height(), templ.Height() + 200);
    const Rect ok = dlg.GetItem(plat::kIdOk)->GetWindowRect();
    EXPECT_EQ(ok.top, 10);
    EXPECT_EQ(ok.right, 300);
    const Rect cap = dlg.GetItem(kIdReferResultCaption)->GetWindowRect();
    EXPECT_EQ(cap.left, 10);
    EXPECT_EQ(cap.Height(), 30);
    EXPECT_EQ(cap.right, ok.left - 10);
    EXPECT_EQ(dlg.GetItem(kIdReferResultCaption)->GetText(), "見出し");
    // Drawn from y 50, scaled to fit the rest without distortion.
    const Rect img = dlg.ImageRect();
    EXPECT_EQ(img.top, 50);
    EXPECT_EQ(img.left, 0);
    // The smaller ratio wins. The width alone would allow 310 / 300, about 1.03, but the height
    // left below y 50 may allow less.
    const double s = std::min(310.0 / 300, (c.Height() - 50.0) / 200);
    EXPECT_EQ(img.Width(), static_cast<int>(300 * s));
    EXPECT_EQ(img.Height(), static_cast<int>(200 * s));
    // The dialog is modal, so the driver has to close it before ShowReferResultDlg can return.
    t::ClickButton(*dlg.GetItem(plat::kIdOk));
  });
  ShowReferResultDlg(nullptr, t_.Win("r.png"), "見出し");
}

// A captured result page (1008 x 561) opened over a main window that fills
// the screen: the grown dialog lies on the screen, "閉じる" with it.
TEST_F(WorksheetPageTest, TheResultImageDialogOpensWholeOnTheScreen) {
  Png(t_.Win("page.png"), 1008, 561);
  const Rect work = plat::ui::Ui().WorkArea();
  plat::ui::Window main;
  ASSERT_TRUE(main.Create(nullptr, work, plat::ui::kStyleVisible));
  plat::ui::Window page;
  ASSERT_TRUE(page.Create(&main, Rect{0, 100, work.Width(), work.Height()}, plat::ui::kStyleVisible));
  t::ModalDrivers drivers;
  drivers.Expect([&work](plat::ui::Dialog& d) {
    const Rect r = d.GetWindowRect();
    // 1008 pixels of image plus 10, as with the smaller image.
    EXPECT_EQ(r.Width(), 1018);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    plat::ui::Control* ok = d.GetItem(plat::kIdOk);
    EXPECT_EQ(ok->GetText(), "閉じる");
    const Rect b = ok->GetWindowRect();
    // The button's rectangle counts from the dialog's corner, so the dialog's own position is
    // added to get screen coordinates.
    EXPECT_LE(r.left + b.right, work.right) << "the close button is on the screen";
    EXPECT_LE(r.top + b.bottom, work.bottom);
    t::ClickButton(*ok);
  });
  ShowReferResultDlg(&page, t_.Win("page.png"), "見出し");
}

}  // namespace

namespace {

// Through the controller's writer: CP932, CR LF, the body's header of six
// quoted fields, a quote in a name doubled, the trailing empty line.
TEST_F(WorksheetPageTest, ThePageFiveCsvOnDisk) {
  // Points at the result the fixture added, so the names set next land in the column that page 5
  // shows.
  c_.m_current_test_result = c_.FindEquipmentTestInfo(1)->results.back().get();
  c_.m_current_test_result->safety_manager = "O\"Neil";
  c_.m_current_test_result->performer = "実施";
  ASSERT_TRUE(m_page->SetupPage(5));
  m_ui.ExpectSaveFile(t_.Win("ws.csv"));
  t::ClickButton(*m_page->GetItem(1082));
  EXPECT_TRUE(m_ui.Calls().size() == 1u) << "written without a box";
  const std::string csv = t_.Read("ws.csv");
  // The literals are split before "C" because a hex escape takes in every hex digit that follows:
  // \x83C would be read as one number.
  const std::string header =
      "\"\x8E\x8E\x8C\xB1\x8D\x80\x96\xDA\",\"\x8F\xAC\x95\xAA\x97\xDE\",\"\x83X\x83\x89\x83" "C\x83X\x8C\xFA[mm]\","
      "\"\x95\x8D\x91\xAE\x95\xB6\x8F\x91\x92l\",\"\x8A\xEE\x91\x62\x92l\",\"\x95s\x95\xCF\x90\xAB\x8E\x8E\x8C\xB1\"\r\n";
  // The line break in front shows that the header is not the first line of the file.
  EXPECT_NE(csv.find("\r\n" + header), std::string::npos);
  EXPECT_NE(csv.find("\"\x83m\x83" "C\x83Y\",\"\",\" 5.000mm\",\"\",\"\",\"10.00\"\r\n"), std::string::npos);
  EXPECT_NE(csv.find(",\"O\"\"Neil\"\r\n"), std::string::npos);
  ASSERT_GE(csv.size(), 4u);
  EXPECT_EQ(csv.substr(csv.size() - 4), "\r\n\r\n");
  // A bare LF pair would mean that the empty line at the end missed its CR.
  EXPECT_EQ(csv.find("\n\n"), std::string::npos);
  EXPECT_FALSE(t_.Has("ws.csv.$tmp"));
}

}  // namespace
