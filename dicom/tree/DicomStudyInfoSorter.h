// Ordering of the study list by one sort key, ascending or descending. The
// list controls write the two fields directly before they sort the list.
#pragma once
#include <cstdint>

class DicomStudyInfo;

class DicomStudyInfoSorter {
 public:
  DicomStudyInfoSorter() = default;
  virtual ~DicomStudyInfoSorter() = default;

  // True when a is to stand before b. Equal keys, and a key that is none or
  // unknown, give false.
  bool Compare(const DicomStudyInfo* a, const DicomStudyInfo* b) const;

  int32_t SortKey = -1;  // -1 = none
  bool Ascending = true;
};
