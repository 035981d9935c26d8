// Blob extraction: contours, kinds and measurements on small images with
// known answers, for every element class.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/image/BlobInfo.h"
#include "core/image/BufferController.h"
#include "core/image/MaskBuffer.h"

namespace {

// Length of one diagonal contour step; a horizontal or vertical step counts 1.
constexpr double kSqrt2 = 1.4142135623730951;

// A UInt8 buffer from rows of '#' (set) and '.' (clear).
void Fill(BufferController& b, const std::vector<std::string>& rows, PixelType type = PixelType::UInt8) {
  // The first row sets the width, so a shorter later row would be read past its end.
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  b.SetPixelType(type);
  const int size = GetPixelTypeSize(type);
  // A failed ASSERT returns from Fill only; the calling test carries on.
  ASSERT_NE(b.Allocate(size, w, h, 1), nullptr);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Clear pixels are never written, so the images rely on Allocate handing out zeroed memory.
      if (rows[y][x] != '#') continue;
      uint8_t* p = b.GetData() + (static_cast<size_t>(y) * w + x) * size;
      switch (type) {
        // The values catch shortcuts in the set test: -2.5 fails a "greater than zero" check, and
        // 1e-300 becomes zero if narrowed to float.
        case PixelType::Float: { const float v = -2.5f; std::memcpy(p, &v, 4); break; }
        case PixelType::Double: { const double v = 1e-300; std::memcpy(p, &v, 8); break; }
        // On a little-endian machine this makes an Int16 -32768 and a UInt16 32768, so reading
        // just the low byte would miss the pixel.
        default: p[size - 1] = 0x80; break;  // only the high byte set
      }
    }
  }
}

std::vector<BlobInfo> Extract(const std::vector<std::string>& rows, PixelType type = PixelType::UInt8) {
  BufferController b;
  Fill(b, rows, type);
  std::vector<BlobInfo> blobs;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The blobs are compared after b is destroyed, so they must not point into its pixels.
  EXPECT_EQ(b.ExtractBlobs(blobs), 1);
  return blobs;
}

// The perimeter is the length of the closed path through pixel centres: two neighbours give 1 out
// and 1 back, so 2. The area counts the pixels inside the outline and on it, and an Outer blob
// includes its holes: the 7 x 7 square with a hole has area 49. The bounds are inclusive.
struct Expected {
  BlobKind kind;
  std::vector<BlobPoint> contour;  // empty: not checked
  double perimeter;
  int area;
  double cx, cy;
  int left, top, right, bottom;
};

struct Case {
  const char* name;
  std::vector<std::string> rows;
  std::vector<Expected> blobs;
};

