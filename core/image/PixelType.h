// Element types of the pixel buffers and the kinds of image frames.
#pragma once
#include <cstdint>

// Element type of a BufferController. Any int32 value can be held; codes not
// listed are unknown types of size 0.
enum class PixelType : int32_t {
  None = -1,
  Int8 = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Float = 6,
  Double = 7,
  Rgb24 = 8,  // three colour bytes, opaque to the buffer operations
  Rgb32 = 9,  // four colour bytes, opaque to the buffer operations
};

// Bytes per element; 0 for None and unknown codes.
int GetPixelTypeSize(PixelType type);

inline bool IsColorPixelType(PixelType type) {
  return type == PixelType::Rgb24 || type == PixelType::Rgb32;
}

// Kind of a FrameBuffer: 0 to 5 the integer pixel types 0 to 5, 6 Rgb24.
using FrameType = int32_t;
constexpr FrameType kFrameTypeRgb24 = 6;

// The pixel type of a frame type; None for an unknown frame type.
PixelType FrameTypeToPixelType(FrameType frameType);
