/*
 * Tests the equipment list and the rule for the buttons beside it. A header click sorts the
 * registry itself and the list shows that order, while a row click sets the controller's current
 * equipment and notifies the owner. ComputeEquipmentButtons needs no window: it derives six states
 * from the current equipment's newest result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/PagesFixture.h"
#include "ui/EquipmentListCtrl.h"

namespace {

using plat::ui::ControlKind;
using plat::ui::Dialog;
using plat::ui::DialogTemplate;
using plat::ui::Rect;
namespace t = plat::ui::testing;

// Counts the notifications, so a test can tell a chosen row from a mere change of the selection.
class Owner : public IEquipmentListOwner {
 public:
  bool UpdateUIControl() override {
    ++calls;
    return true;
  }
  int calls = 0;
};

class ListHost : public Dialog {
 public:
  explicit ListHost(AppController& c)
      : Dialog(DialogTemplate{500, 300, "eq", "MS UI Gothic", 9, plat::ui::kDialogCaption,
                              {{kIdEquipmentList, ControlKind::ReportList, "", Rect{0, 0, 490, 200}, 0}}}) {
    list.SetController(&c);
    Bind(kIdEquipmentList, list);
  }
  EquipmentListCtrl list;
};

class EquipmentListTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    if (IsSkipped()) return;
    // With model M0 this third maker comes last by manufacturer but first by model, so sorting by
    // the two columns gives different orders.
    c_.m_equipment_manager.GetContainer()->CreateEquipmentInfo(0, "MakerC", "M0", "ST-C");
    ASSERT_TRUE(m_top.Create(nullptr, Rect{0, 0, 1100, 800}, plat::ui::kStyleVisible));
    m_host = std::make_unique<ListHost>(c_);
    ASSERT_TRUE(m_host->CreateChild(&m_top));
    m_host->list.m_owner = &m_owner;
  }
  EquipmentListCtrl& L() { return m_host->list; }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> v;
    for (int r = 0; r < L().GetItemCount(); ++r) v.push_back(L().GetItemText(r, col));
    return v;
  }
  // Reads the registry directly, to be compared with the manufacturer column on screen.
  std::vector<std::string> Registry() {
    std::vector<std::string> v;
    for (EquipmentInfo* e : c_.m_equipment_manager.GetContainer()->m_list) v.push_back(e->m_manufacturer);
    return v;
  }
  plat::ui::Window m_top;
  std::unique_ptr<ListHost> m_host;
  Owner m_owner;
};

TEST_F(EquipmentListTest, HeaderClicksSortTheRegistryAndTheChosenRowStaysSelected) {
  L().InitializeColumn();
  EXPECT_EQ(L().GetColumnTitle(2), "ステーション名");
  EXPECT_EQ(L().GetColumnWidth(0), 200);
  // The last column takes the width left by the two columns before it, less a strip as wide as the
  // system metric.
  EXPECT_EQ(L().GetColumnWidth(2),
            L().GetViewRect().Width() - 400 - plat::ui::Ui().Metric(plat::ui::kSmCyHScroll));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"MakerA", "MakerB", "MakerC"}));
  EXPECT_EQ(Registry(), Column(0)) << "the registry holds the list's order";
  EXPECT_EQ(L().GetSelectedCount(), 0);

  // A click on a row makes its equipment current and tells the page.
  t::ProcessEvents();
  const Rect r1 = L().GetSubItemRect(1, 0);
  t::Click(L(), {r1.left + 5, (r1.top + r1.bottom) / 2});
  EXPECT_EQ(c_.m_current_equip_id, 1) << "MakerB was registered first";
  // The item data is the equipment id, which stays with its row however the list is sorted.
  EXPECT_EQ(L().GetItemData(1), 1);
  EXPECT_EQ(m_owner.calls, 1);

  L().OnColumnClick(1);  // model: M0, M1, M2
  EXPECT_EQ(Column(1), (std::vector<std::string>{"M0", "M1", "M2"}));
  // Column 1 becomes sort key 2. A newly clicked column sorts upwards, and a second click on it
  // turns the order round.
  EXPECT_EQ(c_.m_equipment_manager.GetContainer()->m_sorter.m_key, 2);
  // The selection follows the equipment and not the row number: MakerB moves from row 1 to row 2,
  // and to row 0 in descending order.
  EXPECT_EQ(L().GetNextItem(-1, plat::ui::kLvisSelected), 2) << "MakerB's row followed";
  L().OnColumnClick(1);  // again: descending
  EXPECT_EQ(Column(1), (std::vector<std::string>{"M2", "M1", "M0"}));
  EXPECT_FALSE(c_.m_equipment_manager.GetContainer()->m_sorter.m_ascending);
  EXPECT_EQ(Registry(), Column(0));
  EXPECT_EQ(L().GetNextItem(-1, plat::ui::kLvisSelected), 0);
  EXPECT_EQ(c_.m_current_equip_id, 1);

  // Clearing the selection chooses nothing.
  const int before = m_owner.calls;
  L().ClearSelection();
  EXPECT_EQ(L().GetSelectedCount(), 0);
  EXPECT_EQ(m_owner.calls, before);
}

// The enable table of buttons 1022 to 1027.
TEST_F(EquipmentListTest, ButtonsFollowTheNewestResult) {
  struct Case {
    const char* name;
    int32_t latest_test_no;
    int category;  // -2: no result
    bool approved;
    // In order of button number. The first three start an acceptance, constancy or semi-acceptance
    // test, the fourth needs a result, and the last two need a current equipment.
    std::vector<bool> enabled;
  };
  // An open test leaves the button of its own category as the one enabled among the first three,
  // and an unknown category leaves none. An approved test enables the second and third whatever
  // its category was.
  const std::vector<Case> cases = {
      {"new equipment", 0, -2, false, {true, false, false, false, true, true}},
      {"tests numbered but none loaded", 4, -2, false, {true, false, false, false, true, true}},
      {"constancy open", 4, 1, false, {false, true, false, true, true, true}},
      {"acceptance open", 4, 0, false, {true, false, false, true, true, true}},
      {"semi-acceptance open", 4, 2, false, {false, false, true, true, true, true}},
      {"odd category open", 4, 5, false, {false, false, false, true, true, true}},
      {"acceptance approved", 4, 0, true, {false, true, true, true, true, true}},
      {"constancy approved", 4, 1, true, {false, true, true, true, true, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EquipmentTestInfo& e = Current(2);
    // Results of the case before would otherwise count as the newest one.
    e.results.clear();
    c_.FindEquipmentInfo(2)->m_latest_test_no = k.latest_test_no;
    if (k.category != -2) {
      auto r = std::make_unique<TestResult>();
      r->category = k.category;
      r->test_no = 4;
      // A fixing date is what makes a result approved.
      if (k.approved) r->fix_date = "2024/05/01";
      e.results.push_back(std::move(r));
    }
    const EquipmentButtonStates s = ComputeEquipmentButtons(c_);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(std::vector<bool>(s.enabled, s.enabled + 6), k.enabled);
  }
  // Id 0 means that no equipment is chosen: the buttons are off, but this is no failure. An id
  // that is not registered, as 99 below, is reported as one.
  c_.m_current_equip_id = 0;
  const EquipmentButtonStates none = ComputeEquipmentButtons(c_);
  EXPECT_EQ(std::vector<bool>(6, false), std::vector<bool>(none.enabled, none.enabled + 6));
  EXPECT_TRUE(none.result);
  c_.m_current_equip_id = 99;
  EXPECT_FALSE(ComputeEquipmentButtons(c_).result) << "an id without a registry entry";
  EXPECT_FALSE(ComputeEquipmentButtons(c_).enabled[4]);
}

}  // namespace
