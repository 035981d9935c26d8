/*
 * Copies a lookup table and reads its entries, whichever of the four arrays holds them. Copying,
 * testing and reading use the same order of arrays, so a copy yields the same entries as its
 * source.
 */
#include "dicom/image/RawImageLut.h"

RawImageLut& RawImageLut::operator=(const RawImageLut& other) {
  // Without this test, a self-assignment would clear the source arrays before copying them.
  if (this == &other) return *this;
  m_byteData.clear();
  m_byteData2.clear();
  m_signedData.clear();
  m_unsignedData.clear();
  m_name = other.m_name;
  m_entryCount = other.m_entryCount;
  m_firstMappedValue = other.m_firstMappedValue;
  m_bitsPerEntry = other.m_bitsPerEntry;
  m_signed = other.m_signed;
  m_dataCount = other.m_dataCount;
  if (!other.m_byteData.empty())
    m_byteData = other.m_byteData;
  else if (!other.m_byteData2.empty())
    m_byteData2 = other.m_byteData2;
  else if (!other.m_signedData.empty())
    m_signedData = other.m_signedData;
  else if (!other.m_unsignedData.empty())
    m_unsignedData = other.m_unsignedData;
  return *this;
}

bool RawImageLut::HasData() const {
  return !m_byteData.empty() || !m_byteData2.empty() || !m_signedData.empty() ||
         !m_unsignedData.empty();
}

int RawImageLut::GetDataAt(int k) const {
  // k counts from the start of the array; m_firstMappedValue is not subtracted here. The limit is
  // the array's real size, not m_entryCount.
  if (k < 0) return 0;
  const size_t i = static_cast<size_t>(k);
  if (!m_byteData.empty()) return i < m_byteData.size() ? m_byteData[i] : 0;
  if (!m_byteData2.empty()) return i < m_byteData2.size() ? m_byteData2[i] : 0;
  if (!m_signedData.empty()) return i < m_signedData.size() ? m_signedData[i] : 0;
  if (!m_unsignedData.empty()) return i < m_unsignedData.size() ? m_unsignedData[i] : 0;
  return 0;
}
