/*
 * Turns a resampled frame into the 32-bit words that the views draw. ApplyDisplayWindow reads the
 * window, VOI LUT and polarity from the plane, and ConvertToDisplayBitmap picks the colour or grey
 * path from the photometric code and frame type. On the grey path a pixel goes through the LUT,
 * then the window, then the inversion, and the level is repeated in the three colour channels.
 * Header and pixel storage come from the caller, and nothing is kept between calls.
 */
#include "analysis/VisualizationDisplayBitmap.h"

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <vector>

#include "analysis/PlaneImage.h"
#include "dicom/image/RawImageLut.h"

// The struct is reset first, so its default masks and sizes replace whatever the caller had in it.
// A 512 x 512 image gives biHeight -512 and biSizeImage 1048576.
void FillDisplayBitmapHeader(DisplayBitmapHeader* header, int width, int height) {
  *header = DisplayBitmapHeader{};
  header->biWidth = width;
  header->biHeight = -height;
  header->biSizeImage = static_cast<uint32_t>(4u * static_cast<uint32_t>(width) *
                                              static_cast<uint32_t>(height));
}

namespace {

// The entries of a VOI LUT as it is actually held: read from its own array
// with that array's element width, never more entries than the array holds
// (a descriptor may claim more than the file carried).
struct LutView {
  const RawImageLut* lut = nullptr;
  int count = 0;       // entries usable
  int firstMapped = 0;  // a 16-bit number with the frame's signedness
  int last = 0;         // firstMapped + count - 1
  std::vector<int> entries;
};

// On false the view is left untouched and must not reach MapThroughLut, whose front() and back()
// need at least one entry.
bool MakeLutView(const RawImageLut* lut, bool signedFrame, LutView* view) {
  if (lut == nullptr) return false;
  size_t held = 0;
  if (!lut->m_byteData.empty()) {
    held = lut->m_byteData.size();
  } else if (!lut->m_byteData2.empty()) {
    held = lut->m_byteData2.size();
  } else if (!lut->m_signedData.empty()) {
    held = lut->m_signedData.size();
  } else {
    held = lut->m_unsignedData.size();
  }
  const int64_t claimed = lut->m_entryCount;
  // A descriptor claiming 4096 entries over an array of 4000 gives 4000, so the copy below stays
  // within the array.
  const int64_t count = std::min<int64_t>(claimed, static_cast<int64_t>(held));
  if (count <= 0) return false;  // nothing to map through: window the values as they are
  view->lut = lut;
  view->count = static_cast<int>(count);
  if (signedFrame) {
    // On a signed frame the descriptor's first value is a signed number, as
    // in the modality LUT: a table for -1024 and up starts at 0xFC00, which
    // read unsigned would put every pixel below it and paint one grey.
    view->firstMapped = static_cast<int16_t>(lut->m_firstMappedValue & 0xFFFF);
    // 4096 entries starting at -1024 end at 3071.
    view->last = view->firstMapped + view->count - 1;
  } else {
    view->firstMapped = lut->m_firstMappedValue & 0xFFFF;
    view->last = (view->firstMapped + view->count - 1) & 0xFFFF;
  }
  // Copied to plain ints once per call, so the pixel loop indexes a vector and does not depend on
  // which array holds the data.
  view->entries.resize(static_cast<size_t>(count));
  for (int k = 0; k < view->count; ++k) view->entries[k] = lut->GetDataAt(k);
  return true;
}

// Pixels outside the mapped range take the nearest end entry, which also keeps the index in range.
// With a table from -1024 to 3071, pixel 40 reads entry 1064 and pixel -2000 reads entry 0.
inline double MapThroughLut(const LutView& view, int x) {
  if (x <= view.firstMapped) return view.entries.front();
  if (x >= view.last) return view.entries.back();
  return view.entries[x - view.firstMapped];
}

// The linear window: bounds and constants computed once per call.
struct Window {
  double lower, upper, base, span;
  bool normal;

  Window(double c, double w, bool normalPolarity) : normal(normalPolarity) {
    // A NaN or infinite setting becomes centre 0 and width 0. That gives lower 0 and upper -1, so
    // values up to 0 map to level 0 and larger ones to 1023.
    if (!std::isfinite(c) || !std::isfinite(w)) {
      c = 0.0;
      w = 0.0;
    }
    // Centre 40 and width 400 give base 39.5, span 399, lower -160 and upper 239.
    base = c - 0.5;
    span = w - 1.0;
    lower = base - span / 2.0;
    upper = base + span / 2.0;
  }

  // At width 1 the two bounds coincide, and below 1 lower lies above upper. One of the first two
  // tests then takes the value, and the window acts as a threshold.
  uint32_t Level(double x) const {
    uint32_t v;
    // The tests come first, so a width of 1 or less never divides.
    if (x <= lower) {
      v = 0;
    } else if (x > upper) {
      v = 1023;
    } else {
      // For centre 40 and width 400, x = 40 gives (0.5 / 399 + 0.5) * 1023 = 512.8, stored as 512.
      // The clamp keeps rounding error at the bounds from leaving the range of a level.
      const double value = ((x - base) / span + 0.5) * 1023.0;
      v = static_cast<uint32_t>(std::clamp(value, 0.0, 1023.0));
    }
    return normal ? v : 1023 - v;
  }
};

}  // namespace

