// A region-of-interest mask: one UInt8 byte per pixel, 0 outside and
// non-zero inside (255 for ellipse masks, 1 for polygon masks, the bitmap's
// bytes for CreateFromDib). Columns x to the right, rows y downwards, row 0
// at the top.
//
// Masks are drawn on a temporary 8-bit grey DIB and read back, so their pixel
// sets follow the drawing surface's rules (platform/gfx/device_context.h):
// - CreateEllipse (w, h): a pixel (x, y) is inside when its centre lies inside
//   or on the ellipse inscribed in the w x h box,
//       ((2x + 1 - w) / w)^2 + ((2y + 1 - h) / h)^2 <= 1,
//   so the set is symmetric about the box's centre and a disc of radius R
//   (w = h = 2R) holds close to pi R^2 pixels, centred at (R - 1/2, R - 1/2).
// - CreatePolygon: the closed one-pixel outline through the contour's points
//   (each point set) and every pixel it encloses (reached from outside only
//   through the outline, by 4-neighbour steps); holes are filled.
#pragma once
#include <climits>
#include <cstdint>

#include "core/image/BlobInfo.h"
#include "core/image/BufferController.h"

class DIB;

class MaskBuffer : public BufferController {
 public:
  // No block, pixel type UInt8, count 0, empty bounding box, centroid (0, 0).
  MaskBuffer();
  ~MaskBuffer() override = default;

  // The mask becomes a copy of an 8-bit bitmap's bytes (256 or unstated
  // palette entries); null when the bitmap is of another kind or no block
  // can be had.
  uint8_t* CreateFromDib(const DIB& bitmap);
  // Mask of the ellipse inscribed in width x height; null (and no block) for
  // a width or height below 1 or on failure.
  uint8_t* CreateEllipse(int width, int height);
  // width x height mask of the closed outline through the contour's points
  // (image coordinates) and all it encloses; all zero for a contour of fewer
  // than two points. The points must lie inside the image: the outside is
  // found by filling from the margin round it. Null (and no block) for a
  // width or height below 1 or on failure.
  uint8_t* CreatePolygon(const BlobInfo& contour, int width, int height);
  // The same pixel set for the width x height part of the image whose
  // top-left pixel is image (originX, originY): mask (c, r) is image
  // (originX + c, originY + r). The contour's points stay in image
  // coordinates and must lie inside that part.
  uint8_t* CreatePolygon(const BlobInfo& contour, int originX, int originY, int width,
                         int height);
  // Recomputes count, bounding box and centroid from the bytes; returns the
  // count.
  int CalculateMoments();
  // The same with the mask placed at (originX, originY) of a larger image:
  // bounding box and centroid in that image's coordinates.
  int CalculateMoments(int originX, int originY);

  // Set pixels as last computed (by a builder or CalculateMoments).
  int GetPixelCount() const { return m_count; }
  void SetPixelCount(int count) { m_count = count; }
  // Valid after CalculateMoments; INT_MAX / INT_MIN while empty.
  int GetMinX() const { return m_min_x; }
  int GetMinY() const { return m_min_y; }
  int GetMaxX() const { return m_max_x; }
  int GetMaxY() const { return m_max_y; }
  double GetCentroidX() const { return m_centroid_x; }
  double GetCentroidY() const { return m_centroid_y; }

 private:
  // Leaves the mask without a block, count 0.
  uint8_t* Fail();

  int32_t m_count = 0;
  int32_t m_min_x = INT_MAX;
  int32_t m_min_y = INT_MAX;
  int32_t m_max_x = INT_MIN;
  int32_t m_max_y = INT_MIN;
  double m_centroid_x = 0;
  double m_centroid_y = 0;
};
