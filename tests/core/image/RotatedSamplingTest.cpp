#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/image/BufferController.h"
#include "tests/core/image/BufferTestHelpers.h"

namespace {

using buffer_test::GetValue;
using buffer_test::MakeBuffer;
using buffer_test::SetValue;
using PT = PixelType;

// A 9 x 9 Double source p(x, y) = x^2 + 3 y^2: not linear, so a sample only
// comes out right when it interpolates between the four pixels around it.
class RotatedSamplingTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeBuffer(m_source, PT::Double, 9, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) SetValue(m_source, x, y, x * x + 3 * y * y);
    m_output.SetPixelType(PT::Double);
  }
  static double P(int x, int y) { return x * x + 3.0 * y * y; }

  BufferController m_source;
  BufferController m_output;
};

TEST_F(RotatedSamplingTest, ZeroDegreesReproducesTheRectangle) {
  ASSERT_TRUE(m_source.SampleRotated(1, 2, 5, 4, 0.0, &m_output));
  ASSERT_EQ(m_output.GetWidth(), 5);
  ASSERT_EQ(m_output.GetHeight(), 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(GetValue(m_output, c, r), P(1 + c, 2 + r));

  // A rectangle reaching the last column and row: those samples have no
  // right or lower neighbour and are marked.
  ASSERT_TRUE(m_source.SampleRotated(5, 5, 4, 4, 0.0, &m_output));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double expected = (c == 3 || r == 3) ? -DBL_MAX : P(5 + c, 5 + r);
      EXPECT_EQ(GetValue(m_output, c, r), expected) << c << "," << r;
    }
  }
}

// 22.5 degrees about (4, 4): every sample is the bilinear interpolation of
// the four pixels around its point, also where the offsets are negative
// (rows 0 and 1, columns 0 and 1). Values computed independently.
TEST_F(RotatedSamplingTest, TwentyTwoAndAHalfDegreesInterpolates) {
  const double expected[5][5] = {
      {15.069905630763, 24.816428849043, 37.171915807233, 52.605575879794, 69.734754082400},
      {23.335925878091, 34.613182825831, 48.042680708549, 65.007074510570, 83.666986442636},
      {36.688500515553, 49.496491192754, 64.000000000000, 82.647368466459, 102.990255062963},
      {55.588514537927, 70.079479879565, 86.265963351249, 105.987342742236, 127.860963068201},
      {79.879564820391, 95.901263891490, 113.618481092634, 134.413871408149, 157.818225463574},
  };
  ASSERT_TRUE(m_source.SampleRotated(2, 2, 5, 5, 22.5, &m_output));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      EXPECT_NEAR(GetValue(m_output, c, r), expected[r][c], 1e-9) << c << "," << r;
  // Offset (-cos 22.5, -sin 22.5) from the centre lies between (3, 3) and
  // (4, 4); extrapolating from (4, 4) would give about 45.35.
  EXPECT_NEAR(GetValue(m_output, 1, 2), 49.496491192754, 1e-9);
}

// 90 degrees: the cosine is about 6e-17, so offsets sit a hair from whole
// numbers on either side; each sample is still the pixel it lands on:
// output (c, r) = p(6 - r, 2 + c).
TEST_F(RotatedSamplingTest, NinetyDegreesGivesTheRotatedPixels) {
  ASSERT_TRUE(m_source.SampleRotated(2, 2, 5, 5, 90.0, &m_output));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      EXPECT_NEAR(GetValue(m_output, c, r), P(6 - r, 2 + c), 1e-9) << c << "," << r;
}

// Offsets of -0.5: at 60 degrees the sample left of the centre (u = -1)
// lands half-way between the centre's left neighbour and the centre in x.
TEST_F(RotatedSamplingTest, HalfPixelNegativeOffsetUsesTheLeftNeighbour) {
  BufferController row;
  MakeBuffer(row, PT::Double, 5, 5);
  // Columns 4, 10, 20 around the centre column 2, equal in every row, so
  // only the x offset matters.
  const double values[5] = {0, 4, 10, 20, 30};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) SetValue(row, x, y, values[x]);
  // One row of samples about (2, 2); the y offsets (+-sin 60) stay inside.
  ASSERT_TRUE(row.SampleRotated(0, 2, 5, 1, 60.0, &m_output));
  // u = -1, v = 0: gx = -cos 60 = -0.5 (to rounding): between 4 and 10.
  EXPECT_NEAR(GetValue(m_output, 1, 0), 7.0, 1e-9);
  // u = +1: gx = +0.5: between 10 and 20.
  EXPECT_NEAR(GetValue(m_output, 3, 0), 15.0, 1e-9);
}

