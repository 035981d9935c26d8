/*
 * Turns the raw bytes of a walked element into numbers or text. Each read looks the tag up in the
 * map and works on the bytes the entry points to, so the map and the file buffer must outlive the
 * reader. The bool reads leave the caller's variable untouched when they return false, which lets
 * callers preset defaults.
 */
#include "dicom/parse/DicomElementReader.h"

#include <algorithm>
#include <vector>

#include "dicom/parse/DicomValueHelper.h"

namespace {

// A text value is converted in a 512-byte working buffer: up to 511 bytes of
// a longer value are kept.
constexpr size_t kTextBufferSize = 512;

}  // namespace

bool IsBlankDicomValue(const TagAddress& address) {
  // The undefined length is a marker, not a byte count, so it must be caught before the loop. A
  // length of zero skips the loop and counts as blank.
  if (address.value == nullptr || address.length == kUndefinedLength) return true;
  for (uint32_t i = 0; i < address.length; ++i)
    if (address.value[i] != ' ' && address.value[i] != '\0') return false;
  return true;
}

const TagAddress* DicomElementReader::FindValue(uint32_t tag) const {
  const TagAddress* address = m_map.Find(tag);
  if (address == nullptr || address->value == nullptr || address->length == kUndefinedLength)
    return nullptr;
  return address;
}

const TagAddress* DicomElementReader::FindNumber(uint32_t tag) const {
  const TagAddress* address = FindValue(tag);
  return address == nullptr || IsBlankDicomValue(*address) ? nullptr : address;
}

bool DicomElementReader::ReadUnsigned(uint32_t tag, size_t bytes, uint32_t& out) const {
  const TagAddress* address = FindValue(tag);
  // A longer value passes, and only its first bytes are read.
  if (address == nullptr || address->length < bytes) return false;
  out = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // The most significant byte is taken first in either order. Bytes 00 02 give 512 in little
    // endian and 2 in big endian.
    const uint32_t b = address->value[m_big_endian ? i : bytes - 1 - i];
    out = (out << 8) | b;
  }
  return true;
}

bool DicomElementReader::ReadUs(uint32_t tag, int& out) const {
  uint32_t value = 0;
  if (!ReadUnsigned(tag, 2, value)) return false;
  // The result is 0 to 65535 and never negative, even if the element holds a signed word.
  out = static_cast<int>(value);
  return true;
}

bool DicomElementReader::ReadIs(uint32_t tag, int& out) const {
  const TagAddress* address = FindNumber(tag);
  if (address == nullptr) return false;
  out = ParseDicomIntegerString(address->value, address->length);
  return true;
}

bool DicomElementReader::ReadDs(uint32_t tag, double& out) const {
  const TagAddress* address = FindNumber(tag);
  if (address == nullptr) return false;
  out = ParseDicomDecimalString(address->value, address->length);
  return true;
}

bool DicomElementReader::ReadDsList(uint32_t tag, size_t n, double* out) const {
  const TagAddress* address = FindValue(tag);
  if (address == nullptr) return false;
  std::vector<int> lengths;
  GetDicomValueLengths(lengths, address->value, address->length);
  // The count is checked before anything is written, because out has room for only n values.
  if (lengths.size() != n) return false;
  size_t offset = 0;
  std::vector<double> values;
  for (int length : lengths) {
    const size_t count = static_cast<size_t>(std::max(length, 0));
    if (offset + count > address->length) return false;  // never past the value
    values.push_back(ParseDicomDecimalString(address->value + offset, count));
    // For "0.5\0.7" the lengths are 3 and 3, so the second value starts at offset 4 and ends at 7,
    // the value's length.
    offset += count + 1;  // the backslash
  }
  // Values are collected first, so a failure halfway leaves out unchanged.
  std::copy(values.begin(), values.end(), out);
  return true;
}

bool DicomElementReader::ReadText(uint32_t tag, std::string& out) const {
  const TagAddress* address = FindValue(tag);
  if (address == nullptr) return false;
  char converted[kTextBufferSize];
  // One byte of the buffer is left for the closing NUL, which the assignment to out relies on.
  const size_t length = std::min<size_t>(address->length, kTextBufferSize - 1);
  CopyDicomText(converted, address->value, length);
  out = converted;
  return true;
}

std::string DicomElementReader::Text(uint32_t tag) const {
  const TagAddress* address = m_map.Find(tag);
  if (address == nullptr || address->value == nullptr) return std::string();
  return GetDicomText(address->value, address->length);
}

std::string DicomElementReader::TrimmedBytes(uint32_t tag) const {
  std::string s;
  const TagAddress* address = m_map.Find(tag);
  if (address != nullptr && address->value != nullptr)
    AssignDicomString(s, address->value, address->length);
  return s;
}
