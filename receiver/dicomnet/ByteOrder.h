// Byte-order swap and loads of typed values from addresses of any alignment,
// in the machine's own (little-endian) order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dicomnet {

// Reverses the n bytes at value in place (used for 2-, 4- and 8-byte values).
inline void SwapBytes(void* value, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(value);
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    unsigned char t = p[i];
    p[i] = p[j - 1];
    p[j - 1] = t;
  }
}

template <typename T>
inline T LoadValue(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t LoadUInt16(const void* p) { return LoadValue<uint16_t>(p); }
inline uint32_t LoadUInt32(const void* p) { return LoadValue<uint32_t>(p); }
inline int32_t LoadInt32(const void* p) { return LoadValue<int32_t>(p); }
inline float LoadFloat32(const void* p) { return LoadValue<float>(p); }
inline double LoadFloat64(const void* p) { return LoadValue<double>(p); }

}  // namespace dicomnet
