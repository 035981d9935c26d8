// The equipment registry's list: owned entries in display and file order,
// an id-to-position map, the next id to issue and the current equipment.
//
// Locking: adding, the current entry, counting and clearing take the
// container's lock; finding and creating take none (LocalDbController holds
// the lock around them; the lock is re-entrant, so creating may add).
// Sorting takes no lock and runs on the user-interface thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/CriticalSection.h"
#include "dicom/tree/IdIndexMap.h"
#include "store/EquipmentInfoContainerId.h"
#include "store/EquipmentInfoSorter.h"

class EquipmentInfo;

class EquipmentInfoContainer : public EquipmentInfoContainerId {
 public:
  EquipmentInfoContainer() = default;
  ~EquipmentInfoContainer() override;
  EquipmentInfoContainer(const EquipmentInfoContainer&) = delete;
  EquipmentInfoContainer& operator=(const EquipmentInfoContainer&) = delete;

  // Adopts the entry. An id of 0 gets the next id (a next id of 0 counts as
  // 1; an id in use is passed over) and the next id moves past it; a non-zero id is kept and the next id
  // left alone. The map keeps an earlier entry of the same id. The first
  // entry becomes current. Returns the id (0 for a null entry).
  int32_t AddEquipmentInfo(EquipmentInfo* equipment);

  // The first entry whose texts match: an empty key matches any text, a
  // non-empty key must equal the entry's text byte for byte. No lock.
  EquipmentInfo* FindEquipmentInfo(const std::string& manufacturer, const std::string& modelName,
                                   const std::string& stationName) const;
  // The first entry whose three texts equal these byte for byte (an empty
  // text only equals an empty one). No lock.
  EquipmentInfo* FindSameEquipmentInfo(const std::string& manufacturer, const std::string& modelName,
                                       const std::string& stationName) const;
  // What FindEquipmentInfo finds (the id is then ignored), else a new entry
  // with the id and the texts, added. Null when it cannot be allocated. No lock.
  EquipmentInfo* CreateEquipmentInfo(int32_t id, const std::string& manufacturer,
                                     const std::string& modelName, const std::string& stationName);

  EquipmentInfo* GetCurrentEquipmentInfo();
  int32_t GetCount();
  void Clear();
  // Sorts with a copy of m_sorter (stable: equal texts keep their order) and
  // rebuilds the map. The current id stays. No lock.
  void Sort();

  // For callers that hold the lock around direct accesses.
  CriticalSection* GetCriticalSection() { return &m_section; }
  // The entry with that id through the map, or null. Under the lock.
  EquipmentInfo* GetEquipmentInfo(int32_t id);
  // The entry at a position of the list, or null. Under the lock.
  EquipmentInfo* GetByIndex(int32_t index);

  CriticalSection m_section;
  std::vector<EquipmentInfo*> m_list;
  IdIndexMap m_id_index_map;
  int32_t m_next_id = 1;
  int32_t m_current_id = 0;
  EquipmentInfoSorter m_sorter;

 private:
  void RebuildMap();
};