TEST_F(RotatedSamplingTest, OutputTypesAndDegenerateSizes) {
  // Integer output of an integer source: rounded half away from zero;
  // marked samples store 0.
  BufferController ints, intOutput;
  MakeBuffer(ints, PT::Int16, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetValue(ints, x, y, x == 1 ? -3 : -4);
  // Angle 0 over columns 0..3 of row 1: no marks except the last column.
  ASSERT_TRUE(ints.SampleRotated(0, 1, 4, 1, 0.0, &intOutput));
  EXPECT_EQ(intOutput.GetPixelType(), PT::Int16);
  EXPECT_EQ(GetValue(intOutput, 1, 0), -3);
  EXPECT_EQ(GetValue(intOutput, 3, 0), 0);
  // At 60 degrees about (1, 1) the samples u = -1 and u = +1 lie at
  // x = 0.5 and x = 1.5, half-way between -4 and -3.
  ASSERT_TRUE(ints.SampleRotated(0, 1, 3, 1, 60.0, &intOutput));
  EXPECT_EQ(GetValue(intOutput, 0, 0), -4);  // x = 0.5 between -4 and -3: -3.5 -> -4
  EXPECT_EQ(GetValue(intOutput, 2, 0), -4);  // x = 1.5 between -3 and -4

  BufferController floats, floatOutput;
  MakeBuffer(floats, PT::Float, 3, 3);
  ASSERT_TRUE(floats.SampleRotated(1, 1, 2, 2, 0.0, &floatOutput));
  EXPECT_EQ(GetValue(floatOutput, 1, 1), -std::numeric_limits<float>::infinity());

  BufferController refused;
  refused.SetPixelType(PT::Float);
  EXPECT_FALSE(ints.SampleRotated(0, 0, 2, 2, 0.0, &refused));

  BufferController rgb, rgbOutput;
  MakeBuffer(rgb, PT::Rgb24, 3, 3);
  EXPECT_FALSE(rgb.SampleRotated(0, 0, 2, 2, 0.0, &rgbOutput));

  BufferController tiny;
  ASSERT_TRUE(m_source.SampleRotated(3, 3, 0, -2, 10.0, &tiny));
  EXPECT_EQ(tiny.GetElementCount(), 1);
  EXPECT_EQ(GetValue(tiny, 0), 0);

  // A non-finite angle marks every sample instead of reading anywhere.
  ASSERT_TRUE(m_source.SampleRotated(2, 2, 3, 3, std::nan(""), &m_output));
  EXPECT_EQ(GetValue(m_output, 1, 1), -DBL_MAX);
}

class BinarizeTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeBuffer(m_source, PT::UInt16, 8, 1);
    const double values[8] = {0, 99, 100, 500, 1000, 1001, 2000, 2001};
    for (int x = 0; x < 8; ++x) SetValue(m_source, x, 0, values[x]);
  }
  std::string Marks(const BufferController& mask) {
    std::string s;
    for (int x = 0; x < mask.GetWidth(); ++x) s += GetValue(mask, x, 0) != 0 ? '1' : '0';
    return s;
  }
  BufferController m_source;
};

TEST_F(BinarizeTest, BandBetweenThresholdAndThousand) {
  struct Case {
    int64_t threshold;
    const char* marks;
    int count;
  } cases[] = {
      {100, "00111000", 3},
      {2000, "00001110", 3},
      {1000, "00001000", 1},
      {-5, "11111000", 5},
  };
  for (const Case& c : cases) {
    BufferController mask;
    mask.SetPixelType(PT::UInt8);
    EXPECT_EQ(m_source.Binarize(0, 0, 8, 1, c.threshold, &mask), c.count) << c.threshold;
    EXPECT_EQ(mask.GetElementSize(), 1);
    EXPECT_EQ(Marks(mask), c.marks) << c.threshold;
  }

  BufferController doubles;
  doubles.SetPixelType(PT::Double);
  EXPECT_EQ(m_source.Binarize(0, 0, 8, 1, 100, &doubles), 0);
  EXPECT_EQ(doubles.GetData(), nullptr);

  // Same type: 1 and 0 in the source's type; Float compares as Float and
  // never marks NaN.
  BufferController floats, floatMask;
  MakeBuffer(floats, PT::Float, 3, 1);
  SetValue(floats, 0, 99.5);
  SetValue(floats, 1, 100.0);
  SetValue(floats, 2, std::nan(""));
  EXPECT_EQ(floats.Binarize(0, 0, 3, 1, 100, &floatMask), 1);
  EXPECT_EQ(floatMask.GetPixelType(), PT::Float);
  EXPECT_EQ(GetValue(floatMask, 1), 1.0);
  EXPECT_EQ(GetValue(floatMask, 2), 0.0);
}

TEST_F(BinarizeTest, RectangleIsClippedAndOutsideKeepsEarlierValues) {
  BufferController image;
  MakeBuffer(image, PT::Int16, 6, 5);
  for (int i = 0; i < 30; ++i) SetValue(image, i, 500);
  BufferController mask;
  mask.SetPixelType(PT::UInt8);

  // Reaching beyond every edge: only the source's pixels are counted and
  // written, the mask stays source-sized.
  EXPECT_EQ(image.Binarize(-3, -2, 7, 5, 100, &mask), 4 * 3);
  EXPECT_EQ(mask.GetWidth(), 6);
  EXPECT_EQ(mask.GetHeight(), 5);
  EXPECT_EQ(image.Binarize(4, 3, 100, 100, 100, &mask), 2 * 2);
  EXPECT_EQ(image.Binarize(6, 0, 2, 2, 100, &mask), 0);
  EXPECT_EQ(image.Binarize(-10, -10, 5, 5, 100, &mask), 0);
  EXPECT_EQ(image.Binarize(0, 0, INT32_MAX, INT32_MAX, 100, &mask), 30);

  // Second call with a smaller rectangle into the same owned mask: outside
  // it the first call's values stay.
  SetValue(image, 1, 1, 5);
  const uint8_t* block = mask.GetData();
  EXPECT_EQ(image.Binarize(0, 0, 2, 2, 100, &mask), 3);
  EXPECT_EQ(mask.GetData(), block);
  EXPECT_EQ(GetValue(mask, 1, 1), 0);
  EXPECT_EQ(GetValue(mask, 5, 4), 1);

  // A destination viewing someone else's block cannot be reused.
  uint8_t viewed[30] = {};
  BufferController view;
  view.SetPixelType(PT::UInt8);
  view.SetView(viewed, 1, 6, 5, 1);
  EXPECT_EQ(image.Binarize(0, 0, 6, 5, 100, &view), 0);

  BufferController rgb, rgbMask;
  MakeBuffer(rgb, PT::Rgb24, 2, 2);
  EXPECT_EQ(rgb.Binarize(0, 0, 2, 2, 100, &rgbMask), 0);
}

}  // namespace
