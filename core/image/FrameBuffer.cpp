/*
 * Turns a frame type into an element type and size for the inherited raw allocation, which
 * provides the block; the frame type is recorded even when that yields null.
 */
#include "core/image/FrameBuffer.h"

FrameBuffer::FrameBuffer(FrameType frameType, int width, int height) {
  Allocate(frameType, width, height, 1);
}

uint8_t* FrameBuffer::Allocate(FrameType frameType, int width, int height, int depth) {
  const PixelType type = FrameTypeToPixelType(frameType);
  if (type == PixelType::None) {
    return nullptr;
  }
  uint8_t* data = nullptr;
  const int size = GetPixelTypeSize(type);
  if (size > 0) {
    SetPixelType(type);
    data = BufferAllocator::Allocate(size, width, height, depth);
  }
  m_frame_type = frameType;
  return data;
}
