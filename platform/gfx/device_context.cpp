#include "platform/gfx/device_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat::gfx {

namespace {

using i128 = __int128;

int64_t FloorDiv(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return static_cast<int64_t>(q);
}

int64_t CeilDiv(i128 a, i128 b) {  // b > 0
  return -FloorDiv(-a, b);
}

void FillRun(const PixelLayout& px, int y, int64_t x0, int64_t x1, uint32_t value) {
  if (y < 0 || y >= px.Height()) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, px.Width() - 1);
  if (x1 < x0) return;
  if (px.BitCount() == 8) {
    std::memset(px.Row(y) + x0, static_cast<int>(value & 0xFF), static_cast<size_t>(x1 - x0 + 1));
    return;
  }
  for (int64_t x = x0; x <= x1; ++x) px.SetValue(static_cast<int>(x), y, value);
}

using u128 = unsigned __int128;

// Largest m >= 0 with m^2 * h2 <= k and m of the given parity, or -1.
// Unsigned: a box as wide and as high as the int range allows takes k and
// m^2 * h2 close to 2^128 (m never exceeds the box's width + 2).
int64_t MaxOffset(u128 k, u128 h2, int parity) {
  long double approx = std::sqrt(static_cast<long double>(k) / static_cast<long double>(h2));
  int64_t m = static_cast<int64_t>(approx) + 2;
  while (m >= 0 && static_cast<u128>(m) * static_cast<u128>(m) * h2 > k) --m;
  if (m >= 0 && ((m & 1) != parity)) --m;
  return m;
}

// Paints a shape given as one run [x0, x1] per row (x1 < x0: empty row) for
// rows top .. top + runs - 1: outline in the pen value, the rest in the
// brush value.
struct Run {
  int64_t x0;
  int64_t x1;
};

void PaintRuns(const PixelLayout& px, int64_t top, const std::vector<Run>& runs, bool pen,
               uint32_t pen_value, bool brush, uint32_t brush_value) {
  const int64_t n = static_cast<int64_t>(runs.size());
  for (int64_t i = 0; i < n; ++i) {
    const int64_t y = top + i;
    if (y < 0 || y >= px.Height()) continue;
    const Run& r = runs[i];
    if (r.x1 < r.x0) continue;
    const int yy = static_cast<int>(y);
    if (!pen) {
      if (brush) FillRun(px, yy, r.x0, r.x1, brush_value);
      continue;
    }
    // Interior: inside this run away from its ends, and inside the runs above
    // and below (4-neighbours all in the set).
    int64_t a = r.x0 + 1, b = r.x1 - 1;
    if (i == 0 || i == n - 1) {
      b = a - 1;
    } else {
      const Run& up = runs[i - 1];
      const Run& down = runs[i + 1];
      a = std::max({a, up.x0, down.x0});
      b = std::min({b, up.x1, down.x1});
    }
    if (b < a) {
      FillRun(px, yy, r.x0, r.x1, pen_value);
    } else {
      FillRun(px, yy, r.x0, a - 1, pen_value);
      if (brush) FillRun(px, yy, a, b, brush_value);
      FillRun(px, yy, b + 1, r.x1, pen_value);
    }
  }
}

}  // namespace

int ScreenBitsPerPixel() { return 32; }

Surface* DeviceContext::SelectBitmap(Surface* bitmap) {
  Surface* previous = m_bitmap;
  m_bitmap = bitmap;
  return previous;
}

Pen DeviceContext::SelectPen(const Pen& pen) {
  Pen previous = m_pen;
  m_pen = pen;
  return previous;
}

Brush DeviceContext::SelectBrush(const Brush& brush) {
  Brush previous = m_brush;
  m_brush = brush;
  return previous;
}

StretchMode DeviceContext::SetStretchMode(StretchMode mode) {
  StretchMode previous = m_stretch_mode;
  m_stretch_mode = mode;
  return previous;
}

