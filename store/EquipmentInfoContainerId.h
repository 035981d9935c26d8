// Identifier base of the equipment registry's container (its id is always 0).
#pragma once
#include <cstdint>

class EquipmentInfoContainerId {
 public:
  EquipmentInfoContainerId() = default;
  virtual ~EquipmentInfoContainerId() = default;

  int32_t m_equipment_info_container_id = 0;
};
