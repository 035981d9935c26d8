// A buffer with a pixel type and the image operations that read it.
//
// Every operation runs on the buffer that holds the source pixels and writes
// a destination buffer whose pixel type chooses the output type. Coordinates
// are columns (x, to the right) and rows (y, downwards) of the first plane.
// The pixel type (or the pair of source and output types) is dispatched once
// per call; each pair runs its own typed loop.
#pragma once
#include <cstdint>
#include <vector>

#include "core/image/BufferAllocator.h"
#include "core/image/PixelType.h"

class MaskBuffer;
struct BlobInfo;

class BufferController : public BufferAllocator {
 public:
  BufferController() = default;
  ~BufferController() override = default;

  PixelType GetPixelType() const { return m_pixel_type; }
  void SetPixelType(PixelType type) { m_pixel_type = type; }

  // Copies source elements (c, r), 0 <= c < width, 0 <= r < height, to
  // destination (destX + c, destY + r), converted to the destination's type
  // (the source's when the destination's is None). An empty destination (or
  // one of width or height 0) is allocated with the source's full width and
  // height. Integers wrap, floating values are truncated toward zero (NaN
  // gives 0, values beyond the intermediate integer saturate it; see
  // buffer_kernels::ConvertElement).
  // False for a refused type pair, no block, or a rectangle that does not lie
  // inside the source or the destination.
  bool ConvertCopy(int width, int height, BufferController* destination, int destX,
                   int destY) const;

  // Destination (c, r) = source (x + c, y + r) for the width x height
  // rectangle, in the source's type or widened to Double. An empty destination
  // is allocated, one with a block is reused (it must own it).
  bool Crop(int x, int y, int width, int height, BufferController* destination) const;

  // For every non-zero mask byte (c, r): destination (c, r) = source (x + c,
  // y + r); elements under zero bytes keep their value. An empty destination
  // is allocated mask-sized; one with a block is written as it is.
  bool CopyMasked(int x, int y, const MaskBuffer* mask, BufferController* destination) const;

  // The source values under the non-zero mask bytes, rows top to bottom and
  // each row left to right, become destination elements 0, 1, 2, ... of a
  // one-row destination as wide as the mask's set-pixel count (recomputed
  // when the count is 0).
  bool ExtractMasked(int x, int y, MaskBuffer* mask, BufferController* destination) const;

  // Samples width x height points on a grid rotated by the angle (degrees)
  // about (left + width / 2, top + height / 2), with bilinear interpolation.
  // A sample whose four neighbours do not all lie in the source is marked
  // with -DBL_MAX (negative infinity in a Float output, 0 in an integer one).
  bool SampleRotated(int left, int top, int width, int height, double angle,
                     BufferController* destination) const;

  // Writes 1 where the source value lies between the threshold and 1000
  // (both included, in either order) and 0 elsewhere, for the pixels of the
  // rectangle (clipped to the source), into a source-sized destination.
  // Returns the number of 1s; 0 on refusal or failure.
  int Binarize(int x, int y, int width, int height, int64_t threshold,
               BufferController* destination) const;

  // Traces the contours of the non-zero regions and appends one entry per
  // accepted contour. Returns 1, or 0 for a pixel type other than 0 to 7.
  int ExtractBlobs(std::vector<BlobInfo>& blobs) const;

 private:
  PixelType m_pixel_type = PixelType::None;
};
