// A headless bitmap section: pixel memory in one of the layouts of
// bitmap.h, always stored top-down (row 0 is the top row), zero-filled on
// creation. It is what a memory device context draws into.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/bitmap.h"

namespace plat::gfx {

// Largest pixel block a surface accepts, in bytes.
inline constexpr int64_t kMaxSurfaceBytes = INT32_MAX;

class Surface {
 public:
  // Makes a surface from a header block: the 40-byte header followed by the
  // three channel masks (bit fields) or by its colour table (1, 4, 8 bits;
  // the used-colours field or 2^bits entries). The height's sign is ignored.
  // Null for a width or height of 0 or less, an unsupported depth or
  // compression, a colour count above 2^bits, masks that are not contiguous
  // runs, more than kMaxSurfaceBytes of pixels, or no memory.
  static std::unique_ptr<Surface> Create(const BitmapHeader* header);

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int Width() const { return m_layout.Width(); }
  int Height() const { return m_layout.Height(); }
  int BitCount() const { return m_layout.BitCount(); }
  int64_t Stride() const { return m_layout.Stride(); }
  uint8_t* Bits() { return m_bits.get(); }
  const uint8_t* Bits() const { return m_bits.get(); }
  int64_t ByteSize() const { return m_layout.Stride() * m_layout.Height(); }
  const PixelLayout& Layout() const { return m_layout; }
  int ColourTableSize() const { return static_cast<int>(m_palette.size()); }

  // Replaces colour table entries first .. first + count - 1 of an indexed
  // surface; returns the number of entries set (0 when none fit).
  int SetColourTable(int first, int count, const PaletteEntry* entries);

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  Surface() = default;

  std::unique_ptr<uint8_t, FreeDeleter> m_bits;
  std::vector<PaletteEntry> m_palette;
  PixelLayout m_layout;
};

}  // namespace plat::gfx
