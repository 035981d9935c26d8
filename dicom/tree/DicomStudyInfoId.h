// Identifier base carrying the id of a study record. Records carry the ids
// of their own level and of every level above; containers carry the ids they
// stamp onto the records they add.
#pragma once
#include <cstdint>

class DicomStudyInfoId {
 public:
  DicomStudyInfoId() = default;
  virtual ~DicomStudyInfoId() = default;

  // 0 = none or not yet assigned.
  int32_t m_study_info_id = 0;
};
