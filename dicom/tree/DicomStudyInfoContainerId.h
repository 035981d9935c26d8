// The own id of a study list; it stays 0.
#pragma once
#include <cstdint>

class DicomStudyInfoContainerId {
 public:
  DicomStudyInfoContainerId() = default;
  virtual ~DicomStudyInfoContainerId() = default;

  int32_t m_container_id = 0;
};
