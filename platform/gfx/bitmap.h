// Device-independent bitmap layout: the 40-byte information header that the
// program's bitmaps and BMP files carry, colour values, and a pixel accessor
// that reads and writes one pixel of any supported layout.
//
// Supported layouts (bits per pixel):
//   1, 4, 8   indexed through a colour table of up to 2^bits entries
//   16        default 5-5-5 (bit 15 unused) or bit-field masks (e.g. 5-6-5)
//   24        three bytes blue, green, red
//   32        default blue, green, red, unused byte, or bit-field masks
//             (e.g. 0xFF0000/0x00FF00/0x0000FF or 10-10-10)
// Rows are padded to a multiple of 4 bytes. A positive height in a header is
// bottom-up (first stored row is the bottom row), a negative one top-down.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::gfx {

// A colour value: red in the low byte, then green, then blue.
using Colour = uint32_t;
inline constexpr Colour kNoColour = 0xFFFFFFFFu;

constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}
constexpr uint8_t RedOf(Colour c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(Colour c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(Colour c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

enum : uint32_t {
  kCompressionNone = 0,
  kCompressionRle8 = 1,
  kCompressionRle4 = 2,
  kCompressionBitFields = 3,
};

#pragma pack(push, 1)
struct BitmapHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // negative: top-down
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;
  uint32_t image_size;
  int32_t x_pixels_per_metre;
  int32_t y_pixels_per_metre;
  uint32_t colours_used;
  uint32_t colours_important;
};

// One colour table entry as stored: blue, green, red, 0.
struct PaletteEntry {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(BitmapHeader) == 40);
static_assert(sizeof(PaletteEntry) == 4);

inline constexpr int kMaxPaletteEntries = 256;

// Bytes of one row of `width` pixels at `bits` per pixel, rounded up to a
// multiple of 4, in 64 bits; -1 for a negative width or an unknown depth.
int64_t RowStride(int64_t width, int bits);

// True for the bit depths a bitmap can have (1, 4, 8, 16, 24, 32).
bool IsSupportedDepth(int bits);

// How the channels of a 16- or 32-bit pixel are laid out. Masks of 0 mean the
// default layout (5-5-5 for 16 bits, 8-8-8 for 32 bits).
struct ChannelMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
};

// What a header block holds after its 40 bytes: the three channel masks for
// bit fields (16 or 32 bits; `masks`), or for 1, 4 and 8 bits the number of
// colour table entries (the used-colours field, or 2^bits when it is 0;
// `colourCount`, else 0). False for another compression, bit fields at
// another depth, or more colours than the depth can index.
bool ReadHeaderExtras(const BitmapHeader* header, ChannelMasks* masks, int* colourCount);

// Reads and writes pixels of one block of bitmap rows. Values are the raw
// stored pixel values (a palette index, a packed 16- or 32-bit word, or the
// 24-bit value 0xRRGGBB); colours are converted through the palette or the
// channel masks. A channel narrower than 8 bits widens by repeating its high
// bits (so full scale stays full scale); a wider one (10 bits) keeps its top
// 8 bits when read and repeats the colour's high bits when written.
class PixelLayout {
 public:
  PixelLayout() = default;
  // `palette` must hold `palette_count` entries and stay alive while used.
  // Returns false (and leaves the layout unusable) for an unsupported depth
  // or masks that are not contiguous runs inside the pixel.
  bool Init(uint8_t* bits, int width, int height, int64_t stride, int bit_count,
            bool bottom_up, const ChannelMasks& masks,
            const PaletteEntry* palette, int palette_count);

  // Builds a layout over a header block (header followed by the three masks
  // for bit fields, else by its colour table) and the bits it describes.
  // Compressed headers other than bit fields are refused.
  bool InitFromHeader(const BitmapHeader* header, const void* bits);

  bool Valid() const { return m_bits != nullptr; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int64_t Stride() const { return m_stride; }
  int BitCount() const { return m_bit_count; }
  bool Indexed() const { return m_bit_count <= 8; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

  // Row y counted from the top.
  uint8_t* Row(int y) const {
    return m_bits + (m_bottom_up ? static_cast<int64_t>(m_height - 1 - y) : y) * m_stride;
  }
  uint32_t GetValue(int x, int y) const;
  void SetValue(int x, int y, uint32_t value) const;

  Colour ValueToColour(uint32_t value) const;
  // Nearest palette entry (squared distance, first on ties) for indexed
  // layouts; packed channels otherwise.
  uint32_t ColourToValue(Colour colour) const;

  Colour GetPixel(int x, int y) const { return ValueToColour(GetValue(x, y)); }
  void SetPixel(int x, int y, Colour c) const { SetValue(x, y, ColourToValue(c)); }

  // Same depth, masks and palette colours: values can be copied unchanged.
  bool SameFormat(const PixelLayout& other) const;

 private:
  struct Channel {
    int shift = 0;
    int width = 0;
  };
  static bool MakeChannel(uint32_t mask, int bit_count, Channel& out);

  uint8_t* m_bits = nullptr;
  int m_width = 0;
  int m_height = 0;
  int64_t m_stride = 0;
  int m_bit_count = 0;
  bool m_bottom_up = false;
  const PaletteEntry* m_palette = nullptr;
  int m_palette_count = 0;
  Channel m_red, m_green, m_blue;
};

}  // namespace plat::gfx
