// Identifier base carrying the id of a series record. Records carry the ids
// of their own level and of every level above; containers carry the ids they
// stamp onto the records they add.
#pragma once
#include <cstdint>

class DicomSeriesInfoId {
 public:
  DicomSeriesInfoId() = default;
  virtual ~DicomSeriesInfoId() = default;

  // 0 = none or not yet assigned.
  int32_t m_series_info_id = 0;
};
