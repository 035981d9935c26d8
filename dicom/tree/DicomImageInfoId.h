// Identifier base carrying the id of a image record. Records carry the ids
// of their own level and of every level above; containers carry the ids they
// stamp onto the records they add.
#pragma once
#include <cstdint>

class DicomImageInfoId {
 public:
  DicomImageInfoId() = default;
  virtual ~DicomImageInfoId() = default;

  // 0 = none or not yet assigned.
  int32_t m_image_info_id = 0;
};
