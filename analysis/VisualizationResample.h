// Resampling kernels of the display: every view pixel is mapped through the
// view centre (cx, cy), the view field of view (VW x VH mm, square view
// pixels of pitch p = max(VW / w, VH / h)) and the source's field of view
// (FW x FH mm over W x H pixels) to centred source coordinates
//     sx = ((j - (w - 1) / 2) p + cx - sx0) / (FW / W)
//     sy = ((i - (h - 1) / 2) p - cy + sy0) / (FH / H)
// which count pixels from the image centre. A coordinate is inside between
// the centres of the first and last pixels; view pixels that map outside
// keep the fill value (the frame type's outside value), with which every
// kernel first fills the whole output.
#pragma once
#include <cstdint>

// 0 nearest neighbour, 2 bicubic, any other value bilinear.
using InterpolationMode = int32_t;
constexpr InterpolationMode kInterpolationNearest = 0;
constexpr InterpolationMode kInterpolationBilinear = 1;
constexpr InterpolationMode kInterpolationBicubic = 2;

// The outside value of a grey element type: -128, 0, -32768, 0.
template <typename T>
constexpr int ResampleOutsideValue();

// Grey kernels, one instance per int8_t, uint8_t, int16_t, uint16_t.
#define QUINTARA_RESAMPLE_ARGS(T)                                                            \
  const T *source, int W, int H, double FW, double FH, double sx0, double sy0, T *output,   \
      int w, int h, double VW, double VH, double cx, double cy

template <typename T>
void ResampleNearest(QUINTARA_RESAMPLE_ARGS(T));
template <typename T>
void ResampleBilinear(QUINTARA_RESAMPLE_ARGS(T));
template <typename T>
void ResampleBicubic(QUINTARA_RESAMPLE_ARGS(T));
// Used when a view pixel is larger than a source pixel: the weighted mean
// of the source pixels the view pixel covers, truncated toward zero.
template <typename T>
void ResampleAreaAverage(QUINTARA_RESAMPLE_ARGS(T));
// Area averaging when p exceeds either source pitch, else the mode's kernel.
template <typename T>
void ResampleWithMode(InterpolationMode mode, QUINTARA_RESAMPLE_ARGS(T));

// Bilinear on 3-byte colour pixels, each byte on its own; black outside.
void ResampleRgbBilinear(QUINTARA_RESAMPLE_ARGS(uint8_t));

// The cubic convolution weight with a = -1 (arguments are never negative).
double CubicConvolutionWeight(double t);

template <>
constexpr int ResampleOutsideValue<int8_t>() { return -128; }
template <>
constexpr int ResampleOutsideValue<uint8_t>() { return 0; }
template <>
constexpr int ResampleOutsideValue<int16_t>() { return -32768; }
template <>
constexpr int ResampleOutsideValue<uint16_t>() { return 0; }
