// The own id of a series list; it stays 0.
#pragma once
#include <cstdint>

class DicomSeriesInfoContainerId {
 public:
  DicomSeriesInfoContainerId() = default;
  virtual ~DicomSeriesInfoContainerId() = default;

  int32_t m_container_id = 0;
};
