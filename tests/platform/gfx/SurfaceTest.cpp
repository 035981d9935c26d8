// Pixel layouts, drawing rules, flood fill and blits of the headless surface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"

namespace plat::gfx {
namespace {

// A header block (header + masks or table) for a top-down surface.
struct HeaderBlock {
  std::vector<uint8_t> bytes;
  const BitmapHeader* get() const { return reinterpret_cast<const BitmapHeader*>(bytes.data()); }
};

HeaderBlock MakeHeader(int w, int h, int bits, ChannelMasks masks = {},
                       std::vector<PaletteEntry> table = {}) {
  BitmapHeader hd{};
  hd.size = 40;
  hd.width = w;
  hd.height = -h;
  hd.planes = 1;
  hd.bit_count = static_cast<uint16_t>(bits);
  const bool fields = masks.red || masks.green || masks.blue;
  hd.compression = fields ? kCompressionBitFields : kCompressionNone;
  hd.colours_used = static_cast<uint32_t>(table.size());
  HeaderBlock b;
  b.bytes.resize(40);
  std::memcpy(b.bytes.data(), &hd, 40);
  if (fields) {
    uint32_t m[3] = {masks.red, masks.green, masks.blue};
    b.bytes.insert(b.bytes.end(), reinterpret_cast<uint8_t*>(m), reinterpret_cast<uint8_t*>(m) + 12);
  }
  for (const PaletteEntry& e : table) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    b.bytes.insert(b.bytes.end(), p, p + 4);
  }
  return b;
}

std::vector<PaletteEntry> GreyTable() {
  std::vector<PaletteEntry> t(256);
  for (int i = 0; i < 256; ++i) t[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return t;
}

// A surface with a context selected into it.
struct Canvas {
  std::unique_ptr<Surface> surface;
  DeviceContext dc;
  Canvas(int w, int h, int bits = 32, ChannelMasks masks = {}, std::vector<PaletteEntry> table = {}) {
    HeaderBlock b = MakeHeader(w, h, bits, masks, std::move(table));
    surface = Surface::Create(b.get());
    EXPECT_TRUE(surface);
    dc.SelectBitmap(surface.get());
  }
  // Pixels whose colour equals c.
  std::set<std::pair<int, int>> Where(Colour c) const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < surface->Height(); ++y)
      for (int x = 0; x < surface->Width(); ++x)
        if (surface->Layout().GetPixel(x, y) == c) out.insert({x, y});
    return out;
  }
};

constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kBlack = 0;

TEST(PixelLayoutTest, FormatsStoreAndReadColours) {
  struct Case {
    const char* name;
    int bits;
    ChannelMasks masks;
    Colour colour;
    uint32_t value;     // stored value
    Colour back;        // colour read back
  } cases[] = {
      {"565", 16, {0xF800, 0x07E0, 0x001F}, Rgb(255, 128, 8), 0xFC01, Rgb(255, 130, 8)},
      {"555", 16, {}, Rgb(255, 128, 8), 0x7E01, Rgb(255, 132, 8)},
      {"bgr24", 24, {}, Rgb(255, 128, 8), 0xFF8008, Rgb(255, 128, 8)},
      {"bgrx32", 32, {}, Rgb(255, 128, 8), 0xFF8008, Rgb(255, 128, 8)},
      {"fields32", 32, {0xFF0000, 0x00FF00, 0x0000FF}, Rgb(1, 2, 3), 0x010203, Rgb(1, 2, 3)},
      {"10-10-10", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, Rgb(255, 128, 8),
       (1023u << 20) | (514u << 10) | 32u, Rgb(255, 128, 8)},
      {"white 565", 16, {0xF800, 0x07E0, 0x001F}, kWhite, 0xFFFF, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(3, 2, c.bits, c.masks);
    ASSERT_TRUE(cv.dc.SetPixel(2, 1, c.colour));
    EXPECT_EQ(cv.surface->Layout().GetValue(2, 1), c.value);
    EXPECT_EQ(cv.dc.GetPixel(2, 1), c.back);
    EXPECT_EQ(cv.dc.GetPixel(1, 1), kBlack);  // neighbours untouched
  }
  // 24 bits are stored blue, green, red.
  Canvas c24(2, 1, 24);
  c24.dc.SetPixel(1, 0, Rgb(1, 2, 3));
  const uint8_t* p = c24.surface->Bits();
  EXPECT_EQ(std::vector<uint8_t>(p + 3, p + 6), (std::vector<uint8_t>{3, 2, 1}));
}

TEST(PixelLayoutTest, IndexedTakesNearestEntry) {
  Canvas cv(4, 1, 8, {}, GreyTable());
  cv.dc.SetPixel(0, 0, kRed);  // nearest grey of pure red is 85
  EXPECT_EQ(cv.surface->Layout().GetValue(0, 0), 85u);
  EXPECT_EQ(cv.dc.GetPixel(0, 0), Rgb(85, 85, 85));
  Canvas c4(3, 1, 4, {}, {{0, 0, 0, 0}, {255, 255, 255, 0}});
  c4.dc.SetPixel(1, 0, kWhite);
  EXPECT_EQ(c4.surface->Layout().GetValue(1, 0), 1u);
  EXPECT_EQ(c4.surface->Bits()[0], 0x01);  // second nibble of the first byte
}

TEST(SurfaceTest, RefusesBadGeometryAndFormats) {
  EXPECT_FALSE(Surface::Create(MakeHeader(0, 1, 32).get()));
  EXPECT_FALSE(Surface::Create(MakeHeader(1, 0, 32).get()));
  EXPECT_FALSE(Surface::Create(MakeHeader(4, 4, 12).get()));
  EXPECT_FALSE(Surface::Create(MakeHeader(50000, 50000, 32).get()));      // above INT32_MAX bytes
  EXPECT_FALSE(Surface::Create(MakeHeader(4, 4, 16, {0xF0F0, 0, 0}).get())); // split mask
  EXPECT_FALSE(Surface::Create(MakeHeader(4, 4, 16, {0x1F0000, 0, 0}).get())); // beyond 16 bits
  std::vector<PaletteEntry> big(17);
  EXPECT_FALSE(Surface::Create(MakeHeader(4, 4, 4, {}, big).get()));
  auto s = Surface::Create(MakeHeader(3, 2, 24).get());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Stride(), 12);
  for (int64_t i = 0; i < s->ByteSize(); ++i) ASSERT_EQ(s->Bits()[i], 0);
}

