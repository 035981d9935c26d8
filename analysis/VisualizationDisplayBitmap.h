// Windowing of a resampled frame into the display bitmap that the image
// views draw: a top-down 32-bit bitmap with 10 bits per colour channel (red
// bits 0-9, green 10-19, blue 20-29), rows packed without padding.
//
// Grey frames go through the plane's VOI LUT (when it has one) and then its
// window (the linear function with an output range of 0 to 1023), and are
// inverted for MONOCHROME1; points holding the frame's outside value are
// black. Colour frames are packed channel by channel.
#pragma once
#include <cstdint>

class FrameBuffer;
class PlaneImage;
class RawImageLut;

// A BITMAPINFOHEADER followed by the three colour masks of BI_BITFIELDS,
// 52 bytes, little-endian.
struct DisplayBitmapHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // minus the height: rows run top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 32;
  uint32_t biCompression = 3;  // BI_BITFIELDS
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
  uint32_t redMask = 0x000003FF;
  uint32_t greenMask = 0x000FFC00;
  uint32_t blueMask = 0x3FF00000;
};
static_assert(sizeof(DisplayBitmapHeader) == 52);

// The display word of grey level v (0 to 1023).
constexpr uint32_t DisplayGreyWord(uint32_t v) { return v | (v << 10) | (v << 20); }

// Receives finished bitmaps. Plane id 0 with null header and pixels says
// that no bitmap could be made. Header and pixels belong to the caller and
// are valid only during the call.
class IVisualizationControllerNotify {
 public:
  virtual ~IVisualizationControllerNotify() = default;
  virtual void NotifyRedrawImage(int planeId, const DisplayBitmapHeader* header,
                                 const FrameBuffer* pixels) = 0;
};

// Windows a resampled frame (width x height pixels of the plane's frame
// type) with the plane's selected window, VOI LUT and photometric
// interpretation. `pixels` must hold width x height words. Always true.
bool ApplyDisplayWindow(DisplayBitmapHeader* header, uint32_t* pixels, const void* source,
                        int width, int height, const PlaneImage* plane, int outsideValue);

// Colour for photometric codes other than MONOCHROME1 (0) and MONOCHROME2
// (1) on 3-byte frames; grey windowing for the 8- and 16-bit frame types;
// anything else writes nothing, the header included. Always true.
bool ConvertToDisplayBitmap(DisplayBitmapHeader* header, uint32_t* pixels, const void* source,
                            int photometricCode, int frameType, int width, int height,
                            double windowCenter, double windowWidth, const RawImageLut* lut,
                            bool normalPolarity, int outsideValue);

// One instance per grey element type: int8_t, uint8_t, int16_t, uint16_t.
template <typename T>
bool WindowToDisplayBitmap(DisplayBitmapHeader* header, uint32_t* pixels, const T* source,
                           int width, int height, double windowCenter, double windowWidth,
                           const RawImageLut* lut, bool normalPolarity, int outsideValue);

// Pixels of blue, green, red bytes; 8-bit channels become 10-bit by a shift
// of two bits.
bool PackRgbToDisplayBitmap(DisplayBitmapHeader* header, uint32_t* pixels, const uint8_t* source,
                            int width, int height);

// Writes the header for a width x height bitmap.
void FillDisplayBitmapHeader(DisplayBitmapHeader* header, int width, int height);
