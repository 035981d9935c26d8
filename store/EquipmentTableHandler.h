// Reads and writes "Equipment.tbl", the table of the registered equipment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "store/DbRecords.h"

class EquipmentTableHandler {
 public:
  EquipmentTableHandler() = default;
  virtual ~EquipmentTableHandler() = default;

  // Records in use, in file order; *lastId gets the last issued equipment id
  // (word 5) on success only.
  bool LoadEquipmentTable(const std::string& path, std::vector<EquipmentRecord>& list, int32_t* lastId);
  bool SaveEquipmentTable(const std::string& path, const std::vector<EquipmentRecord>& list, int32_t lastId);
};
