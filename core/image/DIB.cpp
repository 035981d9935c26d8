/*
 * Builds bitmaps in memory from given dimensions, a BMP file or a PNG file, and draws them onto
 * device contexts. Each of these routes ends in CreateFromHeader, which stores the header with its
 * masks or colours, creates the surface and selects it into a memory context; m_bits then points
 * at the surface's pixels. Rows are kept top-down, marked by a negative height, so ReadBmp flips
 * files stored bottom-up. Release undoes all of this and must run before the next
 * CreateFromHeader, which overwrites m_header without freeing it.
 */
#include "core/image/DIB.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/file.h"
#include "platform/sys/path_boundary.h"

using plat::gfx::BitmapHeader;
using plat::gfx::PaletteEntry;

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = sizeof(BitmapHeader);
constexpr size_t kMaskBytes = 12;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Colour count of a header as the bitmap defines it.
int64_t ColourCount(const BitmapHeader& h) {
  // A stated count wins over the depth's default, so an 8-bit bitmap may carry, say, 16 colours.
  // Depths above 8 have no table unless the header states one.
  if (h.colours_used != 0) return h.colours_used;
  switch (h.bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Bytes after the header in the header block.
int64_t ExtraBytes(const BitmapHeader& h) {
  // Three 4-byte channel masks take the place of the colour table in a bit-field bitmap; otherwise
  // each colour takes 4 bytes.
  return h.compression == plat::gfx::kCompressionBitFields ? int64_t{kMaskBytes} : 4 * ColourCount(h);
}

bool ReadExact(plat::File& file, void* buffer, size_t size) {
  size_t done = 0;
  // A short read counts as failure, so callers can use the whole buffer after a true result.
  return file.Read(buffer, size, &done) && done == size;
}

// Everything a BMP reader checks before it allocates, from the two headers
// and the file's size.
struct BmpLayout {
  int64_t stride = 0;
  int64_t height = 0;         // absolute
  int64_t pixelBytes = 0;     // stride * height
  int64_t extraBytes = 0;     // masks or colour table in the file
  int64_t compressedBytes = 0;
};

bool CheckBmp(const BitmapHeader& h, uint64_t fileSize, BmpLayout& out) {
  if (h.size != kInfoHeaderBytes) return false;
  // INT32_MIN is refused because its absolute value does not fit in 32 bits.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
  const int bpp = h.bit_count;
  if (!plat::gfx::IsSupportedDepth(bpp)) return false;
  switch (h.compression) {
    case plat::gfx::kCompressionNone: break;
    case plat::gfx::kCompressionRle8:
      if (bpp != 8) return false;
      break;
    case plat::gfx::kCompressionBitFields:
      if (bpp != 16 && bpp != 32) return false;
      break;
    default: return false;
  }
  // A table longer than the pixels can index is a malformed file.
  if (bpp < 32 && h.colours_used > (uint64_t{1} << bpp)) return false;
  out.stride = plat::gfx::RowStride(h.width, bpp);
  out.height = h.height < 0 ? -int64_t{h.height} : int64_t{h.height};
  // Dividing instead of multiplying tests the limit without overflow, and guarantees that stride *
  // height fits in a signed 32-bit integer.
  if (out.stride <= 0 || out.stride > INT32_MAX / out.height) return false;
  out.pixelBytes = out.stride * out.height;
  out.extraBytes = ExtraBytes(h);
  // For a file shorter than its two headers this is negative, and the next test then fails even
  // when there are no extra bytes.
  const int64_t available = static_cast<int64_t>(fileSize) - int64_t{kFileHeaderBytes + kInfoHeaderBytes};
  if (out.extraBytes > available) return false;
  if (h.compression == plat::gfx::kCompressionRle8) {
    // An unstated compressed size means the rest of the file.
    out.compressedBytes = h.image_size != 0 ? int64_t{h.image_size} : available - out.extraBytes;
    if (out.compressedBytes > available - out.extraBytes) return false;
  } else if (out.pixelBytes > available - out.extraBytes) {
    return false;
  }
  return true;
}

}  // namespace

// Expands pairs of count and value: 03 07 writes three 7s. A zero count introduces an escape: end
// of line, end of bitmap, a move, or a literal run. Rows are filled in file order, so flipping is
// left to the caller. True means that the end-of-bitmap code was reached.
bool DecodeRle8(uint8_t* output, size_t outputSize, size_t stride, const uint8_t* input,
                size_t inputSize) {
  if (output == nullptr || input == nullptr || stride == 0) return false;
  size_t row = 0, col = 0;
  const size_t rows = outputSize / stride;
  auto put = [&](uint8_t v) {
    if (row < rows && col < stride) output[row * stride + col] = v;
    // The column advances even when the pixel is dropped, so a run longer than the row is cut off
    // rather than continued on the next one.
    ++col;
  };
  size_t i = 0;
  while (i + 1 < inputSize && row < rows) {
    const uint8_t n = input[i], v = input[i + 1];
    i += 2;
    if (n != 0) {
      for (int k = 0; k < n; ++k) put(v);
      continue;
    }
    switch (v) {
      case 0:  // end of line
        ++row;
        col = 0;
        break;
      case 1:  // end of bitmap
        return true;
      case 2:  // delta: right, then down
        if (i + 1 >= inputSize) return false;
        // Skipped pixels keep what the output held before, so the caller's initial contents show
        // through.
        col += input[i];
        row += input[i + 1];
        i += 2;
        break;
      default: {  // absolute run of v literal bytes, padded to an even count
        const size_t count = v;
        for (size_t k = 0; k < count && i + k < inputSize; ++k) put(input[i + k]);
        // The padding byte is skipped as well: a run of 3 literals consumes 4 bytes.
        i += count + (count & 1);
        break;
      }
    }
  }
  // The input or the rows ran out before an end-of-bitmap code. Pixels decoded so far stay in the
  // output, and ReadBmp keeps them, since it does not look at the result.
  return false;
}

DIB::DIB()
    : m_fill_color(plat::gfx::kNoColour),
      m_header(nullptr),
      m_bits(nullptr),
      m_previous_bitmap(nullptr),
      m_screen_bits_per_pixel(plat::gfx::ScreenBitsPerPixel()) {}

DIB::~DIB() { Release(); }

void DIB::Release() {
  if (m_memory_dc) {
    // The original bitmap goes back into the context before the context and then the surface are
    // destroyed, so the surface is no longer selected when it goes.
    m_memory_dc->SelectBitmap(m_previous_bitmap);
    m_memory_dc.reset();
  }
  m_previous_bitmap = nullptr;
  m_bitmap.reset();
  m_bits = nullptr;
  // The header block comes from calloc, hence free. A null pointer is fine, so Release can run on
  // an empty or half-built object.
  std::free(m_header);
  m_header = nullptr;
}

bool DIB::CreateFromHeader(const BitmapHeader& header, const void* extra, size_t extraBytes) {
  const int64_t room = ExtraBytes(header);
  // The limit is 262144 bytes, or 65536 colours of 4 bytes.
  if (room < 0 || room > 4 * 65536) return false;
  // Zeroed memory makes colours that the caller does not supply black.
  m_header = static_cast<BitmapHeader*>(std::calloc(1, kInfoHeaderBytes + static_cast<size_t>(room)));
  if (m_header == nullptr) return false;
  std::memcpy(m_header, &header, kInfoHeaderBytes);
  // The stored height becomes negative whatever the caller passed, so callers that need the file's
  // row order must take it from their own header.
  if (m_header->height > 0) m_header->height = -m_header->height;
  if (extra != nullptr && extraBytes > 0) {
    std::memcpy(reinterpret_cast<uint8_t*>(m_header) + kInfoHeaderBytes, extra,
                extraBytes < static_cast<size_t>(room) ? extraBytes : static_cast<size_t>(room));
  }
  m_memory_dc = std::make_unique<plat::gfx::DeviceContext>();
  m_bitmap = plat::gfx::Surface::Create(m_header);
  // A failure here leaves the header and context in place; the next Release clears them.
  if (!m_bitmap) return false;
  m_bits = m_bitmap->Bits();
  m_previous_bitmap = m_memory_dc->SelectBitmap(m_bitmap.get());
  if (m_fill_color != plat::gfx::kNoColour) {
    m_memory_dc->FillRect({0, 0, m_bitmap->Width(), m_bitmap->Height()},
                         plat::gfx::SolidBrush(m_fill_color));
  }
  return true;
}

bool DIB::Create(int width, int height, int depthCode) {
  Release();
  int code = depthCode == 0 ? m_screen_bits_per_pixel : depthCode;
  // Code -8 is 8-bit grey and code 15 is stored in 16 bits; other codes are the bit count itself.
  int bits = code == -8 ? 8 : code == 15 ? 16 : code;
  if (!plat::gfx::IsSupportedDepth(bits) || (bits == 8 && code != 8 && code != -8)) return false;
  if (width < 1 || height < 1) return false;
  const int64_t stride = plat::gfx::RowStride(width, bits);
  if (stride > INT32_MAX / height) return false;

  BitmapHeader h{};
  h.size = kInfoHeaderBytes;
  h.width = width;
  h.height = -height;
  h.planes = 1;
  h.bit_count = static_cast<uint16_t>(bits);
  // Code 15 goes without masks and so differs from code 16, which states a 5-6-5 layout through
  // the masks below.
  h.compression = (code == 16 || code == 32) ? plat::gfx::kCompressionBitFields : plat::gfx::kCompressionNone;
  h.image_size = static_cast<uint32_t>(stride * height);

  std::vector<uint8_t> extra;
  if (code == 16 || code == 32) {
    const uint32_t masks[3] = {code == 16 ? 0xF800u : 0xFF0000u, code == 16 ? 0x07E0u : 0x00FF00u,
                               code == 16 ? 0x001Fu : 0x0000FFu};
    extra.resize(kMaskBytes);
    std::memcpy(extra.data(), masks, kMaskBytes);
  } else if (bits <= 8) {
    const int count = 1 << bits;
    std::vector<PaletteEntry> table(static_cast<size_t>(count), PaletteEntry{0, 0, 0, 0});
    // In the cube, r = 1, g = 2, b = 3 lands at 36 + 12 + 3 = 51 with the levels 51, 102 and 153.
    // It fills 216 entries and leaves 40 black.
    if (code == 8) {
      // 6 x 6 x 6 colour cube, red slowest and blue fastest; the rest black.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            table[static_cast<size_t>(r * 36 + g * 6 + b)] = PaletteEntry{
                static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51), 0};
    } else {
      // Grey steps from black to white (-8: entry i is grey i).
      const int step = 255 / (count - 1);
      for (int i = 0; i < count; ++i) {
        // The step is 255, 17 or 1 for 2, 16 or 256 entries, so the last entry is exactly 255.
        const uint8_t v = static_cast<uint8_t>(i * step);
        table[static_cast<size_t>(i)] = PaletteEntry{v, v, v, 0};
      }
    }
    extra.resize(table.size() * sizeof(PaletteEntry));
    std::memcpy(extra.data(), table.data(), extra.size());
  }
  return CreateFromHeader(h, extra.data(), extra.size());
}

