#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/image/BufferController.h"
#include "core/image/MaskBuffer.h"
#include "tests/core/image/BufferTestHelpers.h"

namespace {

using buffer_test::GetValue;
using buffer_test::MakeBuffer;
using buffer_test::SetValue;
using PT = PixelType;

struct ConversionCase {
  PT from;
  double value;
  PT to;
  double expected;
};

// Integers wrap (narrowing keeps the low-order bits), floating values are
// truncated toward zero through a 32-bit (signed outputs) or 64-bit
// (unsigned outputs) integer; NaN gives 0 and values beyond that integer
// saturate it before its low-order bits are kept.
const ConversionCase kConversions[] = {
    {PT::Int16, -5, PT::UInt16, 65531},
    {PT::Int16, -1, PT::UInt32, 4294967295.0},
    {PT::UInt16, 65535, PT::Int32, 65535},
    {PT::Int32, 70000, PT::Int16, 4464},
    {PT::Float, 300.7, PT::UInt8, 44},
    {PT::Double, -1.5, PT::UInt8, 255},
    {PT::Double, -1.5, PT::Int16, -1},
    {PT::Int8, -1, PT::UInt8, 255},
    {PT::UInt8, 200, PT::Int8, -56},
    {PT::UInt8, 200, PT::Int16, 200},
    {PT::Int8, -2, PT::Int32, -2},
    {PT::Int8, -2, PT::UInt16, 65534},
    {PT::UInt32, 4294967295.0, PT::Int32, -1},
    {PT::Int32, 0x12345678, PT::UInt8, 0x78},
    {PT::UInt32, 0x12345678, PT::Int16, 0x5678},
    {PT::Int16, -32768, PT::Int8, 0},
    {PT::UInt32, 4294967295.0, PT::Double, 4294967295.0},
    {PT::UInt32, 4294967295.0, PT::Float, 4294967296.0},
    {PT::Int32, 16777217, PT::Float, 16777216},
    {PT::Int16, -300, PT::Double, -300},
    {PT::Float, 0.1f, PT::Double, static_cast<double>(0.1f)},
    {PT::Double, 0.1, PT::Float, static_cast<double>(0.1f)},
    {PT::Double, 70000.9, PT::Int16, 4464},
    {PT::Double, -70000.9, PT::Int32, -70000},
    {PT::Double, 4294967296.0 + 5, PT::UInt32, 5},  // 64-bit intermediate
    {PT::Double, 1e10, PT::Int32, 2147483647},      // beyond 32 bits: saturated
    {PT::Double, -1e10, PT::Int32, -2147483648.0},
    {PT::Double, 1e300, PT::Int8, -1},               // 0x7fffffff, low byte
    {PT::Double, 1e300, PT::UInt16, 65535},          // INT64_MAX, low 16 bits
    {PT::Double, -1e300, PT::UInt8, 0},              // INT64_MIN, low byte
    {PT::Float, std::numeric_limits<float>::infinity(), PT::Int16, -1},
    {PT::Double, std::numeric_limits<double>::quiet_NaN(), PT::Int16, 0},
    {PT::Float, std::numeric_limits<float>::quiet_NaN(), PT::UInt32, 0},
};

TEST(BufferConversionTest, ConvertCopyFollowsTheConversionTable) {
  for (const ConversionCase& c : kConversions) {
    SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(c.from) << " value " << c.value
                                    << " to " << static_cast<int>(c.to));
    BufferController source, destination;
    MakeBuffer(source, c.from, 1, 1);
    SetValue(source, 0, c.value);
    MakeBuffer(destination, c.to, 1, 1);
    ASSERT_TRUE(source.ConvertCopy(1, 1, &destination, 0, 0));
    EXPECT_EQ(GetValue(destination, 0), c.expected);
  }
}

// Every numeric pair converts the same values the same way in a whole
// rectangle as element by element (one dispatch per call, rows by stride).
TEST(BufferConversionTest, EveryNumericPairConvertsAllElements) {
  const PT numeric[] = {PT::Int8,   PT::UInt8,  PT::Int16, PT::UInt16,
                        PT::Int32,  PT::UInt32, PT::Float, PT::Double};
  for (PT from : numeric) {
    for (PT to : numeric) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(from) << "->" << static_cast<int>(to));
      BufferController source, destination;
      MakeBuffer(source, from, 3, 2);
      for (int i = 0; i < 6; ++i) SetValue(source, i, 10 * i + 7);  // 7 .. 57
      MakeBuffer(destination, to, 5, 4);
      ASSERT_TRUE(source.ConvertCopy(3, 2, &destination, 1, 2));
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
          const bool inside = x >= 1 && x < 4 && y >= 2;
          const double expected = inside ? 10 * ((y - 2) * 3 + (x - 1)) + 7 : 0;
          EXPECT_EQ(GetValue(destination, x, y), expected) << x << "," << y;
        }
      }
    }
  }
}

