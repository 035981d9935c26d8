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

class ResultRecordTest : public UiAppTest {
 protected:
  void SetUp() override {
    UiAppTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(root_ + "/Tidebox");
    StartController();
    ctl_->LoadDB();
    ctl_->SetUserPrompt(&prompt_);
    phantom::PhantomRecipe recipe;
    recipe.columns = recipe.rows = 64;
    recipe.pixelSize = 4.0;
    std::ofstream(root_ + "/Tidebox/ct.dcm", std::ios::binary) << phantom::MakeCtDicomFile(recipe);
    int32_t files = 0, registered = 0;
    ASSERT_TRUE(ctl_->ImportDicomDir(files, registered));
    ASSERT_EQ(registered, 1);
    dlg_ = std::make_unique<CQuintaraDlg>(*ctl_);
    ASSERT_TRUE(dlg_->CreateModeless());
    t::ProcessEvents();
    // As pages 0 and 1 leave it: the scanner, the category, its open test.
    EquipmentInfo* e = ctl_->m_equipment_manager.GetContainer()->GetByIndex(0);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(ctl_->SelectEquipment(e->GetId()));
    ctl_->m_test_category = 1;
    ASSERT_TRUE(ctl_->SetupCurrentTestResult());
  }
  void TearDown() override {
    if (dlg_) dlg_->Destroy();
    dlg_.reset();
    UiAppTest::TearDown();
  }
  ResultPanel& Panel() { return dlg_->Data().m_result_page.Panel(); }
  void EnterFreeAir(const std::vector<const char*>& readings) {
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

  UiUserPrompt prompt_;
  std::unique_ptr<CQuintaraDlg> dlg_;
};

TEST_F(ResultRecordTest, DoseRecordedWithItsCaptureThenAskedBeforeTheSecond) {
  ctl_->m_test_item = 11;
  ctl_->m_scan_thickness_um = 10000;
  int records = 0;
  // The controller's recording, counted.
  Panel().m_record_worksheet = [&] {
    ++records;
    return ctl_->RecordWorksheet();
  };
  ASSERT_TRUE(dlg_->ChangePage(kPageResult, false));
  EnterFreeAir({"10.0", "10.2", "9.8"});
  EXPECT_EQ(Panel().GetItem(ResultPanel::kIdcValue1)->GetText(), "10.00");
  Record();
  EXPECT_EQ(records, 1);
  EXPECT_EQ(dlg_->CurrentPage(), kPageWorksheetRecorded);
  EXPECT_TRUE(ui_->Calls().empty());  // nothing recorded yet: no question
  const std::string image = plat::ToSystemPath(ctl_->GetCurrentResultImagePath());
  auto png = plat::gfx::ReadPng(image);
  ASSERT_TRUE(png) << image;
  EXPECT_EQ(png->Width(), 1008);
  EXPECT_EQ(png->Height(), 561);
  EXPECT_FALSE(std::filesystem::exists(plat::ToSystemPath(ctl_->GetTemporaryResultImagePath())));
  ASSERT_NE(ctl_->m_current_test_result, nullptr);
  EXPECT_TRUE(ctl_->IsExistTestItemResult());

  // Again: the page starts a new input; No keeps page 3, Yes records.
  ASSERT_TRUE(dlg_->ChangePage(kPageResult, false));
  EXPECT_EQ(Panel().GetItem(ResultPanel::kIdcValue1)->GetText(), "");
  EnterFreeAir({"11.0", "11.0", "11.3"});
  ui_->ExpectMessageBox(plat::kIdNo);
  Record();
  EXPECT_EQ(records, 1);
  EXPECT_EQ(dlg_->CurrentPage(), kPageResult);
  EXPECT_EQ(ui_->Calls().back().text, "ワークシートの結果を更新しますか？");
  EXPECT_TRUE(Panel().GetItem(ResultPanel::kIdcRecord)->IsEnabled());
  ui_->ExpectMessageBox(plat::kIdYes);
  Record();
  EXPECT_EQ(records, 2);
  EXPECT_EQ(dlg_->CurrentPage(), kPageWorksheetRecorded);
  EXPECT_TRUE(Logged("MsgBox Clicked, ans= No"));
  EXPECT_TRUE(Logged("MsgBox Clicked, ans= Yes"));
}

}  // namespace