// Point order matters, since contours are compared whole: they run down the left side first, and
// an Outer one starts at its topmost, then leftmost pixel. An Inner contour lies on the set pixels
// around the hole, so a 3 x 3 hole plus 12 contour pixels gives area 21. A lone pixel yields no
// blob, and a ring one pixel wide yields just its Outer one.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"all zero", {"....", "....", "...."}, {}},
      {"isolated pixel", {"....", ".#..", "...."}, {}},
      {"two side by side",
       {"....", ".##.", "...."},
       {{BlobKind::Outer, {{1, 1}, {1, 1}, {2, 1}}, 2, 2, 1.5, 1, 1, 1, 2, 1}}},
      {"two diagonal (8-connected)",
       {"....", "..#.", ".#..", "...."},
       {{BlobKind::Outer, {{2, 1}, {2, 1}, {1, 2}}, 2 * kSqrt2, 2, 1.5, 1.5, 1, 1, 2, 2}}},
      {"filled square",
       {".....", ".###.", ".###.", ".###.", "....."},
       {{BlobKind::Outer, {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}}, 8, 9, 2, 2, 1, 1, 3, 3}}},
      {"plus sign",
       {".....", "..#..", ".###.", "..#..", "....."},
       {{BlobKind::Outer, {{2, 1}, {2, 1}, {1, 2}, {2, 3}, {3, 2}}, 4 * kSqrt2, 5, 2, 2, 1, 1, 3, 3}}},
      {"touching every border",
       {"###", "###", "###"},
       {{BlobKind::Outer, {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}}, 8, 9, 1, 1, 0, 0, 2, 2}}},
      {"touching the right edge",
       {"...", "..#", "..#"},
       {{BlobKind::Outer, {{2, 1}, {2, 1}, {2, 2}}, 2, 2, 2, 1.5, 2, 1, 2, 2}}},
      {"square with a hole",
       {".........", ".#######.", ".#######.", ".##...##.", ".##...##.", ".##...##.", ".#######.", ".#######.", "........."},
       {{BlobKind::Outer, {}, 24, 49, 4, 4, 1, 1, 7, 7},
        {BlobKind::Inner,
         {{2, 3}, {2, 3}, {2, 4}, {2, 5}, {3, 6}, {4, 6}, {5, 6}, {6, 5}, {6, 4}, {6, 3}, {5, 2}, {4, 2}, {3, 2}},
         8 + 4 * kSqrt2, 21, 4, 4, 2, 2, 6, 6}}},
      {"ring one pixel wide",
       {".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."},
       {{BlobKind::Outer, {}, 16, 25, 3, 3, 1, 1, 5, 5}}},
      {"two regions in raster order",
       {"......", ".#..##", ".#....", "......"},
       {{BlobKind::Outer, {{1, 1}, {1, 1}, {1, 2}}, 2, 2, 1, 1.5, 1, 1, 1, 2},
        {BlobKind::Outer, {{4, 1}, {4, 1}, {5, 1}}, 2, 2, 4.5, 1, 4, 1, 5, 1}}},
      // Only 4-neighbours apart along one side: still one blob, the neck listed twice.
      {"neck one pixel wide",
       {".....", ".#...", "..#..", "...#.", "....."},
       {{BlobKind::Outer, {{1, 1}, {1, 1}, {2, 2}, {3, 3}, {2, 2}}, 4 * kSqrt2, 3, 2, 2, 1, 1, 3, 3}}},
  };
  return cases;
}

void Check(const Case& c, const std::vector<BlobInfo>& got, int w, int h) {
  // Must stop here on a mismatch, or the loop would index past the end of the expected blobs.
  ASSERT_EQ(got.size(), c.blobs.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const BlobInfo& b = got[i];
    const Expected& e = c.blobs[i];
    EXPECT_EQ(b.kind, e.kind);
    if (!e.contour.empty()) {
      EXPECT_EQ(b.contour, e.contour);
    }
    EXPECT_EQ(b.contour.front(), b.contour[1]);  // the start is listed twice
    // Summing many diagonal steps may round differently from a product such as 4 * kSqrt2, hence
    // the tolerance.
    EXPECT_NEAR(b.perimeter, e.perimeter, 1e-12);
    EXPECT_EQ(b.area, e.area);
    EXPECT_DOUBLE_EQ(b.centroidX, e.cx);
    EXPECT_DOUBLE_EQ(b.centroidY, e.cy);
    EXPECT_EQ(b.left, e.left);
    EXPECT_EQ(b.top, e.top);
    EXPECT_EQ(b.right, e.right);
    EXPECT_EQ(b.bottom, e.bottom);
    EXPECT_EQ(b.imageWidth, w);
    EXPECT_EQ(b.imageHeight, h);
    // The factor is 4 pi, which gives 1 for an ideal circle. Small shapes can exceed 1 because the
    // perimeter runs through pixel centres: the 3 x 3 square has 9 * 4 pi / 64, about 1.77.
    EXPECT_DOUBLE_EQ(b.circularity, e.area * 12.566370614359172 / (e.perimeter * e.perimeter));
    EXPECT_DOUBLE_EQ(b.perimeterSquaredOverArea, e.perimeter * e.perimeter / e.area);
  }
}

TEST(BlobTest, LabellingTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Check(c, Extract(c.rows), static_cast<int>(c.rows[0].size()), static_cast<int>(c.rows.size()));
  }
}

TEST(BlobTest, EveryElementClassGivesTheSameBlobs) {
  for (PixelType type : {PixelType::Int8, PixelType::Int16, PixelType::UInt16, PixelType::Int32,
                         PixelType::UInt32, PixelType::Float, PixelType::Double}) {
    SCOPED_TRACE(static_cast<int>(type));
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.name);
      Check(c, Extract(c.rows, type), static_cast<int>(c.rows[0].size()), static_cast<int>(c.rows.size()));
    }
  }
}

