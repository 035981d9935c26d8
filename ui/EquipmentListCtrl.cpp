/*
 * Shows the equipment registry as a list and makes the chosen row the application's current
 * equipment. Sorting reorders the registry itself, after which the rows are refilled in its order
 * along with a parallel list of ids that leads from a row back to its equipment. InitializeColumn
 * ends with a sort, so setting up the columns also fills the list. Separately, the newest test
 * result of the current equipment decides which of the page's buttons are enabled.
 */
#include "ui/EquipmentListCtrl.h"

#include "core/CriticalSection.h"
#include "core/DebugLog.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"

EquipmentButtonStates ComputeEquipmentButtons(AppController& app) {
  EquipmentButtonStates s;
  const int32_t id = app.m_current_equip_id;
  // No current equipment is a normal state: all buttons are off and result stays true. An id that
  // is set but not found also leaves them off, with result false.
  if (id == 0) return s;
  EquipmentInfo* info = app.FindEquipmentInfo(id);
  if (info == nullptr) {
    s.result = false;
    return s;
  }
  const TestResult* newest = nullptr;
  if (EquipmentTestInfo* entry = app.FindEquipmentTestInfo(id)) {
    // The last result is taken as the newest, so this relies on results being kept in order. The
    // pointer is borrowed from the entry.
    if (!entry->results.empty()) newest = entry->results.back().get();
  }
  bool* e = s.enabled;
  // Without a test only the first test button opens. A newest result with a fix date opens the
  // second and third plus slot 3; one without opens slot 3 and its own category. An unfixed
  // category 1 thus enables 1023, 1025, 1026 and 1027.
  if (info->m_latest_test_no == 0 || newest == nullptr) {
    e[0] = true;
  } else if (!newest->fix_date.empty()) {
    e[1] = e[2] = e[3] = true;
  } else {
    e[3] = true;
    if (newest->category >= 0 && newest->category <= 2) e[newest->category] = true;
  }
  e[4] = e[5] = true;
  return s;
}

EquipmentListCtrl::EquipmentListCtrl() : m_app(&AppController::GetInstance()) {}

void EquipmentListCtrl::InitializeColumn() {
  // A hidden list's view is laid out only when it is first shown: until
  // then its client width is the control's less its one-pixel border.
  const int client = IsVisible() ? GetViewRect().Width() : GetClientRect().Width() - 2;
  const int hscroll = plat::ui::Ui().Metric(plat::ui::kSmCyHScroll);
  InsertColumn(0, "メーカー", 200, 0);
  InsertColumn(1, "装置名", 200, 0);
  // The 400 are the two fixed columns. A client width of 700 and a metric of 17 leave 283 here.
  InsertColumn(2, "ステーション名", client - 400 - hscroll, 0);
  Sort(0, true, false);
}

void EquipmentListCtrl::InitializeListItem() {
  DEBUG_LOG("called", "EquipmentListCtrl::InitializeListItem");
  SetRedraw(false);
  DeleteAllItems();
  m_ids.clear();
  EquipmentInfoContainer* container = m_app->m_equipment_manager.GetContainer();
  const int32_t count = container->GetCount();
  int selectRow = -1;
  for (int32_t i = 0; i < count; ++i) {
    EquipmentInfo* info = nullptr;
    std::string manufacturer, model, station;
    int32_t id = 0;
    {
      // The lock covers only the copying; the row is built from the copies after its release. A
      // null entry adds neither a row nor an id, which keeps m_ids in step with the rows.
      SerializeLock lock(container->GetCriticalSection(), true);
      info = container->GetByIndex(i);
      if (info == nullptr) continue;
      manufacturer = info->m_manufacturer;
      model = info->m_model_name;
      station = info->m_station_name;
      id = info->GetId();
    }
    const int row = InsertItem(GetItemCount(), manufacturer);
    SetItemText(row, 1, model);
    SetItemText(row, 2, station);
    m_ids.push_back(id);
    if (id == m_app->m_current_equip_id && m_app->m_current_equip_id != 0) selectRow = row;
  }
  // The current equipment's row is selected as a click would select it.
  if (selectRow >= 0) SetItemState(selectRow, plat::ui::kLvisSelected | plat::ui::kLvisFocused,
                                   plat::ui::kLvisSelected | plat::ui::kLvisFocused);
  SetRedraw(true);
  Invalidate();
}

void EquipmentListCtrl::Sort(int column, bool ascending, bool add) {
  (void)add;
  SetSortMark(column, ascending);
  m_sorted_column = column;
  if (column < 0 || column > 2) return;
  m_sort_key = column + 1;
  m_sort_ascending = ascending;
  EquipmentInfoContainer* container = m_app->m_equipment_manager.GetContainer();
  container->m_sorter.m_key = m_sort_key;
  container->m_sorter.m_ascending = m_sort_ascending;
  container->Sort();
  // The refill has to follow the sort at once, because m_ids still holds the old order.
  InitializeListItem();
}

void EquipmentListCtrl::OnColumnClick(int column) {
  // A second click on the sorted column turns the direction round.
  const bool ascending = column == m_sorted_column ? !m_sort_ascending : true;
  Sort(column, ascending, false);
}

int32_t EquipmentListCtrl::GetItemData(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_ids.size()) return 0;
  return m_ids[static_cast<size_t>(row)];
}

void EquipmentListCtrl::ClearSelection() {
  SetItemState(-1, 0, plat::ui::kLvisSelected | plat::ui::kLvisFocused);
}

void EquipmentListCtrl::OnItemChanged(const plat::ui::ItemChange& change) {
  DEBUG_LOG("[OPERATION]", "EquipmentListCtrl::OnLvnItemchanged", "LvnItemchanged");
  if ((change.changed & 0x8) == 0) return;
  // Changes that take a selection away stop here, so ClearSelection leaves the current equipment
  // as it is.
  if ((change.new_state & plat::ui::kLvisSelected) == 0) return;
  // The equipment is made current before the owner is told, so the owner's update sees the new
  // one.
  m_app->SelectEquipment(GetItemData(change.row));
  if (m_owner != nullptr) m_owner->UpdateUIControl();
}
