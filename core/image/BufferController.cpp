/*
 * Copies, crops, masks, rotates and thresholds pixel planes from one buffer into another,
 * converting element types where needed. An operation settles the output type, allocates or reuses
 * the destination, checks blocks and rectangles, and then runs a typed loop chosen by
 * DispatchNumeric. Where source and output types match, the copying operations move raw bytes
 * instead, which is how colour pixels get through although no typed loop takes them. The copy
 * loops do no bounds checks of their own, so the checks must stay ahead of them. Some checks
 * follow the allocation, so a refused call can still leave the destination with a new block.
 */
#include "core/image/BufferController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/image/BufferKernels.h"
#include "core/image/MaskBuffer.h"

using namespace buffer_kernels;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOutsideMarker = -DBL_MAX;
// The fixed end of the band in Binarize; the threshold is the other end and may lie on either side
// of it.
constexpr int64_t kBandLimit = 1000;

// The buffer has a block whose element size is that of its pixel type.
bool HasTypedBlock(const BufferController& buffer, PixelType type) {
  // A type for which GetPixelTypeSize gives 0 is refused. Comparing the sizes also catches a block
  // allocated for elements of another width than the current pixel type's.
  const int size = GetPixelTypeSize(type);
  return size > 0 && buffer.GetData() != nullptr && buffer.GetElementSize() == size;
}

// The rectangle lies inside a width x height plane (an empty rectangle
// always does).
bool RectInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t planeWidth,
                int64_t planeHeight) {
  // An empty rectangle passes at any position, so callers must return before they form a pointer
  // from its x and y.
  if (width <= 0 || height <= 0) {
    return true;
  }
  // The sums are 64-bit: x = 2147483647 with width 1 gives 2147483648 and fails the comparison,
  // where a 32-bit sum would overflow.
  return x >= 0 && y >= 0 && x + width <= planeWidth && y + height <= planeHeight;
}

// Address of an element of the first plane, whose rows lie back to back. In a 640-wide buffer of
// 2-byte elements, (10, 5) is (5 * 640 + 10) * 2 = 6420 bytes in.
uint8_t* ElementAt(const BufferAllocator& buffer, int64_t x, int64_t y) {
  return buffer.GetData() + (y * buffer.GetWidth() + x) * buffer.GetElementSize();
}

// Output type of the operations that keep the source's type or widen to
// Double: a destination of None or of the source's type takes the source's
// type, a Double destination Double; anything else is refused.
bool KeepOrWidenType(PixelType source, PixelType destination, PixelType* output) {
  if (destination == PixelType::None || destination == source) {
    *output = source;
    return true;
  }
  // A colour source with a Double destination gets through here; the callers have to refuse that
  // pair themselves, as no typed loop exists for it.
  if (destination == PixelType::Double) {
    *output = PixelType::Double;
    return true;
  }
  return false;
}

// The same for a destination, which must be another buffer than the source.
bool KeepOrWidenInto(const BufferController& source, const BufferController* destination,
                     PixelType* output) {
  // The source itself is excluded because AllocateOrReuse may reshape the destination's block
  // before the source pixels are read.
  return destination != nullptr && destination != &source &&
         KeepOrWidenType(source.GetPixelType(), destination->GetPixelType(), output);
}

// An empty destination is allocated (and takes the output type); one with a
// block is reused, which fails when it does not own the block.
bool AllocateOrReuse(BufferController* destination, PixelType output, int width, int height) {
  const int size = GetPixelTypeSize(output);
  if (size == 0) {
    return false;
  }
  if (destination->GetData() == nullptr) {
    destination->SetPixelType(output);
    return destination->Allocate(size, width, height, 1) != nullptr;
  }
  return destination->Reuse(size, width, height) != nullptr;
}

// An empty destination (or one of width or height 0) is allocated with the
// given size and takes the output type; one with a block is used as it is.
bool AllocateIfEmpty(BufferController* destination, PixelType output, int width, int height) {
  const int size = GetPixelTypeSize(output);
  if (size == 0) {
    return false;
  }
  // Ownership is not asked for, so a view can be the target. The caller must then check the
  // element size and bounds of the block it finds.
  if (destination->GetData() == nullptr || destination->GetWidth() == 0 ||
      destination->GetHeight() == 0) {
    destination->SetPixelType(output);
    return destination->Allocate(size, width, height, 1) != nullptr;
  }
  return true;
}

