// Identifier base that ties a study, a series or an image to the equipment
// (scanner) it was assigned to. Always the first base of those records.
#pragma once
#include <cstdint>

class EquipmentInfoId {
 public:
  EquipmentInfoId() = default;
  virtual ~EquipmentInfoId() = default;

  // 0 = no equipment assigned yet.
  int32_t m_equipment_info_id = 0;
};
