/*
 * Stores elements and data sets as plain values that own their bytes and items. Value setters end
 * in SetRaw, which replaces the whole element, while the item setters only add items and switch
 * the element to undefined length. A data set keeps its elements in a map keyed by tag, which
 * gives the ascending order the encoder writes. Both types have a cursor for first/next walks that
 * hand out copies; Get and Elements give access without copying.
 */
#include "receiver/dicomnet/DicomDataSet.h"

#include <cstring>
#include <utility>

namespace dicomnet {

DicomElement::DicomElement(uint16_t group, uint16_t element, uint16_t vr, uint32_t length, const void* bytes,
                           uint32_t valueOffset) {
  SetRaw(group, element, vr, length, bytes, valueOffset);
}

DicomElement::DicomElement(uint16_t group, uint16_t element, uint16_t vr, const std::string& text,
                           bool blankPadded) {
  SetText(group, element, vr, text, blankPadded ? ' ' : '\0');
}

DicomElement DicomElement::UInt16(uint16_t group, uint16_t element, uint16_t vr, uint16_t value) {
  DicomElement e;
  e.SetUInt16(group, element, vr, value);
  return e;
}

DicomElement DicomElement::UInt32(uint16_t group, uint16_t element, uint16_t vr, uint32_t value) {
  DicomElement e;
  e.SetUInt32(group, element, vr, value);
  return e;
}

DicomElement DicomElement::UInt8(uint16_t group, uint16_t element, uint16_t vr, uint8_t value) {
  return UInt16(group, element, vr, value);
}

void DicomElement::Clear() {
  m_group = m_element = m_vr = 0;
  m_length = m_value_offset = 0;
  m_value.clear();
  m_items.clear();
  m_cursor = 0;
}

void DicomElement::SetRaw(uint16_t group, uint16_t element, uint16_t vr, uint32_t length, const void* bytes,
                          uint32_t valueOffset) {
  m_group = group;
  m_element = element;
  m_vr = vr;
  m_length = length;
  m_value_offset = valueOffset;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // A null pointer with a defined length keeps that length beside an empty value, so Length() and
  // Value().size() may differ. Otherwise bytes must hold length readable bytes and must not point
  // into this element's own value.
  if (length == kUndefinedLength || p == nullptr) {
    m_value.clear();
  } else {
    m_value.assign(p, p + length);
  }
  m_items.clear();
  m_cursor = 0;
}

void DicomElement::SetText(uint16_t group, uint16_t element, uint16_t vr, const std::string& text, char pad) {
  std::string t = text.substr(0, text.find('\0'));
  // The limit is even, so text cut here needs no pad: 4,095 characters become 4,094, while "abc"
  // grows to 4 bytes.
  if (t.size() > kMaxTextBytes) t.resize(kMaxTextBytes);
  if (t.size() % 2 != 0) t += pad;
  SetRaw(group, element, vr, static_cast<uint32_t>(t.size()), t.data(), 0);
}

void DicomElement::SetTextNulPadded(uint16_t group, uint16_t element, uint16_t vr, const std::string& text) {
  SetText(group, element, vr, text, '\0');
}

void DicomElement::SetTextBlankPadded(uint16_t group, uint16_t element, uint16_t vr, const std::string& text) {
  SetText(group, element, vr, text, ' ');
}

void DicomElement::SetUInt16(uint16_t group, uint16_t element, uint16_t vr, uint16_t value) {
  // Splitting by shifts gives the same bytes on any host: 0x1234 is stored as 34 12.
  const unsigned char b[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
  SetRaw(group, element, vr, 2, b, 0);
}

void DicomElement::SetUInt32(uint16_t group, uint16_t element, uint16_t vr, uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  SetRaw(group, element, vr, 4, b, 0);
}

// Tag and VR stay as they are, so they have to be set before; calling SetRaw afterwards would drop
// the items.
void DicomElement::SetItem(const DicomDataSet& item) {
  m_length = kUndefinedLength;
  m_value.clear();
  m_items.push_back(item);
}

void DicomElement::AppendItems(const std::vector<DicomDataSet>& items) {
  m_length = kUndefinedLength;
  m_value.clear();
  // The list must not be this element's own items, because a vector cannot insert a range of
  // itself.
  m_items.insert(m_items.end(), items.begin(), items.end());
}

int DicomElement::FirstItem(DicomDataSet& out) {
  out = DicomDataSet();
  if (m_items.empty()) return 0;
  m_cursor = 0;
  out = m_items[0];
  return 1;
}

int DicomElement::NextItem(DicomDataSet& out) {
  out = DicomDataSet();
  // Written as an addition so that an empty list cannot underflow. At the end the cursor stays on
  // the last item, so further calls keep returning 0.
  if (m_cursor + 1 >= m_items.size()) return 0;
  ++m_cursor;
  out = m_items[m_cursor];
  return 1;
}

int DicomElement::GetItem(int index, DicomDataSet& out) const {
  out = DicomDataSet();
  // The negative test comes first, as the cast would turn -1 into a huge index.
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return 0;
  out = m_items[static_cast<size_t>(index)];
  return 1;
}

std::string DicomElement::Text() const {
  if (m_value.empty()) return {};
  const char* p = reinterpret_cast<const char*>(m_value.data());
  // The value need not end in a zero byte, so the search is bounded by its size.
  return std::string(p, strnlen(p, m_value.size()));
}

int DicomDataSet::Insert(const DicomElement& element) {
  // The key is taken from the element once; changing an element's tag inside the map would leave
  // it filed under the old one.
  m_elements.insert_or_assign(element.Tag(), element);
  return 1;
}

int DicomDataSet::Insert(DicomElement&& element) {
  const uint32_t tag = element.Tag();
  m_elements.insert_or_assign(tag, std::move(element));
  return 1;
}

int DicomDataSet::Find(DicomElement& out, uint16_t group, uint16_t element) const {
  out.Clear();
  auto it = m_elements.find(TagOf(group, element));
  if (it == m_elements.end()) return 0;
  out = it->second;
  return 1;
}

const DicomElement* DicomDataSet::Get(uint16_t group, uint16_t element) const {
  auto it = m_elements.find(TagOf(group, element));
  // The pointer stays valid while other elements come and go, until this one is removed or the set
  // is destroyed.
  return it == m_elements.end() ? nullptr : &it->second;
}

int DicomDataSet::Remove(uint16_t group, uint16_t element) {
  return m_elements.erase(TagOf(group, element)) > 0 ? 1 : 0;
}

int DicomDataSet::First(DicomElement& out) {
  out.Clear();
  if (m_elements.empty()) return 0;
  m_cursor = m_elements.begin()->first;
  m_cursor_set = true;
  out = m_elements.begin()->second;
  return 1;
}

int DicomDataSet::Next(DicomElement& out) {
  out.Clear();
  if (!m_cursor_set) return 0;
  // The cursor is a tag, not an iterator, so the set may change during a walk: after tag 10 with
  // 20 just removed, the next one found is 30.
  auto it = m_elements.upper_bound(m_cursor);
  if (it == m_elements.end()) return 0;
  m_cursor = it->first;
  out = it->second;
  return 1;
}

int DicomDataSet::GetAt(int index, DicomElement& out) const {
  out.Clear();
  if (index < 0 || index >= Count()) return 0;
  auto it = m_elements.begin();
  // Map iterators step one by one, so each call costs time in proportion to index; First and Next
  // suit full walks better.
  std::advance(it, index);
  out = it->second;
  return 1;
}

}  // namespace dicomnet
