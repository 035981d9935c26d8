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
  int HasItems() const { return items_.empty() ? 0 : 1; }

  uint16_t Group() const { return group_; }
  uint16_t Element() const { return element_; }
  uint32_t Tag() const { return TagOf(group_, element_); }
  uint16_t Vr() const { return vr_; }
  uint32_t Length() const { return length_; }
  uint32_t ValueOffset() const { return valueOffset_; }
  const std::vector<unsigned char>& Value() const { return value_; }
  std::vector<unsigned char>& MutableValue() { return value_; }
  const std::vector<DicomDataSet>& Items() const { return items_; }
  std::vector<DicomDataSet>& MutableItems() { return items_; }
  // The value as text: up to its first zero byte.
  std::string Text() const;

 private:
  void SetText(uint16_t group, uint16_t element, uint16_t vr, const std::string& text, char pad);

  uint16_t group_ = 0;
  uint16_t element_ = 0;
  uint16_t vr_ = 0;
  uint32_t length_ = 0;
  uint32_t valueOffset_ = 0;
  std::vector<unsigned char> value_;
  std::vector<DicomDataSet> items_;
  size_t cursor_ = 0;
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
  int Count() const { return static_cast<int>(elements_.size()); }
  bool Empty() const { return elements_.empty(); }
  const std::map<uint32_t, DicomElement>& Elements() const { return elements_; }
  std::map<uint32_t, DicomElement>& MutableElements() { return elements_; }

 private:
  std::map<uint32_t, DicomElement> elements_;
  uint32_t cursor_ = 0;     // tag of the element the cursor is on
  bool cursorSet_ = false;  // First has been called
};

}  // namespace dicomnet