bool DIB::IsIndexed8() const {
  // A count of 0 stands for the full 256 colours, as in ColourCount; an 8-bit bitmap with a
  // shorter table gives false.
  return m_header != nullptr && m_header->bit_count == 8 &&
         (m_header->colours_used == 0 || m_header->colours_used == 256);
}

int DIB::GetRowBytes() const {
  if (m_header == nullptr) return 0;
  const int64_t stride = plat::gfx::RowStride(m_header->width, m_header->bit_count);
  return stride > 0 ? static_cast<int>(stride) : 0;
}

int DIB::GetColorCount() const {
  return m_header != nullptr ? static_cast<int>(ColourCount(*m_header)) : 0;
}

int DIB::GetColorTableBytes() const { return 4 * GetColorCount(); }

bool DIB::LoadFile(const std::string& path) {
  // The path must fit the system's limit of 260 characters with the
  // terminating zero.
  if (plat::Cp932ToUtf16(path).size() >= 260) return false;
  uint8_t head[kFileHeaderBytes] = {};
  size_t got = 0;
  {
    // The inner scope closes the file before ReadBmp or ReadPng opens it again.
    plat::File file;
    if (file.OpenRead(path)) {
      file.Read(head, sizeof head, &got);
    }
  }
  if (got == kFileHeaderBytes && head[0] == 'B' && head[1] == 'M') {
    // The current bitmap is dropped only once a signature has matched, so an unreadable or unknown
    // file leaves it untouched.
    Release();
    if (ReadBmp(path)) return true;
    // Clears whatever the failed reader had already built.
    Release();
    return false;
  }
  if (got >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
    Release();
    if (ReadPng(path)) return true;
    Release();
    return false;
  }
  return false;
}

