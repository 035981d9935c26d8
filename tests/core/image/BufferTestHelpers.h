// Small helpers for building typed buffers and reading their elements in
// the buffer tests.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/image/BufferController.h"

namespace buffer_test {

// A zero-filled width x height buffer of the pixel type.
inline void MakeBuffer(BufferController& buffer, PixelType type, int width, int height) {
  buffer.SetPixelType(type);
  buffer.Allocate(GetPixelTypeSize(type), width, height, 1);
}

// Element i as a double / written from a double (exact for every value of
// the 8- to 32-bit integer types).
inline double GetValue(const BufferController& buffer, int64_t i) {
  const uint8_t* p = buffer.GetData() + i * buffer.GetElementSize();
  switch (buffer.GetPixelType()) {
    case PixelType::Int8: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case PixelType::UInt8: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case PixelType::Int16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case PixelType::UInt16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case PixelType::Int32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case PixelType::UInt32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case PixelType::Float: { float v; std::memcpy(&v, p, 4); return v; }
    case PixelType::Double: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0;
  }
}

inline double GetValue(const BufferController& buffer, int x, int y) {
  return GetValue(buffer, static_cast<int64_t>(y) * buffer.GetWidth() + x);
}

template <typename T>
inline void Put(uint8_t* p, double value) {
  const T v = static_cast<T>(value);
  std::memcpy(p, &v, sizeof v);
}

inline void SetValue(BufferController& buffer, int64_t i, double value) {
  uint8_t* p = buffer.GetData() + i * buffer.GetElementSize();
  switch (buffer.GetPixelType()) {
    case PixelType::Int8: Put<int8_t>(p, value); break;
    case PixelType::UInt8: Put<uint8_t>(p, value); break;
    case PixelType::Int16: Put<int16_t>(p, value); break;
    case PixelType::UInt16: Put<uint16_t>(p, value); break;
    case PixelType::Int32: Put<int32_t>(p, value); break;
    case PixelType::UInt32: Put<uint32_t>(p, value); break;
    case PixelType::Float: Put<float>(p, value); break;
    case PixelType::Double: Put<double>(p, value); break;
    default: break;
  }
}

inline void SetValue(BufferController& buffer, int x, int y, double value) {
  SetValue(buffer, static_cast<int64_t>(y) * buffer.GetWidth() + x, value);
}

}  // namespace buffer_test
