// The registered CT scanners of page 0: manufacturer, model and station.
// The registry's order is the list's order (and the order "Equipment.tbl" is
// written in): a header click sorts the registry and refills the list.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/ui/report_list.h"

class AppController;

enum : int {
  kIdEquipmentList = 1021,
  kIdBtAcceptance = 1022,
  kIdBtConstancy = 1023,
  kIdBtSemiAcceptance = 1024,
  kIdBtWorksheetApproval = 1025,
  kIdBtWorksheetAll = 1026,
  kIdBtAccompanyingDoc = 1027,
  kIdBtImageManagement = 1028,
  kIdBtImportImage = 1029,
};

// Told after a row choice made an equipment current.
class IEquipmentListOwner {
 public:
  virtual ~IEquipmentListOwner() = default;
  virtual bool UpdateUIControl() = 0;
};

// Which of buttons 1022 to 1027 page 0 enables for the current equipment,
// and whether that equipment was found (false also disables them all).
struct EquipmentButtonStates {
  bool enabled[6] = {false, false, false, false, false, false};  // 1022 .. 1027
  bool result = true;
};
EquipmentButtonStates ComputeEquipmentButtons(AppController& app);

class EquipmentListCtrl : public plat::ui::ReportList {
 public:
  EquipmentListCtrl();
  void SetController(AppController* app) { m_app = app; }

  void InitializeColumn();
  void InitializeListItem();
  // column 0..2 sorts by manufacturer, model, station.
  void Sort(int column, bool ascending, bool add);

  // The equipment id of a row (0 off the rows).
  int32_t GetItemData(int row) const;
  // Takes every row's selection away (no equipment is chosen by that).
  void ClearSelection();

  void OnItemChanged(const plat::ui::ItemChange& change) override;
  void OnColumnClick(int column) override;

  IEquipmentListOwner* m_owner = nullptr;
  int32_t m_sort_key = 1;
  bool m_sort_ascending = true;

 private:
  AppController* m_app;
  std::vector<int32_t> m_ids;
  int m_sorted_column = -1;
};