PolyFillMode DeviceContext::SetPolyFillMode(PolyFillMode mode) {
  PolyFillMode previous = m_fill_mode;
  m_fill_mode = mode;
  return previous;
}

Point DeviceContext::MoveTo(int x, int y) {
  Point previous = m_position;
  m_position = {x, y};
  return previous;
}

bool DeviceContext::DrawLine(int x0, int y0, int x1, int y1, uint32_t value) {
  const PixelLayout& px = m_bitmap->Layout();
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const int64_t n = x_major ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return true;
  const int64_t m0 = x_major ? x0 : y0;
  const int64_t step = (x_major ? dx : dy) > 0 ? 1 : -1;
  const int64_t minor0 = x_major ? y0 : x0;
  const int64_t dminor = x_major ? dy : dx;
  const int64_t limit = x_major ? px.Width() : px.Height();
  // Only the steps whose major coordinate lies on the surface.
  int64_t i_first = 0, i_last = n - 1;
  if (step > 0) {
    i_first = std::max<int64_t>(i_first, -m0);
    i_last = std::min<int64_t>(i_last, limit - 1 - m0);
  } else {
    i_first = std::max<int64_t>(i_first, m0 - (limit - 1));
    i_last = std::min<int64_t>(i_last, m0);
  }
  for (int64_t i = i_first; i <= i_last; ++i) {
    const int64_t major = m0 + step * i;
    const int64_t minor = minor0 + FloorDiv(i128{2} * i * dminor + n, i128{2} * n);
    const int64_t x = x_major ? major : minor;
    const int64_t y = x_major ? minor : major;
    if (x >= 0 && y >= 0 && x < px.Width() && y < px.Height())
      px.SetValue(static_cast<int>(x), static_cast<int>(y), value);
  }
  return true;
}

bool DeviceContext::LineTo(int x, int y) {
  if (m_bitmap == nullptr) return false;
  const Point from = m_position;
  m_position = {x, y};
  if (m_pen.style == PenStyle::Null) return true;
  return DrawLine(from.x, from.y, x, y, m_bitmap->Layout().ColourToValue(m_pen.colour));
}

bool DeviceContext::FillRect(const Rect& rect, const Brush& brush) {
  if (m_bitmap == nullptr) return false;
  if (brush.style == BrushStyle::Null) return true;
  const PixelLayout& px = m_bitmap->Layout();
  const uint32_t v = px.ColourToValue(brush.colour);
  const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, px.Height());
  for (int y = top; y < bottom; ++y) FillRun(px, y, rect.left, int64_t{rect.right} - 1, v);
  return true;
}

bool DeviceContext::Rectangle(int left, int top, int right, int bottom) {
  if (m_bitmap == nullptr) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right <= left || bottom <= top) return true;
  const PixelLayout& px = m_bitmap->Layout();
  // The visible rows and one beyond each side: PaintRuns makes its first and
  // last run outline rows, which is right only for the rectangle's real top
  // and bottom rows; a neighbour row off the surface is not painted.
  const int64_t first = std::max<int64_t>(top, -1);
  const int64_t last = std::min<int64_t>(int64_t{bottom} - 1, px.Height());
  if (last < first) return true;
  std::vector<Run> runs(static_cast<size_t>(last - first + 1), Run{left, int64_t{right} - 1});
  PaintRuns(px, first, runs, m_pen.style == PenStyle::Solid, px.ColourToValue(m_pen.colour),
            m_brush.style == BrushStyle::Solid, px.ColourToValue(m_brush.colour));
  return true;
}

