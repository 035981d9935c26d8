// The order of the equipment list: by one of its three identity texts,
// compared byte by byte as unsigned values, a text before every longer text
// that begins with it.
#pragma once
#include <cstdint>

class EquipmentInfo;

class EquipmentInfoSorter {
 public:
  enum : int32_t { kNone = -1, kManufacturer = 1, kModelName = 2, kStationName = 3 };

  EquipmentInfoSorter() = default;
  virtual ~EquipmentInfoSorter() = default;

  // True when a goes before b. With no key (or an unknown one) nothing goes
  // before anything.
  bool operator()(const EquipmentInfo* a, const EquipmentInfo* b) const;

  int32_t m_key = kNone;
  bool m_ascending = true;
};
