// Typed reads of the elements of a walked map, shared by the image loader and
// the tree creator so that both decide alike what a value is: an element
// without a value, with an undefined length, or a number element holding only
// blanks counts as absent, and nothing is read past a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "dicom/parse/TagAddress.h"

// True when the element carries no characters but blanks and NULs (also when
// it has no value or an undefined length): a number element so written holds
// no number.
bool IsBlankDicomValue(const TagAddress& address);

class DicomElementReader {
 public:
  DicomElementReader(const TagAddressMap& map, bool bigEndian)
      : m_map(map), m_big_endian(bigEndian) {}

  const TagAddressMap& Map() const { return m_map; }
  bool IsBigEndian() const { return m_big_endian; }

  // The element, whatever it holds; null when absent.
  const TagAddress* Find(uint32_t tag) const { return m_map.Find(tag); }
  // The element when it has a value pointer and a defined length.
  const TagAddress* FindValue(uint32_t tag) const;
  // FindValue, and not blank: a number can be read from it.
  const TagAddress* FindNumber(uint32_t tag) const;

  // An unsigned binary value of 2 (US) or 4 (UL) bytes in the file's byte
  // order; false when absent or shorter.
  bool ReadUnsigned(uint32_t tag, size_t bytes, uint32_t& out) const;
  bool ReadUs(uint32_t tag, int& out) const;

  // IS and DS: false when absent or blank, so that the target keeps its
  // default (an empty Rescale Slope must not become 0).
  bool ReadIs(uint32_t tag, int& out) const;
  bool ReadDs(uint32_t tag, double& out) const;
  // Exactly n backslash-separated DS values; false for another count.
  bool ReadDsList(uint32_t tag, size_t n, double* out) const;

  // Text as the image keeps it: JIS converted, trailing blanks removed, at
  // most 511 bytes of a longer value. False when absent.
  bool ReadText(uint32_t tag, std::string& out) const;
  // Text as the study tree keeps it (the whole value); empty when absent.
  std::string Text(uint32_t tag) const;
  // The bytes as they stand, trailing blanks removed, no JIS conversion;
  // empty when absent.
  std::string TrimmedBytes(uint32_t tag) const;

 private:
  const TagAddressMap& m_map;
  bool m_big_endian;
};
