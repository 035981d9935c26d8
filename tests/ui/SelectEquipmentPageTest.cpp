/*
 * Runs the equipment page in a plain top window on a real controller and checks what an import and
 * the image management button do to the chosen scanner. Files are put into the Tidebox folder, the
 * import button is clicked with a scripted answer waiting, and the box text, the list and the
 * controller's current equipment are compared. Row selection and m_current_equip_id have to agree:
 * both are cleared together, and the acceptance button is enabled only while a scanner is chosen.
 */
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

// The page is a child of m_top and refers to *m_ctl, so TearDown destroys it before the base class
// releases the controller. m_top is declared before the page and outlives it.
class SelectEquipmentPageTest : public UiAppTest {
 protected:
  void SetUp() override {
    UiAppTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(m_root + "/Tidebox");
    StartController();
    m_ctl->LoadDB();
    ASSERT_TRUE(m_top.Create(nullptr, Rect{0, 0, 1100, 700}, plat::ui::kStyleVisible));
    m_page = std::make_unique<SelectEquipmentPage>(*m_ctl);
    ASSERT_TRUE(m_page->CreateChild(&m_top));
    m_page->Move(0, 0, 1008, 561);
    m_page->Show(true);
    m_page->SetupPage();
    t::ProcessEvents();
  }
  void TearDown() override {
    m_page.reset();
    UiAppTest::TearDown();
  }
  // Queues one answer and then clicks, so it fits only an import that ends in exactly one message
  // box. The answer must be waiting first, because the box opens during the click.
  void Import(int answer = plat::kIdOk) {
    m_ui->ExpectMessageBox(answer);
    t::ClickButton(*m_page->GetItem(kIdBtImportImage));
  }
  // Sends a real mouse click, 5 pixels inside the row's left edge and at half its height, so the
  // choice goes through the list's own handling and reaches the controller as a user's click
  // would.
  void ChooseRow(int row) {
    const Rect c = m_page->m_equipment_list.GetSubItemRect(row, 0);
    t::Click(m_page->m_equipment_list, {c.left + 5, (c.top + c.bottom) / 2});
  }
  plat::ui::Window m_top;
  std::unique_ptr<SelectEquipmentPage> m_page;
};

// One long sequence on a single page: every import adds one box, so the index into Calls() rises
// from 0 to 3 and a new step in between shifts the later ones.
TEST_F(SelectEquipmentPageTest, ImportBoxesAndTheSelectionAfterThem) {
  // An empty registry: only image management and import.
  EXPECT_EQ(m_page->m_equipment_list.GetItemCount(), 0);
  // The loop relies on the button ids from acceptance to accompanying documents being consecutive.
  for (int id = kIdBtAcceptance; id <= kIdBtAccompanyingDoc; ++id) EXPECT_FALSE(m_page->GetItem(id)->IsEnabled()) << id;
  EXPECT_TRUE(m_page->GetItem(kIdBtImageManagement)->IsEnabled());

  // Nothing received.
  Import();
  ASSERT_EQ(m_ui->Calls().size(), 1u);
  EXPECT_EQ(m_ui->Calls()[0].text, "登録する画像はありませんでした。");
  EXPECT_EQ(m_ui->Calls()[0].type, plat::kMbOk | plat::kMbIconInformation);

  // The set: both scanners listed, none chosen.
  ASSERT_TRUE(phantom::WriteWalkPhantomSet(m_root + "/Tidebox"));
  Import();
  EXPECT_EQ(m_ui->Calls()[1].text, "5個の画像を登録しました。");
  ASSERT_EQ(m_page->m_equipment_list.GetItemCount(), 2);
  EXPECT_EQ(m_page->m_equipment_list.GetSelectedCount(), 0);
  EXPECT_EQ(m_ctl->m_current_equip_id, 0);

  ChooseRow(1);
  // Kept so that the later click on the same row can be shown to choose the same scanner again.
  const int32_t chosen = m_ctl->m_current_equip_id;
  ASSERT_NE(chosen, 0);
  EXPECT_TRUE(m_page->GetItem(kIdBtAcceptance)->IsEnabled());

  // Nothing new: the equipment is no longer current, and its row no longer
  // shows it chosen, so a click on it chooses it again.
  Import();
  EXPECT_EQ(m_ui->Calls()[2].text, "登録する画像はありませんでした。");
  EXPECT_EQ(m_ctl->m_current_equip_id, 0);
  EXPECT_EQ(m_page->m_equipment_list.GetSelectedCount(), 0);
  EXPECT_FALSE(m_page->GetItem(kIdBtAcceptance)->IsEnabled());
  ChooseRow(1);
  EXPECT_EQ(m_ctl->m_current_equip_id, chosen);

  // No received-files folder: the import fails.
  std::filesystem::remove_all(m_root + "/Tidebox");
  // The scanner was chosen again just before, so the zero id checked below shows that a failed
  // import drops the choice too.
  Import();
  EXPECT_EQ(m_ui->Calls()[3].text, "画像を登録できませんでした。");
  EXPECT_EQ(m_ui->Calls()[3].type, plat::kMbOk | plat::kMbIconError);
  EXPECT_TRUE(Logged("ImportDicomDir failed."));
  EXPECT_EQ(m_ctl->m_current_equip_id, 0);

  // A hidden page only logs.
  m_page->Show(false);
  // Clicked directly instead of through Import(), which would queue an answer for a box that must
  // not appear. The count staying at 4 proves that none did.
  t::ClickButton(*m_page->GetItem(kIdBtImportImage));
  EXPECT_EQ(m_ui->Calls().size(), 4u);
  EXPECT_TRUE(Logged("SelectEquipmentPage::OnBnClickedBtImportImage : Hide window"));
}

TEST_F(SelectEquipmentPageTest, ImageManagementClearsTheEquipmentAndItsRow) {
  ASSERT_TRUE(phantom::WriteWalkPhantomSet(m_root + "/Tidebox"));
  Import();
  ChooseRow(0);
  // Makes sure that something was chosen; otherwise the cleared values below would prove nothing.
  ASSERT_NE(m_ctl->m_current_equip_id, 0);
  t::ClickButton(*m_page->GetItem(kIdBtImageManagement));
  // Leaving for image management resets the id, the station name and the test category together,
  // so no part of the old choice stays in the controller.
  EXPECT_EQ(m_ctl->m_current_equip_id, 0);
  EXPECT_EQ(m_ctl->m_station_name, "");
  EXPECT_EQ(m_ctl->m_test_category, -1);
  EXPECT_EQ(m_page->m_equipment_list.GetSelectedCount(), 0);
  EXPECT_TRUE(Logged("SelectEquipmentPage::OnBnClickedMenuButton : Clicked, id= 6"));
}

}  // namespace