TEST(BufferConversionTest, ConvertCopyIntoEmptyDestinationTakesSourceTypeAndSize) {
  BufferController source;
  MakeBuffer(source, PT::Int16, 6, 4);
  for (int i = 0; i < 24; ++i) SetValue(source, i, -(i + 1));
  BufferController destination;
  ASSERT_TRUE(source.ConvertCopy(3, 2, &destination, 2, 1));
  EXPECT_EQ(destination.GetPixelType(), PT::Int16);
  EXPECT_EQ(destination.GetWidth(), 6);
  EXPECT_EQ(destination.GetHeight(), 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      const double expected = inside ? -((y - 1) * 6 + (x - 2) + 1) : 0;
      EXPECT_EQ(GetValue(destination, x, y), expected) << x << "," << y;
    }
  }
}

TEST(BufferConversionTest, ConvertCopyRefusals) {
  BufferController rgb, grey, rgb32, small;
  MakeBuffer(rgb, PT::Rgb24, 2, 2);
  MakeBuffer(grey, PT::UInt8, 2, 2);
  MakeBuffer(rgb32, PT::Rgb32, 2, 2);
  EXPECT_FALSE(rgb.ConvertCopy(2, 2, &grey, 0, 0));
  EXPECT_FALSE(grey.ConvertCopy(2, 2, &rgb, 0, 0));
  EXPECT_FALSE(rgb.ConvertCopy(2, 2, &rgb32, 0, 0));

  // Colour to colour of the same type moves the bytes.
  rgb.GetData()[0] = 1;
  rgb.GetData()[11] = 12;
  BufferController rgbCopy;
  ASSERT_TRUE(rgb.ConvertCopy(2, 2, &rgbCopy, 0, 0));
  EXPECT_EQ(rgbCopy.GetPixelType(), PT::Rgb24);
  EXPECT_EQ(0, std::memcmp(rgbCopy.GetData(), rgb.GetData(), 12));

  // A rectangle that would leave the source or the destination is refused
  // instead of reading or writing past a block.
  MakeBuffer(small, PT::UInt8, 3, 3);
  EXPECT_FALSE(grey.ConvertCopy(2, 2, &small, 2, 0));
  EXPECT_FALSE(grey.ConvertCopy(2, 2, &small, -1, 0));
  EXPECT_FALSE(grey.ConvertCopy(3, 2, &small, 0, 0));
  EXPECT_TRUE(grey.ConvertCopy(2, 2, &small, 1, 1));
}

TEST(BufferCropTest, CropKeepsTypeOrWidensToDouble) {
  BufferController source;
  MakeBuffer(source, PT::UInt32, 5, 4);
  for (int i = 0; i < 20; ++i) SetValue(source, i, 4294967295.0 - i);

  BufferController int16Destination;
  int16Destination.SetPixelType(PT::Int16);
  EXPECT_FALSE(source.Crop(1, 1, 2, 2, &int16Destination));

  BufferController wide;
  wide.SetPixelType(PT::Double);
  ASSERT_TRUE(source.Crop(1, 1, 3, 2, &wide));
  EXPECT_EQ(wide.GetWidth(), 3);
  EXPECT_EQ(wide.GetHeight(), 2);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(GetValue(wide, c, r), 4294967295.0 - ((1 + r) * 5 + 1 + c));
    }
  }

  // The same destination again, smaller: its block is reused.
  const uint8_t* block = wide.GetData();
  ASSERT_TRUE(source.Crop(4, 3, 1, 1, &wide));
  EXPECT_EQ(wide.GetData(), block);
  EXPECT_EQ(GetValue(wide, 0), 4294967295.0 - 19);

  BufferController same;
  ASSERT_TRUE(source.Crop(0, 2, 2, 2, &same));
  EXPECT_EQ(same.GetPixelType(), PT::UInt32);
  EXPECT_EQ(GetValue(same, 1, 1), 4294967295.0 - 16);

  // A Double destination that views someone else's block cannot be reused.
  double viewed[4] = {};
  BufferController view;
  view.SetPixelType(PT::Double);
  view.SetView(reinterpret_cast<uint8_t*>(viewed), 8, 2, 2, 1);
  EXPECT_FALSE(source.Crop(0, 0, 2, 2, &view));

  BufferController outside;
  EXPECT_FALSE(source.Crop(4, 0, 2, 2, &outside));
  EXPECT_FALSE(source.Crop(0, -1, 2, 2, &outside));
  EXPECT_EQ(outside.GetData(), nullptr);

  BufferController rgb, toDouble;
  MakeBuffer(rgb, PT::Rgb24, 2, 2);
  toDouble.SetPixelType(PT::Double);
  EXPECT_FALSE(rgb.Crop(0, 0, 1, 1, &toDouble));
}

