// A device-independent bitmap with a memory device context into which it is
// selected: drawn into through the context, its pixels written directly, and
// copied to another context. Back buffer of the canvases, drawing surface of
// the ROI masks, capture surface of the result page and viewer of a saved
// result image (BMP, also 8-bit run-length encoded, or PNG).
//
// Every bitmap held is top-down (negative height in the header): row 0 is the
// top row and rows follow each other at the row stride, the row's byte count
// rounded up to a multiple of 4.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/png_codec.h"
#include "platform/gfx/surface.h"

class DIB {
 public:
  // Fill colour none, no header, no bitmap, no context.
  DIB();
  virtual ~DIB();
  DIB(const DIB&) = delete;
  DIB& operator=(const DIB&) = delete;

  // Frees the context, the bitmap and the header; safe on an empty object.
  void Release();

  // A new blank width x height bitmap (the previous one is released first).
  // Depth codes: 0 the screen's bits per pixel, 1 and 4 (black/white and a
  // 16-step grey table), -8 8 bits with a 256-entry grey table, 8 8 bits with
  // a 6 x 6 x 6 colour cube, 15 16 bits 5-5-5, 16 16 bits 5-6-5 bit fields,
  // 24 24 bits, 32 32 bits 8-8-8 bit fields. Filled with the fill colour when
  // one is set, else all zero bytes. False for another code, a width or
  // height below 1 or a pixel block above INT32_MAX bytes.
  bool Create(int width, int height, int depthCode);

  // Loads a BMP (uncompressed, bit fields or 8-bit run-length) or PNG file;
  // the path is in the application's code page and Windows form. A file that
  // is neither is refused and the current bitmap kept; a malformed one
  // leaves the object empty. Any PNG becomes 24-bit colour.
  bool LoadFile(const std::string& path);

  // Copies the source rectangle of this bitmap onto the destination one of
  // the context: unscaled when both have the same size, else stretched with
  // halftone averaging.
  bool Draw(plat::gfx::DeviceContext& dc, const plat::gfx::Rect& destination,
            const plat::gfx::Rect& source) const;
  // Draws the top-left sourceWidth x sourceHeight of the bitmap scaled to
  // destinationWidth x destinationHeight at (x, y).
  bool StretchDraw(plat::gfx::DeviceContext& dc, int x, int y, int destinationWidth,
                   int destinationHeight, int sourceWidth, int sourceHeight) const;

  // A header with 8 bits per pixel and a used-colours field of 0 or 256.
  bool IsIndexed8() const;
  // The row stride of the bitmap in bytes (computed from the width and the
  // bits per pixel, which is how the pixels are laid out); 0 without a bitmap.
  int GetRowBytes() const;
  // The used-colours field when not 0, else 2, 16 or 256 for 1, 4 or 8 bits
  // and 0 for more; 0 without a header. The table takes 4 bytes per colour.
  int GetColorCount() const;
  int GetColorTableBytes() const;

  // Fill colour of new bitmaps (red in the low byte), plat::gfx::kNoColour
  // for none.
  void SetFillColor(uint32_t color) { m_fill_color = color; }
  uint32_t GetFillColor() const { return m_fill_color; }

  // The header block (header, then the three masks or the colour table), the
  // pixels and the memory device context; null when empty.
  plat::gfx::BitmapHeader* GetHeader() const { return m_header; }
  uint8_t* GetBits() const { return m_bits; }
  plat::gfx::DeviceContext* GetMemoryDc() const { return m_memory_dc.get(); }
  int GetWidth() const { return m_header != nullptr ? m_header->width : 0; }
  // The absolute height.
  int GetHeight() const { return m_header != nullptr ? -m_header->height : 0; }

 private:
  // Copies the header (made top-down), appends the masks or colour table
  // from `extra` (zero-filled where `extra` is shorter), creates the bitmap
  // and its context, and fills it when a fill colour is set.
  bool CreateFromHeader(const plat::gfx::BitmapHeader& header, const void* extra,
                        size_t extraBytes);
  bool ReadBmp(const std::string& path);
  bool ReadPng(const std::string& path);

  uint32_t m_fill_color;
  plat::gfx::BitmapHeader* m_header;  // from malloc, freed with free
  uint8_t* m_bits;                    // owned by m_bitmap
  std::unique_ptr<plat::gfx::DeviceContext> m_memory_dc;
  std::unique_ptr<plat::gfx::Surface> m_bitmap;
  plat::gfx::Surface* m_previous_bitmap;
  int m_screen_bits_per_pixel;
};

// The index of the PNG encoder among the installed image encoders, with its
// class identifier written to *clsid; -1 when there is none.
int GetPngEncoderClsid(plat::gfx::Clsid* clsid);

// Decodes 8-bit run-length data into rows of `stride` bytes (output of
// outputSize bytes, zero-filled by the caller): runs, absolute runs (padded
// to an even byte count), end of line (next row), delta (right and down) and
// end of bitmap. Stops when the input is used up, the output is full or the
// end of bitmap comes; bytes beyond a row's stride are dropped. Returns
// true when the end-of-bitmap code was reached.
bool DecodeRle8(uint8_t* output, size_t outputSize, size_t stride, const uint8_t* input,
                size_t inputSize);