// --- rows of elements ------------------------------------------------------

void CopyRowsBytes(const uint8_t* source, int64_t sourceStrideBytes, uint8_t* destination,
                   int64_t destinationStrideBytes, int64_t rowBytes, int height) {
  // The two strides are separate so that a rectangle can move between planes of different widths.
  // Bytes of a destination row beyond rowBytes are left alone, and memcpy requires that source and
  // destination do not overlap.
  for (int r = 0; r < height; ++r) {
    std::memcpy(destination + r * destinationStrideBytes, source + r * sourceStrideBytes,
                static_cast<size_t>(rowBytes));
  }
}

// Strides count elements here, not bytes as in CopyRowsBytes, because S and D can differ in size.
// From uint8_t to double, a stride of 100 is 100 bytes on the source side and 800 on the
// destination side.
template <typename S, typename D>
void ConvertRows(const uint8_t* source, int64_t sourceStride, uint8_t* destination,
                 int64_t destinationStride, int width, int height) {
  for (int r = 0; r < height; ++r) {
    const uint8_t* s = source + r * sourceStride * static_cast<int64_t>(sizeof(S));
    uint8_t* d = destination + r * destinationStride * static_cast<int64_t>(sizeof(D));
    for (int c = 0; c < width; ++c) {
      Store<D>(d + c * sizeof(D), ConvertElement<D>(Load<S>(s + c * sizeof(S))));
    }
  }
}

// --- masks ----------------------------------------------------------------

// The checks CopyMasked and ExtractMasked share: a destination other than
// the source, an output type that keeps the source's or widens to Double, a
// source block of its type, a byte mask (one without a block counts as
// 0 x 0) placed at (x, y) inside the source.
bool CheckMaskedSource(const BufferController& source, int x, int y, const MaskBuffer* mask,
                       const BufferController* destination, PixelType* output, int* maskWidth,
                       int* maskHeight) {
  // The output type and mask size are complete only once this test has passed, so callers read
  // them after a true result.
  if (mask == nullptr || !KeepOrWidenInto(source, destination, output)) {
    return false;
  }
  *maskWidth = mask->GetData() != nullptr ? mask->GetWidth() : 0;
  *maskHeight = mask->GetData() != nullptr ? mask->GetHeight() : 0;
  // The element-size test is skipped for a mask without width, so a mask with no block passes as
  // an empty selection and each caller decides what that means.
  return HasTypedBlock(source, source.GetPixelType()) &&
         (*maskWidth <= 0 || mask->GetElementSize() == 1) &&
         RectInside(x, y, *maskWidth, *maskHeight, source.GetWidth(), source.GetHeight());
}

// Calls put(source element, c, r) for every mask element (c, r) whose byte is
// non-zero, rows top to bottom and each row left to right, while put returns
// true. `origin` is the source element under mask (0, 0).
template <typename Put>
void ForEachUnderMask(const uint8_t* origin, int64_t sourceStrideBytes, int elementSize,
                      const uint8_t* mask, int maskWidth, int maskHeight, Put put) {
  for (int r = 0; r < maskHeight; ++r) {
    // Mask rows are packed maskWidth bytes apart, while the source pointer advances by the full
    // source row.
    const uint8_t* m = mask + static_cast<int64_t>(r) * maskWidth;
    const uint8_t* s = origin + r * sourceStrideBytes;
    for (int c = 0; c < maskWidth; ++c) {
      // The mask byte is tested first, so put runs for selected elements alone. A false result
      // from put ends the whole walk, not just the row; ExtractMasked stops at its capacity this
      // way.
      if (m[c] != 0 && !put(s + static_cast<int64_t>(c) * elementSize, c, r)) {
        return;
      }
    }
  }
}

// --- rotated sampling -------------------------------------------------------

template <typename D>
inline D OutsideSample() {
  if constexpr (std::is_same_v<D, double>) {
    return kOutsideMarker;
  } else if constexpr (std::is_same_v<D, float>) {
    // -DBL_MAX lies outside the range of float, so Float output needs its own marker. A Float
    // source widened to Double has D = double and gets -DBL_MAX.
    return -std::numeric_limits<float>::infinity();
  } else {
    return 0;
  }
}

