/*
 * Turns a bitmap header into a surface that owns its pixels and palette. Create checks the
 * dimensions and depth first, then the size, and allocates only after the masks and colour count
 * have been read, so a refused header costs no pixel memory.
 */
#include "platform/gfx/surface.h"

#include <cstdlib>
#include <cstring>

namespace plat::gfx {

void Surface::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

std::unique_ptr<Surface> Surface::Create(const BitmapHeader* header) {
  if (header == nullptr) return nullptr;
  const int bpp = header->bit_count;
  // INT32_MIN is refused because its magnitude, 2147483648, would not fit the int height passed to
  // the layout.
  if (header->width <= 0 || header->height == 0 || header->height == INT32_MIN) return nullptr;
  if (!IsSupportedDepth(bpp)) return nullptr;
  const int64_t height = header->height < 0 ? -int64_t{header->height} : header->height;
  const int64_t stride = RowStride(header->width, bpp);
  // Dividing avoids overflowing the product: with height 2, a stride above 1073741823 is refused.
  if (stride <= 0 || stride > kMaxSurfaceBytes / height) return nullptr;

  ChannelMasks masks;
  int count = 0;
  if (!ReadHeaderExtras(header, &masks, &count)) return nullptr;
  std::unique_ptr<Surface> s(new Surface);
  if (count > 0) {
    s->m_palette.resize(static_cast<size_t>(count));
    // The colour table is read from directly behind the header, so the caller's block must extend
    // that far.
    std::memcpy(s->m_palette.data(), reinterpret_cast<const uint8_t*>(header) + sizeof(BitmapHeader),
                static_cast<size_t>(count) * sizeof(PaletteEntry));
  }
  s->m_bits.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride * height), 1)));
  if (!s->m_bits) return nullptr;
  if (!s->m_layout.Init(s->m_bits.get(), header->width, static_cast<int>(height), stride, bpp, false,
                       masks, s->m_palette.data(), static_cast<int>(s->m_palette.size())))
    return nullptr;
  return s;
}

int Surface::SetColourTable(int first, int count, const PaletteEntry* entries) {
  const int size = static_cast<int>(m_palette.size());
  if (entries == nullptr || first < 0 || count <= 0 || first >= size) return 0;
  // Entries past the end are cut off: size 16, first 10 and count 20 set 6.
  const int n = count < size - first ? count : size - first;
  std::memcpy(m_palette.data() + first, entries, static_cast<size_t>(n) * sizeof(PaletteEntry));
  return n;
}

}  // namespace plat::gfx
