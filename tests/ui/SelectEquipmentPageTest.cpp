#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sys/message_box.h"
#include "tests/support/WalkPhantomSet.h"
#include "tests/ui/UiAppFixture.h"
#include "ui/Pages.h"

namespace {

namespace t = plat::ui::testing;
using plat::ui::Rect;

class SelectEquipmentPageTest : public UiAppTest {
 protected:
  void SetUp() override {
    UiAppTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(root_ + "/Tidebox");
    StartController();
    ctl_->LoadDB();
    ASSERT_TRUE(top_.Create(nullptr, Rect{0, 0, 1100, 700}, plat::ui::kStyleVisible));
    page_ = std::make_unique<SelectEquipmentPage>(*ctl_);
    ASSERT_TRUE(page_->CreateChild(&top_));
    page_->Move(0, 0, 1008, 561);
    page_->Show(true);
    page_->SetupPage();
    t::ProcessEvents();
  }
  void TearDown() override {
    page_.reset();
    UiAppTest::TearDown();
  }
  void Import(int answer = plat::kIdOk) {
    ui_->ExpectMessageBox(answer);
    t::ClickButton(*page_->GetItem(kIdBtImportImage));
  }
  void ChooseRow(int row) {
    const Rect c = page_->m_equipment_list.GetSubItemRect(row, 0);
    t::Click(page_->m_equipment_list, {c.left + 5, (c.top + c.bottom) / 2});
  }
  plat::ui::Window top_;
  std::unique_ptr<SelectEquipmentPage> page_;
};

TEST_F(SelectEquipmentPageTest, ImportBoxesAndTheSelectionAfterThem) {
  // An empty registry: only image management and import.
  EXPECT_EQ(page_->m_equipment_list.GetItemCount(), 0);
  for (int id = kIdBtAcceptance; id <= kIdBtAccompanyingDoc; ++id) EXPECT_FALSE(page_->GetItem(id)->IsEnabled()) << id;
  EXPECT_TRUE(page_->GetItem(kIdBtImageManagement)->IsEnabled());

  // Nothing received.
  Import();
  ASSERT_EQ(ui_->Calls().size(), 1u);
  EXPECT_EQ(ui_->Calls()[0].text, "登録する画像はありませんでした。");
  EXPECT_EQ(ui_->Calls()[0].type, plat::kMbOk | plat::kMbIconInformation);

  // The set: both scanners listed, none chosen.
  ASSERT_TRUE(phantom::WriteWalkPhantomSet(root_ + "/Tidebox"));
  Import();
  EXPECT_EQ(ui_->Calls()[1].text, "5個の画像を登録しました。");
  ASSERT_EQ(page_->m_equipment_list.GetItemCount(), 2);
  EXPECT_EQ(page_->m_equipment_list.GetSelectedCount(), 0);
  EXPECT_EQ(ctl_->m_current_equip_id, 0);

  ChooseRow(1);
  const int32_t chosen = ctl_->m_current_equip_id;
  ASSERT_NE(chosen, 0);
  EXPECT_TRUE(page_->GetItem(kIdBtAcceptance)->IsEnabled());

  // Nothing new: the equipment is no longer current, and its row no longer
  // shows it chosen, so a click on it chooses it again.
  Import();
  EXPECT_EQ(ui_->Calls()[2].text, "登録する画像はありませんでした。");
  EXPECT_EQ(ctl_->m_current_equip_id, 0);
  EXPECT_EQ(page_->m_equipment_list.GetSelectedCount(), 0);
  EXPECT_FALSE(page_->GetItem(kIdBtAcceptance)->IsEnabled());
  ChooseRow(1);
  EXPECT_EQ(ctl_->m_current_equip_id, chosen);

  // No received-files folder: the import fails.
  std::filesystem::remove_all(root_ + "/Tidebox");
  Import();
  EXPECT_EQ(ui_->Calls()[3].text, "画像を登録できませんでした。");
  EXPECT_EQ(ui_->Calls()[3].type, plat::kMbOk | plat::kMbIconError);
  EXPECT_TRUE(Logged("ImportDicomDir failed."));
  EXPECT_EQ(ctl_->m_current_equip_id, 0);

  // A hidden page only logs.
  page_->Show(false);
  t::ClickButton(*page_->GetItem(kIdBtImportImage));
  EXPECT_EQ(ui_->Calls().size(), 4u);
  EXPECT_TRUE(Logged("SelectEquipmentPage::OnBnClickedBtImportImage : Hide window"));
}

TEST_F(SelectEquipmentPageTest, ImageManagementClearsTheEquipmentAndItsRow) {
  ASSERT_TRUE(phantom::WriteWalkPhantomSet(root_ + "/Tidebox"));
  Import();
  ChooseRow(0);
  ASSERT_NE(ctl_->m_current_equip_id, 0);
  t::ClickButton(*page_->GetItem(kIdBtImageManagement));
  EXPECT_EQ(ctl_->m_current_equip_id, 0);
  EXPECT_EQ(ctl_->m_station_name, "");
  EXPECT_EQ(ctl_->m_test_category, -1);
  EXPECT_EQ(page_->m_equipment_list.GetSelectedCount(), 0);
  EXPECT_TRUE(Logged("SelectEquipmentPage::OnBnClickedMenuButton : Clicked, id= 6"));
}

}  // namespace
