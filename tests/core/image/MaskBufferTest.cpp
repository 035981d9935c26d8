// ROI masks: ellipse and polygon pixel sets against the documented rules,
// their moments, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/image/BlobInfo.h"
#include "core/image/DIB.h"
#include "core/image/MaskBuffer.h"

namespace {

// The ellipse rule, evaluated independently one pixel at a time.
bool InEllipse(int w, int h, int x, int y) {
  // Doubled coordinates keep the test in integers: X and Y are twice the distance of the pixel's
  // centre from the ellipse's centre, and the equation is multiplied out to avoid division. For 10
  // x 10, pixel (3, 0) has X = -3, Y = -9 and 900 + 8100 <= 10000, so it is in; (2, 0) has X = -5
  // and 2500 + 8100 is too much.
  const long long W = w, H = h, X = 2LL * x + 1 - w, Y = 2LL * y + 1 - h;
  return X * X * H * H + Y * Y * W * W <= W * W * H * H;
}

// Only the outline is filled in; the polygon tests rely on no other field of the blob.
BlobInfo Contour(std::vector<BlobPoint> points) {
  BlobInfo b;
  b.contour = std::move(points);
  return b;
}

// Indexes rows packed without padding and checks nothing, so the mask must be built and (x, y)
// inside it.
int At(const MaskBuffer& m, int x, int y) { return m.GetData()[y * m.GetWidth() + x]; }

// With no pixel seen, the minimum sits at INT_MAX and the maximum at INT_MIN. Asking for moments
// before any build must return 0 rather than touch the null data.
TEST(MaskBufferTest, NewMaskIsEmpty) {
  MaskBuffer m;
  EXPECT_EQ(m.GetPixelType(), PixelType::UInt8);
  EXPECT_EQ(m.GetData(), nullptr);
  EXPECT_EQ(m.GetPixelCount(), 0);
  EXPECT_EQ(m.GetMinX(), INT_MAX);
  EXPECT_EQ(m.GetMaxY(), INT_MIN);
  EXPECT_EQ(m.CalculateMoments(), 0);
}

TEST(MaskBufferTest, EllipseOfTenByTen) {
  MaskBuffer m;
  ASSERT_NE(m.CreateEllipse(10, 10), nullptr);
  EXPECT_EQ(m.GetWidth(), 10);
  EXPECT_EQ(m.GetHeight(), 10);
  EXPECT_EQ(m.GetPixelCount(), 80);  // rows of 4, 8, 8, 10, 10 and their mirror images
  // Counts the bytes again, so a wrong stored pixel count cannot hide. Ellipse masks hold 0 or
  // 255, whereas polygon masks below hold 0 or 1.
  int set = 0;
  for (int i = 0; i < 100; ++i) {
    const int v = m.GetData()[i];
    ASSERT_TRUE(v == 0 || v == 255);
    set += v == 255;
  }
  EXPECT_EQ(set, 80);
  for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 9}, {9, 9}, {2, 0}}) EXPECT_EQ(At(m, x, y), 0);
  for (auto [x, y] : {std::pair{4, 4}, {5, 5}, {3, 0}, {0, 3}, {9, 6}}) EXPECT_EQ(At(m, x, y), 255);
  // An odd diameter: rows of 3, 5, 7, 7, 7, 5 and 3 pixels.
  ASSERT_NE(m.CreateEllipse(7, 7), nullptr);
  // The second build replaces the first: the count is 37, not added to the earlier 80. In row 0, Y
  // = -6 leaves X * X <= 13, so X is -2, 0 or 2, which are columns 2 to 4.
  EXPECT_EQ(m.GetPixelCount(), 37);
  EXPECT_EQ(At(m, 1, 0), 0);
  EXPECT_EQ(At(m, 2, 0), 255);
  EXPECT_EQ(At(m, 0, 1), 0);
  EXPECT_EQ(At(m, 1, 1), 255);
}