bool DeviceContext::Ellipse(int left, int top, int right, int bottom) {
  if (m_bitmap == nullptr) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int64_t W = int64_t{right} - left, H = int64_t{bottom} - top;
  if (W <= 0 || H <= 0) return true;
  const PixelLayout& px = m_bitmap->Layout();
  // Rows that can matter: the visible ones and one beyond each side (for the
  // outline test).
  const int64_t first = std::max<int64_t>(top, -1);
  const int64_t last = std::min<int64_t>(int64_t{bottom} - 1, px.Height());
  if (last < first) return true;
  const int64_t sx = int64_t{left} + right - 1;  // 2 * centre x
  const int64_t sy = int64_t{top} + bottom - 1;  // 2 * centre y
  const int parity = static_cast<int>(sx & 1);
  const u128 w2 = static_cast<u128>(W) * static_cast<u128>(W);
  const u128 h2 = static_cast<u128>(H) * static_cast<u128>(H);
  std::vector<Run> runs;
  runs.reserve(static_cast<size_t>(last - first + 1));
  for (int64_t y = first; y <= last; ++y) {
    const int64_t Y = 2 * y - sy;
    // X^2 H^2 + Y^2 W^2 <= W^2 H^2  with X = 2x - sx.
    const u128 y2 = static_cast<u128>(Y < 0 ? -Y : Y) * static_cast<u128>(Y < 0 ? -Y : Y);
    const int64_t m = y2 > h2 ? -1 : MaxOffset(w2 * (h2 - y2), h2, parity);
    if (m < 0) {
      runs.push_back(Run{1, 0});
    } else {
      runs.push_back(Run{(sx - m) / 2, (sx + m) / 2});
    }
  }
  // As for Rectangle, a neighbour row off the surface is never painted; it
  // only keeps the visible edge row from being taken for outline.
  PaintRuns(px, first, runs, m_pen.style == PenStyle::Solid, px.ColourToValue(m_pen.colour),
            m_brush.style == BrushStyle::Solid, px.ColourToValue(m_brush.colour));
  return true;
}

bool DeviceContext::Polygon(const Point* points, int count) {
  if (m_bitmap == nullptr || points == nullptr || count < 2) return false;
  const PixelLayout& px = m_bitmap->Layout();
  if (m_brush.style == BrushStyle::Solid) {
    const uint32_t bv = px.ColourToValue(m_brush.colour);
    struct Crossing {
      int64_t x;  // first pixel whose centre is at or right of the edge
      int dir;
    };
    std::vector<Crossing> xs;
    for (int y = 0; y < px.Height(); ++y) {
      xs.clear();
      const i128 yc2 = i128{2} * y + 1;  // 2 * (y + 1/2)
      for (int i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % count];
        if (a.y == b.y) continue;
        const bool down = a.y < b.y;
        const int64_t ylo = down ? a.y : b.y, yhi = down ? b.y : a.y;
        if (!(yc2 > 2 * i128{ylo} && yc2 < 2 * i128{yhi})) continue;
        // Crossing X = a.x + (yc - a.y) (b.x - a.x) / (b.y - a.y); first pixel
        // x with x + 1/2 >= X is ceil(X - 1/2).
        i128 num = (i128{2} * a.x - 1) * (i128{b.y} - a.y) + (yc2 - 2 * i128{a.y}) * (i128{b.x} - a.x);
        i128 den = 2 * (i128{b.y} - a.y);
        if (den < 0) {
          num = -num;
          den = -den;
        }
        xs.push_back(Crossing{CeilDiv(num, den), down ? 1 : -1});
      }
      if (xs.size() < 2) continue;
      std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
      int winding = 0;
      for (size_t k = 0; k + 1 < xs.size(); ++k) {
        winding += m_fill_mode == PolyFillMode::Winding ? xs[k].dir : 1;
        const bool inside = m_fill_mode == PolyFillMode::Winding ? winding != 0 : (winding & 1) != 0;
        if (inside) FillRun(px, y, xs[k].x, xs[k + 1].x - 1, bv);
      }
    }
  }
  if (m_pen.style == PenStyle::Solid) {
    const uint32_t pv = px.ColourToValue(m_pen.colour);
    for (int i = 0; i < count; ++i) {
      const Point& a = points[i];
      const Point& b = points[(i + 1) % count];
      DrawLine(a.x, a.y, b.x, b.y, pv);
    }
  }
  return true;
}

