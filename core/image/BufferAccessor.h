// Non-owning element views over a buffer of T (the application reads its
// Double ROI buffers through them). They must not outlive the viewed block.
#pragma once
#include <cstdint>

#include "core/image/BufferAllocator.h"

// Element i, 0 <= i < width * height * depth, in storage order.
template <typename T>
class BufferAccessor1 : public BufferAllocator {
 public:
  explicit BufferAccessor1(const BufferAllocator& source) {
    SetView(source.GetData(), source.GetElementSize(), source.GetWidth(), source.GetHeight(),
            source.GetDepth());
  }
  ~BufferAccessor1() override = default;

  int64_t GetCount() const { return GetElementCount(); }
  T& operator[](int64_t i) const {
    return *reinterpret_cast<T*>(GetData() + i * GetElementSize());
  }
};

// Element (x, y) of the first plane.
template <typename T>
class BufferAccessor2 : public BufferAllocator {
 public:
  explicit BufferAccessor2(const BufferAllocator& source) {
    SetView(source.GetData(), source.GetElementSize(), source.GetWidth(), source.GetHeight(),
            source.GetDepth());
  }
  ~BufferAccessor2() override = default;

  T& operator()(int x, int y) const {
    return *reinterpret_cast<T*>(
        GetData() + (static_cast<int64_t>(y) * GetWidth() + x) * GetElementSize());
  }
};
