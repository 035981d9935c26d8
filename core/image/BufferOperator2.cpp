/*
 * Points a buffer at a frame's own pixels without copying them, leaving it empty for frame types
 * out of range.
 */
#include "core/image/BufferOperator2.h"

BufferOperator2::BufferOperator2(const FrameBuffer& source) {
  const FrameType frameType = source.GetFrameType();
  if (frameType < 0 || frameType > kFrameTypeRgb24) {
    return;
  }
  SetPixelType(source.GetPixelType());
  SetView(source.GetData(), source.GetElementSize(), source.GetWidth(), source.GetHeight(),
          source.GetDepth());
}
