/*
 * Maps view pixels back to source pixels and computes their values from the neighbours there.
 * ResampleWithMode compares the view pitch with the source pitches and picks area averaging or one
 * of the point kernels; the colour kernel is called separately. Kernels fill the output first,
 * then work out which source columns and rows apply, and skip view pixels that lack the source
 * neighbours they need, so those keep the fill value. Column positions do not depend on the row,
 * so they are computed once per call. Source and output must be separate buffers, since the fill
 * would destroy the source.
 */
#include "analysis/VisualizationResample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Numeric.h"
#include "core/StringHelper.h"

namespace {

// A NaN coordinate fails both comparisons and counts as outside, so it is dropped before it is
// converted to an index.
bool Inside(double s, double half) { return s >= -half && s <= half; }

// Centred source coordinate of view index k along an axis: sign +1 for x
// (columns grow with x), -1 for y (rows grow downwards).
double SourceCoordinate(int k, int viewCount, double p, double centre, double sourceCentre,
                        double sourcePitch, double sign) {
  // For k = 3 of 4 view pixels at pitch 2 the offset is 3. With centre 1, source centre 0 and
  // source pitch 0.5, the result is (3 + 1) / 0.5 = 8 for x and (3 - 1) / 0.5 = 4 for y.
  const double offset = (k - (viewCount - 1) / 2.0) * p;
  return (offset + sign * (centre - sourceCentre)) / sourcePitch;
}

// The larger ratio makes the whole field of view fit, and the other axis shows more than was asked
// for. A 500 x 400 view of 300 x 300 mm gets pitch 0.75 and spans 375 mm across.
double ViewPitch(int w, int h, double VW, double VH) { return std::max(VW / w, VH / h); }

template <typename T>
void Fill(T* output, int w, int h, int value) {
  std::fill(output, output + static_cast<int64_t>(w) * h, static_cast<T>(value));
}

// The negated comparison also catches NaN, which would pass a plain "greater than" test. The bound
// keeps the magnitude within what 64 bits can hold before the conversion.
template <typename T>
T Store(double value) {
  // The low-order bits of the rounded integer, without clamping.
  if (!(std::fabs(value) <= 9.0e18)) return static_cast<T>(0);
  return static_cast<T>(RoundHalfFinite(value));
}

// Drops floating-point noise when a view pixel lands on a source pixel, so that the source value
// comes through unblended: 0.00005 becomes 0.
double Fraction(double f) { return std::fabs(f) <= 0.0001 ? 0.0 : f; }

// One axis of an interpolating kernel: the first source index and fraction
// of every view index, or -1 where nothing is written.
struct Tap {
  int index = -1;
  double fraction = 0.0;
};

// Indices from `low` to n - 1 - highMargin are written (the kernel reads
// neighbours on both sides).
std::vector<Tap> InterpolationTaps(int viewCount, double p, double centre, double sourceCentre,
                                   double sourcePitch, double sign, int n, int low,
                                   int highMargin) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(viewCount, 0)));
  const double half = (n - 1) / 2.0;
  for (int k = 0; k < viewCount; ++k) {
    const double s = SourceCoordinate(k, viewCount, p, centre, sourceCentre, sourcePitch, sign);
    // This test comes before the conversion to int, so pos is known to lie between 0 and n - 1
    // when it is floored.
    if (!Inside(s, half)) continue;
    const double pos = s + half;
    const double base = std::floor(pos);
    const int index = static_cast<int>(base);
    // Bilinear passes low 0 and margin 1, bicubic low 1 and margin 2. With n = 8, bicubic accepts
    // indices 1 to 5 and so reads pixels 0 to 7; with n below 4 it accepts none.
    if (index < low || index > n - 1 - highMargin) continue;
    taps[k].index = index;
    taps[k].fraction = pos - base;
  }
  return taps;
}

}  // namespace

// The four weights used at one position add up to 1, so the kernels need no division afterwards.
// At fraction 0.5 they are -0.125, 0.625, 0.625 and -0.125. At fraction 0 they are 0, 1, 0 and 0,
// which returns the source pixel itself.
double CubicConvolutionWeight(double t) {
  if (t < 1.0) return 1.0 - 2.0 * t * t + t * t * t;
  if (t < 2.0) return 4.0 - 8.0 * t + 5.0 * t * t - t * t * t;
  return 0.0;
}