// Pins the ratios to fixed numbers, where the table check derives them from area and perimeter: 2
// * 4 pi / 4 is 2 pi, and 4 / 2 is 2.
TEST(BlobTest, TwoPixelsSideBySideMeasureTwoPiAndTwo) {
  const auto blobs = Extract({"....", ".##.", "...."});
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_DOUBLE_EQ(blobs[0].circularity, 2 * M_PI);
  EXPECT_DOUBLE_EQ(blobs[0].perimeterSquaredOverArea, 2);
}

TEST(BlobTest, NanCountsAsSetAndNegativeZeroDoesNot) {
  BufferController b;
  b.SetPixelType(PixelType::Float);
  ASSERT_NE(b.Allocate(4, 4, 3, 1), nullptr);
  float* f = reinterpret_cast<float*>(b.GetData());
  f[1 * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
  f[1 * 4 + 2] = std::numeric_limits<float>::quiet_NaN();
  // Touches the pair diagonally, so counting it as set would enlarge the blob. Its sign bit is
  // set, so a test on raw bits would get this wrong.
  f[2 * 4 + 3] = -0.0f;
  std::vector<BlobInfo> blobs;
  ASSERT_EQ(b.ExtractBlobs(blobs), 1);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, 2);
  EXPECT_DOUBLE_EQ(blobs[0].centroidX, 1.5);
}

TEST(BlobTest, ColourAndUntypedBuffersAreRefused) {
  for (PixelType type : {PixelType::Rgb24, PixelType::Rgb32, PixelType::None}) {
    BufferController b;
    b.SetPixelType(type);
    b.Allocate(3, 4, 4, 1);
    std::vector<BlobInfo> blobs(1);
    // A marker value, so that a list cleared or measured again before the refusal would show.
    blobs[0].area = 42;
    EXPECT_EQ(b.ExtractBlobs(blobs), 0);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].area, 42);  // left as it was
  }
  // A block laid out for another element size than the type's is not read.
  BufferController mismatched;
  // Allocating before setting the type is the point: 4 x 4 one-byte elements need 16 bytes, while
  // reading them as doubles would take 128.
  ASSERT_NE(mismatched.Allocate(1, 4, 4, 1), nullptr);
  mismatched.SetPixelType(PixelType::Double);
  std::vector<BlobInfo> blobs;
  EXPECT_EQ(mismatched.ExtractBlobs(blobs), 0);
  EXPECT_TRUE(blobs.empty());
}

TEST(BlobTest, LargeDiscIsFoundWithItsCentre) {
  // A disc of radius 40 centred at (70.5, 50.5) in a 150 x 110 image, as a
  // phantom after thresholding: the blob's centroid is the disc's centre.
  const int w = 150, h = 110;
  BufferController b;
  b.SetPixelType(PixelType::UInt8);
  ASSERT_NE(b.Allocate(1, w, h, 1), nullptr);
  int set = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - 70.5, dy = y - 50.5;
      // With the centre halfway between pixels, set pixels come in mirrored pairs, so the centroid
      // is exact. Column 31 is 39.5 away and inside, column 30 is 40.5 away and outside.
      if (dx * dx + dy * dy <= 40.0 * 40.0) {
        b.GetData()[y * w + x] = 1;
        ++set;
      }
    }
  std::vector<BlobInfo> blobs;
  ASSERT_EQ(b.ExtractBlobs(blobs), 1);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].kind, BlobKind::Outer);
  // Holds because the disc is solid; a hole would make the outline's area larger than the count.
  EXPECT_EQ(blobs[0].area, set);
  EXPECT_DOUBLE_EQ(blobs[0].centroidX, 70.5);
  EXPECT_DOUBLE_EQ(blobs[0].centroidY, 50.5);
  EXPECT_EQ(blobs[0].left, 31);
  EXPECT_EQ(blobs[0].right, 110);
  // Unit and diagonal steps only approximate a circle's length, so the result is near 1, not equal
  // to it.
  EXPECT_NEAR(blobs[0].circularity, 1.0, 0.12);
}

