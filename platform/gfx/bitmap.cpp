/*
 * Turns the raw bytes of a bitmap into pixels that can be read and written by coordinate, whatever
 * the depth. InitFromHeader decodes a header through ReadHeaderExtras and passes the result to
 * Init, which checks the geometry and turns the masks into shift and width pairs. Pixel access
 * then has two stages: GetValue and SetValue move stored values, while ValueToColour and
 * ColourToValue translate them through the palette or the channels. The layout borrows the bits
 * and the palette, so both must outlive it.
 */
#include "platform/gfx/bitmap.h"

#include <bit>
#include <cstring>

namespace plat::gfx {

int64_t RowStride(int64_t width, int bits) {
  if (width < 0 || !IsSupportedDepth(bits)) return -1;
  // Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // 16 bytes.
  return ((width * bits + 31) / 32) * 4;
}

bool IsSupportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

namespace {

// Channel value of `width` bits to 8 bits.
uint32_t Widen(uint32_t v, int width) {
  if (width <= 0) return 0;
  if (width >= 8) return (v >> (width - 8)) & 0xFF;
  int pos = 8 - width;
  uint32_t r = v << pos;
  while (pos > 0) {
    pos -= width;
    r |= pos >= 0 ? v << pos : v >> -pos;
  }
  return r & 0xFF;
}

// 8-bit channel value to `width` bits.
uint32_t Narrow(uint32_t c, int width) {
  if (width <= 0) return 0;
  if (width <= 8) return c >> (8 - width);
  int pos = width - 8;
  uint32_t r = c << pos;
  while (pos > 0) {
    pos -= 8;
    r |= pos >= 0 ? c << pos : c >> -pos;
  }
  return r & ((1u << width) - 1);
}

}  // namespace

bool ReadHeaderExtras(const BitmapHeader* header, ChannelMasks* masks, int* colourCount) {
  const int bpp = header->bit_count;
  *masks = {};
  *colourCount = 0;
  if (header->compression == kCompressionBitFields) {
    if (bpp != 16 && bpp != 32) return false;
    uint32_t m[3];
    // The masks lie directly behind the header, so a bit-field block must have 52 readable bytes.
    // The size is not checked here.
    std::memcpy(m, reinterpret_cast<const uint8_t*>(header) + sizeof(BitmapHeader), sizeof m);
    *masks = {m[0], m[1], m[2]};
    return true;
  }
  if (header->compression != kCompressionNone) return false;
  // An odd depth such as 5 passes this function; Init is what refuses it.
  if (bpp <= 8) {
    // Compared while still unsigned, so a huge count cannot turn negative in the cast below. At 4
    // bits, 16 is accepted, 17 is refused and 0 means 16.
    if (header->colours_used > (1u << bpp)) return false;
    *colourCount = header->colours_used != 0 ? static_cast<int>(header->colours_used) : (1 << bpp);
  }
  return true;
}

bool PixelLayout::MakeChannel(uint32_t mask, int bit_count, Channel& out) {
  if (mask == 0) {
    // A channel of width 0 reads as 0 and contributes nothing when written.
    out = {};
    return true;
  }
  // The depth test comes first because shifting a 32-bit value by 32 is undefined.
  if (bit_count < 32 && (mask >> bit_count) != 0) return false;
  int shift = std::countr_zero(mask);
  uint32_t run = mask >> shift;
  // Adding 1 to an unbroken run of ones clears them all. 0x07E0 gives shift 5 and run 0x3F, and
  // 0x3F & 0x40 is 0, so the width is 6. 0x0A gives run 5, and 5 & 6 is 4, so it is refused.
  if ((run & (run + 1)) != 0) return false;  // not one contiguous run
  out.shift = shift;
  out.width = std::popcount(run);
  return true;
}

bool PixelLayout::Init(uint8_t* bits, int width, int height, int64_t stride, int bit_count,
                       bool bottom_up, const ChannelMasks& masks,
                       const PaletteEntry* palette, int palette_count) {
  // Cleared first and set last, so Valid() stays false after any refusal, even on a layout that
  // was usable before.
  m_bits = nullptr;
  if (bits == nullptr || width < 0 || height < 0 || !IsSupportedDepth(bit_count)) return false;
  // Also refuses a negative stride; row order is expressed by bottom_up alone.
  if (stride < RowStride(width, bit_count)) return false;
  if (bit_count <= 8) {
    if (palette_count < 0 || palette_count > (1 << bit_count)) return false;
    if (palette_count > 0 && palette == nullptr) return false;
  }
  ChannelMasks m = masks;
  // The default applies when all three masks are 0. If just one or two are 0, those channels are
  // simply absent.
  if (bit_count == 16 && m.red == 0 && m.green == 0 && m.blue == 0) m = {0x7C00, 0x03E0, 0x001F};
  if ((bit_count == 24 || bit_count == 32) && m.red == 0 && m.green == 0 && m.blue == 0)
    m = {0xFF0000, 0x00FF00, 0x0000FF};
  // At 24 bits the caller's masks are ignored.
  if (bit_count == 24) m = {0xFF0000, 0x00FF00, 0x0000FF};
  if (bit_count >= 16) {
    if (!MakeChannel(m.red, bit_count, m_red) || !MakeChannel(m.green, bit_count, m_green) ||
        !MakeChannel(m.blue, bit_count, m_blue))
      return false;
  } else {
    m_red = m_green = m_blue = {};
  }
  m_width = width;
  m_height = height;
  m_stride = stride;
  m_bit_count = bit_count;
  m_bottom_up = bottom_up;
  m_palette = bit_count <= 8 ? palette : nullptr;
  m_palette_count = bit_count <= 8 ? palette_count : 0;
  m_bits = bits;
  return true;
}

bool PixelLayout::InitFromHeader(const BitmapHeader* header, const void* bits) {
  m_bits = nullptr;
  if (header == nullptr || bits == nullptr) return false;
  int bpp = header->bit_count;
  // INT32_MIN has no positive counterpart, so negating it below would overflow.
  if (header->width < 0 || header->height == INT32_MIN) return false;
  ChannelMasks masks;
  int count = 0;
  if (!ReadHeaderExtras(header, &masks, &count)) return false;
  const uint8_t* after = reinterpret_cast<const uint8_t*>(header) + sizeof(BitmapHeader);
  int h = header->height < 0 ? -header->height : header->height;
  // The layout has one pointer for reading and writing, hence the cast; SetValue on this layout
  // would change the caller's bits. For bit fields the palette argument points at the masks, which
  // Init ignores above 8 bits.
  return Init(static_cast<uint8_t*>(const_cast<void*>(bits)), header->width, h,
              RowStride(header->width, bpp), bpp, header->height > 0, masks,
              reinterpret_cast<const PaletteEntry*>(after), count);
}

// Coordinates are not checked; the caller must have tested them, for instance with Contains. Below
// 8 bits the leftmost pixel sits in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1.
uint32_t PixelLayout::GetValue(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (m_bit_count) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: {
      const uint8_t* p = row + 2 * static_cast<int64_t>(x);
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
    }
    case 24: {
      const uint8_t* p = row + 3 * static_cast<int64_t>(x);
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
    case 32: {
      const uint8_t* p = row + 4 * static_cast<int64_t>(x);
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
  }
  return 0;
}

// Needs the same range check as GetValue. Below 8 bits the neighbouring pixels in the byte are
// kept.
void PixelLayout::SetValue(int x, int y, uint32_t v) const {
  uint8_t* row = Row(y);
  switch (m_bit_count) {
    case 1: {
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16: {
      uint8_t* p = row + 2 * static_cast<int64_t>(x);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 24: {
      uint8_t* p = row + 3 * static_cast<int64_t>(x);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    case 32: {
      uint8_t* p = row + 4 * static_cast<int64_t>(x);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(v >> 24);
      break;
    }
  }
}

Colour PixelLayout::ValueToColour(uint32_t v) const {
  if (m_bit_count <= 8) {
    // An index beyond the palette reads as black, since the stored bits may exceed a short colour
    // table.
    if (static_cast<int>(v) >= m_palette_count) return 0;
    const PaletteEntry& e = m_palette[v];
    return Rgb(e.red, e.green, e.blue);
  }
  auto chan = [v](const Channel& c) {
    uint32_t raw = c.width == 0 ? 0 : (v >> c.shift) & (c.width >= 32 ? ~0u : ((1u << c.width) - 1));
    return static_cast<uint8_t>(Widen(raw, c.width));
  };
  return Rgb(chan(m_red), chan(m_green), chan(m_blue));
}

uint32_t PixelLayout::ColourToValue(Colour colour) const {
  int r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
  if (m_bit_count <= 8) {
    // Also the result for an empty palette.
    uint32_t best = 0;
    int best_d = INT32_MAX;
    for (int i = 0; i < m_palette_count; ++i) {
      int dr = r - m_palette[i].red, dg = g - m_palette[i].green, db = b - m_palette[i].blue;
      int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = static_cast<uint32_t>(i);
        if (d == 0) break;
      }
    }
    return best;
  }
  auto chan = [](const Channel& c, int value) {
    return c.width == 0 ? 0u : Narrow(static_cast<uint32_t>(value), c.width) << c.shift;
  };
  return chan(m_red, r) | chan(m_green, g) | chan(m_blue, b);
}

// Row order and stride are not compared, because values are copied by coordinate. Palettes must
// agree entry by entry, though the reserved byte is ignored. Default masks equal the same masks
// given explicitly, since shifts and widths are compared.
bool PixelLayout::SameFormat(const PixelLayout& o) const {
  if (m_bit_count != o.m_bit_count) return false;
  if (m_bit_count <= 8) {
    if (m_palette_count != o.m_palette_count) return false;
    for (int i = 0; i < m_palette_count; ++i) {
      if (m_palette[i].red != o.m_palette[i].red || m_palette[i].green != o.m_palette[i].green ||
          m_palette[i].blue != o.m_palette[i].blue)
        return false;
    }
    return true;
  }
  auto same = [](const Channel& a, const Channel& b) { return a.shift == b.shift && a.width == b.width; };
  return same(m_red, o.m_red) && same(m_green, o.m_green) && same(m_blue, o.m_blue);
}

}  // namespace plat::gfx
