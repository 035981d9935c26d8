/*
 * Stores ROI records by pointer in placing order, numbering them from 1 so that 0 can mean nothing
 * was added; AddRoiInfo copies its argument and hands the copy to AppendRoiInfo, the one place
 * that issues ids.
 */
#include "analysis/RoiInfoContainer.h"

#include <new>

RoiInfoContainer::~RoiInfoContainer() { Clear(); }

int RoiInfoContainer::AddRoiInfo(const RoiInfo& roi) {
  // The copy is made before the lock is taken, since only the append touches shared state.
  RoiInfo* copy = new (std::nothrow) RoiInfo(roi);
  if (copy == nullptr) return 0;
  return AppendRoiInfo(copy);
}

int RoiInfoContainer::AppendRoiInfo(RoiInfo* roi) {
  if (roi == nullptr) return 0;
  SerializeLock lock(&m_section, true);
  const int32_t id = m_next_id == 0 ? 1 : m_next_id;
  m_next_id = id + 1;
  roi->m_roiInfoId = id;
  m_list.push_back(roi);
  m_id_index_map[id] = static_cast<int32_t>(m_list.size() - 1);
  return id;
}

void RoiInfoContainer::Clear() {
  SerializeLock lock(&m_section, true);
  for (RoiInfo* roi : m_list) delete roi;
  m_list.clear();
  m_id_index_map.clear();
  m_next_id = 0;
}

int RoiInfoContainer::GetCount() {
  SerializeLock lock(&m_section, true);
  return static_cast<int>(m_list.size());
}

RoiInfo* RoiInfoContainer::GetRoiInfoByIndex(int index) {
  SerializeLock lock(&m_section, true);
  if (index < 0 || index >= static_cast<int>(m_list.size())) return nullptr;
  return m_list[index];
}
