/*
 * Maps element types to byte sizes and frame types to element types; codes outside the lists give
 * 0 or None, which FrameBuffer::Allocate tests before it allocates.
 */
#include "core/image/PixelType.h"

int GetPixelTypeSize(PixelType type) {
  switch (type) {
    case PixelType::Int8:
    case PixelType::UInt8:
      return 1;
    case PixelType::Int16:
    case PixelType::UInt16:
      return 2;
    case PixelType::Int32:
    case PixelType::UInt32:
    case PixelType::Float:
      return 4;
    case PixelType::Double:
      return 8;
    case PixelType::Rgb24:
      return 3;
    case PixelType::Rgb32:
      return 4;
    default:
      return 0;
  }
}

PixelType FrameTypeToPixelType(FrameType frameType) {
  // Codes 0 to 5 mean the same in both types; 6 would cast to Float, hence the separate test for
  // Rgb24.
  if (frameType >= 0 && frameType <= 5) {
    return static_cast<PixelType>(frameType);
  }
  if (frameType == kFrameTypeRgb24) {
    return PixelType::Rgb24;
  }
  return PixelType::None;
}