template <typename T>
void ResampleNearest(QUINTARA_RESAMPLE_ARGS(T)) {
  Fill(output, w, h, ResampleOutsideValue<T>());
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const double p = ViewPitch(w, h, VW, VH);
  const double psx = FW / W;
  const double psy = FH / H;
  // Source column for each view column, with -1 where the view lies outside the source.
  std::vector<int> columns(static_cast<size_t>(w), -1);
  for (int j = 0; j < w; ++j) {
    const double sx = SourceCoordinate(j, w, p, cx, sx0, psx, 1.0);
    if (!Inside(sx, (W - 1) / 2.0)) continue;
    // Adding (W - 1) / 2 turns the centred coordinate into a pixel index. With W = 512, -255.5 is
    // column 0 and 255.5 is column 511.
    const int64_t c = RoundHalfAwayFromZero(sx + (W - 1) / 2.0);
    if (c >= 0 && c < W) columns[j] = static_cast<int>(c);
  }
  for (int i = 0; i < h; ++i) {
    const double sy = SourceCoordinate(i, h, p, cy, sy0, psy, -1.0);
    if (!Inside(sy, (H - 1) / 2.0)) continue;
    const int64_t r = RoundHalfAwayFromZero(sy + (H - 1) / 2.0);
    if (r < 0 || r >= H) continue;
    const T* row = source + r * W;
    T* out = output + static_cast<int64_t>(i) * w;
    for (int j = 0; j < w; ++j) {
      if (columns[j] >= 0) out[j] = row[columns[j]];
    }
  }
}

template <typename T>
void ResampleBilinear(QUINTARA_RESAMPLE_ARGS(T)) {
  Fill(output, w, h, ResampleOutsideValue<T>());
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const double p = ViewPitch(w, h, VW, VH);
  const std::vector<Tap> cols = InterpolationTaps(w, p, cx, sx0, FW / W, 1.0, W, 0, 1);
  for (int i = 0; i < h; ++i) {
    const double sy = SourceCoordinate(i, h, p, cy, sy0, FH / H, -1.0);
    if (!Inside(sy, (H - 1) / 2.0)) continue;
    const double pos = sy + (H - 1) / 2.0;
    const int K = static_cast<int>(std::floor(pos));
    // Row K + 1 is read as well, so K may be at most H - 2. The column taps apply the same limit
    // to P + 1.
    if (K < 0 || K > H - 2) continue;
    const double fy = Fraction(pos - K);
    const T* row0 = source + static_cast<int64_t>(K) * W;
    const T* row1 = row0 + W;
    T* out = output + static_cast<int64_t>(i) * w;
    for (int j = 0; j < w; ++j) {
      const int P = cols[j].index;
      if (P < 0) continue;
      const double fx = Fraction(cols[j].fraction);
      const double a = row0[P], b = row0[P + 1], c = row1[P], d = row1[P + 1];
      // Equal neighbours pass through without arithmetic, so flat areas keep their exact value.
      // Otherwise 10 and 20 over 30 and 40 with fx 0.2 and fy 0.5 give top 12, bottom 32 and
      // result 22.
      const double top = a == b ? a : a * (1.0 - fx) + b * fx;
      const double bottom = c == d ? c : c * (1.0 - fx) + d * fx;
      const double value = top == bottom ? top : top * (1.0 - fy) + bottom * fy;
      out[j] = Store<T>(value);
    }
  }
}

template <typename T>
void ResampleBicubic(QUINTARA_RESAMPLE_ARGS(T)) {
  Fill(output, w, h, ResampleOutsideValue<T>());
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const double p = ViewPitch(w, h, VW, VH);
  const std::vector<Tap> cols = InterpolationTaps(w, p, cx, sx0, FW / W, 1.0, W, 1, 2);
  // Four weights per view column, for source columns P - 1 to P + 2. Skipped columns get weights
  // too, but the pixel loop does not read them.
  std::vector<double> colWeights(static_cast<size_t>(w) * 4);
  for (int j = 0; j < w; ++j) {
    const double fx = Fraction(cols[j].fraction);
    double* cw = &colWeights[static_cast<size_t>(j) * 4];
    cw[0] = CubicConvolutionWeight(1.0 + fx);
    cw[1] = CubicConvolutionWeight(fx);
    cw[2] = CubicConvolutionWeight(1.0 - fx);
    cw[3] = CubicConvolutionWeight(2.0 - fx);
  }
  for (int i = 0; i < h; ++i) {
    const double sy = SourceCoordinate(i, h, p, cy, sy0, FH / H, -1.0);
    if (!Inside(sy, (H - 1) / 2.0)) continue;
    const double pos = sy + (H - 1) / 2.0;
    const int K = static_cast<int>(std::floor(pos));
    // Rows K - 1 to K + 2 are read, so K must leave one row above and two below.
    if (K < 1 || K > H - 3) continue;
    const double fy = Fraction(pos - K);
    const double rw[4] = {CubicConvolutionWeight(1.0 + fy), CubicConvolutionWeight(fy),
                          CubicConvolutionWeight(1.0 - fy), CubicConvolutionWeight(2.0 - fy)};
    T* out = output + static_cast<int64_t>(i) * w;
    for (int j = 0; j < w; ++j) {
      const int P = cols[j].index;
      if (P < 0) continue;
      const double* cw = &colWeights[static_cast<size_t>(j) * 4];
      // The negative outer weights can carry the sum past the range of the neighbours at a sharp
      // edge, which the other kernels cannot do.
      double value = 0.0;
      for (int m = 0; m < 4; ++m) {
        const T* row = source + static_cast<int64_t>(K - 1 + m) * W + (P - 1);
        value += rw[m] * (row[0] * cw[0] + row[1] * cw[1] + row[2] * cw[2] + row[3] * cw[3]);
      }
      out[j] = Store<T>(value);
    }
  }
}

