// The result page inside the main window on a real controller: a dose item
// is entered, recorded (the capture becomes the item's result image and
// the worksheet follows), and recorded again after a No and a Yes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/gfx/png_codec.h"
#include "platform/sys/message_box.h"
#include "platform/sys/path_boundary.h"
#include "store/EquipmentInfo.h"
#include "tests/support/Phantom.h"
#include "tests/ui/UiAppFixture.h"
#include "ui/QuintaraDlg.h"
#include "ui/UiPrompt.h"

namespace t = plat::ui::testing;

namespace {

// Holds a main window over a controller with one imported image, one chosen scanner and an open
// test, so that a test can go straight to the result page.
class ResultRecordTest : public UiAppTest {
 protected:
  void SetUp() override {
    UiAppTest::SetUp();
    // A skip in the base SetUp only returns from that function. Without this check the code below
    // would run with no controller.
    if (IsSkipped()) return;
    std::filesystem::create_directories(m_root + "/Tidebox");
    StartController();
    m_ctl->LoadDB();
    m_ctl->SetUserPrompt(&m_prompt);
    phantom::PhantomRecipe recipe;
    recipe.columns = recipe.rows = 64;
    recipe.pixelSize = 4.0;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import reads it.
    std::ofstream(m_root + "/Tidebox/ct.dcm", std::ios::binary) << phantom::MakeCtDicomFile(recipe);
    int32_t files = 0, registered = 0;
    ASSERT_TRUE(m_ctl->ImportDicomDir(files, registered));
    ASSERT_EQ(registered, 1);
    m_dlg = std::make_unique<CQuintaraDlg>(*m_ctl);
    ASSERT_TRUE(m_dlg->CreateModeless());
    t::ProcessEvents();
    // As pages 0 and 1 leave it: the scanner, the category, its open test.
    EquipmentInfo* e = m_ctl->m_equipment_manager.GetContainer()->GetByIndex(0);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(m_ctl->SelectEquipment(e->GetId()));
    m_ctl->m_test_category = 1;
    ASSERT_TRUE(m_ctl->SetupCurrentTestResult());
  }
  void TearDown() override {
    // The window works on *m_ctl, which the base TearDown destroys, so it has to go first. After a
    // skipped SetUp there is no window, hence the test for null.
    if (m_dlg) m_dlg->Destroy();
    m_dlg.reset();
    UiAppTest::TearDown();
  }
  ResultPanel& Panel() { return m_dlg->Data().m_result_page.Panel(); }
  void EnterFreeAir(const std::vector<const char*>& readings) {
    // The driver has to be in place before the click, because the input button opens a modal
    // dialog and the click returns only once it has closed. The readings go into column 1 from row
    // 0 down, and the calculate button finishes the entry.
    t::ModalDrivers md;
    md.Expect([&](plat::ui::Dialog& d) {
      auto& dlg = dynamic_cast<InputCtdiDlg&>(d);
      for (size_t i = 0; i < readings.size(); ++i) dlg.Grid().SetItemText(int(i), 1, readings[i]);
      t::ClickButton(*d.GetItem(InputCtdiDlg::kIdcCalc));
    });
    t::ClickButton(*Panel().GetItem(ResultPanel::kIdcInput));
  }
  void Record() {
    t::ClickButton(*Panel().GetItem(ResultPanel::kIdcRecord));
    t::ProcessEvents();
  }

  UiUserPrompt m_prompt;
  std::unique_ptr<CQuintaraDlg> m_dlg;
};

TEST_F(ResultRecordTest, DoseRecordedWithItsCaptureThenAskedBeforeTheSecond) {
  m_ctl->m_test_item = 11;
  m_ctl->m_scan_thickness_um = 10000;
  int records = 0;
  // The controller's recording, counted.
  Panel().m_record_worksheet = [&] {
    ++records;
    // The real recording still runs behind the counter, so the worksheet and the image file are
    // written as usual.
    return m_ctl->RecordWorksheet();
  };
  ASSERT_TRUE(m_dlg->ChangePage(kPageResult, false));
  EnterFreeAir({"10.0", "10.2", "9.8"});
  // The value is the mean of the readings: (10.0 + 10.2 + 9.8) / 3 = 10.00.
  EXPECT_EQ(Panel().GetItem(ResultPanel::kIdcValue1)->GetText(), "10.00");
  Record();
  EXPECT_EQ(records, 1);
  EXPECT_EQ(m_dlg->CurrentPage(), kPageWorksheetRecorded);
  EXPECT_TRUE(m_ui->Calls().empty());  // nothing recorded yet: no question
  const std::string image = plat::ToSystemPath(m_ctl->GetCurrentResultImagePath());
  auto png = plat::gfx::ReadPng(image);
  ASSERT_TRUE(png) << image;
  EXPECT_EQ(png->Width(), 1008);
  EXPECT_EQ(png->Height(), 561);
  // Once recorded, the capture exists only under the item's own path; the temporary file must be
  // gone.
  EXPECT_FALSE(std::filesystem::exists(plat::ToSystemPath(m_ctl->GetTemporaryResultImagePath())));
  ASSERT_NE(m_ctl->m_current_test_result, nullptr);
  EXPECT_TRUE(m_ctl->IsExistTestItemResult());

  // Again: the page starts a new input; No keeps page 3, Yes records.
  ASSERT_TRUE(m_dlg->ChangePage(kPageResult, false));
  // The value box is empty although the item already has a recorded result: coming back to the
  // page does not load the old value.
  EXPECT_EQ(Panel().GetItem(ResultPanel::kIdcValue1)->GetText(), "");
  EnterFreeAir({"11.0", "11.0", "11.3"});
  // The answer is queued before the click, since the question is asked and answered while the
  // click is being handled.
  m_ui->ExpectMessageBox(plat::kIdNo);
  Record();
  EXPECT_EQ(records, 1);
  EXPECT_EQ(m_dlg->CurrentPage(), kPageResult);
  EXPECT_EQ(m_ui->Calls().back().text, "ワークシートの結果を更新しますか？");
  // After a No the button stays usable, which the next step needs: the same input is recorded
  // without being entered again.
  EXPECT_TRUE(Panel().GetItem(ResultPanel::kIdcRecord)->IsEnabled());
  m_ui->ExpectMessageBox(plat::kIdYes);
  Record();
  EXPECT_EQ(records, 2);
  EXPECT_EQ(m_dlg->CurrentPage(), kPageWorksheetRecorded);
  EXPECT_TRUE(Logged("MsgBox Clicked, ans= No"));
  EXPECT_TRUE(Logged("MsgBox Clicked, ans= Yes"));
}

}  // namespace
