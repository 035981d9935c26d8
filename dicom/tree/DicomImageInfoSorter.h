// Ordering of the image list by one sort key, ascending or descending. The
// list controls write the two fields directly before they sort the list.
#pragma once
#include <cstdint>

class DicomImageInfo;

class DicomImageInfoSorter {
 public:
  DicomImageInfoSorter() = default;
  virtual ~DicomImageInfoSorter() = default;

  // True when a is to stand before b. Equal keys, and a key that is none or
  // unknown, give false.
  bool Compare(const DicomImageInfo* a, const DicomImageInfo* b) const;

  int32_t SortKey = -1;  // -1 = none
  bool Ascending = true;
};
