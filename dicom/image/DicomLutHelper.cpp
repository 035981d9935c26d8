/*
 * Frees lookup-table storage, for one record or a whole list that may hold null entries.
 */
#include "dicom/image/DicomLutHelper.h"

namespace {

template <class V>
void FreeVector(V& v) {
  // Swapping is needed because clear() would keep the capacity.
  V().swap(v);
}

}  // namespace

void ReleaseRawImageLut(RawImageLut& lut) {
  FreeVector(lut.m_byteData);
  FreeVector(lut.m_byteData2);
  FreeVector(lut.m_signedData);
  FreeVector(lut.m_unsignedData);
  lut.m_dataCount = 0;
  lut.m_name.clear();
}

void ClearRawImageLutList(RawImageLutList& list) {
  for (auto& lut : list) {
    if (lut != nullptr) ReleaseRawImageLut(*lut);
    lut.reset();
  }
  FreeVector(list);
}
