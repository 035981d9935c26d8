// The planes of the current test (or of the image-selection preview). Owns
// its planes; every operation holds the container's lock for its whole run.
// Pointers handed out stay valid until the next Clear or the container's
// destruction.
#pragma once
#include <cstdint>
#include <vector>

#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageId.h"
#include "core/CriticalSection.h"
#include "dicom/tree/IdIndexMap.h"

class PlaneImageContainer : public PlaneImageContainerId {
 public:
  PlaneImageContainer() = default;
  ~PlaneImageContainer() override;
  PlaneImageContainer(const PlaneImageContainer&) = delete;
  PlaneImageContainer& operator=(const PlaneImageContainer&) = delete;

  // Takes ownership of a heap plane and issues its id (1, 2, ... until the
  // next Clear). Returns the id, or 0 for a null plane.
  int AddPlaneImage(PlaneImage* plane);
  void Clear();
  int GetCount();
  PlaneImage* GetPlaneImageByIndex(int index);
  PlaneImage* GetPlaneImage(int id);
  // Index of the plane with this id, or -1.
  int GetPlaneImageIndex(int id);

  CriticalSection* GetCriticalSection() { return &m_section; }

 private:
  CriticalSection m_section;
  std::vector<PlaneImage*> m_list;
  IdIndexMap m_id_index_map;
  int32_t m_next_id = 0;
};
