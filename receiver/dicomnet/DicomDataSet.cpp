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
  group_ = element_ = vr_ = 0;
  length_ = valueOffset_ = 0;
  value_.clear();
  items_.clear();
  cursor_ = 0;
}

void DicomElement::SetRaw(uint16_t group, uint16_t element, uint16_t vr, uint32_t length, const void* bytes,
                          uint32_t valueOffset) {
  group_ = group;
  element_ = element;
  vr_ = vr;
  length_ = length;
  valueOffset_ = valueOffset;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (length == kUndefinedLength || p == nullptr) {
    value_.clear();
  } else {
    value_.assign(p, p + length);
  }
  items_.clear();
  cursor_ = 0;
}

void DicomElement::SetText(uint16_t group, uint16_t element, uint16_t vr, const std::string& text, char pad) {
  std::string t = text.substr(0, text.find('\0'));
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
  const unsigned char b[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
  SetRaw(group, element, vr, 2, b, 0);
}

void DicomElement::SetUInt32(uint16_t group, uint16_t element, uint16_t vr, uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  SetRaw(group, element, vr, 4, b, 0);
}

void DicomElement::SetItem(const DicomDataSet& item) {
  length_ = kUndefinedLength;
  value_.clear();
  items_.push_back(item);
}

void DicomElement::AppendItems(const std::vector<DicomDataSet>& items) {
  length_ = kUndefinedLength;
  value_.clear();
  items_.insert(items_.end(), items.begin(), items.end());
}

int DicomElement::FirstItem(DicomDataSet& out) {
  out = DicomDataSet();
  if (items_.empty()) return 0;
  cursor_ = 0;
  out = items_[0];
  return 1;
}

int DicomElement::NextItem(DicomDataSet& out) {
  out = DicomDataSet();
  if (cursor_ + 1 >= items_.size()) return 0;
  ++cursor_;
  out = items_[cursor_];
  return 1;
}

int DicomElement::GetItem(int index, DicomDataSet& out) const {
  out = DicomDataSet();
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return 0;
  out = items_[static_cast<size_t>(index)];
  return 1;
}

std::string DicomElement::Text() const {
  if (value_.empty()) return {};
  const char* p = reinterpret_cast<const char*>(value_.data());
  return std::string(p, strnlen(p, value_.size()));
}

int DicomDataSet::Insert(const DicomElement& element) {
  elements_.insert_or_assign(element.Tag(), element);
  return 1;
}

int DicomDataSet::Insert(DicomElement&& element) {
  const uint32_t tag = element.Tag();
  elements_.insert_or_assign(tag, std::move(element));
  return 1;
}

int DicomDataSet::Find(DicomElement& out, uint16_t group, uint16_t element) const {
  out.Clear();
  auto it = elements_.find(TagOf(group, element));
  if (it == elements_.end()) return 0;
  out = it->second;
  return 1;
}

const DicomElement* DicomDataSet::Get(uint16_t group, uint16_t element) const {
  auto it = elements_.find(TagOf(group, element));
  return it == elements_.end() ? nullptr : &it->second;
}

int DicomDataSet::Remove(uint16_t group, uint16_t element) {
  return elements_.erase(TagOf(group, element)) > 0 ? 1 : 0;
}

int DicomDataSet::First(DicomElement& out) {
  out.Clear();
  if (elements_.empty()) return 0;
  cursor_ = elements_.begin()->first;
  cursorSet_ = true;
  out = elements_.begin()->second;
  return 1;
}

int DicomDataSet::Next(DicomElement& out) {
  out.Clear();
  if (!cursorSet_) return 0;
  auto it = elements_.upper_bound(cursor_);
  if (it == elements_.end()) return 0;
  cursor_ = it->first;
  out = it->second;
  return 1;
}

int DicomDataSet::GetAt(int index, DicomElement& out) const {
  out.Clear();
  if (index < 0 || index >= Count()) return 0;
  auto it = elements_.begin();
  std::advance(it, index);
  out = it->second;
  return 1;
}

}  // namespace dicomnet
