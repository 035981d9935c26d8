// A non-owning view of a frame's pixels, built on the stack to run one
// BufferController operation on an image and dropped afterwards. It must not
// outlive the frame's block.
#pragma once
#include "core/image/BufferController.h"
#include "core/image/FrameBuffer.h"

class BufferOperator2 : public BufferController {
 public:
  // Empty for a frame type other than 0 to 6; otherwise the frame's pixel
  // type, geometry and data pointer, never owned.
  explicit BufferOperator2(const FrameBuffer& source);
  ~BufferOperator2() override = default;
};
