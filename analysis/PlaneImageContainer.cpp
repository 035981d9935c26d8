/*
 * Keeps planes in a vector in the order they were added, with a map from issued id to vector
 * index, so a lookup by id goes through the map and then the vector. Planes leave only all
 * together through Clear, which keeps every stored index right.
 */
#include "analysis/PlaneImageContainer.h"

PlaneImageContainer::~PlaneImageContainer() { Clear(); }

int PlaneImageContainer::AddPlaneImage(PlaneImage* plane) {
  if (plane == nullptr) return 0;
  SerializeLock lock(&m_section, true);
  // Starting at 1 leaves 0 free as the result for a null plane.
  const int32_t id = m_next_id == 0 ? 1 : m_next_id;
  m_next_id = id + 1;
  plane->m_planeImageId = id;
  m_list.push_back(plane);
  m_id_index_map[id] = static_cast<int32_t>(m_list.size() - 1);
  return id;
}

void PlaneImageContainer::Clear() {
  SerializeLock lock(&m_section, true);
  for (PlaneImage* plane : m_list) delete plane;
  m_list.clear();
  m_id_index_map.clear();
  // Numbering restarts at 1, so an id kept from before can match a new plane.
  m_next_id = 0;
}

int PlaneImageContainer::GetCount() {
  SerializeLock lock(&m_section, true);
  return static_cast<int>(m_list.size());
}

PlaneImage* PlaneImageContainer::GetPlaneImageByIndex(int index) {
  SerializeLock lock(&m_section, true);
  if (index < 0 || index >= static_cast<int>(m_list.size())) return nullptr;
  return m_list[index];
}

PlaneImage* PlaneImageContainer::GetPlaneImage(int id) {
  SerializeLock lock(&m_section, true);
  const auto it = m_id_index_map.find(id);
  return it == m_id_index_map.end() ? nullptr : m_list[it->second];
}

int PlaneImageContainer::GetPlaneImageIndex(int id) {
  SerializeLock lock(&m_section, true);
  const auto it = m_id_index_map.find(id);
  return it == m_id_index_map.end() ? -1 : it->second;
}
