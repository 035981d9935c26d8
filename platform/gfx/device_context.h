// A memory device context: a current pen, brush, position and modes, and the
// drawing operations the program uses, applied to the selected Surface.
//
// Coordinates are pixel indices: x to the right, y downwards, pixel (x, y)
// covers the unit square [x, x + 1) x [y, y + 1). Everything is clipped to
// the selected surface; drawing with no surface selected fails.
//
// Pixel rules (mask pixel counts, and so measured ROI values, rest on them):
// - Lines (LineTo, outlines of polygons): one pixel wide whatever the pen
//   width. For a line from (x0, y0) to (x1, y1) with n = max(|dx|, |dy|)
//   steps along the major axis, step i (0 <= i < n) sets the pixel at major
//   coordinate m0 + i and minor coordinate
//   floor(minor0 + i * dminor / n + 1/2) (nearest pixel, halves to the larger
//   coordinate). The end point itself is not drawn, so a closed chain of
//   LineTo calls sets every vertex exactly once.
// - Rectangle (l, t, r, b) and FillRect: the pixels of columns l .. r - 1 and
//   rows t .. b - 1 (right and bottom edges excluded), the same set with or
//   without a pen. With a pen its one-pixel outline is the border of that set
//   (columns l and r - 1, rows t and b - 1) in the pen colour; the rest is
//   brush colour.
// - Ellipse (l, t, r, b): the ellipse inscribed in the pixel area of columns
//   l .. r - 1 and rows t .. b - 1. With W = r - l, H = b - t, a pixel (x, y)
//   belongs when its centre lies inside or on that ellipse:
//       ((2x + 1 - l - r) / W)^2 + ((2y + 1 - t - b) / H)^2 <= 1,
//   evaluated exactly in integers. The set is symmetric about the box's
//   centre, each row is one run of pixels, a box of 1 x 1 gives one pixel
//   and a disc of radius R (box 2R x 2R) holds close to pi R^2 pixels. The
//   outline (pen colour) is every pixel of the set with a 4-neighbour outside
//   it; the rest is brush colour. Without a pen the whole set takes the brush.
// - Polygon: a pixel is filled when its centre (x + 1/2, y + 1/2) lies inside
//   the polygon by the current fill mode (alternate or winding); centres on
//   an edge belong to the pixel to the edge's right (left and top edges are
//   in, right and bottom edges out, as for Rectangle). The outline is then
//   drawn through all vertices with the line rule, closing edge included.
// - Flood fill: 4-connected. Border mode fills every pixel reachable from the
//   start whose stored value differs from the border colour's stored value;
//   surface mode every reachable pixel whose stored value equals it. Colours
//   map to stored values as PixelLayout::ColourToValue does (nearest palette
//   entry on indexed surfaces).
// - Blits convert through colours unless both sides have the same format.
//   Stretching in halftone mode averages the source over each destination
//   pixel's footprint, weighted by exact overlap (an integer enlargement thus
//   repeats pixels); the other modes take the source pixel under the centre of
//   each destination pixel. Negative (mirroring) sizes are refused.
#pragma once
#include <cstdint>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/surface.h"

namespace plat::gfx {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

enum class PenStyle { Solid, Null };
struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;
  Colour colour = 0;
};

enum class BrushStyle { Solid, Null };
struct Brush {
  BrushStyle style = BrushStyle::Solid;
  Colour colour = 0;
};

inline constexpr Pen kBlackPen{PenStyle::Solid, 1, Rgb(0, 0, 0)};
inline constexpr Pen kWhitePen{PenStyle::Solid, 1, Rgb(255, 255, 255)};
inline constexpr Pen kNullPen{PenStyle::Null, 1, 0};
inline constexpr Brush kBlackBrush{BrushStyle::Solid, Rgb(0, 0, 0)};
inline constexpr Brush kWhiteBrush{BrushStyle::Solid, Rgb(255, 255, 255)};
inline constexpr Brush kNullBrush{BrushStyle::Null, 0};

constexpr Pen SolidPen(int width, Colour c) { return Pen{PenStyle::Solid, width, c}; }
constexpr Brush SolidBrush(Colour c) { return Brush{BrushStyle::Solid, c}; }

enum class FloodFillType { Border, Surface };
enum class StretchMode { BlackOnWhite = 1, WhiteOnBlack = 2, ColourOnColour = 3, Halftone = 4 };
enum class PolyFillMode { Alternate = 1, Winding = 2 };

// Bits per pixel of the (headless) screen.
int ScreenBitsPerPixel();

class DeviceContext {
 public:
  // A memory context compatible with the screen, holding no bitmap, with the
  // black pen, the white brush, position (0, 0), stretch mode black-on-white
  // and alternate fill.
  DeviceContext() = default;
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  // Selects a surface (not owned; may be null) and returns the previous one.
  Surface* SelectBitmap(Surface* bitmap);
  Surface* SelectedBitmap() const { return m_bitmap; }

  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);
  const Pen& CurrentPen() const { return m_pen; }
  const Brush& CurrentBrush() const { return m_brush; }
  StretchMode SetStretchMode(StretchMode mode);
  StretchMode GetStretchMode() const { return m_stretch_mode; }
  PolyFillMode SetPolyFillMode(PolyFillMode mode);

  // Moves the current position; returns the previous one.
  Point MoveTo(int x, int y);
  Point CurrentPosition() const { return m_position; }
  // Draws from the current position to (x, y) (end pixel excluded) and makes
  // (x, y) the current position.
  bool LineTo(int x, int y);

  bool FillRect(const Rect& rect, const Brush& brush);
  bool Rectangle(int left, int top, int right, int bottom);
  bool Ellipse(int left, int top, int right, int bottom);
  bool Polygon(const Point* points, int count);
  bool FloodFill(int x, int y, Colour colour, FloodFillType type);

  // kNoColour outside the surface or with none selected.
  Colour GetPixel(int x, int y) const;
  bool SetPixel(int x, int y, Colour colour);

  // Source copy of w x h pixels from (sx, sy) of the source context's surface.
  bool BitBlt(int dx, int dy, int w, int h, const DeviceContext& source, int sx, int sy);
  // Source copy of a sw x sh rectangle onto a dw x dh one in the current
  // stretch mode.
  bool StretchBlt(int dx, int dy, int dw, int dh, const DeviceContext& source, int sx, int sy,
                  int sw, int sh);

  // Copies pixels given by a header block (header + masks or colour table)
  // and its bits. The source rectangle's vertical origin `sy` counts rows up
  // from the bitmap's bottom edge: the rectangle's bottom row is row
  // (|height| - sy - 1) from the top. Return the number of rows taken from
  // the bitmap, 0 on failure.
  int SetBitsToDevice(int dx, int dy, int w, int h, int sx, int sy, const void* bits,
                      const BitmapHeader* header);
  int StretchBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  const void* bits, const BitmapHeader* header);

 private:
  bool DrawLine(int x0, int y0, int x1, int y1, uint32_t value);
  bool CopyPixels(int dx, int dy, int w, int h, const PixelLayout& src, int sx, int sy);
  bool StretchPixels(int dx, int dy, int dw, int dh, const PixelLayout& src, int sx, int sy,
                     int sw, int sh);

  Surface* m_bitmap = nullptr;
  Pen m_pen = kBlackPen;
  Brush m_brush = kWhiteBrush;
  Point m_position;
  StretchMode m_stretch_mode = StretchMode::BlackOnWhite;
  PolyFillMode m_fill_mode = PolyFillMode::Alternate;
};

}  // namespace plat::gfx