bool DIB::ReadBmp(const std::string& path) {
  plat::File file;
  uint64_t fileSize = 0;
  if (!file.OpenRead(path) || !file.GetSize(&fileSize)) return false;
  uint8_t fileHeader[kFileHeaderBytes];
  BitmapHeader h;
  if (!ReadExact(file, fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
    return false;
  if (!ReadExact(file, &h, sizeof h)) return false;
  BmpLayout layout;
  if (!CheckBmp(h, fileSize, layout)) return false;

  // Masks or colour table, read before the bitmap is made so that it is
  // created with the file's layout and colours.
  std::vector<uint8_t> extra(static_cast<size_t>(layout.extraBytes));
  if (!extra.empty() && !ReadExact(file, extra.data(), extra.size())) return false;

  // Writers may leave a gap before the pixels; the file header's offset says
  // where they start. An offset inside the headers or past the end is not
  // trusted, and the pixels are then taken to follow the table directly.
  const uint32_t offset = static_cast<uint32_t>(fileHeader[10]) | (static_cast<uint32_t>(fileHeader[11]) << 8) |
                          (static_cast<uint32_t>(fileHeader[12]) << 16) |
                          (static_cast<uint32_t>(fileHeader[13]) << 24);
  const int64_t position = int64_t{kFileHeaderBytes + kInfoHeaderBytes} + layout.extraBytes;
  // A compressed image has no known minimum size, so one byte past the offset is enough; other
  // images must fit in full.
  const int64_t needed = h.compression == plat::gfx::kCompressionRle8 ? 1 : layout.pixelBytes;
  if (int64_t{offset} > position && int64_t{offset} + needed <= static_cast<int64_t>(fileSize)) {
    // Reading the gap moves the file position to the pixels.
    std::vector<uint8_t> gap(static_cast<size_t>(int64_t{offset} - position));
    if (!ReadExact(file, gap.data(), gap.size())) return false;
    const int64_t left = static_cast<int64_t>(fileSize) - int64_t{offset};
    // The compressed size was checked against a start directly after the table; with the gap
    // skipped it could run past the end, and the exact read would fail.
    if (layout.compressedBytes > left) layout.compressedBytes = left;
  }

  // Taken from the file's header, because the copy that CreateFromHeader keeps has a negative
  // height in either case.
  const bool topDown = h.height < 0;
  const size_t stride = static_cast<size_t>(layout.stride);
  const size_t rows = static_cast<size_t>(layout.height);
  BitmapHeader made = h;
  made.image_size = static_cast<uint32_t>(layout.pixelBytes);

  if (h.compression == plat::gfx::kCompressionRle8) {
    // The surface holds unpacked pixels, so its header must not announce compression.
    made.compression = plat::gfx::kCompressionNone;
    if (!CreateFromHeader(made, extra.data(), extra.size())) return false;
    std::vector<uint8_t> packed(static_cast<size_t>(layout.compressedBytes));
    if (!packed.empty() && !ReadExact(file, packed.data(), packed.size())) return false;
    if (topDown) {
      DecodeRle8(m_bits, stride * rows, stride, packed.data(), packed.size());
    } else {
      // Decoding goes through a zeroed buffer because the moves in the data refer to file order.
      // With 3 rows, decoded row 0 is then copied to row 2.
      std::vector<uint8_t> temp(stride * rows, 0);
      DecodeRle8(temp.data(), temp.size(), stride, packed.data(), packed.size());
      for (size_t r = 0; r < rows; ++r)
        std::memcpy(m_bits + (rows - 1 - r) * stride, temp.data() + r * stride, stride);
    }
    return true;
  }

  if (!CreateFromHeader(made, extra.data(), extra.size())) return false;
  if (topDown) return ReadExact(file, m_bits, stride * rows);
  // The first row in a bottom-up file is the lowest, so each is read straight into its mirrored
  // place without a second buffer.
  for (size_t r = 0; r < rows; ++r) {
    if (!ReadExact(file, m_bits + (rows - 1 - r) * stride, stride)) return false;
  }
  return true;
}

bool DIB::ReadPng(const std::string& path) {
  std::unique_ptr<plat::gfx::Surface> image = plat::gfx::ReadPng(plat::ToSystemPath(path));
  if (!image) return false;
  BitmapHeader h{};
  h.size = kInfoHeaderBytes;
  h.width = image->Width();
  h.height = -image->Height();
  h.planes = 1;
  h.bit_count = 24;
  if (!CreateFromHeader(h, nullptr, 0)) return false;
  plat::gfx::DeviceContext source;
  source.SelectBitmap(image.get());
  // The blit converts the decoded image to the 24-bit surface. The source context is declared
  // after the image and so is destroyed first, while the image still exists.
  return m_memory_dc->BitBlt(0, 0, image->Width(), image->Height(), source, 0, 0);
}

bool DIB::Draw(plat::gfx::DeviceContext& dc, const plat::gfx::Rect& destination,
               const plat::gfx::Rect& source) const {
  if (m_header == nullptr || m_bits == nullptr) return false;
  const plat::gfx::StretchMode old = dc.SetStretchMode(plat::gfx::StretchMode::Halftone);
  // The source's vertical origin counts rows up from the bitmap's bottom edge.
  const int sourceY = GetHeight() - source.bottom;
  bool ok;
  // Equal sizes take the unscaled copy; in either branch a result of 0 counts as failure.
  if (destination.Width() == source.Width() && destination.Height() == source.Height()) {
    ok = dc.SetBitsToDevice(destination.left, destination.top, destination.Width(),
                            destination.Height(), source.left, sourceY, m_bits, m_header) != 0;
  } else {
    ok = dc.StretchBits(destination.left, destination.top, destination.Width(), destination.Height(),
                        source.left, sourceY, source.Width(), source.Height(), m_bits, m_header) != 0;
  }
  // Restored after success and failure alike, so the caller's context keeps its own mode.
  dc.SetStretchMode(old);
  return ok;
}

bool DIB::StretchDraw(plat::gfx::DeviceContext& dc, int x, int y, int destinationWidth,
                      int destinationHeight, int sourceWidth, int sourceHeight) const {
  if (m_header == nullptr || m_bits == nullptr) return false;
  const plat::gfx::StretchMode old = dc.SetStretchMode(plat::gfx::StretchMode::Halftone);
  bool ok;
  if (destinationWidth == sourceWidth && destinationHeight == sourceHeight) {
    ok = dc.SetBitsToDevice(x, y, destinationWidth, destinationHeight, 0,
                            GetHeight() - destinationHeight, m_bits, m_header) != 0;
  } else {
    ok = dc.StretchBits(x, y, destinationWidth, destinationHeight, 0, 0, sourceWidth, sourceHeight,
                        m_bits, m_header) != 0;
  }
  dc.SetStretchMode(old);
  return ok;
}

// Returns the position of the PNG encoder in the encoder list, or -1 when there is none, in which
// case clsid is left unchanged. A null clsid is allowed when just the position is wanted.
int GetPngEncoderClsid(plat::gfx::Clsid* clsid) {
  const std::vector<plat::gfx::ImageEncoderInfo> encoders = plat::gfx::GetImageEncoders();
  for (size_t i = 0; i < encoders.size(); ++i) {
    if (encoders[i].mime_type == u"image/png") {
      if (clsid != nullptr) *clsid = encoders[i].clsid;
      return static_cast<int>(i);
    }
  }
  return -1;
}
