// PNG files through libpng, and the image encoder list that code saving a
// bitmap looks its encoder up in. Paths are file-system (UTF-8) paths.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/surface.h"

namespace plat::gfx {

// Decodes a PNG file into a new top-down 24-bit surface (bytes blue, green,
// red). Palette, grey and 16-bit images are expanded or reduced to 8-bit
// colour; an alpha channel is dropped (the colour values are kept as they
// are, not composited). Null when the file cannot be opened or decoded, or
// the image is larger than a surface may be.
std::unique_ptr<Surface> ReadPng(const std::string& path);
// The same for a PNG held in memory (a picture compiled into a program).
std::unique_ptr<Surface> ReadPngMemory(const void* data, size_t size);

// Writes a surface as an 8-bit RGB PNG file. On failure the partial file is
// removed and false returned.
bool WritePng(const Surface& surface, const std::string& path);

// A 128-bit class identifier naming an image encoder.
struct Clsid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  friend bool operator==(const Clsid&, const Clsid&) = default;
};

struct ImageEncoderInfo {
  Clsid clsid;
  std::u16string codec_name;
  std::u16string mime_type;  // e.g. u"image/png"
};

// The installed image encoders (here: PNG).
std::vector<ImageEncoderInfo> GetImageEncoders();

// Saves a surface with the encoder of that class identifier; false for an
// unknown encoder or a failed write.
bool SaveImage(const Surface& surface, const std::string& path, const Clsid& encoder);

}  // namespace plat::gfx