namespace {

// One axis of the area average: the first and last source index covered by
// each view index and the partial weights of those two.
struct Span {
  int first = -1;
  int last = -1;
  double firstWeight = 0.0;
  double lastWeight = 0.0;
};

std::vector<Span> AreaSpans(int viewCount, double p, double centre, double sourceCentre,
                            double sourcePitch, double sign, int n) {
  std::vector<Span> spans(static_cast<size_t>(std::max(viewCount, 0)));
  const double half = (n - 1) / 2.0;
  // Half a view pixel, measured in source pixels.
  const double reach = (p / 2.0) / sourcePitch;
  for (int k = 0; k < viewCount; ++k) {
    const double s = SourceCoordinate(k, viewCount, p, centre, sourceCentre, sourcePitch, sign);
    const double lo = s - reach;
    const double hi = s + reach;
    // The whole view pixel must lie between the centres of the first and last source pixels. One
    // that crosses this border is skipped, not averaged over the part inside.
    if (!Inside(s, half) || !Inside(lo, half) || !Inside(hi, half)) continue;
    const int64_t mid = RoundHalfAwayFromZero(s + half);
    const int64_t first = RoundHalfAwayFromZero(lo + half);
    const int64_t last = RoundHalfAwayFromZero(hi + half);
    if (mid < 0 || mid >= n || first < 0 || first >= n || last < 0 || last >= n) continue;
    Span& span = spans[k];
    span.first = static_cast<int>(first);
    span.last = static_cast<int>(last);
    // Source pixel n covers n - 0.5 to n + 0.5. A view pixel 2.5 source pixels wide centred on 10
    // runs from 8.75 to 11.25: first is 9 with weight 0.75, last is 11 with 0.75, and pixel 10
    // counts fully, 2.5 in total.
    span.firstWeight = (first + 0.5) - (lo + half);
    span.lastWeight = (hi + half) - (last - 0.5);
  }
  return spans;
}

// When one source pixel covers the whole span, its weight cancels out in the division by the
// weight sum, so its exact size does not matter.
inline double SpanWeight(const Span& span, int index) {
  if (index == span.first) return span.firstWeight;  // also when first == last
  if (index == span.last) return span.lastWeight;
  return 1.0;
}

}  // namespace

template <typename T>
void ResampleAreaAverage(QUINTARA_RESAMPLE_ARGS(T)) {
  Fill(output, w, h, ResampleOutsideValue<T>());
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const double p = ViewPitch(w, h, VW, VH);
  const std::vector<Span> cols = AreaSpans(w, p, cx, sx0, FW / W, 1.0, W);
  const std::vector<Span> rows = AreaSpans(h, p, cy, sy0, FH / H, -1.0, H);
  for (int i = 0; i < h; ++i) {
    const Span& rs = rows[i];
    if (rs.first < 0) continue;
    T* out = output + static_cast<int64_t>(i) * w;
    for (int j = 0; j < w; ++j) {
      const Span& cs = cols[j];
      if (cs.first < 0) continue;
      double sum = 0.0;
      double weights = 0.0;
      for (int r = rs.first; r <= rs.last; ++r) {
        const double ry = SpanWeight(rs, r);
        const T* row = source + static_cast<int64_t>(r) * W;
        double rowSum = 0.0;
        double rowWeights = 0.0;
        for (int c = cs.first; c <= cs.last; ++c) {
          const double wx = SpanWeight(cs, c);
          rowSum += row[c] * wx;
          rowWeights += wx;
        }
        sum += rowSum * ry;
        weights += rowWeights * ry;
      }
      if (weights <= 0.0) continue;
      // Weights are not negative, so the mean stays within the range of the source pixels and fits
      // T. A mean of -3.7 becomes -3.
      const double mean = std::trunc(sum / weights);
      out[j] = static_cast<T>(static_cast<int64_t>(mean));
    }
  }
}

