/*
 * Compares two series by the attribute that SortKey selects and lets SortBefore apply the
 * direction. An unknown key leaves all series equal.
 */
#include "dicom/tree/DicomSeriesInfoSorter.h"

#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomSortCompare.h"

bool DicomSeriesInfoSorter::Compare(const DicomSeriesInfo* a, const DicomSeriesInfo* b) const {
  // The image count reads each series' image list under its lock.
  DicomSeriesInfo* ma = const_cast<DicomSeriesInfo*>(a);
  // The cast is needed because GetImageCount is not const: it locks the image list.
  DicomSeriesInfo* mb = const_cast<DicomSeriesInfo*>(b);
  int c = 0;
  switch (SortKey) {
    case 1: c = CompareSortNumber(a->SeriesNumber, b->SeriesNumber); break;
    case 2: c = CompareSortText(a->PatientPosition, b->PatientPosition); break;
    case 3: c = CompareSortText(a->BodyPartExamined, b->BodyPartExamined); break;
    // Counts are read afresh at each comparison, so no images may be added or removed while
    // sorting, or the order becomes inconsistent.
    case 4: c = CompareSortNumber(ma->GetImageCount(), mb->GetImageCount()); break;
    case 5: c = CompareSortText(a->SeriesDescription, b->SeriesDescription); break;
    default: return false;
  }
  return SortBefore(c, Ascending);
}
