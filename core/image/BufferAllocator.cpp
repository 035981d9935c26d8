#include "core/image/BufferAllocator.h"

#include <cstdint>
#include <cstring>
#include <new>

BufferAllocator::~BufferAllocator() {
  if (m_owns) {
    FreeBlock();
  }
}

int64_t BufferAllocator::CheckedBlockSize(int64_t elementSize, int64_t width, int64_t height,
                                          int64_t depth) {
  const int64_t values[] = {elementSize, width, height, depth};
  int64_t size = 1;
  for (int64_t v : values) {
    if (v < 0) {
      return -1;
    }
    // Every factor is at most INT32_MAX here, so the product of the running
    // size (also at most INT32_MAX) and the next factor fits in 64 bits.
    if (v > INT32_MAX) {
      return -1;
    }
    size *= v;
    if (size > INT32_MAX) {
      return -1;
    }
  }
  return size;
}

int64_t BufferAllocator::GetElementCount() const {
  return static_cast<int64_t>(m_width) * m_height * m_depth;
}

int64_t BufferAllocator::GetByteCount() const { return GetElementCount() * m_element_size; }

void BufferAllocator::FreeBlock() {
  delete[] m_data;
  m_data = nullptr;
  m_owns = false;
  m_element_size = 0;
  m_width = 0;
  m_height = 0;
  m_depth = 0;
}

uint8_t* BufferAllocator::Allocate(int elementSize, int width, int height, int depth) {
  if (elementSize < 1) elementSize = 1;
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (depth < 1) depth = 1;

  const bool sameGeometry = m_data != nullptr && elementSize == m_element_size &&
                            width == m_width && height == m_height && depth == m_depth;
  if (!sameGeometry) {
    if (m_owns) {
      FreeBlock();  // the capacity keeps its old value until a new block is had
    } else {
      m_data = nullptr;  // a viewed block belongs to someone else
      m_element_size = m_width = m_height = m_depth = 0;
    }
    const int64_t bytes = CheckedBlockSize(elementSize, width, height, depth);
    if (bytes < 0) {
      return nullptr;
    }
    uint8_t* block = nullptr;
    try {
      block = new uint8_t[static_cast<size_t>(bytes)];
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    m_data = block;
    m_owns = true;
    m_element_size = elementSize;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_capacity = width * height * depth;  // fits: the byte count does
  }
  if (m_data != nullptr) {
    std::memset(m_data, 0, static_cast<size_t>(m_capacity) * static_cast<size_t>(m_element_size));
  }
  return m_data;
}

uint8_t* BufferAllocator::Reuse(int elementSize, int width, int height) {
  if (!m_owns || m_data == nullptr) {
    return nullptr;
  }
  if (elementSize < 1) elementSize = 1;
  if (width < 1) width = 1;
  if (height < 1) height = 1;

  const int64_t needed = CheckedBlockSize(elementSize, width, height, 1);
  const int64_t available = static_cast<int64_t>(m_capacity) * m_element_size;
  if (needed < 0 || available < needed) {
    return Allocate(elementSize, width, height, 1);
  }
  // The block stays as it is, uncleared. The element size follows the request
  // so that the geometry describes what the caller writes; the capacity is
  // counted again in the new elements and never exceeds the block.
  if (elementSize != m_element_size) {
    m_capacity = static_cast<int32_t>(available / elementSize);
    m_element_size = elementSize;
  }
  m_width = width;
  m_height = height;
  m_depth = 1;
  return m_data;
}

BufferAllocator& BufferAllocator::Copy(const BufferAllocator& source) {
  if (&source == this) {
    return *this;
  }
  if (m_owns && source.m_data != nullptr) {
    // A source that views this buffer's own block would be freed below
    // before it is read: its elements are taken out first.
    const auto begin = reinterpret_cast<uintptr_t>(m_data);
    const auto at = reinterpret_cast<uintptr_t>(source.m_data);
    if (at >= begin && at - begin < static_cast<uintptr_t>(m_capacity) * m_element_size) {
      BufferAllocator taken;
      taken.Copy(source);
      return Copy(taken);
    }
  }
  if (m_owns) {
    FreeBlock();
  }
  if (Allocate(source.m_element_size, source.m_width, source.m_height, source.m_depth) ==
      nullptr) {
    return *this;
  }
  if (source.m_data != nullptr && source.m_data != m_data) {
    // Both blocks have the same geometry without padding: the planes and
    // rows are at the same offsets, so the whole extent moves at once.
    std::memcpy(m_data, source.m_data, static_cast<size_t>(source.GetByteCount()));
  }
  return *this;
}

void BufferAllocator::Release() {
  if (m_owns) {
    FreeBlock();
  }
  m_data = nullptr;
  m_element_size = m_width = m_height = m_depth = 0;
  m_capacity = 0;
}

void BufferAllocator::SetView(uint8_t* data, int elementSize, int width, int height, int depth) {
  Release();
  m_data = data;
  m_element_size = elementSize;
  m_width = width;
  m_height = height;
  m_depth = depth;
  m_capacity = 0;
  m_owns = false;
}
