/*
 * Decodes PNG files or memory buffers into 24-bit surfaces and encodes surfaces as 8-bit RGB PNG
 * files. Both read entry points wrap their input in a FILE stream and share ReadPngStream, which
 * reads the header, creates a surface of that size and lets libpng decode straight into its rows.
 * Writing goes the other way through an RGB copy of the pixels. A libpng error jumps back into
 * whichever helper is running, which returns false so that its caller can clean up.
 */
#include "platform/gfx/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace plat::gfx {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct ReadInfo {
  png_uint_32 width;
  png_uint_32 height;
};

// The functions holding setjmp keep only trivially destructible locals, so
// that a libpng error's longjmp skips no destructor.
bool ReadHeader(png_structp png, png_infop info, FILE* file, ReadInfo* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  // Alpha is dropped, not blended, so a transparent pixel keeps its stored colour.
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The surface rows are laid out for three bytes per pixel, so any other result of the
  // conversions is refused before decoding.
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) return false;
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  // The jump target set in ReadHeader died when that function returned, so a new one is needed
  // before libpng is called again.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  (void)info;
  return true;
}

bool WriteRows(png_structp png, png_infop info, FILE* file, png_uint_32 width, png_uint_32 height,
               png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

void QuietWarning(png_structp, png_const_charp) {}
// A damaged file is an ordinary failure here: no message, back to the caller.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

namespace {
std::unique_ptr<Surface> ReadPngStream(FilePtr file) {
  if (!file) return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (png == nullptr) return nullptr;
  png_infop info = png_create_info_struct(png);
  std::unique_ptr<Surface> surface;
  std::vector<png_bytep> rows;
  ReadInfo ri{};
  if (info != nullptr && ReadHeader(png, info, file.get(), &ri) && ri.width > 0 && ri.height > 0 &&
      ri.width <= INT32_MAX && ri.height <= INT32_MAX) {
    BitmapHeader h{};
    h.size = sizeof(BitmapHeader);
    h.width = static_cast<int32_t>(ri.width);
    // A negative height makes the bitmap top-down, matching PNG row order. The INT32_MAX check
    // above keeps the cast and negation in range.
    h.height = -static_cast<int32_t>(ri.height);
    h.planes = 1;
    h.bit_count = 24;
    surface = Surface::Create(&h);
    if (surface) {
      rows.resize(ri.height);
      for (png_uint_32 y = 0; y < ri.height; ++y) rows[y] = surface->Bits() + y * surface->Stride();
      // An error after the last row, raised by png_read_end, also discards the whole image.
      if (!ReadRows(png, info, rows.data())) surface.reset();
    }
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return surface;
}
}  // namespace

std::unique_ptr<Surface> ReadPng(const std::string& path) { return ReadPngStream(FilePtr(std::fopen(path.c_str(), "rb"))); }

std::unique_ptr<Surface> ReadPngMemory(const void* data, size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  // The stream is opened for reading only, so the cast does not lead to writes into the caller's
  // buffer.
  return ReadPngStream(FilePtr(::fmemopen(const_cast<void*>(data), size, "rb")));
}

bool WritePng(const Surface& surface, const std::string& path) {
  const PixelLayout& px = surface.Layout();
  const int w = px.Width(), h = px.Height();
  std::vector<png_byte> rgb(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Rows are packed without padding: with w = 5, row 2 starts at byte 30.
    png_bytep row = rgb.data() + static_cast<size_t>(y) * 3 * static_cast<size_t>(w);
    rows[static_cast<size_t>(y)] = row;
    for (int x = 0; x < w; ++x) {
      const Colour c = px.GetPixel(x, y);
      row[3 * x] = RedOf(c);
      row[3 * x + 1] = GreenOf(c);
      row[3 * x + 2] = BlueOf(c);
    }
  }
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  bool ok = false;
  if (png != nullptr) {
    png_infop info = png_create_info_struct(png);
    ok = info != nullptr && WriteRows(png, info, file.get(), static_cast<png_uint_32>(w),
                                      static_cast<png_uint_32>(h), rows.data());
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
  // Buffered bytes may fail to reach the disk only here, so both results count. release() keeps
  // FilePtr from closing the file twice.
  if (std::fflush(file.get()) != 0) ok = false;
  if (std::fclose(file.release()) != 0) ok = false;
  // Opening with "wb" has already emptied any earlier file at this path, so a failed save leaves
  // none behind.
  if (!ok) std::remove(path.c_str());
  return ok;
}

namespace {
// A fixed identifier of our own for the PNG encoder.
constexpr Clsid kPngEncoder{0x51A7E0D2, 0x6C3B, 0x4F1E, {0x8A, 0x05, 0x2D, 0x91, 0x47, 0xB3, 0x0C, 0x66}};
}  // namespace

std::vector<ImageEncoderInfo> GetImageEncoders() {
  return {ImageEncoderInfo{kPngEncoder, u"PNG", u"image/png"}};
}

// Accepts only the identifier listed by GetImageEncoders; any other returns false before the path
// is touched.
bool SaveImage(const Surface& surface, const std::string& path, const Clsid& encoder) {
  if (encoder == kPngEncoder) return WritePng(surface, path);
  return false;
}

}  // namespace plat::gfx
