/*
 * Orders two studies by turning the chosen key of each into text and comparing the texts;
 * direction is applied last. Since it is a text comparison, the StudyID "10" stands before "9"
 * when ascending.
 */
#include "dicom/tree/DicomStudyInfoSorter.h"

#include "dicom/tree/DicomSortCompare.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/parse/DicomValueHelper.h"

namespace {

// Every study key is compared as text; derived texts are made anew on each
// comparison.
bool StudyKeyText(const DicomStudyInfo& s, int32_t key, std::string& out) {
  switch (key) {
    case 1: out = s.ManufacturerModelName; return true;
    case 2: out = s.StationName; return true;
    // Year first and zero-padded, so byte order is time order: "2021/09/30" sorts before
    // "2021/10/01".
    case 3: out = s.GetRegistrationDateText() + s.GetRegistrationTimeText(); return true;
    case 4: out = s.PatientID; return true;
    case 5: out = FormatPersonName(s.PatientName.c_str()); return true;
    case 6: out = s.StudyID; return true;
    case 7: out = s.GetStudyDateText() + s.GetStudyTimeText(); return true;
    case 8: out = s.StudyDescription; return true;
    // No text for this key, so Compare gives false for every pair.
    default: return false;
  }
}

}  // namespace

bool DicomStudyInfoSorter::Compare(const DicomStudyInfo* a, const DicomStudyInfo* b) const {
  std::string ka, kb;
  if (!StudyKeyText(*a, SortKey, ka) || !StudyKeyText(*b, SortKey, kb)) return false;
  return SortBefore(CompareSortText(ka, kb), Ascending);
}
