// A fresh controller over a temporary root with two registered equipment,
// the window layer started, scripted boxes and results built in memory.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/png_codec.h"
#include "platform/ui/paint.h"
#include "platform/ui/service.h"
#include "platform/ui/testing/ui_testing.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "store/StudyTableHandler.h"
#include "store/TestInfoTableHandler.h"
#include "tests/platform/sys/TempTree.h"

// Gives page tests a controller whose folders, equipment register and tables lie in a temporary
// tree, plus a scripted service for message boxes and file dialogs. SetUp writes empty tables
// before UpdateEquipmentTestInfo runs, and a failed assertion there keeps the test body from
// running. Tests then take an entry from Current and pass it to AddResult; both change the
// controller's lists in memory and save nothing.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!plat::ui::testing::StartApp()) GTEST_SKIP() << "no font";
    plat::ui::SetUiService(&m_ui);
    c_.SetupFolders(t_.Win() + "\\");
    c_.LoadConfig("Quintara.ini");
    EquipmentInfoContainer& reg = *c_.m_equipment_manager.GetContainer();
    reg.CreateEquipmentInfo(0, "MakerB", "M2", "ST-B");
    reg.CreateEquipmentInfo(0, "MakerA", "M1", "ST-A");
    ASSERT_TRUE(StudyTableHandler().SaveStudyTable(t_.Win("Data\\StudyDB\\Study.tbl"), {}));
    ASSERT_TRUE(c_.SaveEquipmentInfo());
    ASSERT_TRUE(TestInfoTableHandler().SaveTestInfoTable(c_.GetTestInfoTablePath(), {}, 0));
    ASSERT_TRUE(c_.UpdateEquipmentTestInfo());
  }
  // Runs even when SetUp skipped the test. Pending events are handled while m_ui is still
  // installed, and the service pointer is cleared before m_ui is destroyed.
  void TearDown() override {
    plat::ui::testing::ProcessEvents();
    plat::ui::SetUiService(nullptr);
  }

  // Makes equipment id current with an entry, as a selection would.
  EquipmentTestInfo& Current(int32_t id) {
    // The controller and the container each hold a current id, so both are set to keep them in
    // step.
    c_.m_current_equip_id = id;
    c_.m_equipment_manager.GetContainer()->m_current_id = id;
    EquipmentTestInfo* e = c_.FindEquipmentTestInfo(id);
    if (e == nullptr) {
      c_.m_equipment_test_infos.push_back(std::make_unique<EquipmentTestInfo>());
      e = c_.m_equipment_test_infos.back().get();
      e->equipment_id = id;
    }
    return *e;
  }
  // The entry owns the result through a unique_ptr, so the returned reference survives later
  // additions. A testNo of 0 or less gets no entry in m_test_infos.
  TestResult& AddResult(EquipmentTestInfo& e, int32_t testNo, int32_t category,
                        const std::vector<TestItemResult>& rows) {
    auto r = std::make_unique<TestResult>();
    r->equipment_id = e.equipment_id;
    r->test_no = testNo;
    r->category = category;
    for (const TestItemResult& row : rows) r->rows.SetTestItemResult(row);
    e.results.push_back(std::move(r));
    if (testNo > 0) c_.m_test_infos.push_back({testNo, e.equipment_id, ""});
    return *e.results.back();
  }
  // A small PNG at a path of the program's form.
  void Png(const std::string& path, int w, int h) {
    std::filesystem::create_directories(std::filesystem::path(plat::ToSystemPath(path)).parent_path());
    plat::ui::MemoryDc mem(w, h);
    ASSERT_TRUE(mem.Valid());
    ASSERT_TRUE(plat::gfx::WritePng(*mem.surface(), plat::ToSystemPath(path)));
  }

  // Declared before the controller, so the tree is destroyed after it.
  TempTree t_;
  AppController c_;
  plat::ui::testing::ScriptedUi m_ui;
};
