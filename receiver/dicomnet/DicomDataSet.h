// The receiver's in-memory DICOM data set: an ordered map of elements, each
// with its value bytes as received, or with items (the items of a sequence,
// or the fragments of encapsulated pixel data). Both are value types:
// copies are deep.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dicomnet {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;

// A VR code: the VR's two ASCII letters, the first in the high byte; 0 for
// none (implicit VR).
constexpr uint16_t VrCode(const char (&letters)[3]) {
  return static_cast<uint16_t>((static_cast<unsigned char>(letters[0]) << 8) | static_cast<unsigned char>(letters[1]));
}
enum : uint16_t {
  kVrNone = 0,
  kVrOB = VrCode("OB"),
  kVrOW = VrCode("OW"),
  kVrSQ = VrCode("SQ"),
  kVrUN = VrCode("UN"),
  kVrUT = VrCode("UT"),
  kVrUI = VrCode("UI"),
  kVrUL = VrCode("UL"),
  kVrUS = VrCode("US"),
};

// The tag value group * 65536 + element.
constexpr uint32_t TagOf(uint16_t group, uint16_t element) { return (static_cast<uint32_t>(group) << 16) | element; }

// Text setters keep at most this many bytes of their text.
constexpr size_t kMaxTextBytes = 4094;

class DicomDataSet;

class DicomElement {
 public:
  DicomElement() = default;
  // Raw: as SetRaw.
  DicomElement(uint16_t group, uint16_t element, uint16_t vr, uint32_t length, const void* bytes,
               uint32_t valueOffset = 0);
  // Text: as SetTextBlankPadded (blankPadded) or SetTextNulPadded.
  DicomElement(uint16_t group, uint16_t element, uint16_t vr, const std::string& text, bool blankPadded);

  static DicomElement UInt16(uint16_t group, uint16_t element, uint16_t vr, uint16_t value);
  static DicomElement UInt32(uint16_t group, uint16_t element, uint16_t vr, uint32_t value);
  // Stored as a 2-byte value with a zero high byte.
  static DicomElement UInt8(uint16_t group, uint16_t element, uint16_t vr, uint8_t value);

  // Tag, VR, length and value offset 0; value and items emptied.
  void Clear();
  // The value becomes the length bytes given (none for an undefined
  // length); the items are emptied.
  void SetRaw(uint16_t group, uint16_t element, uint16_t vr, uint32_t length, const void* bytes,
              uint32_t valueOffset = 0);
  // The text up to its first zero byte (at most 4,094 bytes), padded to an
  // even length with a NUL or a blank; value offset 0; items emptied.
  void SetTextNulPadded(uint16_t group, uint16_t element, uint16_t vr, const std::string& text);
  void SetTextBlankPadded(uint16_t group, uint16_t element, uint16_t vr, const std::string& text);
  // Low byte first.
  void SetUInt16(uint16_t group, uint16_t element, uint16_t vr, uint16_t value);
  void SetUInt32(uint16_t group, uint16_t element, uint16_t vr, uint32_t value);

  // Length becomes undefined, the value is emptied and copies are appended
  // to the items (items already there stay).
  void SetItem(const DicomDataSet& item);
  void AppendItems(const std::vector<DicomDataSet>& items);
  // out is emptied, then receives a copy of the first item (the cursor goes
  // to it) or of the item after the cursor; 0 when there is none.
  int FirstItem(DicomDataSet& out);
  int NextItem(DicomDataSet& out);
  int FirstOrNextItem(bool first, DicomDataSet& out) { return first ? FirstItem(out) : NextItem(out); }
  int GetItem(int index, DicomDataSet& out) const;
  int HasItems() const { return m_items.empty() ? 0 : 1; }

  uint16_t Group() const { return m_group; }
  uint16_t Element() const { return m_element; }
  uint32_t Tag() const { return TagOf(m_group, m_element); }
  uint16_t Vr() const { return m_vr; }
  uint32_t Length() const { return m_length; }
  uint32_t ValueOffset() const { return m_value_offset; }
  const std::vector<unsigned char>& Value() const { return m_value; }
  std::vector<unsigned char>& MutableValue() { return m_value; }
  const std::vector<DicomDataSet>& Items() const { return m_items; }
  std::vector<DicomDataSet>& MutableItems() { return m_items; }
  // The value as text: up to its first zero byte.
  std::string Text() const;

 private:
  void SetText(uint16_t group, uint16_t element, uint16_t vr, const std::string& text, char pad);

  uint16_t m_group = 0;
  uint16_t m_element = 0;
  uint16_t m_vr = 0;
  uint32_t m_length = 0;
  uint32_t m_value_offset = 0;
  std::vector<unsigned char> m_value;
  std::vector<DicomDataSet> m_items;
  size_t m_cursor = 0;
};

class DicomDataSet {
 public:
  // A copy goes in; an element with the same tag is replaced. Result 1.
  int Insert(const DicomElement& element);
  // The element moves in: a decoder hands over pixel values of megabytes,
  // which a copy would duplicate for every file received.
  int Insert(DicomElement&& element);
  // out is cleared, then receives a copy of the element; 0 when there is none.
  int Find(DicomElement& out, uint16_t group, uint16_t element) const;
  // The element itself, or null.
  const DicomElement* Get(uint16_t group, uint16_t element) const;
  int Remove(uint16_t group, uint16_t element);
  // Ascending tag order through the cursor; 0 at the end.
  int First(DicomElement& out);
  int Next(DicomElement& out);
  int FirstOrNext(bool first, DicomElement& out) { return first ? First(out) : Next(out); }
  int GetAt(int index, DicomElement& out) const;
  int Count() const { return static_cast<int>(m_elements.size()); }
  bool Empty() const { return m_elements.empty(); }
  const std::map<uint32_t, DicomElement>& Elements() const { return m_elements; }
  std::map<uint32_t, DicomElement>& MutableElements() { return m_elements; }

 private:
  std::map<uint32_t, DicomElement> m_elements;
  uint32_t m_cursor = 0;     // tag of the element the cursor is on
  bool m_cursor_set = false;  // First has been called
};

}  // namespace dicomnet