TEST(BlobTest, NoisyImageMeasuresAsWholeImageMasks) {
  // Random noise of several densities gives many small contours, holes and
  // pixels on every border; each blob's measurements must equal those of a
  // mask of the whole image.
  const int w = 61, h = 47;
  uint32_t seed = 12345;
  // Unsigned overflow wraps, so the sequence is the same on every run. The shift drops the low
  // bits, which repeat soonest in such a generator. The seed carries on from one density to the
  // next.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int density : {15, 50, 70, 92}) {
    SCOPED_TRACE(density);
    BufferController b;
    b.SetPixelType(PixelType::UInt8);
    ASSERT_NE(b.Allocate(1, w, h, 1), nullptr);
    for (int i = 0; i < w * h; ++i) b.GetData()[i] = static_cast<int>(next() % 100) < density;
    std::vector<BlobInfo> blobs;
    ASSERT_EQ(b.ExtractBlobs(blobs), 1);
    // Keeps the comparison below from passing on an empty or nearly empty list.
    ASSERT_GT(blobs.size(), 5u);
    for (size_t i = 0; i < blobs.size(); ++i) {
      SCOPED_TRACE(i);
      MaskBuffer whole;
      ASSERT_NE(whole.CreatePolygon(blobs[i], w, h), nullptr);
      ASSERT_EQ(blobs[i].area, whole.CalculateMoments());
      // Compared without tolerance: measuring on a smaller mask is fine only if the centroid
      // matches to the last bit, and adding an offset after the division could round differently.
      EXPECT_EQ(blobs[i].centroidX, whole.GetCentroidX());
      EXPECT_EQ(blobs[i].centroidY, whole.GetCentroidY());
      EXPECT_EQ(blobs[i].left, whole.GetMinX());
      EXPECT_EQ(blobs[i].top, whole.GetMinY());
      EXPECT_EQ(blobs[i].right, whole.GetMaxX());
      EXPECT_EQ(blobs[i].bottom, whole.GetMaxY());
    }
  }
}

TEST(BlobTest, EntriesAlreadyInTheListAreMeasuredAgain) {
  BufferController b;
  // An image with nothing set adds no blobs, so the list must still hold exactly the three entries
  // below.
  Fill(b, {"....", "....", "...."});
  std::vector<BlobInfo> blobs(3);
  blobs[0].contour = {{0, 0}, {0, 0}, {1, 0}};
  blobs[0].perimeter = 2;
  // From a wider image: the part outside this one is clipped away.
  blobs[1].contour = {{2, 1}, {6, 1}, {6, 2}, {2, 2}};
  // One point draws no outline: an empty mask.
  blobs[2].contour = {{1, 1}};
  // The stored perimeter is used as given, not derived from the contour: 1 / 0 gives infinity
  // below, whereas a perimeter of 0 would give NaN.
  blobs[2].perimeter = 1;
  ASSERT_EQ(b.ExtractBlobs(blobs), 1);
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[2].area, 0);
  // Empty bounds span the whole int range, so test the area before using them: right - left would
  // overflow.
  EXPECT_EQ(blobs[2].left, INT_MIN);
  EXPECT_EQ(blobs[2].top, INT_MIN);
  EXPECT_EQ(blobs[2].right, INT_MAX);
  EXPECT_EQ(blobs[2].bottom, INT_MAX);
  EXPECT_EQ(blobs[2].centroidX, 0);
  EXPECT_EQ(blobs[2].circularity, 0);
  EXPECT_TRUE(std::isinf(blobs[2].perimeterSquaredOverArea));
  EXPECT_EQ(blobs[0].area, 2);
  EXPECT_EQ(blobs[0].imageWidth, 4);
  EXPECT_EQ(blobs[1].area, 4);
  EXPECT_EQ(blobs[1].left, 2);
  EXPECT_EQ(blobs[1].right, 3);
  EXPECT_DOUBLE_EQ(blobs[1].centroidX, 2.5);
  EXPECT_DOUBLE_EQ(blobs[1].centroidY, 1.5);
}

}  // namespace
