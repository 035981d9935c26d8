// Contour tracing of the non-zero regions of a buffer and the measurement of
// every traced contour through its filled polygon mask.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/image/BlobInfo.h"
#include "core/image/BufferAllocator.h"
#include "core/image/BufferController.h"
#include "core/image/MaskBuffer.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kFourPi = 12.566370614359172;

struct Step {
  int dx;
  int dy;
};

// The outer tracer sweeps counter-clockwise on the screen, the inner one
// clockwise; they mirror each other.
constexpr Step kOuterSteps[8] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
constexpr Step kInnerSteps[8] = {{1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};
// Where the next sweep starts after a step in direction k.
constexpr int kNextStart[8] = {6, 0, 0, 2, 2, 4, 4, 6};

// Scan and tracers over one element class. The padded image and the marks
// are (width + 2) x (height + 2) elements; the zero border spares every
// bounds test.
template <typename T>
class Tracer {
 public:
  Tracer(const T* image, T* marks, int paddedWidth) : m_image(image), m_marks(marks), m_pw(paddedWidth) {}

  void Scan(int width, int height, std::vector<BlobInfo>& blobs) {
    for (int y = 1; y <= height; ++y) {
      for (int x = 1; x <= width; ++x) {
        const int64_t i = Index(x, y);
        if (!IsSet(i) || m_marks[i] != T(0)) continue;
        BlobInfo blob;
        int points;
        if (!IsSet(i - 1)) {
          points = Trace(x, y, kOuterSteps, BlobKind::Outer, T(1), blob);
        } else if (!IsSet(i + 1)) {
          points = Trace(x, y, kInnerSteps, BlobKind::Inner, T(2), blob);
        } else {
          continue;
        }
        if (points > 0) blobs.push_back(std::move(blob));
      }
    }
  }

 private:
  int64_t Index(int x, int y) const { return static_cast<int64_t>(y) * m_pw + x; }
  // NaN compares unequal to 0, so it counts as set.
  bool IsSet(int64_t i) const { return m_image[i] != T(0); }

  int Trace(int sx, int sy, const Step (&steps)[8], BlobKind kind, T mark, BlobInfo& blob) {
    blob.kind = kind;
    blob.contour.clear();
    blob.contour.push_back(BlobPoint{sx - 1, sy - 1});
    m_marks[Index(sx, sy)] = mark;
    int cx = sx, cy = sy;
    int d = 2;
    bool first = true;
    while (first || cx != sx || cy != sy) {
      int found = -1;
      if (first) {
        // The first sweep looks at directions 2 to 5 only.
        for (int k = 2; k <= 5 && found < 0; ++k)
          if (IsSet(Index(cx + steps[k].dx, cy + steps[k].dy))) found = k;
        if (found < 0) {
          blob.contour.clear();
          return 0;
        }
      } else {
        for (int k = d; k <= 7 && found < 0; ++k)
          if (IsSet(Index(cx + steps[k].dx, cy + steps[k].dy))) found = k;
        for (int k = 0; k <= 7 && found < 0; ++k)
          if (IsSet(Index(cx + steps[k].dx, cy + steps[k].dy))) found = k;
        if (found < 0) break;  // cannot happen: the pixel came from a set neighbour
      }
      blob.contour.push_back(BlobPoint{cx - 1, cy - 1});
      blob.perimeter += (found & 1) ? 1.0 : kSqrt2;
      m_marks[Index(cx, cy)] = mark;
      cx += steps[found].dx;
      cy += steps[found].dy;
      d = kNextStart[found];
      first = false;
    }
    return static_cast<int>(blob.contour.size());
  }

  const T* m_image;
  T* m_marks;
  int m_pw;
};

template <typename T>
void ScanAs(const uint8_t* image, uint8_t* marks, int width, int height, std::vector<BlobInfo>& blobs) {
  Tracer<T> tracer(reinterpret_cast<const T*>(image), reinterpret_cast<T*>(marks), width + 2);
  tracer.Scan(width, height, blobs);
}

// Fills the contour into a mask and takes its moments in image coordinates.
// Nothing outside the contour's bounding box can be enclosed by it, and the
// mask's margin round the box is reached from outside just as the image
// round the box would be, so a mask of the box alone gives the same pixel
// set as one of the whole image at a fraction of the work (noisy images give
// thousands of small contours). Points outside the image (an entry left in
// the list from another buffer) take the whole image, clipped as drawn.
void FillContour(const BlobInfo& blob, int width, int height, MaskBuffer& mask) {
  int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (const BlobPoint& p : blob.contour) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  if (blob.contour.empty() || minX < 0 || minY < 0 || maxX >= width || maxY >= height) {
    mask.CreatePolygon(blob, width, height);
    mask.CalculateMoments();
    return;
  }
  mask.CreatePolygon(blob, minX, minY, maxX - minX + 1, maxY - minY + 1);
  mask.CalculateMoments(minX, minY);
}

}  // namespace

