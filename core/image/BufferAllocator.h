// A block of elements with a 3-D geometry (element size, width, height,
// depth), owned or viewed. Base of every pixel buffer and of the whole-file
// byte buffers.
//
// Elements lie row by row and plane by plane without padding: element
// (x, y, z) starts at byte ((z * height + y) * width + x) * element size.
// Blocks are limited to INT32_MAX bytes; the size is multiplied in 64 bits
// and a larger request is refused before anything is allocated.
#pragma once
#include <cstdint>

class BufferAllocator {
 public:
  BufferAllocator() = default;
  // Frees the block when this buffer owns it; a view is left as it is.
  virtual ~BufferAllocator();

  // Blocks are never shared by accident: a deep copy goes through Copy.
  BufferAllocator(const BufferAllocator&) = delete;
  BufferAllocator& operator=(const BufferAllocator&) = delete;

  // Gives the buffer a zero-filled block of this geometry (values below 1
  // count as 1). The same geometry keeps the block and clears it. Returns the
  // data pointer, or null (buffer left empty) when the block is too large or
  // cannot be had.
  uint8_t* Allocate(int elementSize, int width, int height, int depth);

  // Reshapes an owned block in place when it is large enough (contents kept,
  // depth 1), else reallocates. Null for a buffer that owns no block (an empty
  // buffer or a view).
  uint8_t* Reuse(int elementSize, int width, int height);

  // Deep copy of the source's geometry and elements, nothing else. A view of
  // the same geometry keeps its pointer, so the copy lands in the viewed
  // pixels. An empty source leaves a one-element zero buffer.
  BufferAllocator& Copy(const BufferAllocator& source);

  // Frees an owned block (or drops a viewed pointer): the buffer is empty.
  void Release();

  // Makes this buffer a view of a block owned elsewhere (an owned block is
  // freed first). The view must not outlive that block.
  void SetView(uint8_t* data, int elementSize, int width, int height, int depth);

  int GetElementSize() const { return m_element_size; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetDepth() const { return m_depth; }
  int GetCapacity() const { return m_capacity; }
  bool IsOwner() const { return m_owns; }
  uint8_t* GetData() const { return m_data; }

  // width * height * depth, and that times the element size, in 64 bits.
  int64_t GetElementCount() const;
  int64_t GetByteCount() const;

  // Byte size of a block of this geometry, or -1 when any value is below 0
  // or the product exceeds INT32_MAX.
  static int64_t CheckedBlockSize(int64_t elementSize, int64_t width, int64_t height,
                                  int64_t depth);

 private:
  void FreeBlock();

  int32_t m_element_size = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_depth = 0;
  int32_t m_capacity = 0;  // elements the owned block holds; 0 in views
  bool m_owns = false;
  uint8_t* m_data = nullptr;
};