template <typename D>
inline D StoreSample(double value) {
  if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(value);
  } else {
    // Rounding differs from the truncation in ConvertElement: an interpolated 22.5 is stored as
    // 23, not 22.
    return RoundToElement<D>(value);
  }
}

// The offset split into its whole part (floor) and its fraction in [0, 1).
inline void SplitOffset(double offset, double* whole, double* fraction) {
  // floor keeps the fraction non-negative for offsets left of or above the centre: -0.25 splits
  // into -1 and 0.75, three quarters of the way from column -1 to column 0.
  double k = std::floor(offset);
  double f = offset - k;
  if (f >= 1.0) {  // a tiny negative offset rounds its fraction up to 1
    k += 1.0;
    f = 0.0;
  }
  *whole = k;
  *fraction = f;
}

// Maps each output point back into the source: its offset (u, v) from the centre is rotated, split
// into whole and fractional parts, and the four pixels around it are blended. At 90 degrees, u =
// 1, v = 0 gives about gx = 0, gy = 1, so a step right in the output is a step down in the source.
template <typename S, typename D>
void SampleRotatedTyped(const BufferController& source, int left, int top, int width, int height,
                        double angle, uint8_t* output) {
  const double theta = angle * kPi / 180.0;
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  // Integer halves put the centre on a whole pixel: width 5 gives u from -2 to 2, width 4 gives -2
  // to 1.
  const int hw = width / 2;
  const int hh = height / 2;
  const double centreX = static_cast<double>(left) + hw;
  const double centreY = static_cast<double>(top) + hh;
  const double sourceWidth = source.GetWidth();
  const double sourceHeight = source.GetHeight();
  const int64_t stride = source.GetWidth();
  const uint8_t* pixels = source.GetData();

  for (int i = 0; i < height; ++i) {
    const double v = static_cast<double>(i) - hh;
    for (int j = 0; j < width; ++j) {
      const double u = static_cast<double>(j) - hw;
      const double gx = u * c - v * s;
      const double gy = u * s + v * c;
      double kx, fx, ky, fy;
      SplitOffset(gx, &kx, &fx);
      SplitOffset(gy, &ky, &fy);
      const double bx = centreX + kx;
      const double by = centreY + ky;
      D value;
      // Written so that a NaN offset (a non-finite angle) counts as outside.
      if (bx >= 0 && bx + 1 < sourceWidth && by >= 0 && by + 1 < sourceHeight) {
        // Both values are whole and in range here, so the casts are exact. The condition leaves
        // room for the right and lower neighbours: in a 10-wide source bx is at most 8.
        const int64_t x0 = static_cast<int64_t>(bx);
        const int64_t y0 = static_cast<int64_t>(by);
        const uint8_t* row0 = pixels + (y0 * stride + x0) * static_cast<int64_t>(sizeof(S));
        const uint8_t* row1 = row0 + stride * static_cast<int64_t>(sizeof(S));
        const double p00 = ToDouble(Load<S>(row0));
        const double p10 = ToDouble(Load<S>(row0 + sizeof(S)));
        const double p01 = ToDouble(Load<S>(row1));
        const double p11 = ToDouble(Load<S>(row1 + sizeof(S)));
        // Blends along x in both rows, then along y. With p00 = 10, p10 = 20, p01 = 30, p11 = 40,
        // fx = 0.25 and fy = 0.5, the rows give 12.5 and 32.5, and the sample is 22.5.
        const double sample =
            (p10 * fx + p00 * (1 - fx)) * (1 - fy) + (p11 * fx + p01 * (1 - fx)) * fy;
        value = StoreSample<D>(sample);
      } else {
        value = OutsideSample<D>();
      }
      Store<D>(output + (static_cast<int64_t>(i) * width + j) * static_cast<int64_t>(sizeof(D)),
               value);
    }
  }
}

// --- band threshold -----------------------------------------------------------

