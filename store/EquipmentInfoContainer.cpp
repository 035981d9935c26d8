/*
 * Owns the known scanners in a list and finds them by id through a map from id to list position.
 * Adding appends to both, and sorting moves the list entries and then rebuilds the map, so ids
 * outlive a sort while positions do not. The first scanner added becomes the current one until the
 * container is cleared.
 */
#include "store/EquipmentInfoContainer.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "store/EquipmentInfo.h"

EquipmentInfoContainer::~EquipmentInfoContainer() { Clear(); }

// The container takes ownership, and Clear deletes the object. An id other than 0 is kept as
// given; 0 asks for a new one.
int32_t EquipmentInfoContainer::AddEquipmentInfo(EquipmentInfo* equipment) {
  if (equipment == nullptr) return 0;
  SerializeLock lock(&m_section, true);
  if (equipment->m_equipment_info_id == 0) {
    // With m_next_id at 3 and ids 3 and 4 taken, the scanner gets 5 and the next search starts at
    // 6.
    int32_t id = m_next_id == 0 ? 1 : m_next_id;
    // An id in use names another equipment's folder: it is passed over.
    while (m_id_index_map.count(id) != 0 && id < INT32_MAX) ++id;
    equipment->m_equipment_info_id = id;
    m_next_id = id + 1;
  }
  const int32_t id = equipment->m_equipment_info_id;
  m_list.push_back(equipment);
  // emplace does not replace an entry, so a repeated id stays reachable by index but not by id.
  m_id_index_map.emplace(id, static_cast<int32_t>(m_list.size() - 1));
  if (m_current_id == 0) m_current_id = id;
  return id;
}

// An empty argument matches anything, so a search by manufacturer alone returns the first of its
// scanners in list order.
EquipmentInfo* EquipmentInfoContainer::FindEquipmentInfo(const std::string& manufacturer,
                                                         const std::string& modelName,
                                                         const std::string& stationName) const {
  auto matches = [](const std::string& key, const std::string& text) {
    return key.empty() || key == text;
  };
  for (EquipmentInfo* e : m_list) {
    if (matches(manufacturer, e->m_manufacturer) && matches(modelName, e->m_model_name) &&
        matches(stationName, e->m_station_name)) {
      return e;
    }
  }
  return nullptr;
}

// Here an empty argument matches only an empty field, unlike in FindEquipmentInfo.
EquipmentInfo* EquipmentInfoContainer::FindSameEquipmentInfo(const std::string& manufacturer,
                                                             const std::string& modelName,
                                                             const std::string& stationName) const {
  for (EquipmentInfo* e : m_list) {
    if (e->m_manufacturer == manufacturer && e->m_model_name == modelName && e->m_station_name == stationName) return e;
  }
  return nullptr;
}

// The search for an existing scanner treats empty names as matching anything, so one with other
// details may be returned and the given id is then unused. Null means there was no memory.
EquipmentInfo* EquipmentInfoContainer::CreateEquipmentInfo(int32_t id, const std::string& manufacturer,
                                                           const std::string& modelName,
                                                           const std::string& stationName) {
  if (EquipmentInfo* found = FindEquipmentInfo(manufacturer, modelName, stationName)) return found;
  EquipmentInfo* e = new (std::nothrow) EquipmentInfo();
  if (e == nullptr) return nullptr;
  e->m_equipment_info_id = id;
  e->m_manufacturer = manufacturer;
  e->m_model_name = modelName;
  e->m_station_name = stationName;
  AddEquipmentInfo(e);
  return e;
}

EquipmentInfo* EquipmentInfoContainer::GetCurrentEquipmentInfo() { return GetEquipmentInfo(m_current_id); }

EquipmentInfo* EquipmentInfoContainer::GetEquipmentInfo(int32_t id) {
  SerializeLock lock(&m_section, true);
  auto it = m_id_index_map.find(id);
  if (it == m_id_index_map.end()) return nullptr;
  // GetByIndex takes the same lock while it is held here, so m_section must let one thread enter
  // twice.
  return GetByIndex(it->second);
}

EquipmentInfo* EquipmentInfoContainer::GetByIndex(int32_t index) {
  SerializeLock lock(&m_section, true);
  if (index < 0 || index >= static_cast<int32_t>(m_list.size())) return nullptr;
  return m_list[static_cast<size_t>(index)];
}

int32_t EquipmentInfoContainer::GetCount() {
  SerializeLock lock(&m_section, true);
  return static_cast<int32_t>(m_list.size());
}

void EquipmentInfoContainer::Clear() {
  SerializeLock lock(&m_section, true);
  for (EquipmentInfo* e : m_list) delete e;
  m_list.clear();
  m_id_index_map.clear();
  m_next_id = 1;
  m_current_id = 0;
}

void EquipmentInfoContainer::Sort() {
  const EquipmentInfoSorter sorter = m_sorter;
  // The stable sort keeps scanners that compare equal in their former order. The positions in the
  // id map are out of date until RebuildMap has run.
  std::stable_sort(m_list.begin(), m_list.end(), sorter);
  RebuildMap();
}

void EquipmentInfoContainer::RebuildMap() {
  // A damaged table may repeat an id: as when adding, the first entry keeps it.
  m_id_index_map.clear();
  for (size_t i = 0; i < m_list.size(); ++i)
    m_id_index_map.emplace(m_list[i]->m_equipment_info_id, static_cast<int32_t>(i));
}