TEST(LineTest, EndPixelIsNotDrawn) {
  using Pixels = std::set<std::pair<int, int>>;
  struct Case {
    Point from, to;
    Pixels pixels;
  } cases[] = {
      {{0, 0}, {4, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {{4, 1}, {0, 1}, {{4, 1}, {3, 1}, {2, 1}, {1, 1}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{0, 0}, {1, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},  // halves go to the larger column
      {{2, 2}, {2, 2}, {}},
      {{-3, 1}, {3, 1}, {{0, 1}, {1, 1}, {2, 1}}},  // clipped
  };
  for (const Case& c : cases) {
    Canvas cv(8, 8);
    cv.dc.SelectPen(SolidPen(1, kRed));
    cv.dc.MoveTo(c.from.x, c.from.y);
    ASSERT_TRUE(cv.dc.LineTo(c.to.x, c.to.y));
    EXPECT_EQ(cv.Where(kRed), c.pixels) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    EXPECT_EQ(cv.dc.CurrentPosition().x, c.to.x);
  }
  // A closed chain sets every vertex once: the 4 x 4 square outline has 12 pixels.
  Canvas cv(8, 8);
  cv.dc.SelectPen(SolidPen(1, kRed));
  cv.dc.MoveTo(1, 1);
  for (Point p : {Point{4, 1}, Point{4, 4}, Point{1, 4}, Point{1, 1}}) cv.dc.LineTo(p.x, p.y);
  EXPECT_EQ(cv.Where(kRed).size(), 12u);
  EXPECT_EQ(cv.dc.GetPixel(2, 2), kBlack);
}

TEST(RectangleTest, RightAndBottomEdgesExcluded) {
  Canvas cv(8, 8);
  cv.dc.SelectPen(SolidPen(1, kRed));
  cv.dc.SelectBrush(SolidBrush(kBlue));
  cv.dc.Rectangle(5, 5, 1, 1);  // given in reverse order
  EXPECT_EQ(cv.Where(kRed).size(), 12u);
  EXPECT_EQ(cv.Where(kBlue), (std::set<std::pair<int, int>>{{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
  EXPECT_EQ(cv.dc.GetPixel(5, 1), kBlack);
  EXPECT_EQ(cv.dc.GetPixel(1, 5), kBlack);

  Canvas fill(8, 8);
  fill.dc.FillRect({-2, 6, 3, 20}, SolidBrush(kBlue));  // clipped
  EXPECT_EQ(fill.Where(kBlue).size(), 6u);  // columns 0..2, rows 6..7

  // A rectangle clipped by the surface keeps its outline where it really is.
  Canvas clip(4, 4);
  clip.dc.SelectPen(SolidPen(1, kRed));
  clip.dc.SelectBrush(SolidBrush(kBlue));
  clip.dc.Rectangle(-5, -5, 10, 2);
  EXPECT_EQ(clip.Where(kBlue).size(), 4u);  // row 0
  EXPECT_EQ(clip.Where(kRed).size(), 4u);   // row 1 is the bottom edge
}

// Independent count of the documented ellipse rule, one pixel at a time.
bool InEllipse(int l, int t, int r, int b, int x, int y) {
  const long long W = r - l, H = b - t, X = 2LL * x + 1 - l - r, Y = 2LL * y + 1 - t - b;
  return X * X * H * H + Y * Y * W * W <= W * W * H * H;
}

TEST(EllipseTest, PixelCentresInsideTheInscribedEllipse) {
  const Rect boxes[] = {{0, 0, 10, 10}, {0, 0, 7, 5}, {0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 3, 1},
                        {1, 2, 41, 26}, {0, 0, 64, 40}, {-9, -3, 11, 13}, {5, 7, 30, 60}};
  for (const Rect& box : boxes) {
    SCOPED_TRACE(testing::Message() << box.left << "," << box.top << "," << box.right << "," << box.bottom);
    Canvas cv(32, 32);
    cv.dc.SelectPen(SolidPen(1, kRed));
    cv.dc.SelectBrush(SolidBrush(kBlue));
    cv.dc.Ellipse(box.left, box.top, box.right, box.bottom);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const bool in = InEllipse(box.left, box.top, box.right, box.bottom, x, y);
        const bool edge = in && !(InEllipse(box.left, box.top, box.right, box.bottom, x - 1, y) &&
                                  InEllipse(box.left, box.top, box.right, box.bottom, x + 1, y) &&
                                  InEllipse(box.left, box.top, box.right, box.bottom, x, y - 1) &&
                                  InEllipse(box.left, box.top, box.right, box.bottom, x, y + 1));
        const Colour want = !in ? kBlack : edge ? kRed : kBlue;
        ASSERT_EQ(cv.dc.GetPixel(x, y), want) << x << "," << y;
      }
    }
  }
  // 10 x 10 by hand: rows of 4, 8, 8, 10, 10 pixels and their mirror images.
  Canvas cv(10, 10);
  cv.dc.SelectPen(kNullPen);
  cv.dc.SelectBrush(SolidBrush(kBlue));
  cv.dc.Ellipse(0, 0, 10, 10);
  EXPECT_EQ(cv.Where(kBlue).size(), 80u);
  Canvas empty(4, 4);
  EXPECT_TRUE(empty.dc.Ellipse(0, 0, 0, 4));
  EXPECT_TRUE(empty.Where(kBlack).size() == 16u);
  // A box as large as the int range allows, centred at (-1/2, -1/2): the
  // surface lies deep inside, so every pixel takes the brush.
  Canvas huge(8, 8);
  huge.dc.SelectPen(SolidPen(1, kRed));
  huge.dc.SelectBrush(SolidBrush(kBlue));
  EXPECT_TRUE(huge.dc.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  EXPECT_EQ(huge.Where(kBlue).size(), 64u);
}

TEST(PolygonTest, CentresInsideByFillMode) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool pen;
    PolyFillMode mode;
    size_t filled;
  } cases[] = {
      {"square without pen", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false, PolyFillMode::Alternate, 16},
      {"square with pen", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true, PolyFillMode::Alternate, 25},
      {"triangle, hypotenuse excluded", {{0, 0}, {8, 0}, {0, 8}}, false, PolyFillMode::Alternate, 28},
      // Fill x + y <= 4 (15), the outline's diagonal x + y = 6 (7) and its
      // ends on the axes at x + y = 5 (2): centres on the edge x + y = 5 are
      // right of the fill and left of the pen's line.
      {"triangle with pen", {{0, 0}, {6, 0}, {0, 6}}, true, PolyFillMode::Alternate, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(16, 16);
    cv.dc.SelectPen(c.pen ? SolidPen(1, kBlue) : kNullPen);
    cv.dc.SelectBrush(SolidBrush(kBlue));
    cv.dc.SetPolyFillMode(c.mode);
    ASSERT_TRUE(cv.dc.Polygon(c.points.data(), static_cast<int>(c.points.size())));
    EXPECT_EQ(cv.Where(kBlue).size(), c.filled);
  }
  // A pentagram: its centre is enclosed twice, so only the winding rule fills it.
  const Point star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  for (PolyFillMode mode : {PolyFillMode::Alternate, PolyFillMode::Winding}) {
    Canvas cv(21, 21);
    cv.dc.SelectPen(kNullPen);
    cv.dc.SelectBrush(SolidBrush(kBlue));
    cv.dc.SetPolyFillMode(mode);
    cv.dc.Polygon(star, 5);
    EXPECT_EQ(cv.dc.GetPixel(10, 11), mode == PolyFillMode::Winding ? kBlue : kBlack);
    EXPECT_EQ(cv.dc.GetPixel(10, 3), kBlue);  // a point of the star
  }
}

TEST(FloodFillTest, BorderAndSurfaceModes) {
  auto outlined = [] {
    auto cv = std::make_unique<Canvas>(10, 10, 8, ChannelMasks{}, GreyTable());
    cv->dc.FillRect({0, 0, 10, 10}, kWhiteBrush);
    cv->dc.SelectPen(SolidPen(1, kRed));
    cv->dc.SelectBrush(kNullBrush);
    cv->dc.Rectangle(2, 2, 7, 7);  // outline of 16 pixels around a 3 x 3 inside
    cv->dc.SelectBrush(kBlackBrush);
    return cv;
  };
  {
    auto cv = outlined();
    ASSERT_TRUE(cv->dc.FloodFill(4, 4, kRed, FloodFillType::Border));
    EXPECT_EQ(cv->Where(kBlack).size(), 9u);
  }
  {
    auto cv = outlined();
    ASSERT_TRUE(cv->dc.FloodFill(0, 0, kRed, FloodFillType::Border));
    EXPECT_EQ(cv->Where(kBlack).size(), 100u - 25u);
    EXPECT_EQ(cv->dc.GetPixel(4, 4), kWhite);  // the inside is not reached
    EXPECT_FALSE(cv->dc.FloodFill(2, 2, kRed, FloodFillType::Border));  // start on the border
  }
  {
    auto cv = outlined();
    ASSERT_TRUE(cv->dc.FloodFill(3, 3, kWhite, FloodFillType::Surface));
    EXPECT_EQ(cv->Where(kBlack).size(), 9u);
    EXPECT_FALSE(cv->dc.FloodFill(20, 3, kWhite, FloodFillType::Surface));
  }
  // Diagonal gaps do not leak: fill is 4-connected.
  Canvas d(5, 5, 32);
  d.dc.FillRect({0, 0, 5, 5}, kWhiteBrush);
  for (int i = 0; i < 5; ++i) d.dc.SetPixel(i, 4 - i, kRed);
  d.dc.SelectBrush(kBlackBrush);
  d.dc.FloodFill(0, 0, kRed, FloodFillType::Border);
  EXPECT_EQ(d.Where(kBlack).size(), 10u);
}

TEST(BlitTest, CopiesConvertAndClip) {
  Canvas src(3, 2, 24);
  const Colour colours[6] = {kRed, Rgb(0, 255, 0), kBlue, kWhite, Rgb(100, 100, 100), Rgb(250, 10, 10)};
  for (int i = 0; i < 6; ++i) src.dc.SetPixel(i % 3, i / 3, colours[i]);

  Canvas grey(3, 2, 8, {}, GreyTable());
  ASSERT_TRUE(grey.dc.BitBlt(0, 0, 3, 2, src.dc, 0, 0));
  EXPECT_EQ(grey.surface->Layout().GetValue(1, 1), 100u);
  EXPECT_EQ(grey.surface->Layout().GetValue(0, 1), 255u);

  Canvas c565(4, 4, 16, {0xF800, 0x07E0, 0x001F});
  ASSERT_TRUE(c565.dc.BitBlt(2, 3, 3, 2, src.dc, 0, 0));  // only (2,3), (3,3) land
  EXPECT_EQ(c565.dc.GetPixel(2, 3), kRed);
  EXPECT_EQ(c565.dc.GetPixel(3, 3), Rgb(0, 255, 0));
  EXPECT_EQ(c565.Where(kBlack).size(), 14u);

  Canvas back(3, 2, 32, {0x3FF00000, 0x000FFC00, 0x000003FF});
  ASSERT_TRUE(back.dc.BitBlt(-1, 0, 3, 2, src.dc, 0, 0));  // source column 0 falls off
  EXPECT_EQ(back.dc.GetPixel(0, 0), Rgb(0, 255, 0));
  EXPECT_EQ(back.dc.GetPixel(1, 1), Rgb(250, 10, 10));
}

TEST(BlitTest, StretchModes) {
  Canvas src(2, 2, 24);
  src.dc.SetPixel(0, 0, Rgb(0, 0, 0));
  src.dc.SetPixel(1, 0, Rgb(100, 0, 0));
  src.dc.SetPixel(0, 1, Rgb(0, 200, 0));
  src.dc.SetPixel(1, 1, Rgb(0, 0, 40));

  Canvas up(4, 4, 24);
  up.dc.SetStretchMode(StretchMode::Halftone);
  ASSERT_TRUE(up.dc.StretchBlt(0, 0, 4, 4, src.dc, 0, 0, 2, 2));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(up.dc.GetPixel(x, y), src.dc.GetPixel(x / 2, y / 2));

  Canvas down(1, 1, 24);
  down.dc.SetStretchMode(StretchMode::Halftone);
  ASSERT_TRUE(down.dc.StretchBlt(0, 0, 1, 1, src.dc, 0, 0, 2, 2));
  EXPECT_EQ(down.dc.GetPixel(0, 0), Rgb(25, 50, 10));  // the mean of the four

  // Partly off the surface: the visible part is that of the whole stretch.
  Canvas shifted(4, 4, 24);
  shifted.dc.SetStretchMode(StretchMode::Halftone);
  ASSERT_TRUE(shifted.dc.StretchBlt(-4, 0, 8, 4, src.dc, 0, 0, 2, 2));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(shifted.dc.GetPixel(x, y), src.dc.GetPixel(1, y / 2));
  // A destination as large as the int range allows costs only its visible
  // part: every visible pixel lies in the source's first pixel.
  Canvas huge(3, 3, 24);
  huge.dc.SetStretchMode(StretchMode::Halftone);
  Canvas marked(2, 2, 24);
  marked.dc.SetPixel(0, 0, Rgb(9, 8, 7));
  ASSERT_TRUE(huge.dc.StretchBlt(0, 0, INT_MAX, INT_MAX, marked.dc, 0, 0, 2, 2));
  EXPECT_EQ(huge.Where(Rgb(9, 8, 7)).size(), 9u);
  // Both rectangles that large: one to one, each weight about 2^62.
  Canvas one(3, 3, 24);
  one.dc.SetStretchMode(StretchMode::Halftone);
  ASSERT_TRUE(one.dc.StretchBlt(0, 0, INT_MAX, INT_MAX, marked.dc, 0, 0, INT_MAX, INT_MAX));
  EXPECT_EQ(one.dc.GetPixel(0, 0), Rgb(9, 8, 7));
  EXPECT_EQ(one.dc.GetPixel(1, 1), Rgb(0, 0, 0));

  Canvas nearest(1, 1, 24);
  ASSERT_TRUE(nearest.dc.StretchBlt(0, 0, 1, 1, src.dc, 0, 0, 2, 2));
  EXPECT_EQ(nearest.dc.GetPixel(0, 0), Rgb(0, 0, 40));  // the pixel under the centre
  EXPECT_FALSE(nearest.dc.StretchBlt(0, 0, -1, 1, src.dc, 0, 0, 2, 2));
}

TEST(BlitTest, BitsToDeviceCountRowsFromTheBottom) {
  // A 1 x 3 top-down bitmap: red, green, blue from the top.
  HeaderBlock b = MakeHeader(1, 3, 32);
  const uint32_t bits[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  Canvas cv(1, 1, 32);
  ASSERT_EQ(cv.dc.SetBitsToDevice(0, 0, 1, 1, 0, 1, bits, b.get()), 1);  // rectangle rows 1..1 from the top
  EXPECT_EQ(cv.dc.GetPixel(0, 0), Rgb(0, 255, 0));
  ASSERT_EQ(cv.dc.SetBitsToDevice(0, 0, 1, 1, 0, 0, bits, b.get()), 1);
  EXPECT_EQ(cv.dc.GetPixel(0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(cv.dc.SetBitsToDevice(0, 0, 1, 1, 0, 3, bits, b.get()), 0);  // above the bitmap
  // A bottom-up header stores the bottom row first.
  BitmapHeader* up = reinterpret_cast<BitmapHeader*>(b.bytes.data());
  up->height = 3;
  ASSERT_EQ(cv.dc.StretchBits(0, 0, 1, 1, 0, 0, 1, 1, bits, b.get()), 1);
  EXPECT_EQ(cv.dc.GetPixel(0, 0), Rgb(255, 0, 0));  // bottom row = first stored
}

TEST(DeviceContextTest, NothingSelectedFails) {
  DeviceContext dc;
  EXPECT_FALSE(dc.LineTo(1, 1));
  EXPECT_FALSE(dc.Ellipse(0, 0, 2, 2));
  EXPECT_FALSE(dc.FillRect({0, 0, 1, 1}, kWhiteBrush));
  EXPECT_EQ(dc.GetPixel(0, 0), kNoColour);
}

}  // namespace
}  // namespace plat::gfx