// A 4 x 4 ring: the outer cells set, the 2 x 2 centre clear.
class MaskedCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeBuffer(m_source, PT::Int16, 6, 6);
    for (int i = 0; i < 36; ++i) SetValue(m_source, i, i - 10);
    ASSERT_NE(m_ring.Allocate(1, 4, 4, 1), nullptr);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        m_ring.GetData()[r * 4 + c] = (r == 0 || r == 3 || c == 0 || c == 3) ? 255 : 0;
    m_ring.SetPixelCount(12);
  }
  BufferController m_source;
  MaskBuffer m_ring;
};

TEST_F(MaskedCopyTest, CopyMaskedLeavesElementsOutsideTheMaskAlone) {
  BufferController fresh;
  fresh.SetPixelType(PT::Double);
  ASSERT_TRUE(m_source.CopyMasked(1, 2, &m_ring, &fresh));
  EXPECT_EQ(fresh.GetWidth(), 4);
  EXPECT_EQ(fresh.GetHeight(), 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const bool set = m_ring.GetData()[r * 4 + c] != 0;
      EXPECT_EQ(GetValue(fresh, c, r), set ? (2 + r) * 6 + (1 + c) - 10 : 0) << c << "," << r;
    }
  }

  // Into an existing, wider destination of the source's type: its own width
  // is the stride, elements under clear bytes keep their values.
  BufferController existing;
  MakeBuffer(existing, PT::Int16, 5, 4);
  for (int i = 0; i < 20; ++i) SetValue(existing, i, 999);
  ASSERT_TRUE(m_source.CopyMasked(0, 0, &m_ring, &existing));
  EXPECT_EQ(GetValue(existing, 3, 3), 3 * 6 + 3 - 10);
  EXPECT_EQ(GetValue(existing, 1, 1), 999);
  EXPECT_EQ(GetValue(existing, 4, 0), 999);

  BufferController refused;
  refused.SetPixelType(PT::UInt8);
  EXPECT_FALSE(m_source.CopyMasked(0, 0, &m_ring, &refused));
  BufferController outside;
  EXPECT_FALSE(m_source.CopyMasked(3, 0, &m_ring, &outside));
  BufferController small;
  MakeBuffer(small, PT::Int16, 3, 3);
  EXPECT_FALSE(m_source.CopyMasked(0, 0, &m_ring, &small));

  BufferController rgb, toDouble;
  MakeBuffer(rgb, PT::Rgb24, 4, 4);
  toDouble.SetPixelType(PT::Double);
  EXPECT_FALSE(rgb.CopyMasked(0, 0, &m_ring, &toDouble));
}

TEST_F(MaskedCopyTest, ExtractMaskedPacksInMaskOrder) {
  BufferController packed;
  packed.SetPixelType(PT::Double);
  ASSERT_TRUE(m_source.ExtractMasked(2, 1, &m_ring, &packed));
  ASSERT_EQ(packed.GetWidth(), 12);
  EXPECT_EQ(packed.GetHeight(), 1);
  int i = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (m_ring.GetData()[r * 4 + c] != 0) {
        EXPECT_EQ(GetValue(packed, i++), (1 + r) * 6 + (2 + c) - 10);
      }
    }
  }

  // A count of 0 with set pixels: recounted first, all of them extracted,
  // and the mask's moments refreshed.
  m_ring.SetPixelCount(0);
  BufferController same;
  ASSERT_TRUE(m_source.ExtractMasked(0, 0, &m_ring, &same));
  EXPECT_EQ(same.GetPixelType(), PT::Int16);
  EXPECT_EQ(same.GetWidth(), 12);
  EXPECT_EQ(m_ring.GetPixelCount(), 12);
  EXPECT_EQ(m_ring.GetMaxX(), 3);

  // A stale count below the set pixels fills the row and stops there.
  m_ring.SetPixelCount(5);
  BufferController shortRow;
  ASSERT_TRUE(m_source.ExtractMasked(0, 0, &m_ring, &shortRow));
  EXPECT_EQ(shortRow.GetWidth(), 5);
  EXPECT_EQ(GetValue(shortRow, 4), 1 * 6 + 0 - 10);  // (0, 1): first of row 1

  MaskBuffer blank;
  ASSERT_NE(blank.Allocate(1, 3, 3, 1), nullptr);
  BufferController one;
  ASSERT_TRUE(m_source.ExtractMasked(0, 0, &blank, &one));
  EXPECT_EQ(one.GetElementCount(), 1);
  EXPECT_EQ(GetValue(one, 0), 0);

  // A destination must own its block to be reused.
  double viewed[12] = {};
  BufferController view;
  view.SetPixelType(PT::Double);
  view.SetView(reinterpret_cast<uint8_t*>(viewed), 8, 12, 1, 1);
  EXPECT_FALSE(m_source.ExtractMasked(0, 0, &m_ring, &view));
}

}  // namespace
