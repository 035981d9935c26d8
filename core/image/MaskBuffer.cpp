/*
 * Builds masks by drawing into a temporary 8-bit grey DIB and reading its bytes back into a packed
 * block without row padding. Ellipses are copied as drawn; polygons are outlined, flooded from
 * outside and reduced to 0 and 1. The builders set the pixel count but not the bounding box or
 * centroid, so CalculateMoments has to run before those are read.
 */
#include "core/image/MaskBuffer.h"

#include "core/image/DIB.h"

using plat::gfx::DeviceContext;

namespace {
// Outline colour of polygon masks: drawn as the nearest grey of the palette,
// which is not black, and used as the flood fill's border.
constexpr plat::gfx::Colour kOutlineColour = plat::gfx::Rgb(255, 0, 0);
}  // namespace

MaskBuffer::MaskBuffer() { SetPixelType(PixelType::UInt8); }

uint8_t* MaskBuffer::Fail() {
  Release();
  m_count = 0;
  return nullptr;
}

uint8_t* MaskBuffer::CreateFromDib(const DIB& bitmap) {
  m_count = 0;
  if (!bitmap.IsIndexed8() || bitmap.GetBits() == nullptr) return nullptr;
  const int width = bitmap.GetWidth();
  const int height = bitmap.GetHeight();
  SetPixelType(PixelType::UInt8);
  uint8_t* data = Allocate(1, width, height, 1);
  if (data == nullptr) return nullptr;
  const int64_t rowBytes = bitmap.GetRowBytes();
  const uint8_t* bits = bitmap.GetBits();
  int count = 0;
  for (int r = 0; r < height; ++r) {
    // Bitmap rows are padded and mask rows are not: at width 5 a row starts every 8 bytes in the
    // bitmap and every 5 in the mask.
    const uint8_t* row = bits + r * rowBytes;
    uint8_t* out = data + static_cast<int64_t>(r) * width;
    for (int c = 0; c < width; ++c) {
      out[c] = row[c];
      if (row[c] != 0) ++count;
    }
  }
  m_count = count;
  return data;
}

uint8_t* MaskBuffer::CreateEllipse(int width, int height) {
  DIB bitmap;
  if (width < 1 || height < 1 || !bitmap.Create(width, height, -8)) return Fail();
  DeviceContext* dc = bitmap.GetMemoryDc();
  // The background has to read back as 0, since CreateFromDib counts each non-zero byte as inside.
  dc->FillRect({0, 0, width, height}, plat::gfx::kBlackBrush);
  const plat::gfx::Pen oldPen = dc->SelectPen(plat::gfx::kWhitePen);
  const plat::gfx::Brush oldBrush = dc->SelectBrush(plat::gfx::kWhiteBrush);
  dc->Ellipse(0, 0, width, height);
  dc->SelectPen(oldPen);
  dc->SelectBrush(oldBrush);
  uint8_t* data = CreateFromDib(bitmap);
  return data != nullptr ? data : Fail();
}

uint8_t* MaskBuffer::CreatePolygon(const BlobInfo& contour, int width, int height) {
  return CreatePolygon(contour, 0, 0, width, height);
}

