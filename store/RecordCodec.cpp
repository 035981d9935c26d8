/*
 * Converts integers, doubles and text to and from fixed places in a record's byte buffer. Numbers
 * go through one pair of little-endian helpers, lowest byte first, so the stored bytes don't
 * depend on the machine's byte order. Nothing here knows the buffer's size: the caller must supply
 * one that covers each field's offset and width.
 */
#include "store/RecordCodec.h"

#include <bit>
#include <cstring>

#include "platform/sys/codepage.h"

namespace record_codec {

namespace {
void PutLe(unsigned char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t GetLe(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
}  // namespace

// The value is stored as its two's complement bits: -2 becomes FE FF FF FF, and GetWord restores
// the sign.
void PutWord(unsigned char* base, uint32_t offset, int32_t value) {
  PutLe(base + offset, static_cast<uint32_t>(value), 4);
}

int32_t GetWord(const unsigned char* base, uint32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(GetLe(base + offset, 4)));
}

void PutInt32(unsigned char* base, Field f, int32_t value) { PutWord(base, f.offset, value); }

int32_t GetInt32(const unsigned char* base, Field f) { return GetWord(base, f.offset); }

void PutUInt64(unsigned char* base, Field f, uint64_t value) { PutLe(base + f.offset, value, 8); }

uint64_t GetUInt64(const unsigned char* base, Field f) { return GetLe(base + f.offset, 8); }

// Stores the bit pattern, so the value returns exactly; index counts 8-byte elements, so index 2
// lands 16 bytes past the field's offset.
void PutDouble(unsigned char* base, Field f, double value, uint32_t index) {
  PutLe(base + f.offset + 8 * index, std::bit_cast<uint64_t>(value), 8);
}

double GetDouble(const unsigned char* base, Field f, uint32_t index) {
  return std::bit_cast<double>(GetLe(base + f.offset + 8 * index, 8));
}

// Walks from the start because a byte's role in CP932 depends on those before it. With width 4,
// three single-byte characters and a two-byte one give 3 bytes, as 3 + 2 exceeds 4.
std::string CutText(const std::string& text, uint32_t width) {
  if (text.size() <= width) return text;
  size_t end = 0;
  for (size_t i = 0; i < width;) {
    size_t n = plat::IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (i + n > width) break;
    i += n;
    end = i;
  }
  return text.substr(0, end);
}

void PutText(unsigned char* base, Field f, const std::string& text) {
  std::string cut = CutText(text, f.width);
  // Clearing the whole field first keeps a longer old text from showing behind a shorter new one.
  std::memset(base + f.offset, 0, f.width);
  std::memcpy(base + f.offset, cut.data(), cut.size());
}

// A text that fills its field has no terminating zero, so the width also ends the scan.
std::string GetText(const unsigned char* base, Field f) {
  const unsigned char* p = base + f.offset;
  size_t n = 0;
  while (n < f.width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace record_codec