int BufferController::ExtractBlobs(std::vector<BlobInfo>& blobs) const {
  const PixelType type = GetPixelType();
  const int code = static_cast<int>(type);
  if (code < 0 || code > 7) return 0;
  const int elementSize = GetPixelTypeSize(type);
  // The rows are read at the type's element size: a block laid out for
  // another size would be read past its end.
  if (GetData() != nullptr && GetElementSize() != elementSize) return 0;
  const int width = GetData() != nullptr ? GetWidth() : 0;
  const int height = GetData() != nullptr ? GetHeight() : 0;
  if (width > INT32_MAX - 2 || height > INT32_MAX - 2) return 0;

  BufferAllocator padded, marks;
  if (padded.Allocate(elementSize, width + 2, height + 2, 1) == nullptr ||
      marks.Allocate(elementSize, width + 2, height + 2, 1) == nullptr)
    return 0;
  const int64_t srcRow = static_cast<int64_t>(width) * elementSize;
  const int64_t padRow = static_cast<int64_t>(width + 2) * elementSize;
  for (int y = 0; y < height; ++y)
    std::memcpy(padded.GetData() + (y + 1) * padRow + elementSize, GetData() + y * srcRow,
                static_cast<size_t>(srcRow));

  switch (type) {
    case PixelType::Int8:
    case PixelType::UInt8: ScanAs<uint8_t>(padded.GetData(), marks.GetData(), width, height, blobs); break;
    case PixelType::Int16:
    case PixelType::UInt16: ScanAs<uint16_t>(padded.GetData(), marks.GetData(), width, height, blobs); break;
    case PixelType::Int32:
    case PixelType::UInt32: ScanAs<uint32_t>(padded.GetData(), marks.GetData(), width, height, blobs); break;
    case PixelType::Float: ScanAs<float>(padded.GetData(), marks.GetData(), width, height, blobs); break;
    case PixelType::Double: ScanAs<double>(padded.GetData(), marks.GetData(), width, height, blobs); break;
    default: return 0;
  }

  for (BlobInfo& blob : blobs) {
    MaskBuffer mask;
    FillContour(blob, width, height, mask);
    blob.imageWidth = width;
    blob.imageHeight = height;
    blob.area = mask.GetPixelCount();
    blob.centroidX = mask.GetCentroidX();
    blob.centroidY = mask.GetCentroidY();
    blob.left = mask.GetMinX() < mask.GetMaxX() ? mask.GetMinX() : mask.GetMaxX();
    blob.right = mask.GetMinX() < mask.GetMaxX() ? mask.GetMaxX() : mask.GetMinX();
    blob.top = mask.GetMinY() < mask.GetMaxY() ? mask.GetMinY() : mask.GetMaxY();
    blob.bottom = mask.GetMinY() < mask.GetMaxY() ? mask.GetMaxY() : mask.GetMinY();
    blob.circularity = blob.area * kFourPi / (blob.perimeter * blob.perimeter);
    blob.perimeterSquaredOverArea = blob.perimeter * blob.perimeter / blob.area;
  }
  return 1;
}
