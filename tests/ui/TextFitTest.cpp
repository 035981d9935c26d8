// Every text of the main window (its pages and panels, shown or not) and of
// its dialogs shows whole in the fonts the window layer draws it in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/message_box.h"
#include "platform/ui/testing/text_fit.h"
#include "store/TestResult.h"
#include "tests/ui/UiAppFixture.h"
#include "ui/InputCtdiDlg.h"
#include "ui/QuintaraApp.h"
#include "ui/QuintaraDlg.h"
#include "ui/ReferResultDlg.h"
#include "ui/RegistApprovalDlg.h"

namespace {

namespace t = plat::ui::testing;

class TextFitTest : public UiAppTest {
 protected:
  void SetUp() override {
    UiAppTest::SetUp();
    if (IsSkipped()) return;
    StartController();
  }
  // The cut texts of a dialog, opened without an owner.
  std::vector<std::string> Cut(plat::ui::Dialog& d) {
    EXPECT_TRUE(d.CreateModeless());
    t::ProcessEvents();
    std::vector<std::string> cut = t::CutTexts(d);
    d.Destroy();
    return cut;
  }
};

TEST_F(TextFitTest, MainWindowAndItsDialogsShowEveryTextWhole) {
  using V = std::vector<std::string>;
  CQuintaraDlg main(*m_ctl);
  EXPECT_EQ(Cut(main), V{});
  InputCtdiDlg ctdi(*m_ctl);
  EXPECT_EQ(Cut(ctdi), V{});
  TestResult result;
  RegistApprovalDlg approval(&result);
  EXPECT_EQ(Cut(approval), V{});
  CAboutDlg about;
  EXPECT_EQ(Cut(about), V{});
  m_ui->ExpectMessageBox(plat::kIdOk);  // no result image to show
  ReferResultDlg refer(m_root + "/none.png", "Quintara");
  EXPECT_EQ(Cut(refer), V{});
}

// The lists take the page's proportional face: narrow letters are narrow.
TEST_F(TextFitTest, PageListsDrawInAProportionalFace) {
  CQuintaraDlg main(*m_ctl);
  ASSERT_TRUE(main.CreateModeless());
  t::ProcessEvents();
  plat::ui::Window& list = *main.Data().m_select_image_page.m_worklist_ctrl.GetImageListCtrl();
  EXPECT_LT(list.GetTextExtent("iiiiiiiiii").cx, list.GetTextExtent("MMMMMMMMMM").cx);
  EXPECT_EQ(list.GetTextExtent("iiiiiiiiii").cy, 17) << "16 pixels, the page's 12 points";
  main.Destroy();
}

}  // namespace
