// One CT scanner the program knows, identified by the Manufacturer,
// Manufacturer's Model Name and Station Name of its images.
#pragma once
#include <cstdint>
#include <string>

#include "core/PackedDateTime.h"
#include "dicom/tree/EquipmentInfoId.h"

class EquipmentInfo : public EquipmentInfoId {
 public:
  EquipmentInfo() = default;
  ~EquipmentInfo() override = default;

  // The id is the base's m_equipment_info_id (0 until the container issues one).
  int32_t GetId() const { return m_equipment_info_id; }

  PackedDateTime m_created = 0;  // 0 = not yet stored in "Equipment.tbl"
  PackedDateTime m_updated = 0;
  std::string m_manufacturer;
  std::string m_model_name;
  std::string m_station_name;
  int32_t m_latest_test_no = 0;  // 0 = no test saved yet
  bool m_has_accompanying_doc = false;  // an "AccompanyingDocInfo.dat" was written
  bool m_has_basic_value = false;       // a "BasicValueInfo.dat" was written
};
