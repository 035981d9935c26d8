// Ordering of the series list by one sort key, ascending or descending. The
// list controls write the two fields directly before they sort the list.
#pragma once
#include <cstdint>

class DicomSeriesInfo;

class DicomSeriesInfoSorter {
 public:
  DicomSeriesInfoSorter() = default;
  virtual ~DicomSeriesInfoSorter() = default;

  // True when a is to stand before b. Equal keys, and a key that is none or
  // unknown, give false.
  bool Compare(const DicomSeriesInfo* a, const DicomSeriesInfo* b) const;

  int32_t SortKey = -1;  // -1 = none
  bool Ascending = true;
};
