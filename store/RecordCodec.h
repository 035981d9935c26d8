// The byte form of the record files: little-endian words, 64-bit date-times
// and doubles on 4-byte boundaries, fixed-width CP932 texts. Every field is
// put and got byte by byte at its offset, so the files are the same whatever
// the compiler does with a structure's layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace record_codec {

// One field of a slot or block: its offset and width in bytes.
struct Field {
  uint32_t offset;
  uint32_t width;
};

// True when the fields follow each other without gap or overlap from offset
// 0 and end exactly at bytes: the layout's widths sum to the bytes it uses.
template <size_t N>
constexpr bool Tiles(const Field (&fields)[N], uint32_t bytes) {
  uint32_t at = 0;
  for (const Field& f : fields) {
    if (f.offset != at || f.width == 0) return false;
    at += f.width;
  }
  return at == bytes;
}

void PutInt32(unsigned char* base, Field f, int32_t value);
int32_t GetInt32(const unsigned char* base, Field f);
void PutUInt64(unsigned char* base, Field f, uint64_t value);
uint64_t GetUInt64(const unsigned char* base, Field f);
// The i-th double of a field holding several (Pixel Spacing, positions).
void PutDouble(unsigned char* base, Field f, double value, uint32_t index = 0);
double GetDouble(const unsigned char* base, Field f, uint32_t index = 0);

// Writes the text's bytes and zero bytes up to the width. A longer text is
// cut after its last whole character (a two-byte character never loses its
// second byte); a text of exactly the width gets no terminating zero.
void PutText(unsigned char* base, Field f, const std::string& text);
// Reads up to the first zero byte or the width, whichever comes first.
std::string GetText(const unsigned char* base, Field f);

// Plain 32-bit words at byte offsets (header words).
void PutWord(unsigned char* base, uint32_t offset, int32_t value);
int32_t GetWord(const unsigned char* base, uint32_t offset);

// The text as PutText stores it in a field of that width.
std::string CutText(const std::string& text, uint32_t width);

}  // namespace record_codec
