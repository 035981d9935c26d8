// One lookup table of an image: a modality LUT, a VOI LUT, or one colour of a
// palette. The descriptor numbers are kept as the file gives them; the entries
// live in the first non-empty of the four arrays.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RawImageLut {
 public:
  RawImageLut() = default;
  RawImageLut(const RawImageLut& other) { *this = other; }
  // Copies the name, the five numbers and only the first present array.
  RawImageLut& operator=(const RawImageLut& other);

  // Entry k of the first present array (bytes, bytes, signed words, unsigned
  // words), widened to int; 0 when k lies outside the held data.
  int GetDataAt(int k) const;
  // True when some array holds entries.
  bool HasData() const;

  std::string m_name;           // LUT Explanation, or "red", "green", "blue"
  int m_entryCount = 0;         // descriptor value 1; a stored 0 means 65536
  int m_firstMappedValue = 0;   // descriptor value 2, 0 to 65535
  int m_bitsPerEntry = 0;       // descriptor value 3
  int m_signed = 0;             // 1: entries are signed
  int m_dataCount = 0;          // entries held in the data
  std::vector<uint8_t> m_byteData;
  std::vector<uint8_t> m_byteData2;
  std::vector<int16_t> m_signedData;
  std::vector<uint16_t> m_unsignedData;
};

// A list of lookup tables that owns its entries (modality LUTs, VOI LUTs,
// palette colours of one image).
using RawImageLutList = std::vector<std::unique_ptr<RawImageLut>>;