template <typename S, typename D>
int BinarizeTyped(const BufferController& source, int x0, int y0, int x1, int y1, int64_t low,
                  int64_t high, BufferController* destination) {
  // The same x and y index both planes, which relies on Binarize having given the destination the
  // source's size.
  const int64_t sourceStride = source.GetWidth();
  const int64_t destinationStride = destination->GetWidth();
  const D one = static_cast<D>(1);
  const D zero = static_cast<D>(0);
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = source.GetData() + (y * sourceStride) * static_cast<int64_t>(sizeof(S));
    uint8_t* d = destination->GetData() + (y * destinationStride) * static_cast<int64_t>(sizeof(D));
    for (int x = x0; x < x1; ++x) {
      const S v = Load<S>(s + x * sizeof(S));
      bool inBand;
      if constexpr (std::is_floating_point_v<S>) {
        // Floating sources are compared without rounding, so 1000.5 lies above a limit of 1000.
        // NaN fails both comparisons and is stored as 0.
        inBand = static_cast<S>(low) <= v && v <= static_cast<S>(high);
      } else {
        // In 64 bits, signed and unsigned sources compare by value, and a threshold beyond the
        // element's own range needs no special case.
        const int64_t w = static_cast<int64_t>(v);
        inBand = low <= w && w <= high;
      }
      Store<D>(d + x * sizeof(D), inBand ? one : zero);
      count += inBand ? 1 : 0;
    }
  }
  return count;
}

}  // namespace

// --- operations -----------------------------------------------------------------

bool BufferController::ConvertCopy(int width, int height, BufferController* destination,
                                   int destX, int destY) const {
  if (destination == nullptr || destination == this) {
    return false;
  }
  // Both types are fixed before AllocateIfEmpty, which may change the destination's pixel type.
  const PixelType sourceType = m_pixel_type;
  const PixelType outputType =
      destination->GetPixelType() == PixelType::None ? sourceType : destination->GetPixelType();
  // A new block has the source's full size, and the target rectangle is still checked against it:
  // copying all columns of a 640-wide source to destX = 10 of an empty destination needs 650
  // columns and fails below.
  if (!AllocateIfEmpty(destination, outputType, GetWidth(), GetHeight())) {
    return false;
  }
  if (!HasTypedBlock(*this, sourceType) || !HasTypedBlock(*destination, outputType)) {
    return false;
  }
  if (!RectInside(0, 0, width, height, GetWidth(), GetHeight()) ||
      !RectInside(destX, destY, width, height, destination->GetWidth(),
                  destination->GetHeight())) {
    return false;
  }
  if (width <= 0 || height <= 0) {
    return true;
  }
  uint8_t* target = ElementAt(*destination, destX, destY);
  // Equal types are copied as bytes, which also serves colour pixels.
  if (outputType == sourceType) {
    const int size = GetElementSize();
    CopyRowsBytes(GetData(), static_cast<int64_t>(GetWidth()) * size, target,
                  static_cast<int64_t>(destination->GetWidth()) * size,
                  static_cast<int64_t>(width) * size, height);
    return true;
  }
  bool done = false;
  // The nested dispatch picks one loop for the pair of types. If either is a colour type the inner
  // lambda does not run and done stays false.
  DispatchNumeric(sourceType, [&](auto s) {
    DispatchNumeric(outputType, [&](auto d) {
      using S = typename decltype(s)::type;
      using D = typename decltype(d)::type;
      ConvertRows<S, D>(GetData(), GetWidth(), target, destination->GetWidth(), width, height);
      done = true;
    });
  });
  return done;  // colour types meet no other type
}

bool BufferController::Crop(int x, int y, int width, int height,
                            BufferController* destination) const {
  PixelType outputType;
  if (!KeepOrWidenInto(*this, destination, &outputType)) {
    return false;
  }
  // The source is checked before the destination is touched, so a bad rectangle leaves the
  // destination as it was.
  if (!HasTypedBlock(*this, m_pixel_type) ||
      !RectInside(x, y, width, height, GetWidth(), GetHeight())) {
    return false;
  }
  if (!AllocateOrReuse(destination, outputType, width, height) ||
      destination->GetElementSize() != GetPixelTypeSize(outputType)) {
    return false;
  }
  // An empty crop gives the same answer as a full one would: colour to Double is refused here too.
  if (width <= 0 || height <= 0) {
    return !(outputType == PixelType::Double && IsColorPixelType(m_pixel_type));
  }
  const uint8_t* origin = ElementAt(*this, x, y);
  if (outputType == m_pixel_type) {
    const int size = GetElementSize();
    CopyRowsBytes(origin, static_cast<int64_t>(GetWidth()) * size, destination->GetData(),
                  static_cast<int64_t>(destination->GetWidth()) * size,
                  static_cast<int64_t>(width) * size, height);
    return true;
  }
  // What remains is widening to Double, so the source type alone selects the loop; a colour source
  // makes DispatchNumeric return false.
  return DispatchNumeric(m_pixel_type, [&](auto s) {
    using S = typename decltype(s)::type;
    ConvertRows<S, double>(origin, GetWidth(), destination->GetData(), destination->GetWidth(),
                           width, height);
  });
}

