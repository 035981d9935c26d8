// Owner of the one equipment registry of the program.
#pragma once
#include "store/EquipmentInfoContainer.h"

class EquipmentManager {
 public:
  EquipmentManager() = default;
  virtual ~EquipmentManager() { m_container.Clear(); }
  EquipmentManager(const EquipmentManager&) = delete;
  EquipmentManager& operator=(const EquipmentManager&) = delete;

  EquipmentInfoContainer* GetContainer() { return &m_container; }

  EquipmentInfoContainer m_container;
};
