// Where one element of a loaded DICOM buffer lies. A loaded file is never
// decoded into objects: its elements are recorded as addresses into the
// buffer, looked up by tag, and converted by their readers.
//
// The pointers are valid only while the walked buffer lives unchanged; the
// owner of the buffer must outlive every map and list made from it. A
// recorded value never extends past the end of the walked buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "dicom/parse/DicomTags.h"

constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;

// VR codes: the two letters, the first in the high byte ("SQ" is 0x5351).
constexpr uint16_t DicomVr(char first, char second) {
  return static_cast<uint16_t>((static_cast<unsigned char>(first) << 8) |
                               static_cast<unsigned char>(second));
}
constexpr uint16_t kVrSQ = DicomVr('S', 'Q');
constexpr uint16_t kVrOB = DicomVr('O', 'B');
constexpr uint16_t kVrOW = DicomVr('O', 'W');
constexpr uint16_t kVrUN = DicomVr('U', 'N');
constexpr uint16_t kVrUnknown = 0xFFFF;  // implicit VR element the dictionary does not know
constexpr uint16_t kVrNone = 0;          // items and delimitation items

struct TagAddress {
  const uint8_t* element = nullptr;  // first byte of the element (its tag)
  const uint8_t* value = nullptr;    // first byte of the value; null for delimitation items
  uint32_t length = 0;  // as encoded; kUndefinedLength; 0 for group length elements
  uint32_t tag = 0;
  uint16_t vr = kVrNone;  // stream VR (explicit), dictionary VR (implicit), kVrUnknown, or 0
  int32_t offset = 0;     // of the element's first byte from the start of the buffer
};

// Top-level elements by tag. An insertion never replaces an entry: the first
// element of a tag is the one kept.
class TagAddressMap {
 public:
  using Map = std::map<uint32_t, TagAddress>;
  TagAddressMap() = default;
  virtual ~TagAddressMap() = default;

  const TagAddress* Find(uint32_t tag) const {
    auto it = m_map.find(tag);
    return it == m_map.end() ? nullptr : &it->second;
  }
  // False when the tag was already present (the earlier entry stays).
  bool Insert(const TagAddress& address) { return m_map.emplace(address.tag, address).second; }
  void Clear() { m_map.clear(); }
  size_t Size() const { return m_map.size(); }
  bool Empty() const { return m_map.empty(); }
  Map::const_iterator begin() const { return m_map.begin(); }
  Map::const_iterator end() const { return m_map.end(); }

  // The entries in file order (by offset).
  std::vector<TagAddress> InFileOrder() const;

 private:
  Map m_map;
};

// Elements, items, frames or fragments in stream order.
class TagAddressList : public std::vector<TagAddress> {
 public:
  TagAddressList() = default;
  virtual ~TagAddressList() = default;
};