bool BufferController::CopyMasked(int x, int y, const MaskBuffer* mask,
                                  BufferController* destination) const {
  PixelType outputType;
  int maskWidth, maskHeight;
  if (!CheckMaskedSource(*this, x, y, mask, destination, &outputType, &maskWidth, &maskHeight)) {
    return false;
  }
  // A mask smaller than an existing destination writes into its top-left corner; a larger one is
  // refused before any element is written.
  if (!AllocateIfEmpty(destination, outputType, maskWidth, maskHeight) ||
      destination->GetElementSize() != GetPixelTypeSize(outputType) ||
      !RectInside(0, 0, maskWidth, maskHeight, destination->GetWidth(),
                  destination->GetHeight())) {
    return false;
  }
  // This stands ahead of the empty-mask return so that the pair is refused whatever the mask
  // selects.
  if (outputType == PixelType::Double && IsColorPixelType(m_pixel_type)) {
    return false;
  }
  if (maskWidth <= 0 || maskHeight <= 0) {
    return true;  // an empty mask selects nothing
  }
  const int size = GetElementSize();
  const int64_t sourceStride = static_cast<int64_t>(GetWidth()) * size;
  const uint8_t* origin = ElementAt(*this, x, y);
  if (outputType == m_pixel_type) {
    ForEachUnderMask(origin, sourceStride, size, mask->GetData(), maskWidth, maskHeight,
                     [&](const uint8_t* s, int c, int r) {
                       std::memcpy(ElementAt(*destination, c, r), s, static_cast<size_t>(size));
                       return true;
                     });
    return true;
  }
  return DispatchNumeric(m_pixel_type, [&](auto t) {
    using S = typename decltype(t)::type;
    ForEachUnderMask(origin, sourceStride, size, mask->GetData(), maskWidth, maskHeight,
                     [&](const uint8_t* s, int c, int r) {
                       Store<double>(ElementAt(*destination, c, r),
                                     ConvertElement<double>(Load<S>(s)));
                       return true;
                     });
  });
}

bool BufferController::ExtractMasked(int x, int y, MaskBuffer* mask,
                                     BufferController* destination) const {
  PixelType outputType;
  int maskWidth, maskHeight;
  if (!CheckMaskedSource(*this, x, y, mask, destination, &outputType, &maskWidth, &maskHeight)) {
    return false;
  }
  int n = mask->GetPixelCount();
  // A stored count of 0 is taken as not yet computed, so a mask with no set pixels goes through
  // CalculateMoments as well.
  if (n == 0) {
    n = mask->CalculateMoments();
  }
  if (!AllocateOrReuse(destination, outputType, n, 1) ||
      destination->GetElementSize() != GetPixelTypeSize(outputType)) {
    return false;
  }
  if (outputType == PixelType::Double && IsColorPixelType(m_pixel_type)) {
    return false;
  }
  if (maskWidth <= 0 || maskHeight <= 0 || n <= 0) {
    return true;
  }
  // A stale count smaller than the set pixels never writes past the row.
  const int64_t capacity = std::min<int64_t>(n, destination->GetWidth());
  const int size = GetElementSize();
  const int64_t sourceStride = static_cast<int64_t>(GetWidth()) * size;
  const uint8_t* origin = ElementAt(*this, x, y);
  uint8_t* out = destination->GetData();
  int64_t written = 0;
  if (outputType == m_pixel_type) {
    ForEachUnderMask(origin, sourceStride, size, mask->GetData(), maskWidth, maskHeight,
                     [&](const uint8_t* s, int, int) {
                       // The element is written before the count is compared, so capacity must be
                       // at least 1. With capacity 3, elements 0, 1 and 2 are filled and the third
                       // call ends the walk.
                       std::memcpy(out + written * size, s, static_cast<size_t>(size));
                       return ++written < capacity;
                     });
    return true;
  }
  return DispatchNumeric(m_pixel_type, [&](auto t) {
    using S = typename decltype(t)::type;
    ForEachUnderMask(origin, sourceStride, size, mask->GetData(), maskWidth, maskHeight,
                     [&](const uint8_t* s, int, int) {
                       Store<double>(out + written * static_cast<int64_t>(sizeof(double)),
                                     ConvertElement<double>(Load<S>(s)));
                       return ++written < capacity;
                     });
  });
}