template <typename T>
void ResampleWithMode(InterpolationMode mode, QUINTARA_RESAMPLE_ARGS(T)) {
  // An empty view gets pitch 0 here and avoids the division by w and h; the kernel it reaches
  // returns early.
  const double p = (w > 0 && h > 0) ? ViewPitch(w, h, VW, VH) : 0.0;
  // The size tests come first so that W and H never divide as 0. One axis with a finer source
  // pitch is enough to average both; at equal pitch the mode's kernel is used.
  if (W > 0 && H > 0 && (p > FW / W || p > FH / H)) {
    ResampleAreaAverage(source, W, H, FW, FH, sx0, sy0, output, w, h, VW, VH, cx, cy);
  } else if (mode == kInterpolationNearest) {
    ResampleNearest(source, W, H, FW, FH, sx0, sy0, output, w, h, VW, VH, cx, cy);
  } else if (mode == kInterpolationBicubic) {
    ResampleBicubic(source, W, H, FW, FH, sx0, sy0, output, w, h, VW, VH, cx, cy);
  } else {
    ResampleBilinear(source, W, H, FW, FH, sx0, sy0, output, w, h, VW, VH, cx, cy);
  }
}

// Works like the grey bilinear kernel, but with three bytes per pixel in row strides and column
// offsets, and without snapping small fractions to 0.
void ResampleRgbBilinear(QUINTARA_RESAMPLE_ARGS(uint8_t)) {
  std::fill(output, output + static_cast<int64_t>(std::max(w, 0)) * std::max(h, 0) * 3,
            uint8_t{0});
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const double p = ViewPitch(w, h, VW, VH);
  const std::vector<Tap> cols = InterpolationTaps(w, p, cx, sx0, FW / W, 1.0, W, 0, 1);
  for (int i = 0; i < h; ++i) {
    const double sy = SourceCoordinate(i, h, p, cy, sy0, FH / H, -1.0);
    if (!Inside(sy, (H - 1) / 2.0)) continue;
    const double pos = sy + (H - 1) / 2.0;
    const int K = static_cast<int>(std::floor(pos));
    if (K < 0 || K > H - 2) continue;
    const double fy = pos - K;
    const uint8_t* row0 = source + static_cast<int64_t>(K) * W * 3;
    const uint8_t* row1 = row0 + static_cast<int64_t>(W) * 3;
    uint8_t* out = output + static_cast<int64_t>(i) * w * 3;
    for (int j = 0; j < w; ++j) {
      const int P = cols[j].index;
      if (P < 0) continue;
      const double fx = cols[j].fraction;
      for (int b = 0; b < 3; ++b) {
        const double a = row0[P * 3 + b], bb = row0[(P + 1) * 3 + b];
        const double c = row1[P * 3 + b], d = row1[(P + 1) * 3 + b];
        const double value = (c * (1.0 - fx) + d * fx) * fy + (a * (1.0 - fx) + bb * fx) * (1.0 - fy);
        // The blend of bytes lies between 0 and 255, so adding 0.5 and truncating rounds to
        // nearest: 100.5 becomes 101.
        out[j * 3 + b] = static_cast<uint8_t>(static_cast<int>(value + 0.5));
      }
    }
  }
}

// A new element type needs a line below and its own ResampleOutsideValue specialisation.
#define QUINTARA_INSTANTIATE(T)                                           \
  template void ResampleNearest<T>(QUINTARA_RESAMPLE_ARGS(T));            \
  template void ResampleBilinear<T>(QUINTARA_RESAMPLE_ARGS(T));           \
  template void ResampleBicubic<T>(QUINTARA_RESAMPLE_ARGS(T));            \
  template void ResampleAreaAverage<T>(QUINTARA_RESAMPLE_ARGS(T));        \
  template void ResampleWithMode<T>(InterpolationMode, QUINTARA_RESAMPLE_ARGS(T));

QUINTARA_INSTANTIATE(int8_t)
QUINTARA_INSTANTIATE(uint8_t)
QUINTARA_INSTANTIATE(int16_t)
QUINTARA_INSTANTIATE(uint16_t)