TEST(MaskBufferTest, EllipsesFollowTheRule) {
  // Mixes even, odd and unequal sides, since an even side puts the centre between two pixels and
  // an odd one puts it on a pixel.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {3, 3}, {7, 5}, {10, 10}, {31, 17}, {64, 40}, {5, 80}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    MaskBuffer m;
    ASSERT_NE(m.CreateEllipse(w, h), nullptr);
    int expected = 0, minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool in = InEllipse(w, h, x, y);
        ASSERT_EQ(At(m, x, y) != 0, in) << x << "," << y;
        if (!in) continue;
        ++expected;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
    EXPECT_EQ(m.GetPixelCount(), expected);
    EXPECT_EQ(m.CalculateMoments(), expected);
    // The box reaches the middle of every side; the centre is the box's.
    EXPECT_EQ(m.GetMinX(), minX);
    EXPECT_EQ(m.GetMaxX(), maxX);
    EXPECT_EQ(m.GetMinY(), minY);
    EXPECT_EQ(m.GetMaxY(), maxY);
    // A symmetric box from 0 to w - 1 has edges that add up to w - 1, such as 0 + 30 for a width
    // of 31.
    EXPECT_EQ(minX + maxX, w - 1);
    EXPECT_EQ(minY + maxY, h - 1);
    // Centroids are in pixel indexes, so a width of 10 gives 4.5, between columns 4 and 5.
    EXPECT_DOUBLE_EQ(m.GetCentroidX(), (w - 1) / 2.0);
    EXPECT_DOUBLE_EQ(m.GetCentroidY(), (h - 1) / 2.0);
  }
}

TEST(MaskBufferTest, DiscAreaWithinOneRingOfPiRSquared) {
  // Circle ROIs come in even and odd diameters (radius d / 2).
  for (int d : {6, 7, 10, 11, 20, 41, 50, 101, 120, 256}) {
    SCOPED_TRACE(d);
    MaskBuffer m;
    ASSERT_NE(m.CreateEllipse(d, d), nullptr);
    const double r = d / 2.0;
    // The allowed error is the circumference, a ring one pixel wide. For d = 10 the area is 78.54
    // and the mask has 80 pixels, well within 31.4.
    EXPECT_LE(std::abs(m.GetPixelCount() - M_PI * r * r), 2 * M_PI * r);
    m.CalculateMoments();
    EXPECT_DOUBLE_EQ(m.GetCentroidX(), (d - 1) / 2.0);
    EXPECT_DOUBLE_EQ(m.GetCentroidY(), (d - 1) / 2.0);
    EXPECT_EQ(m.GetMinX(), 0);
    EXPECT_EQ(m.GetMaxX(), d - 1);
    EXPECT_EQ(m.GetMinY(), 0);
    EXPECT_EQ(m.GetMaxY(), d - 1);
    // Mirror images in both axes and, for a disc, in the diagonal.
    for (int y = 0; y < d; ++y) {
      for (int x = 0; x < d; ++x) {
        const int v = At(m, x, y);
        ASSERT_EQ(v, At(m, d - 1 - x, y)) << x << "," << y;
        ASSERT_EQ(v, At(m, x, d - 1 - y)) << x << "," << y;
        ASSERT_EQ(v, At(m, y, x)) << x << "," << y;
      }
    }
  }
}

TEST(MaskBufferTest, EllipseRefusals) {
  // The last size has 3,600,000,000 pixels, more than an int can count.
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 3}, {60000, 60000}}) {
    MaskBuffer m;
    // A good mask is built first, so the null data and zero count below show that a refused call
    // also drops the earlier mask.
    ASSERT_NE(m.CreateEllipse(4, 4), nullptr);
    EXPECT_EQ(m.CreateEllipse(w, h), nullptr) << w << " x " << h;
    EXPECT_EQ(m.GetData(), nullptr);
    EXPECT_EQ(m.GetPixelCount(), 0);
  }
}

