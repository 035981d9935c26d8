/*
 * Checks how PlaneImage places an ROI on its pixels and extracts it, upright or rotated, and how
 * the plane and ROI containers issue ids. Most tests build a plane whose pixel values follow a
 * formula of column and row, request an ROI in millimetres or pixels, and compare the extracted
 * doubles with the same formula at the expected positions. The circle tests pass the extracted
 * pixels on to ImageAnalysis to check mean and noise as well. The remaining tests cover geometry
 * copied from a RawImage, orientation labels, view fitting and frame paging.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/RoiInfo.h"
#include "analysis/RoiInfoContainer.h"
#include "core/image/BufferAccessor.h"
#include "core/image/MaskBuffer.h"
#include "dicom/image/RawImage.h"

namespace {

// A known value at every pixel, so that an extracted element names its
// source pixel.
int16_t Code(int c, int r) { return static_cast<int16_t>((c * 7 + r * 13) % 30000); }

// A linear image: bilinear sampling reproduces it exactly, and its mean over
// a symmetric set of pixels is its value at the set's centre.
int16_t Linear(int c, int r) { return static_cast<int16_t>(3 * c + 5 * r); }

// Builds a plane through a RawImage, the way CopyFromRawImage expects it, with pixel (c, r) set to
// value(c, r) in row-major order. One pixel size serves both axes; tests with non-square pixels
// change the row size afterwards with SetPixelSizeAt(1, ...). The RawImage is local and gone on
// return, while the tests go on reading the plane's pixels.
std::unique_ptr<PlaneImage> MakePlane(int W, int H, double ps, int16_t (*value)(int, int) = Code,
                                      int rawId = 0) {
  RawImage raw;
  raw.m_rawImageId = rawId;
  raw.m_columns = W;
  raw.m_rows = H;
  // Two bytes per element, to match the int16_t the memory is written as.
  int16_t* p = reinterpret_cast<int16_t*>(raw.Allocate(2, W, H, 1));
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) p[r * W + c] = value(c, r);
  raw.m_pixelSize[0] = raw.m_pixelSize[1] = ps;
  raw.m_fieldOfView[0] = W * ps;
  raw.m_fieldOfView[1] = H * ps;
  auto plane = std::make_unique<PlaneImage>();
  plane->CopyFromRawImage(raw);
  return plane;
}

// Centre and size carry separate units, so a centre in millimetres can go with a size in pixels.
// Id and angle keep the defaults of RoiInfo.
RoiInfo Roi(int shape, int centerUnit, double cx, double cy, int sizeUnit, double w, double h) {
  RoiInfo roi;
  roi.m_shape = shape;
  roi.m_centerUnit = centerUnit;
  roi.m_centerX = cx;
  roi.m_centerY = cy;
  roi.m_sizeUnit = sizeUnit;
  roi.m_width = w;
  roi.m_height = h;
  return roi;
}

constexpr int kRect = RoiInfo::kShapeRectangle;
constexpr int kCircle = RoiInfo::kShapeCircle;
constexpr int kMm = RoiInfo::kUnitMillimetre;
constexpr int kPx = RoiInfo::kUnitPixel;

// An empty output of doubles, as the measurements pass it.
struct DoubleBuffer : BufferController {
  // Sets the element type but allocates nothing. GetData() therefore stays null until an
  // extraction succeeds, which the refusal tests use to show that the output was left alone.
  DoubleBuffer() { SetPixelType(PixelType::Double); }
};

TEST(PlaneImageRoi, CircleInMillimetresIsPlacedAndListedByItsEllipseMask) {
  auto plane = MakePlane(512, 512, 0.5);
  // Millimetres count from the image centre, column and row 255.5, with y pointing up while rows
  // run down. For cy = 75 the row is 255.5 - 75 / 0.5 = 105.5, rounded to 106; for cx = 75 the
  // column is 405.5, rounded to 406.
  struct Case {
    double cx, cy;
    int x, y;
  } cases[] = {{0.0, 0.0, 256, 256}, {0.0, 75.0, 256, 106}, {75.0, 0.0, 406, 256},
               {-75.0, 0.0, 106, 256}, {0.0, -75.0, 256, 406}};
  MaskBuffer mask;
  ASSERT_NE(mask.CreateEllipse(41, 41), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cy);
    DoubleBuffer out;
    RoiInfo pixels;
    pixels.m_roiInfoId = 77;
    pixels.m_angle = 12.0;
    // The last argument asks for a list, a single row holding just the pixels inside the circle.
    // The height of 999 must have no effect, since a circle takes its diameter from the width.
    ASSERT_TRUE(plane->GetRoiBuffer(Roi(kCircle, kMm, c.cx, c.cy, kMm, 20.0, 999.0), &out, &pixels,
                                    true));
    EXPECT_EQ(pixels.m_shape, kCircle);
    EXPECT_EQ(pixels.m_centerUnit, kPx);
    EXPECT_EQ(pixels.m_sizeUnit, kPx);
    EXPECT_EQ(pixels.m_centerX, c.x);
    EXPECT_EQ(pixels.m_centerY, c.y);
    EXPECT_EQ(pixels.m_width, 41);  // R(275.5) - R(235.5) + 1, the height unused
    EXPECT_EQ(pixels.m_height, 41);
    EXPECT_EQ(pixels.m_roiInfoId, 77);  // id and angle are not touched
    EXPECT_EQ(pixels.m_angle, 12.0);

    // The list holds the pixels under the 41 x 41 mask placed at (x - 20, y - 20).
    std::vector<double> expected;
    BufferAccessor2<uint8_t> m(mask);
    // Row by row and left to right: the list is compared element by element, so its order counts
    // too.
    for (int r = 0; r < 41; ++r)
      for (int q = 0; q < 41; ++q)
        if (m(q, r) != 0) expected.push_back(Code(c.x - 20 + q, c.y - 20 + r));
    ASSERT_EQ(out.GetHeight(), 1);
    ASSERT_EQ(out.GetWidth(), static_cast<int>(expected.size()));
    BufferAccessor1<double> values(out);
    for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(values[k], expected[k]) << k;
  }
}

// Other image and pixel sizes, centres between pixels, odd and even
// diameters. The mean of a linear image over the symmetric mask is the image
// at the mask's centre, which names where the circle went: at the rounded
// centre for odd diameters, half a pixel left of and above it for even ones.
// The noise of a patterned image checks the pixel set and the n - 1.
TEST(PlaneImageRoi, CirclesOfOtherGeometriesAverageAndSpreadTheirPixels) {
  // First row worked through: 20 mm / 0.977 mm is 20.47 pixels, so the edges lie at 127.5 -/+
  // 10.24, or 117.26 and 137.74. They round to 117 and 138, which makes 22 columns. Their middle
  // is 127.5, half a pixel left of the rounded centre 128.
  struct Case {
    int W, H;
    double psx, psy, cx, cy, diameter;
    int d, count;
    double centreC, centreR;  // mask centre, pixels
  } cases[] = {
      {256, 256, 0.977, 0.977, 0.0, 0.0, 20.0, 22, 384, 127.5, 127.5},
      {256, 256, 0.977, 0.977, -31.4, 12.7, 9.0, 10, 80, 94.5, 114.5},
      {1024, 1024, 0.35, 0.35, 0.0, 0.0, 80.0, 230, 41564, 511.5, 511.5},
      {1024, 1024, 0.35, 0.35, 17.33, -40.1, 3.0, 9, 69, 561.0, 626.0},
      {512, 512, 0.78, 0.78, 75.0, 0.0, 2.5, 4, 12, 351.5, 255.5},
      {512, 512, 0.78, 0.78, -0.39, 0.39, 1.56, 3, 9, 255.0, 255.0},
      {512, 384, 0.5, 0.7, 10.25, -20.35, 20.0, 41, 1313, 276.0, 221.0},  // rows from psy
      {256, 512, 0.977, 0.35, -5.0, 30.0, 11.0, 12, 112, 121.5, 169.5},  // diameter from psx
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.cx << ", " << c.cy);
    const RoiInfo roi = Roi(kCircle, kMm, c.cx, c.cy, kMm, c.diameter, c.diameter);
    auto ramp = MakePlane(c.W, c.H, c.psx, Linear);
    // MakePlane gave both axes psx. The row size has to be set before the ROI is requested,
    // because the centre's row is computed from it.
    ramp->SetPixelSizeAt(1, c.psy);
    DoubleBuffer out;
    RoiInfo pixels;
    ASSERT_TRUE(ramp->GetRoiBuffer(roi, &out, &pixels, true));
    EXPECT_EQ(pixels.m_width, c.d);
    // Must stop the test on a mismatch: the next lines read c.count elements through a pointer to
    // the first one.
    ASSERT_EQ(out.GetWidth(), c.count);
    BufferAccessor1<double> v(out);
    const double mean = ImageAnalysis::CalcAverage(std::vector<double>(&v[0], &v[0] + c.count), nullptr);
    EXPECT_NEAR(mean, 3 * c.centreC + 5 * c.centreR, 1e-9);

    auto pattern = MakePlane(c.W, c.H, c.psx);
    pattern->SetPixelSizeAt(1, c.psy);
    MaskBuffer mask;
    ASSERT_NE(mask.CreateEllipse(c.d, c.d), nullptr);
    BufferAccessor2<uint8_t> m(mask);
    // A whole number for odd and even diameters alike, so the cast drops nothing: 127.5 - 21 / 2.0
    // = 117, and 276 - 40 / 2.0 = 256.
    const int left = static_cast<int>(c.centreC - (c.d - 1) / 2.0);
    const int top = static_cast<int>(c.centreR - (c.d - 1) / 2.0);
    std::vector<double> expected;
    for (int r = 0; r < c.d; ++r)
      for (int q = 0; q < c.d; ++q)
        if (m(q, r) != 0) expected.push_back(Code(left + q, top + r));
    // Works out the sample deviation independently of ImageAnalysis: first the sum for the mean,
    // then the squared distances, divided by count - 1 below.
    double sum = 0.0, squares = 0.0;
    for (double e : expected) sum += e;
    for (double e : expected) squares += (e - sum / c.count) * (e - sum / c.count);
    ImageAnalysis analysis;
    analysis.Clear();
    // The buffer still holds the ramp's list, which this extraction has to replace. The pixel
    // geometry was checked above, so null is passed for it.
    ASSERT_TRUE(pattern->GetRoiBuffer(roi, &out, nullptr, true));
    BufferAccessor1<double> p(out);
    analysis.roiValues.push_back(std::vector<double>(&p[0], &p[0] + p.GetCount()));
    ASSERT_EQ(analysis.roiValues[0], expected);
    double noise = 0.0;
    // With a single ROI the mean over the ROIs is that ROI's own deviation, so it can be compared
    // directly.
    ASSERT_TRUE(analysis.CalculateNoise(&noise));
    EXPECT_NEAR(noise, std::sqrt(squares / (c.count - 1)), 1e-9 * noise);
  }
}

TEST(PlaneImageRoi, CircleAsBlockKeepsTheOutsideElements) {
  auto plane = MakePlane(64, 64, 1.0);
  DoubleBuffer out;
  ASSERT_NE(out.Allocate(8, 9, 9, 1), nullptr);
  BufferAccessor2<double> o(out);
  // Fills a buffer of exactly the ROI's size with a value Code never yields. Without the list flag
  // the extraction writes only under the circle, so an element outside it keeps what the caller
  // put there.
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) o(c, r) = -5.0;
  ASSERT_TRUE(plane->GetRoiBuffer(Roi(kCircle, kPx, 30, 20, kPx, 9, 9), &out, nullptr, false));
  EXPECT_EQ(o(0, 0), -5.0);  // corner outside the circle
  // The 9 x 9 block starts at (30 - 4, 20 - 4) = (26, 16), so element (4, 4) is the circle's
  // centre and (4, 0) its topmost row.
  EXPECT_EQ(o(4, 4), Code(30, 20));
  EXPECT_EQ(o(4, 0), Code(30, 16));
}

TEST(PlaneImageRoi, RectangleIsCroppedAroundItsCentre) {
  auto plane = MakePlane(512, 512, 0.5);
  DoubleBuffer out;
  RoiInfo pixels;
  ASSERT_TRUE(plane->GetRoiBuffer(Roi(kRect, kMm, 0, 0, kPx, 256, 40), &out, &pixels, false));
  EXPECT_EQ(pixels.m_centerX, 256);
  EXPECT_EQ(pixels.m_centerY, 256);
  ASSERT_EQ(out.GetWidth(), 256);
  ASSERT_EQ(out.GetHeight(), 40);
  BufferAccessor2<double> o(out);
  // Left is 256 - 256 / 2 = 128 and top is 256 - 40 / 2 = 236. The last element is then column 128
  // + 255 = 383 and row 236 + 39 = 275.
  EXPECT_EQ(o(0, 0), Code(128, 236));
  EXPECT_EQ(o(255, 39), Code(383, 275));

  // Sizes in millimetres round away from zero: 10.2 mm / 0.5 = 20.4 -> 21.
  DoubleBuffer mm;
  ASSERT_TRUE(plane->GetRoiBuffer(Roi(kRect, kMm, 0, 0, kMm, 10.2, 4.9), &mm, &pixels, false));
  EXPECT_EQ(pixels.m_width, 21);
  EXPECT_EQ(pixels.m_height, 10);
  EXPECT_EQ(mm.GetWidth(), 21);
}

TEST(PlaneImageRoi, EdgesOfTheImageBoundTheRoi) {
  auto plane = MakePlane(64, 48, 1.0);
  // Pixel-unit rectangles of 10 x 6 (left = x - 5, top = y - 3) and circles
  // of 9 (mask 9 x 9, left = x - 4).
  struct Case {
    // An ROI is accepted when left and top are at least 0 and left + w and top + h stay below the
    // image's width and height. For the 64 x 48 plane the largest accepted sums are 63 and 47.
    // Circles follow the same rule with their mask size.
    int shape;
    double x, y, w, h;
    bool accepted;
  } cases[] = {
      {kRect, 5, 20, 10, 6, true},     // left 0
      {kRect, 4, 20, 10, 6, false},    // left -1
      {kRect, 58, 20, 10, 6, true},    // left + w = 63: one column short of the last
      {kRect, 59, 20, 10, 6, false},   // reaches the last column
      {kRect, 30, 3, 10, 6, true},     // top 0
      {kRect, 30, 2, 10, 6, false},
      {kRect, 30, 44, 10, 6, true},    // top + h = 47
      {kRect, 30, 45, 10, 6, false},   // reaches the last row
      {kRect, 500, 500, 10, 6, false}, // far outside
      {kRect, -40, -40, 10, 6, false},
      {kCircle, 4, 20, 9, 9, true},
      {kCircle, 3, 20, 9, 9, false},
      {kCircle, 58, 20, 9, 9, true},   // left 54, 54 + 9 = 63
      {kCircle, 59, 20, 9, 9, false},
      {kCircle, 30, 42, 9, 9, true},
      {kCircle, 30, 43, 9, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shape << " " << c.x << "," << c.y);
    DoubleBuffer out;
    // Circles are requested as lists and rectangles as blocks; the bounds must hold for both
    // forms.
    const bool ok = plane->GetRoiBuffer(Roi(c.shape, kPx, c.x, c.y, kPx, c.w, c.h), &out, nullptr,
                                        c.shape == kCircle);
    EXPECT_EQ(ok, c.accepted);
    if (!ok) {
      EXPECT_EQ(out.GetData(), nullptr);  // output untouched
    }
  }
}

TEST(PlaneImageRoi, GeometryFromFileValuesThatCannotPlaceARoiRefusesIt) {
  auto plane = MakePlane(32, 32, 1.0);
  const double zero[2] = {0.0, 0.0};
  // Millimetres turn into pixels by dividing by the pixel size, so a size of 0 gives no usable
  // position. One output serves all these calls, and the null check at the end covers them
  // together.
  plane->SetPixelSize(zero);  // a file without a usable pixel size
  DoubleBuffer out;
  EXPECT_FALSE(plane->GetRoiBuffer(Roi(kCircle, kMm, 0, 0, kMm, 10, 10), &out, nullptr, true));
  EXPECT_FALSE(plane->GetRoiBuffer(Roi(kRect, kMm, 1, 1, kMm, 5, 5), &out, nullptr, false));
  EXPECT_FALSE(plane->GetRotatedRoiBuffer(Roi(kRect, kMm, 0, 0, kMm, 5, 5), 22.5, &out, nullptr));
  // This ROI is in pixels and needs no pixel size; it is refused for its centre alone.
  // Not-a-number makes every ordering comparison false, so a test such as left < 0 would not catch
  // it.
  EXPECT_FALSE(
      plane->GetRoiBuffer(Roi(kRect, kPx, NAN, 3, kPx, 5, 5), &out, nullptr, false));
  EXPECT_EQ(out.GetData(), nullptr);

  // A negative pixel size would mirror the ROI and give it a negative size.
  const double negative[2] = {-0.5, -0.5};
  plane->SetPixelSize(negative);
  EXPECT_FALSE(plane->GetRoiBuffer(Roi(kRect, kMm, 0, 0, kMm, 10, 10), &out, nullptr, false));
  EXPECT_FALSE(plane->GetRoiBuffer(Roi(kCircle, kMm, 0, 0, kMm, 10, 10), &out, nullptr, true));
  // The centre is in pixels and valid, so the refusal comes from the size: 5 mm / -0.5 mm is -10
  // pixels.
  EXPECT_FALSE(plane->GetRoiBuffer(Roi(kRect, kPx, 16, 16, kMm, 5, 5), &out, nullptr, false));
  EXPECT_FALSE(plane->GetRotatedRoiBuffer(Roi(kRect, kMm, 0, 0, kMm, 5, 5), 22.5, &out, nullptr));
  EXPECT_EQ(out.GetData(), nullptr);
}

TEST(PlaneImageRoi, RoisBelowOnePixelAreRefused) {
  auto plane = MakePlane(32, 32, 1.0);
  // One side below a pixel is enough for a refusal, and a height of 0.9 is not rounded up to 1.
  const RoiInfo rois[] = {
      Roi(kRect, kPx, 16, 16, kPx, 0, 5),    Roi(kRect, kPx, 16, 16, kPx, 5, 0.9),
      Roi(kRect, kPx, 16, 16, kPx, -4, -4),  Roi(kRect, kMm, 0, 0, kMm, 0, 5),
      Roi(kCircle, kPx, 16, 16, kPx, 0.5, 0.5), Roi(kCircle, kPx, 16, 16, kPx, -3, -3),
  };
  for (const RoiInfo& roi : rois) {
    SCOPED_TRACE(::testing::Message() << roi.m_shape << " " << roi.m_width << "x" << roi.m_height);
    DoubleBuffer out;
    EXPECT_FALSE(plane->GetRoiBuffer(roi, &out, nullptr, roi.m_shape == kCircle));
    // Circles are left out because GetRotatedRoiBuffer refuses them whatever their size, so the
    // call would show nothing about small ones.
    if (roi.m_shape == kRect && roi.m_sizeUnit == kPx) {
      EXPECT_FALSE(plane->GetRotatedRoiBuffer(roi, 30.0, &out, nullptr));
    }
    EXPECT_EQ(out.GetData(), nullptr);
  }
}

TEST(PlaneImageRotatedRoi, SamplesTheRectangleRotatedInSteps) {
  // Planes of other sizes and (non-square) pixel sizes, centres between
  // pixels in millimetres; the rectangle turns about its rounded pixel centre.
  struct Case {
    int W, H;
    double psx, psy, cx, cy;
    int w, h, x, y;  // size, then the pixel centre it must turn about
  } cases[] = {
      {512, 512, 0.5, 0.5, 0, 0, 256, 40, 256, 256},
      {1024, 1024, 0.35, 0.35, 13.2, -7.9, 256, 40, 549, 534},  // R(549.21), R(534.07)
      {256, 256, 0.977, 0.977, 0, 0, 256, 40, 128, 128},         // ends outside
      {512, 384, 0.78, 0.5, -20.2, 10.1, 101, 7, 230, 171},      // R(229.6), R(171.3)
  };
  for (const Case& c : cases) {
    auto plane = MakePlane(c.W, c.H, c.psx, Linear);
    plane->SetPixelSizeAt(1, c.psy);
    // Sixteen steps of 22.5 degrees make a full turn, so all quadrants and the exact multiples of
    // 90 degrees are covered.
    for (int k = 0; k < 16; ++k) {
      const double angle = 22.5 * k;
      SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << angle);
      DoubleBuffer out;
      RoiInfo pixels;
      ASSERT_TRUE(plane->GetRotatedRoiBuffer(Roi(kRect, kMm, c.cx, c.cy, kPx, c.w, c.h), angle,
                                             &out, &pixels));
      EXPECT_EQ(pixels.m_centerX, c.x);
      EXPECT_EQ(pixels.m_centerY, c.y);
      EXPECT_EQ(pixels.m_width, c.w);
      EXPECT_EQ(pixels.m_height, c.h);
      ASSERT_EQ(out.GetWidth(), c.w);
      ASSERT_EQ(out.GetHeight(), c.h);
      BufferAccessor2<double> o(out);
      const double t = angle * 3.14159265358979323846 / 180.0;
      for (int i = 0; i < c.h; ++i) {
        for (int j = 0; j < c.w; ++j) {
          // Integer division picks the element that sits on the turning point: column 128 of 256,
          // or column 50 of 101. For even sizes one more element lies before it than after it.
          const double u = j - c.w / 2;
          const double v = i - c.h / 2;
          // Rotates the offset (u, v) about the pixel centre. As rows run down, a positive angle
          // turns the rectangle clockwise on the image.
          const double x = c.x + u * std::cos(t) - v * std::sin(t);
          const double y = c.y + u * std::sin(t) + v * std::cos(t);
          // -DBL_MAX marks a sample that could not be interpolated. The margin of 1e-9 in the
          // check below lets samples lying on the border go either way, because rounding in the
          // sine and cosine can push them across.
          if (o(j, i) == -DBL_MAX) {
            // Marked only where the neighbourhood reaches past the image.
            ASSERT_FALSE(x > 1e-9 && x < c.W - 1 - 1e-9 && y > 1e-9 && y < c.H - 1 - 1e-9)
                << j << "," << i;
          } else {
            ASSERT_NEAR(o(j, i), 3 * x + 5 * y, 1e-9) << j << "," << i;
          }
        }
      }
    }
  }
}

TEST(PlaneImageRotatedRoi, SizesInMillimetresCountTheRoundedEdges) {
  auto plane = MakePlane(512, 512, 0.5, Linear);
  DoubleBuffer out;
  RoiInfo pixels;
  // Sizes follow the rounded edges here, as for circles: 128 mm is 256 pixels, and the edges 127.5
  // and 383.5 round to 128 and 384, which counts 257 columns. The upright rectangle rounds the
  // size itself and would have 256.
  ASSERT_TRUE(plane->GetRotatedRoiBuffer(Roi(kRect, kMm, 0, 0, kMm, 128, 20), 45.0, &out, &pixels));
  EXPECT_EQ(pixels.m_width, 257);  // R(383.5) - R(127.5) + 1
  EXPECT_EQ(pixels.m_height, 41);  // R(275.5) - R(235.5) + 1
}

TEST(PlaneImageRotatedRoi, CircleIsRefusedAndOutsideSamplesAreMarked) {
  auto plane = MakePlane(64, 64, 1.0, Linear);
  DoubleBuffer out;
  EXPECT_FALSE(plane->GetRotatedRoiBuffer(Roi(kCircle, kPx, 32, 32, kPx, 10, 10), 22.5, &out,
                                          nullptr));
  EXPECT_EQ(out.GetData(), nullptr);

  // Partly outside: no bounds check, the samples beyond the image are marked.
  ASSERT_TRUE(plane->GetRotatedRoiBuffer(Roi(kRect, kPx, 60, 32, kPx, 20, 4), 0.0, &out, nullptr));
  BufferAccessor2<double> o(out);
  EXPECT_EQ(o(0, 0), Linear(50, 30));
  EXPECT_EQ(o(19, 0), -DBL_MAX);
}

TEST(PlaneImage, CopiesItsOwnGeometryFromTheRawImage) {
  RawImage raw;
  raw.m_rawImageId = 9;
  raw.m_columns = 4;
  raw.m_rows = 2;
  raw.Allocate(2, 4, 2, 1);
  raw.m_pixelSize[0] = 0.7;
  raw.m_pixelSize[1] = 0.8;
  raw.m_fieldOfView[0] = 2.8;
  raw.m_fieldOfView[1] = 1.6;
  const double position[3] = {-1, -2, 30};
  raw.SetImagePosition(position);
  const double orientation[6] = {0, 1, 0, 1, 0, 0};
  raw.SetImageOrientation(orientation);
  // The window entry has to exist before m_windowList[0] is used.
  raw.EnsureWindowCount(1);
  raw.m_windowList[0]->m_center = 40;

  PlaneImage plane;
  // A frame index other than 0 beforehand, so that the reset by CopyFromRawImage shows.
  plane.SetFrameIndex(3);
  plane.CopyFromRawImage(raw);
  EXPECT_EQ(plane.m_planeImageId, 9);
  EXPECT_EQ(plane.GetFrameIndex(), 0);
  int w = 0, h = 0;
  plane.GetImageSize(w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(plane.GetPixelSizeAt(1), 0.8);
  EXPECT_EQ(plane.GetFieldOfViewAt(0), 2.8);
  EXPECT_EQ(plane.GetImagePositionAt(2), 30);
  EXPECT_EQ(plane.GetImageOrientationAt(1, 0), 1);
  double pitch[2], view[2];
  plane.GetViewPixelPitch(pitch);
  plane.GetViewFieldOfView(view);
  EXPECT_EQ(pitch[0], 0.7);
  // The view's pixel pitch starts from the image's pixel size, but its field of view stays 0 until
  // it is set, for example by FitDisplayFieldOfView.
  EXPECT_EQ(view[0], 0.0);
  ASSERT_EQ(plane.m_windowList.size(), 1u);
  EXPECT_EQ(plane.m_windowList[0]->m_center, 40);

  // The plane's geometry is its own: the decoded values stay as they were.
  plane.SetPixelSizeAt(0, 2.0);
  plane.SetImageSizeAt(0, 99);
  EXPECT_EQ(plane.m_pixelSize[0], 0.7);
  EXPECT_EQ(plane.m_columns, 4);
  EXPECT_EQ(plane.GetImageSizeAt(0), 99);
}

TEST(PlaneImage, OrientationLabelsForAxialDirectionsOnly) {
  // The first three numbers give the direction along a row, the last three the direction down a
  // column, in patient axes where +x points to the left side and +y to the back. Each pair of
  // labels is found on its own: an oblique or head-foot direction leaves just its own pair null,
  // and the result is true only when both pairs are known.
  struct Case {
    double o[6];
    const char *top, *bottom, *left, *right;
    bool ok;
  } cases[] = {
      {{1, 0, 0, 0, 1, 0}, "A", "P", "R", "L", true},
      {{-1, 0, 0, 0, -1, 0}, "P", "A", "L", "R", true},
      {{1, 0, 0, 0, 0, -1}, nullptr, nullptr, "R", "L", false},
      {{0.8, 0.6, 0, 0, 1, 0}, "A", "P", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    PlaneImage plane;
    plane.SetImageOrientation(c.o);
    // Left uninitialised on purpose of the check below: all four are read even when the call
    // returns false, so it has to write every one, with null for an unknown label.
    const char *top, *bottom, *left, *right;
    EXPECT_EQ(plane.GetOrientationLabels(&top, &bottom, &left, &right), c.ok);
    // Building a std::string from null is undefined, so null pointers are handled before the texts
    // are compared.
    auto same = [](const char* a, const char* b) {
      return (a == nullptr && b == nullptr) || (a && b && std::string(a) == b);
    };
    EXPECT_TRUE(same(top, c.top));
    EXPECT_TRUE(same(bottom, c.bottom));
    EXPECT_TRUE(same(left, c.left));
    EXPECT_TRUE(same(right, c.right));
  }
}

TEST(PlaneImage, FitsTheViewAndPagesFramesWithinTheImage) {
  auto plane = MakePlane(512, 256, 0.5);
  const int view[2] = {512, 512};
  // The image covers 512 x 0.5 = 256 mm by 128 mm. In a square view the longer side decides, so
  // the result is 256.
  EXPECT_EQ(plane->FitDisplayFieldOfView(view), 256.0);
  double fov[2];
  plane->GetViewFieldOfView(fov);
  EXPECT_EQ(fov[0], 256.0);

  EXPECT_EQ(plane->NextFrame(1), 0);  // single frame
  // Only the frame count is changed, which is enough because paging moves an index and reads no
  // pixels here.
  plane->m_numberOfFrames = 3;
  EXPECT_EQ(plane->NextFrame(2), 2);
  EXPECT_EQ(plane->NextFrame(1), 2);
  // A step past either end is dropped as a whole, not shortened: going back 3 from frame 2 stays
  // at 2 instead of stopping at 0.
  EXPECT_EQ(plane->PreviousFrame(3), 2);
  EXPECT_EQ(plane->PreviousFrame(2), 0);
}

TEST(PlaneImageContainer, IssuesIdsAndOwnsItsPlanes) {
  PlaneImageContainer planes;
  // release() hands the plane over, and the container deletes it later; keeping the unique_ptr as
  // owner would delete it twice. Ids start at 1 and indices at 0, so id 3 is found at index 2.
  EXPECT_EQ(planes.AddPlaneImage(MakePlane(4, 4, 1.0, Code, 50).release()), 1);
  EXPECT_EQ(planes.AddPlaneImage(MakePlane(4, 4, 1.0).release()), 2);
  EXPECT_EQ(planes.AddPlaneImage(MakePlane(4, 4, 1.0).release()), 3);
  EXPECT_EQ(planes.GetCount(), 3);
  EXPECT_EQ(planes.GetPlaneImage(1)->m_planeImageId, 1);  // replaces the raw id
  EXPECT_EQ(planes.GetPlaneImageIndex(3), 2);
  EXPECT_EQ(planes.GetPlaneImageIndex(4), -1);
  EXPECT_EQ(planes.GetPlaneImage(0), nullptr);
  EXPECT_EQ(planes.GetPlaneImageByIndex(3), nullptr);
  EXPECT_EQ(planes.GetPlaneImageByIndex(-1), nullptr);
  planes.Clear();  // deletes them (the leak checker watches)
  EXPECT_EQ(planes.GetCount(), 0);
  // Clear also restarts the numbering, so an id kept from before it can name a different plane
  // afterwards.
  EXPECT_EQ(planes.AddPlaneImage(MakePlane(4, 4, 1.0).release()), 1);
}

TEST(RoiInfoContainer, AddsCopiesAndIssuesIds) {
  RoiInfoContainer rois;
  RoiInfo roi = Roi(kCircle, kMm, 0, 75, kMm, 20, 20);
  roi.m_roiInfoId = 42;
  roi.m_angle = 22.5;
  // AddRoiInfo stores a copy, so the caller's object keeps its id 42 while the stored one gets 1.
  // AppendRoiInfo is given a heap object that the test never deletes, so the container has to own
  // it. Both draw from the same id sequence.
  EXPECT_EQ(rois.AddRoiInfo(roi), 1);
  EXPECT_EQ(rois.AppendRoiInfo(new RoiInfo(roi)), 2);
  ASSERT_EQ(rois.GetCount(), 2);
  const RoiInfo* first = rois.GetRoiInfoByIndex(0);
  EXPECT_EQ(first->m_roiInfoId, 1);
  EXPECT_EQ(first->m_centerY, 75);
  EXPECT_EQ(first->m_angle, 22.5);
  EXPECT_EQ(roi.m_roiInfoId, 42);  // the original is not touched
  EXPECT_EQ(rois.GetRoiInfoByIndex(2), nullptr);
  rois.Clear();
  EXPECT_EQ(rois.AddRoiInfo(roi), 1);
}

}  // namespace
