// The ROIs of the current test, in placing order. Owns its records; every
// operation holds the container's lock for its whole run. Pointers handed
// out stay valid until the next Clear or the container's destruction.
#pragma once
#include <cstdint>
#include <vector>

#include "analysis/RoiInfo.h"
#include "analysis/RoiInfoId.h"
#include "core/CriticalSection.h"
#include "dicom/tree/IdIndexMap.h"

class RoiInfoContainer : public RoiInfoContainerId {
 public:
  RoiInfoContainer() = default;
  ~RoiInfoContainer() override;
  RoiInfoContainer(const RoiInfoContainer&) = delete;
  RoiInfoContainer& operator=(const RoiInfoContainer&) = delete;

  // Appends a heap copy of the record; its id is replaced by the one issued.
  // Returns that id, or 0 when no memory could be had (nothing added).
  int AddRoiInfo(const RoiInfo& roi);
  // Takes ownership of a heap record and issues its id.
  int AppendRoiInfo(RoiInfo* roi);

  void Clear();
  int GetCount();
  RoiInfo* GetRoiInfoByIndex(int index);

  CriticalSection* GetCriticalSection() { return &m_section; }

 private:
  CriticalSection m_section;
  std::vector<RoiInfo*> m_list;
  IdIndexMap m_id_index_map;
  int32_t m_next_id = 0;
};