bool BufferController::SampleRotated(int left, int top, int width, int height, double angle,
                                     BufferController* destination) const {
  PixelType outputType;
  if (!KeepOrWidenInto(*this, destination, &outputType)) {
    return false;
  }
  if (!AllocateOrReuse(destination, outputType, width, height) ||
      destination->GetElementSize() != GetPixelTypeSize(outputType)) {
    return false;
  }
  if (IsColorPixelType(m_pixel_type) || !HasTypedBlock(*this, m_pixel_type)) {
    return false;
  }
  // Fetched after AllocateOrReuse, which may have given the destination another block.
  uint8_t* output = destination->GetData();
  return DispatchNumeric(m_pixel_type, [&](auto s) {
    using S = typename decltype(s)::type;
    if (outputType == PixelType::Double) {
      SampleRotatedTyped<S, double>(*this, left, top, width, height, angle, output);
    } else {
      SampleRotatedTyped<S, S>(*this, left, top, width, height, angle, output);
    }
  });
}

int BufferController::Binarize(int x, int y, int width, int height, int64_t threshold,
                               BufferController* destination) const {
  if (destination == nullptr) {
    return 0;
  }
  PixelType outputType;
  const PixelType destinationType = destination->GetPixelType();
  // The type rule differs from KeepOrWidenType: besides the source's own type the result may be
  // UInt8, not Double.
  if (destinationType == PixelType::None || destinationType == m_pixel_type) {
    outputType = m_pixel_type;
  } else if (destinationType == PixelType::UInt8) {
    outputType = PixelType::UInt8;
  } else {
    return 0;
  }
  // The destination gets the source's full size whatever the rectangle, so a result has the same
  // coordinates as its source pixel.
  if (!AllocateOrReuse(destination, outputType, GetWidth(), GetHeight()) ||
      destination->GetElementSize() != GetPixelTypeSize(outputType)) {
    return 0;
  }
  if (IsColorPixelType(m_pixel_type) || !HasTypedBlock(*this, m_pixel_type)) {
    return 0;
  }
  // The rectangle is clipped to the source (and so to the source-sized
  // destination): pixels outside it are neither read nor written.
  const int64_t x0 = std::max<int64_t>(x, 0);
  const int64_t y0 = std::max<int64_t>(y, 0);
  // With x = -5 and width = 20, columns 0 to 14 remain. The 64-bit sum cannot overflow, and a
  // negative width counts as 0.
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + std::max(width, 0), GetWidth());
  const int64_t y1 =
      std::min<int64_t>(static_cast<int64_t>(y) + std::max(height, 0), GetHeight());
  if (x0 >= x1 || y0 >= y1) {
    return 0;
  }
  // Sorting the limits lets the threshold lie on either side: 200 gives the band 200 to 1000, and
  // 1500 gives 1000 to 1500.
  const int64_t low = std::min(threshold, kBandLimit);
  const int64_t high = std::max(threshold, kBandLimit);
  int count = 0;
  DispatchNumeric(m_pixel_type, [&](auto s) {
    using S = typename decltype(s)::type;
    if (outputType == PixelType::UInt8 && m_pixel_type != PixelType::UInt8) {
      count = BinarizeTyped<S, uint8_t>(*this, static_cast<int>(x0), static_cast<int>(y0),
                                        static_cast<int>(x1), static_cast<int>(y1), low, high,
                                        destination);
    } else {
      count = BinarizeTyped<S, S>(*this, static_cast<int>(x0), static_cast<int>(y0),
                                  static_cast<int>(x1), static_cast<int>(y1), low, high,
                                  destination);
    }
  });
  return count;
}