TEST(MaskBufferTest, PolygonsFillTheOutlineAndAllItEncloses) {
  // The box edges are inclusive, and cx, cy is the mean pixel index of the filled area, both in
  // the mask's own coordinates.
  struct Case {
    const char* name;
    std::vector<BlobPoint> points;
    int width, height;
    int count;
    int left, top, right, bottom;
    double cx, cy;
  } cases[] = {
      // The contour of a filled 3 x 3 square as the tracer gives it.
      {"3 x 3 square", {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}}, 5, 5, 9, 1, 1, 3, 3, 2, 2},
      // Only corners: the lines between them close the 4 x 3 rectangle.
      {"rectangle by corners", {{2, 1}, {5, 1}, {5, 3}, {2, 3}}, 8, 6, 12, 2, 1, 5, 3, 3.5, 2},
      // Outer boundary of a 5 x 5 ring: the hole is filled too.
      {"ring", {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4},
                {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}, 5, 5, 25, 0, 0, 4, 4, 2, 2},
      // Right triangle with legs of 7 pixels: x + y <= 6.
      {"triangle", {{0, 0}, {6, 0}, {0, 6}}, 7, 7, 28, 0, 0, 6, 6, 2, 2},
      // A diamond of 8-neighbour steps around (3, 3): 1 + 3 + 5 + 7 + 5 + 3 + 1 pixels.
      {"diamond", {{3, 0}, {0, 3}, {3, 6}, {6, 3}}, 7, 7, 25, 0, 0, 6, 6, 3, 3},
      // Along the image's edges.
      {"whole image", {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, 4, 4, 16, 0, 0, 3, 3, 1.5, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskBuffer m;
    ASSERT_NE(m.CreatePolygon(Contour(c.points), c.width, c.height), nullptr);
    EXPECT_EQ(m.GetWidth(), c.width);
    EXPECT_EQ(m.GetPixelCount(), c.count);
    // Polygon bytes are 0 or 1, so code that compares with 255 works on ellipse masks only.
    for (int i = 0; i < c.width * c.height; ++i) ASSERT_LE(m.GetData()[i], 1);
    EXPECT_EQ(m.CalculateMoments(), c.count);
    EXPECT_EQ(m.GetMinX(), c.left);
    EXPECT_EQ(m.GetMinY(), c.top);
    EXPECT_EQ(m.GetMaxX(), c.right);
    EXPECT_EQ(m.GetMaxY(), c.bottom);
    // For the triangle, column x holds 7 - x pixels, so the x sum is 56 over 28 pixels, a mean of
    // 2.
    EXPECT_DOUBLE_EQ(m.GetCentroidX(), c.cx);
    EXPECT_DOUBLE_EQ(m.GetCentroidY(), c.cy);

    // The same outline in a larger image, masked over its part at (5, 3) only:
    // the same bytes, and moments in the larger image's coordinates.
    std::vector<BlobPoint> moved = c.points;
    // Moves the outline by the origin passed to CreatePolygon below, so (1, 1) becomes (6, 4) and
    // lands on mask pixel (1, 1) again.
    for (BlobPoint& p : moved) p.x += 5, p.y += 3;
    MaskBuffer part;
    ASSERT_NE(part.CreatePolygon(Contour(moved), 5, 3, c.width, c.height), nullptr);
    ASSERT_EQ(part.GetPixelCount(), c.count);
    EXPECT_EQ(std::memcmp(part.GetData(), m.GetData(), static_cast<size_t>(c.width * c.height)), 0);
    // The offset shifts the box and the centroid but not the count, nor the bytes compared just
    // before.
    EXPECT_EQ(part.CalculateMoments(5, 3), c.count);
    EXPECT_EQ(part.GetMinX(), c.left + 5);
    EXPECT_EQ(part.GetMinY(), c.top + 3);
    EXPECT_EQ(part.GetMaxX(), c.right + 5);
    EXPECT_EQ(part.GetMaxY(), c.bottom + 3);
    EXPECT_DOUBLE_EQ(part.GetCentroidX(), c.cx + 5);
    EXPECT_DOUBLE_EQ(part.GetCentroidY(), c.cy + 3);
  }
}

TEST(MaskBufferTest, PolygonWithoutOutlineIsEmpty) {
  // No point and a single point both give an allocated, zeroed mask instead of a refusal. Two
  // points are enough to mark pixels, as the last build in this test shows.
  for (const std::vector<BlobPoint>& points : {std::vector<BlobPoint>{}, std::vector<BlobPoint>{{2, 2}}}) {
    MaskBuffer m;
    ASSERT_NE(m.CreatePolygon(Contour(points), 4, 4), nullptr);
    EXPECT_EQ(m.GetPixelCount(), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.GetData()[i], 0);
  }
  MaskBuffer m;
  // A zero width is refused even though the outline itself is usable.
  EXPECT_EQ(m.CreatePolygon(Contour({{0, 0}, {1, 0}}), 0, 4), nullptr);
  EXPECT_EQ(m.GetData(), nullptr);
  // A second build on the same mask overwrites every byte.
  ASSERT_NE(m.CreatePolygon(Contour({{0, 0}, {3, 0}, {3, 3}, {0, 3}}), 4, 4), nullptr);
  EXPECT_EQ(m.GetPixelCount(), 16);
  ASSERT_NE(m.CreatePolygon(Contour({{1, 1}, {2, 1}}), 4, 4), nullptr);
  EXPECT_EQ(m.GetPixelCount(), 2);
  // The moments count the bytes again, so a pixel left from the 16 of the previous build would
  // raise this above 2.
  EXPECT_EQ(m.CalculateMoments(), 2);
}

TEST(MaskBufferTest, MomentsOfTwoPixels) {
  MaskBuffer m;
  // The mask is 6 wide and 5 high. Only two bytes are written afterwards, so the count of 2 also
  // needs the block to start zeroed.
  m.Allocate(1, 6, 5, 1);
  m.GetData()[1 * 6 + 2] = 1;
  // The value 7 must count once, like the 1: the mean x is (2 + 4) / 2 = 3, while weighting by
  // value would give 3.75.
  m.GetData()[3 * 6 + 4] = 7;
  EXPECT_EQ(m.CalculateMoments(), 2);
  EXPECT_EQ(m.GetMinX(), 2);
  EXPECT_EQ(m.GetMaxX(), 4);
  EXPECT_EQ(m.GetMinY(), 1);
  EXPECT_EQ(m.GetMaxY(), 3);
  EXPECT_DOUBLE_EQ(m.GetCentroidX(), 3);
  EXPECT_DOUBLE_EQ(m.GetCentroidY(), 2);
  // With all 30 bytes cleared, the box must return to its empty limits rather than keep the last
  // result, and the centroid is 0 instead of a division by zero.
  std::fill(m.GetData(), m.GetData() + 30, 0);
  EXPECT_EQ(m.CalculateMoments(), 0);
  EXPECT_EQ(m.GetMinX(), INT_MAX);
  EXPECT_EQ(m.GetMinY(), INT_MAX);
  EXPECT_EQ(m.GetMaxX(), INT_MIN);
  EXPECT_EQ(m.GetMaxY(), INT_MIN);
  EXPECT_EQ(m.GetCentroidX(), 0);
}

TEST(MaskBufferTest, FromDibTakesOnlyFullPaletteEightBit) {
  DIB grey;
  ASSERT_TRUE(grey.Create(5, 3, -8));
  // Bitmap rows are addressed by their padded length, while At uses the mask's width. Finding 9 at
  // (4, 1) shows that the copy drops the padding, keeps the row order and keeps values as they
  // are.
  grey.GetBits()[1 * grey.GetRowBytes() + 4] = 9;
  grey.GetBits()[2 * grey.GetRowBytes() + 0] = 200;
  grey.GetBits()[0 * grey.GetRowBytes() + 6] = 77;  // row padding is not mask
  MaskBuffer m;
  ASSERT_NE(m.CreateFromDib(grey), nullptr);
  EXPECT_EQ(m.GetWidth(), 5);
  EXPECT_EQ(m.GetHeight(), 3);
  EXPECT_EQ(m.GetPixelCount(), 2);
  EXPECT_EQ(At(m, 4, 1), 9);
  EXPECT_EQ(At(m, 0, 2), 200);

  DIB colour;
  ASSERT_TRUE(colour.Create(5, 3, 24));
  EXPECT_EQ(MaskBuffer().CreateFromDib(colour), nullptr);
  EXPECT_EQ(MaskBuffer().CreateFromDib(DIB()), nullptr);
  // Only the palette count changes here, and setting it back to 256 makes the same bitmap
  // acceptable again, so the count alone causes the refusal. The refusal also empties the mask
  // built earlier.
  grey.GetHeader()->colours_used = 16;
  EXPECT_EQ(m.CreateFromDib(grey), nullptr);
  EXPECT_EQ(m.GetPixelCount(), 0);
  grey.GetHeader()->colours_used = 256;
  EXPECT_NE(m.CreateFromDib(grey), nullptr);
}

}  // namespace