uint8_t* MaskBuffer::CreatePolygon(const BlobInfo& contour, int originX, int originY, int width,
                                   int height) {
  // The image with a one-pixel margin on every side, so that the fill from a
  // corner reaches round any outline.
  DIB bitmap;
  // The upper limits keep width + 2 and height + 2 from overflowing before Create can judge the
  // size.
  if (width < 1 || height < 1 || width > INT32_MAX - 2 || height > INT32_MAX - 2 ||
      !bitmap.Create(width + 2, height + 2, -8))
    return Fail();
  DeviceContext* dc = bitmap.GetMemoryDc();
  const plat::gfx::Pen oldPen = dc->SelectPen(plat::gfx::kWhitePen);
  const plat::gfx::Brush oldBrush = dc->SelectBrush(plat::gfx::kWhiteBrush);
  // Everything starts white, that is inside; the flood below blackens the outside, which leaves
  // the outline and what it encloses. With fewer than two points there is no outline to stop it
  // and the whole mask becomes 0.
  dc->Rectangle(0, 0, width + 2, height + 2);
  if (contour.contour.size() > 1) {
    const plat::gfx::Pen white = dc->SelectPen(plat::gfx::SolidPen(1, kOutlineColour));
    // Points shifted into the bitmap: minus the origin, plus the margin.
    const int64_t shiftX = 1 - int64_t{originX}, shiftY = 1 - int64_t{originY};
    // With originX 100 the shift is -99, so image column 100 lands on bitmap column 1, just inside
    // the margin.
    auto bitmapX = [&](const BlobPoint& p) { return static_cast<int>(p.x + shiftX); };
    auto bitmapY = [&](const BlobPoint& p) { return static_cast<int>(p.y + shiftY); };
    const BlobPoint& first = contour.contour.front();
    dc->MoveTo(bitmapX(first), bitmapY(first));
    for (size_t i = 1; i < contour.contour.size(); ++i)
      dc->LineTo(bitmapX(contour.contour[i]), bitmapY(contour.contour[i]));
    // Closes the outline; the flood would otherwise enter between the last and the first point.
    dc->LineTo(bitmapX(first), bitmapY(first));
    dc->SelectPen(white);
  }
  // Everything the margin reaches without crossing the outline is outside.
  dc->SelectBrush(plat::gfx::kBlackBrush);
  dc->FloodFill(0, 0, kOutlineColour, plat::gfx::FloodFillType::Border);
  dc->SelectPen(oldPen);
  dc->SelectBrush(oldBrush);

  m_count = 0;
  SetPixelType(PixelType::UInt8);
  uint8_t* data = Allocate(1, width, height, 1);
  if (data == nullptr) return Fail();
  const int64_t rowBytes = bitmap.GetRowBytes();
  const uint8_t* bits = bitmap.GetBits();
  int count = 0;
  // Starting at 1 skips the margin. The outline's grey and the interior's white both become 1.
  for (int r = 1; r <= height; ++r) {
    const uint8_t* row = bits + r * rowBytes;
    uint8_t* out = data + static_cast<int64_t>(r - 1) * width;
    for (int c = 1; c <= width; ++c) {
      const uint8_t v = row[c] != 0 ? 1 : 0;
      out[c - 1] = v;
      count += v;
    }
  }
  m_count = count;
  return data;
}

int MaskBuffer::CalculateMoments() { return CalculateMoments(0, 0); }

// Everything is reset first, so a mask without data or without set pixels ends with the empty box
// and centroid (0, 0).
int MaskBuffer::CalculateMoments(int originX, int originY) {
  m_min_x = INT_MAX;
  m_min_y = INT_MAX;
  m_max_x = INT_MIN;
  m_max_y = INT_MIN;
  m_centroid_x = 0;
  m_centroid_y = 0;
  m_count = 0;
  const uint8_t* data = GetData();
  if (data == nullptr) return 0;
  const int width = GetWidth(), height = GetHeight();
  double sumX = 0, sumY = 0;
  int count = 0;
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = data + static_cast<int64_t>(r) * width;
    const int y = originY + r;
    for (int c = 0; c < width; ++c) {
      if (row[c] == 0) continue;
      const int x = originX + c;
      if (x < m_min_x) m_min_x = x;
      if (x > m_max_x) m_max_x = x;
      if (y < m_min_y) m_min_y = y;
      if (y > m_max_y) m_max_y = y;
      ++count;
      // Whole numbers: the sums are exact, whatever the origin.
      sumX += x;
      sumY += y;
    }
  }
  m_count = count;
  if (count > 0) {
    // The mean of pixel indices, not of pixel edges: set columns 0 and 1 give 0.5.
    m_centroid_x = sumX / count;
    m_centroid_y = sumY / count;
  }
  return count;
}
