/*
 * Turns the chosen sort key into a comparison of one image attribute and lets SortBefore apply the
 * direction. There is no second key, so images with equal values may end up in any order after the
 * unstable sort.
 */
#include "dicom/tree/DicomImageInfoSorter.h"

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSortCompare.h"

bool DicomImageInfoSorter::Compare(const DicomImageInfo* a, const DicomImageInfo* b) const {
  int c = 0;
  switch (SortKey) {
    case 1: c = CompareSortNumber(a->InstanceNumber, b->InstanceNumber); break;
    case 2: c = CompareSortReal(a->SliceLocation, b->SliceLocation); break;
    case 3: c = CompareSortReal(a->SliceThickness, b->SliceThickness); break;
    case 4: c = CompareSortReal(a->ReconstructionDiameter, b->ReconstructionDiameter); break;
    // Keys 5 and 6 compare stored display centres, which are 0.0 until they have been computed or
    // set.
    case 5: c = CompareSortReal(a->GetDisplayCenterPositionAt(0), b->GetDisplayCenterPositionAt(0)); break;
    case 6: c = CompareSortReal(a->GetDisplayCenterPositionAt(1), b->GetDisplayCenterPositionAt(1)); break;
    case 7: c = CompareSortReal(a->KVP, b->KVP); break;
    case 8: c = CompareSortNumber(a->XRayTubeCurrent, b->XRayTubeCurrent); break;
    case 9: c = CompareSortNumber(a->ExposureTime, b->ExposureTime); break;
    case 10: c = CompareSortText(a->ConvolutionKernel, b->ConvolutionKernel); break;
    case 11: c = CompareSortText(a->GetImageTypeText(), b->GetImageTypeText()); break;
    // Answering false both ways makes all images equal, which is still a valid ordering for
    // std::sort.
    default: return false;
  }
  return SortBefore(c, Ascending);
}