template <typename T>
bool WindowToDisplayBitmap(DisplayBitmapHeader* header, uint32_t* pixels, const T* source,
                           int width, int height, double windowCenter, double windowWidth,
                           const RawImageLut* lut, bool normalPolarity, int outsideValue) {
  const Window window(windowCenter, windowWidth, normalPolarity);
  LutView view;
  const bool useLut = MakeLutView(lut, std::is_signed_v<T>, &view);
  // The product is formed in 64 bits, and a negative dimension counts as 0, so the loop does not
  // run.
  const int64_t count = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0);
  for (int64_t k = 0; k < count; ++k) {
    const int x = source[k];
    // Tested on the stored pixel, before LUT and inversion, so the area around the image stays
    // black in both polarities.
    if (x == outsideValue) {
      pixels[k] = 0;
      continue;
    }
    const double value = useLut ? MapThroughLut(view, x) : static_cast<double>(x);
    pixels[k] = DisplayGreyWord(window.Level(value));
  }
  FillDisplayBitmapHeader(header, width, height);
  return true;
}

// The template body is visible only in this source file, so a further element type needs its own
// instance here.
template bool WindowToDisplayBitmap<int8_t>(DisplayBitmapHeader*, uint32_t*, const int8_t*, int,
                                            int, double, double, const RawImageLut*, bool, int);
template bool WindowToDisplayBitmap<uint8_t>(DisplayBitmapHeader*, uint32_t*, const uint8_t*, int,
                                             int, double, double, const RawImageLut*, bool, int);
template bool WindowToDisplayBitmap<int16_t>(DisplayBitmapHeader*, uint32_t*, const int16_t*, int,
                                             int, double, double, const RawImageLut*, bool, int);
template bool WindowToDisplayBitmap<uint16_t>(DisplayBitmapHeader*, uint32_t*, const uint16_t*,
                                              int, int, double, double, const RawImageLut*, bool,
                                              int);

bool PackRgbToDisplayBitmap(DisplayBitmapHeader* header, uint32_t* pixels, const uint8_t* source,
                            int width, int height) {
  const int64_t count = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0);
  for (int64_t k = 0; k < count; ++k) {
    const uint32_t blue = source[3 * k];
    const uint32_t green = source[3 * k + 1];
    const uint32_t red = source[3 * k + 2];
    // The shift maps byte 255 to 1020, slightly below the 1023 that a grey pixel can reach. Red is
    // the third source byte but goes to the lowest bits.
    pixels[k] = (red * 4) | ((green * 4) << 10) | ((blue * 4) << 20);
  }
  FillDisplayBitmapHeader(header, width, height);
  return true;
}

bool ConvertToDisplayBitmap(DisplayBitmapHeader* header, uint32_t* pixels, const void* source,
                            int photometricCode, int frameType, int width, int height,
                            double windowCenter, double windowWidth, const RawImageLut* lut,
                            bool normalPolarity, int outsideValue) {
  if (photometricCode != 0 && photometricCode != 1) {
    // Only a frame of 3-byte pixels is packed: a grey frame under a colour
    // code would be read past its end.
    if (frameType == 6) {
      PackRgbToDisplayBitmap(header, pixels, static_cast<const uint8_t*>(source), width, height);
    }
    return true;
  }
  // The frame type fixes the element type of the untyped source, so it must describe the buffer
  // actually passed. A wrong code would misread sign or width.
  switch (frameType) {
    case 0:
      WindowToDisplayBitmap(header, pixels, static_cast<const int8_t*>(source), width, height,
                            windowCenter, windowWidth, lut, normalPolarity, outsideValue);
      break;
    case 1:
      WindowToDisplayBitmap(header, pixels, static_cast<const uint8_t*>(source), width, height,
                            windowCenter, windowWidth, lut, normalPolarity, outsideValue);
      break;
    case 2:
      WindowToDisplayBitmap(header, pixels, static_cast<const int16_t*>(source), width, height,
                            windowCenter, windowWidth, lut, normalPolarity, outsideValue);
      break;
    case 3:
      WindowToDisplayBitmap(header, pixels, static_cast<const uint16_t*>(source), width, height,
                            windowCenter, windowWidth, lut, normalPolarity, outsideValue);
      break;
    default:
      break;
  }
  return true;
}

bool ApplyDisplayWindow(DisplayBitmapHeader* header, uint32_t* pixels, const void* source,
                        int width, int height, const PlaneImage* plane, int outsideValue) {
  // These values stay in force when the index is out of range or the entry is null. The grey path
  // then splits at 0: black up to 0 and full level above, before any inversion.
  double center = 0.0;
  double windowWidth = 0.0;
  const int windowIndex = plane->m_currentWindowIndex;
  if (windowIndex >= 0 && windowIndex < static_cast<int>(plane->m_windowList.size()) &&
      plane->m_windowList[windowIndex]) {
    center = plane->m_windowList[windowIndex]->m_center;
    windowWidth = plane->m_windowList[windowIndex]->m_width;
  }
  // Stays null for an index outside the list, which sends pixel values straight to the window. The
  // plane keeps ownership of the LUT.
  const RawImageLut* lut = nullptr;
  const int lutIndex = plane->m_voiLutIndex;
  if (lutIndex >= 0 && lutIndex < static_cast<int>(plane->m_voiLutList.size())) {
    lut = plane->m_voiLutList[lutIndex].get();
  }
  // Code 0 gives inverted grey. For colour codes the flag is passed along but not used.
  const bool normal = plane->m_photometricCode == 1;
  return ConvertToDisplayBitmap(header, pixels, source, plane->m_photometricCode,
                                plane->GetFrameType(), width, height, center, windowWidth, lut,
                                normal, outsideValue);
}
