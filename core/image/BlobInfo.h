// One traced contour of a region of non-zero pixels (or of a hole in one)
// with the measurements of the filled contour.
#pragma once
#include <cstdint>
#include <vector>

enum class BlobKind : int32_t {
  Outer = 0,  // boundary of a region
  Inner = 1,  // boundary of a hole, traced along the region's pixels around it
};

struct BlobPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const BlobPoint&, const BlobPoint&) = default;
};

struct BlobInfo {
  int32_t imageWidth = 0;   // of the buffer the blob was found in
  int32_t imageHeight = 0;
  // Image coordinates in tracing order; the start pixel is the first and the
  // second entry, a pixel passed twice (a one-pixel neck) is listed twice.
  std::vector<BlobPoint> contour;
  BlobKind kind = BlobKind::Outer;
  double perimeter = 0;  // 1 per straight step, sqrt 2 per diagonal step
  double area = 0;       // pixels of the filled contour, outline included
  double circularity = 0;               // area * 4 pi / perimeter^2
  double perimeterSquaredOverArea = 0;  // perimeter^2 / area
  double centroidX = 0;  // mean column of the filled contour
  double centroidY = 0;  // mean row
  int32_t left = 0;      // bounding box of the filled contour
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
