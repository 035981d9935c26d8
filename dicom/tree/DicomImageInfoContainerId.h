// The own id of a image list; it stays 0.
#pragma once
#include <cstdint>

class DicomImageInfoContainerId {
 public:
  DicomImageInfoContainerId() = default;
  virtual ~DicomImageInfoContainerId() = default;

  int32_t m_container_id = 0;
};