namespace {

// Span flood fill over 4-neighbours. `fillable(x, y)` tests an original
// pixel, `paint(y, x0, x1)` paints a run. A pixel is marked when painted and
// only unmarked pixels are tested, so the test always sees original values
// and the fill colour itself never changes what is reachable.
template <typename Fillable, typename Paint>
void SpanFill(int w, int h, int x, int y, Fillable fillable, Paint paint) {
  std::vector<uint8_t> done(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  auto open = [&](int cx, int cy) {
    return !done[static_cast<size_t>(cy) * static_cast<size_t>(w) + cx] && fillable(cx, cy);
  };
  std::vector<Point> seeds{{x, y}};
  while (!seeds.empty()) {
    const Point p = seeds.back();
    seeds.pop_back();
    if (!open(p.x, p.y)) continue;
    int x0 = p.x, x1 = p.x;
    while (x0 > 0 && open(x0 - 1, p.y)) --x0;
    while (x1 < w - 1 && open(x1 + 1, p.y)) ++x1;
    std::memset(done.data() + static_cast<size_t>(p.y) * static_cast<size_t>(w) + x0, 1,
                static_cast<size_t>(x1 - x0 + 1));
    paint(p.y, x0, x1);
    // One seed per run of open pixels in the rows above and below.
    for (int ny : {p.y - 1, p.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      for (int cx = x0; cx <= x1; ++cx) {
        if (!open(cx, ny)) continue;
        seeds.push_back({cx, ny});
        while (cx < x1 && open(cx + 1, ny)) ++cx;
      }
    }
  }
}

}  // namespace

bool DeviceContext::FloodFill(int x, int y, Colour colour, FloodFillType type) {
  if (m_bitmap == nullptr) return false;
  const PixelLayout& px = m_bitmap->Layout();
  if (!px.Contains(x, y) || m_brush.style == BrushStyle::Null) return false;
  const uint32_t key = px.ColourToValue(colour);
  const uint32_t fill = px.ColourToValue(m_brush.colour);
  const bool border = type == FloodFillType::Border;
  auto test = [border, key](uint32_t v) { return border ? v != key : v == key; };
  if (!test(px.GetValue(x, y))) return false;
  if (px.BitCount() == 8) {
    // Byte rows: read and paint them directly.
    SpanFill(px.Width(), px.Height(), x, y,
             [&](int cx, int cy) { return test(px.Row(cy)[cx]); },
             [&](int cy, int x0, int x1) {
               std::memset(px.Row(cy) + x0, static_cast<int>(fill), static_cast<size_t>(x1 - x0 + 1));
             });
  } else {
    SpanFill(px.Width(), px.Height(), x, y,
             [&](int cx, int cy) { return test(px.GetValue(cx, cy)); },
             [&](int cy, int x0, int x1) { FillRun(px, cy, x0, x1, fill); });
  }
  return true;
}

Colour DeviceContext::GetPixel(int x, int y) const {
  if (m_bitmap == nullptr || !m_bitmap->Layout().Contains(x, y)) return kNoColour;
  return m_bitmap->Layout().GetPixel(x, y);
}

bool DeviceContext::SetPixel(int x, int y, Colour colour) {
  if (m_bitmap == nullptr || !m_bitmap->Layout().Contains(x, y)) return false;
  m_bitmap->Layout().SetPixel(x, y, colour);
  return true;
}

bool DeviceContext::CopyPixels(int dx, int dy, int w, int h, const PixelLayout& src, int sx, int sy) {
  if (m_bitmap == nullptr || !src.Valid() || w < 0 || h < 0) return false;
  const PixelLayout& dst = m_bitmap->Layout();
  // Offsets i, j with both (dx + i, dy + j) and (sx + i, sy + j) on their bitmaps.
  const int64_t i0 = std::max<int64_t>({0, -int64_t{dx}, -int64_t{sx}});
  const int64_t i1 = std::min<int64_t>({w, int64_t{dst.Width()} - dx, int64_t{src.Width()} - sx});
  const int64_t j0 = std::max<int64_t>({0, -int64_t{dy}, -int64_t{sy}});
  const int64_t j1 = std::min<int64_t>({h, int64_t{dst.Height()} - dy, int64_t{src.Height()} - sy});
  const bool same = dst.SameFormat(src);
  for (int64_t j = j0; j < j1; ++j) {
    const int ty = static_cast<int>(dy + j), fy = static_cast<int>(sy + j);
    for (int64_t i = i0; i < i1; ++i) {
      const int tx = static_cast<int>(dx + i), fx = static_cast<int>(sx + i);
      const uint32_t v = src.GetValue(fx, fy);
      dst.SetValue(tx, ty, same ? v : dst.ColourToValue(src.ValueToColour(v)));
    }
  }
  return true;
}

bool DeviceContext::StretchPixels(int dx, int dy, int dw, int dh, const PixelLayout& src, int sx,
                                  int sy, int sw, int sh) {
  if (m_bitmap == nullptr || !src.Valid() || dw < 0 || dh < 0 || sw < 0 || sh < 0) return false;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return true;
  const PixelLayout& dst = m_bitmap->Layout();
  const bool same = dst.SameFormat(src);
  struct Weight {
    int64_t k;
    int64_t w;
  };
  const int64_t i0 = std::max<int64_t>(0, -int64_t{dx});
  const int64_t i1 = std::min<int64_t>(dw, int64_t{dst.Width()} - dx);
  const int64_t j0 = std::max<int64_t>(0, -int64_t{dy});
  const int64_t j1 = std::min<int64_t>(dh, int64_t{dst.Height()} - dy);
  if (i1 <= i0 || j1 <= j0) return true;
  // For every visible destination index i0 .. i1 - 1 (stored from 0), the
  // source indices k0 .. k1 - 1 that it covers and that lie on the source,
  // with their overlap in units of 1 / dn source pixel. Parts off either
  // bitmap would be skipped anyway, so they are never listed: a huge
  // rectangle costs no more than its visible part.
  auto weights = [](int64_t dn, int64_t sn, int64_t i0, int64_t i1, int64_t k0, int64_t k1,
                    std::vector<std::vector<Weight>>& out) {
    out.assign(static_cast<size_t>(i1 - i0), {});
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t a = i * sn, b = (i + 1) * sn;
      for (int64_t k = std::max(a / dn, k0); k < k1 && k * dn < b; ++k) {
        const int64_t w = std::min(b, (k + 1) * dn) - std::max(a, k * dn);
        if (w > 0) out[static_cast<size_t>(i - i0)].push_back(Weight{k, w});
      }
    }
  };
  auto src_ok = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < src.Width() && y < src.Height(); };
  if (m_stretch_mode != StretchMode::Halftone) {
    for (int64_t j = j0; j < j1; ++j) {
      const int64_t fy = sy + FloorDiv(i128{2 * j + 1} * sh, i128{2} * dh);
      for (int64_t i = i0; i < i1; ++i) {
        const int64_t fx = sx + FloorDiv(i128{2 * i + 1} * sw, i128{2} * dw);
        if (!src_ok(fx, fy)) continue;
        const uint32_t v = src.GetValue(static_cast<int>(fx), static_cast<int>(fy));
        dst.SetValue(static_cast<int>(dx + i), static_cast<int>(dy + j),
                     same ? v : dst.ColourToValue(src.ValueToColour(v)));
      }
    }
    return true;
  }
  std::vector<std::vector<Weight>> wx, wy;
  weights(dw, sw, i0, i1, std::max<int64_t>(0, -int64_t{sx}),
          std::min<int64_t>(sw, int64_t{src.Width()} - sx), wx);
  weights(dh, sh, j0, j1, std::max<int64_t>(0, -int64_t{sy}),
          std::min<int64_t>(sh, int64_t{src.Height()} - sy), wy);
  for (int64_t j = j0; j < j1; ++j) {
    for (int64_t i = i0; i < i1; ++i) {
      // A weight reaches the product of the two sizes of each axis: 128 bits
      // hold the weighted sums for every size an int allows.
      i128 total = 0, r = 0, g = 0, b = 0;
      for (const Weight& ky : wy[static_cast<size_t>(j - j0)]) {
        for (const Weight& kx : wx[static_cast<size_t>(i - i0)]) {
          const int64_t fx = sx + kx.k, fy = sy + ky.k;
          if (!src_ok(fx, fy)) continue;
          const i128 w = i128{kx.w} * ky.w;
          const Colour c = src.GetPixel(static_cast<int>(fx), static_cast<int>(fy));
          total += w;
          r += w * RedOf(c);
          g += w * GreenOf(c);
          b += w * BlueOf(c);
        }
      }
      if (total == 0) continue;
      const Colour c = Rgb(static_cast<uint8_t>((r + total / 2) / total),
                           static_cast<uint8_t>((g + total / 2) / total),
                           static_cast<uint8_t>((b + total / 2) / total));
      dst.SetPixel(static_cast<int>(dx + i), static_cast<int>(dy + j), c);
    }
  }
  return true;
}

