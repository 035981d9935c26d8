/*
 * Picks the text the key names from both entries and compares the two; a key without a text gives
 * no order at all.
 */
#include "store/EquipmentInfoSorter.h"

#include <string>

#include "store/EquipmentInfo.h"

namespace {
const std::string* KeyText(const EquipmentInfo* e, int32_t key) {
  switch (key) {
    case EquipmentInfoSorter::kManufacturer: return &e->m_manufacturer;
    case EquipmentInfoSorter::kModelName: return &e->m_model_name;
    case EquipmentInfoSorter::kStationName: return &e->m_station_name;
    default: return nullptr;
  }
}
}  // namespace

bool EquipmentInfoSorter::operator()(const EquipmentInfo* a, const EquipmentInfo* b) const {
  const std::string* ta = KeyText(a, m_key);
  const std::string* tb = KeyText(b, m_key);
  if (ta == nullptr || tb == nullptr) return false;
  // std::string compares its bytes as unsigned char, then by length.
  int c = ta->compare(*tb);
  // Equal texts give false in both directions, as the strict weak ordering of standard sorts
  // demands.
  if (c == 0) return false;
  return m_ascending ? c < 0 : c > 0;
}
