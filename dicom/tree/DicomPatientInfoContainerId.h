// The own id of a patient list; it stays 0.
#pragma once
#include <cstdint>

class DicomPatientInfoContainerId {
 public:
  DicomPatientInfoContainerId() = default;
  virtual ~DicomPatientInfoContainerId() = default;

  int32_t m_container_id = 0;
};