bool DeviceContext::BitBlt(int dx, int dy, int w, int h, const DeviceContext& source, int sx, int sy) {
  if (source.m_bitmap == nullptr) return false;
  return CopyPixels(dx, dy, w, h, source.m_bitmap->Layout(), sx, sy);
}

bool DeviceContext::StretchBlt(int dx, int dy, int dw, int dh, const DeviceContext& source, int sx,
                               int sy, int sw, int sh) {
  if (source.m_bitmap == nullptr) return false;
  return StretchPixels(dx, dy, dw, dh, source.m_bitmap->Layout(), sx, sy, sw, sh);
}

namespace {

// Converts a bottom-based vertical origin of a rectangle of h rows to the
// row of its top edge, counted from the bitmap's top.
int64_t TopRowFromBottomOrigin(const PixelLayout& src, int sy, int h) {
  return int64_t{src.Height()} - sy - h;
}

int RowsInside(const PixelLayout& src, int64_t top, int h) {
  const int64_t a = std::max<int64_t>(top, 0), b = std::min<int64_t>(top + h, src.Height());
  return b > a ? static_cast<int>(b - a) : 0;
}

}  // namespace

int DeviceContext::SetBitsToDevice(int dx, int dy, int w, int h, int sx, int sy, const void* bits,
                                   const BitmapHeader* header) {
  PixelLayout src;
  if (m_bitmap == nullptr || w < 0 || h < 0 || !src.InitFromHeader(header, bits)) return 0;
  const int64_t top = TopRowFromBottomOrigin(src, sy, h);
  const int rows = RowsInside(src, top, h);
  if (rows == 0 || top < INT32_MIN || top > INT32_MAX) return 0;
  CopyPixels(dx, dy, w, h, src, sx, static_cast<int>(top));
  return rows;
}

int DeviceContext::StretchBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                               const void* bits, const BitmapHeader* header) {
  PixelLayout src;
  if (m_bitmap == nullptr || !src.InitFromHeader(header, bits)) return 0;
  if (dw < 0 || dh < 0 || sw < 0 || sh < 0) return 0;
  const int64_t top = TopRowFromBottomOrigin(src, sy, sh);
  const int rows = RowsInside(src, top, sh);
  if (rows == 0 || top < INT32_MIN || top > INT32_MAX) return 0;
  if (!StretchPixels(dx, dy, dw, dh, src, sx, static_cast<int>(top), sw, sh)) return 0;
  return dh;
}

}  // namespace plat::gfx
