// One image frame with its value statistics: the pixels of a decoded image,
// a resampled display frame or a mosaic.
#pragma once
#include <climits>
#include <cstdint>

#include "core/image/BufferController.h"

class FrameBuffer : public BufferController {
 public:
  // No block, frame type 1, every value unknown.
  FrameBuffer() = default;
  // As the default, then Allocate (frameType, width, height, 1).
  FrameBuffer(FrameType frameType, int width, int height);
  ~FrameBuffer() override = default;

  // Allocates a zero-filled frame for the frame type. Null, and nothing
  // changed (not even the frame type), for an unknown frame type; null with
  // the frame type set when no block could be had.
  uint8_t* Allocate(FrameType frameType, int width, int height, int depth);
  using BufferAllocator::Allocate;  // the raw (element size, ...) form

  FrameType GetFrameType() const { return m_frame_type; }
  void SetFrameType(FrameType frameType) { m_frame_type = frameType; }
  // Smallest and largest stored value, padding pixels excluded; INT_MAX and
  // INT_MIN while unknown.
  int32_t GetMinPixelValue() const { return m_min_pixel_value; }
  void SetMinPixelValue(int32_t value) { m_min_pixel_value = value; }
  int32_t GetMaxPixelValue() const { return m_max_pixel_value; }
  void SetMaxPixelValue(int32_t value) { m_max_pixel_value = value; }
  // Stored value that marks padding pixels; INT_MAX when there is none.
  int32_t GetPixelPaddingValue() const { return m_pixel_padding_value; }
  void SetPixelPaddingValue(int32_t value) { m_pixel_padding_value = value; }
  // Value standing for points outside the source image in a resampled
  // display frame; INT_MAX when not set.
  int32_t GetOutsideValue() const { return m_outside_value; }
  void SetOutsideValue(int32_t value) { m_outside_value = value; }

 private:
  FrameType m_frame_type = 1;
  int32_t m_min_pixel_value = INT_MAX;
  int32_t m_max_pixel_value = INT_MIN;
  int32_t m_pixel_padding_value = INT_MAX;
  int32_t m_outside_value = INT_MAX;
};
