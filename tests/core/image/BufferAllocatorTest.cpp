#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/image/BufferAccessor.h"
#include "core/image/BufferAllocator.h"
#include "core/image/BufferOperator2.h"
#include "core/image/FrameBuffer.h"

namespace {

bool AllZero(const BufferAllocator& b) {
  for (int64_t i = 0; i < b.GetByteCount(); ++i) {
    if (b.GetData()[i] != 0) return false;
  }
  return true;
}

TEST(BufferAllocatorTest, AllocateClampsToOneAndClearsOnSameGeometry) {
  BufferAllocator b;
  EXPECT_EQ(b.GetData(), nullptr);
  uint8_t* p = b.Allocate(0, 0, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.GetElementSize(), 1);
  EXPECT_EQ(b.GetWidth(), 1);
  EXPECT_EQ(b.GetHeight(), 1);
  EXPECT_EQ(b.GetDepth(), 1);
  EXPECT_TRUE(b.IsOwner());
  EXPECT_EQ(p[0], 0);

  ASSERT_NE(b.Allocate(2, 5, 4, 3), nullptr);
  uint8_t* q = b.GetData();
  std::memset(q, 0xAB, static_cast<size_t>(b.GetByteCount()));
  EXPECT_EQ(b.Allocate(2, 5, 4, 3), q);
  EXPECT_EQ(b.GetCapacity(), 60);
  EXPECT_TRUE(AllZero(b));
}

TEST(BufferAllocatorTest, ReuseKeepsLargeEnoughBlockUncleared) {
  BufferAllocator empty;
  EXPECT_EQ(empty.Reuse(1, 10, 10), nullptr);

  BufferAllocator b;
  uint8_t* p = b.Allocate(1, 100, 100, 1);
  ASSERT_NE(p, nullptr);
  p[0] = 7;
  p[99] = 9;
  EXPECT_EQ(b.Reuse(1, 10, 10), p);
  EXPECT_EQ(b.GetWidth(), 10);
  EXPECT_EQ(b.GetHeight(), 10);
  EXPECT_EQ(b.GetDepth(), 1);
  EXPECT_EQ(b.GetCapacity(), 10000);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[99], 9);

  // A wider element in the same block: the geometry describes what the
  // caller will write, and the capacity never exceeds the block.
  EXPECT_EQ(b.Reuse(8, 25, 50), p);
  EXPECT_EQ(b.GetElementSize(), 8);
  EXPECT_EQ(b.GetCapacity(), 1250);

  // Too small: a new zero block.
  uint8_t* r = b.Reuse(8, 100, 100);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(b.GetCapacity(), 10000);
  EXPECT_TRUE(AllZero(b));

  // A view owns nothing to reuse.
  BufferAllocator view;
  view.SetView(r, 8, 100, 100, 1);
  EXPECT_EQ(view.Reuse(1, 1, 1), nullptr);
}

TEST(BufferAllocatorTest, CopyReproducesAllPlanes) {
  BufferAllocator source;
  ASSERT_NE(source.Allocate(2, 3, 2, 3), nullptr);
  for (int i = 0; i < source.GetByteCount(); ++i) source.GetData()[i] = static_cast<uint8_t>(i + 1);

  BufferAllocator copy;
  copy.Allocate(1, 7, 7, 1);
  copy.Copy(source);
  ASSERT_NE(copy.GetData(), source.GetData());
  EXPECT_EQ(copy.GetElementSize(), 2);
  EXPECT_EQ(copy.GetDepth(), 3);
  EXPECT_EQ(0, std::memcmp(copy.GetData(), source.GetData(), 36));

  // A view of the same geometry receives the copy in the viewed pixels.
  uint8_t viewed[36] = {};
  BufferAllocator view;
  view.SetView(viewed, 2, 3, 2, 3);
  view.Copy(source);
  EXPECT_EQ(view.GetData(), viewed);
  EXPECT_FALSE(view.IsOwner());
  EXPECT_EQ(0, std::memcmp(viewed, source.GetData(), 36));

  BufferAllocator empty, fromEmpty;
  fromEmpty.Copy(empty);
  ASSERT_NE(fromEmpty.GetData(), nullptr);
  EXPECT_EQ(fromEmpty.GetByteCount(), 1);
  EXPECT_EQ(fromEmpty.GetData()[0], 0);

  copy.Copy(copy);  // a copy onto itself changes nothing
  EXPECT_EQ(0, std::memcmp(copy.GetData(), source.GetData(), 36));

  // From a view of its own block (the second plane): read before the block
  // is replaced.
  BufferAllocator plane;
  plane.SetView(copy.GetData() + 12, 2, 3, 2, 1);
  copy.Copy(plane);
  EXPECT_EQ(copy.GetDepth(), 1);
  EXPECT_EQ(copy.GetByteCount(), 12);
  EXPECT_TRUE(copy.IsOwner());
  EXPECT_EQ(0, std::memcmp(copy.GetData(), source.GetData() + 12, 12));
}

// Blocks of more than INT32_MAX bytes are refused before any allocation,
// whatever the 32-bit product of the sizes would have wrapped to.
TEST(BufferAllocatorTest, OversizedBlocksAreRefused) {
  struct Case {
    int elementSize, width, height, depth;
  } cases[] = {
      {4, 1 << 29, 1, 1},          // exactly 2 GiB
      {1, 65536, 65536, 1},        // 2^32: wraps to 0 in 32 bits
      {8, 46341, 46341, 1},        // wraps to a small positive value
      {3, 1 << 20, 1 << 20, 512},  // far beyond 64 bits of 32-bit factors
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elementSize << "x" << c.width << "x" << c.height << "x"
                                    << c.depth);
    BufferAllocator b;
    ASSERT_NE(b.Allocate(1, 4, 4, 1), nullptr);
    EXPECT_EQ(b.Allocate(c.elementSize, c.width, c.height, c.depth), nullptr);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_FALSE(b.IsOwner());
    EXPECT_EQ(b.GetByteCount(), 0);

    BufferAllocator r;
    ASSERT_NE(r.Allocate(1, 16, 16, 1), nullptr);
    EXPECT_EQ(r.Reuse(c.elementSize, c.width, c.height), nullptr);
    EXPECT_EQ(r.GetData(), nullptr);
  }
  FrameBuffer frame(3, 65536, 32768);  // 4 GiB of UInt16
  EXPECT_EQ(frame.GetData(), nullptr);
  EXPECT_EQ(frame.GetFrameType(), 3);
  EXPECT_EQ(BufferAllocator::CheckedBlockSize(1, INT_MAX, 1, 1), INT_MAX);
  EXPECT_EQ(BufferAllocator::CheckedBlockSize(2, 1 << 30, 1, 1), -1);
}

TEST(FrameBufferTest, FrameTypesAndViews) {
  FrameBuffer rgb(6, 4, 2);
  EXPECT_EQ(rgb.GetPixelType(), PixelType::Rgb24);
  EXPECT_EQ(rgb.GetElementSize(), 3);
  EXPECT_EQ(rgb.GetByteCount(), 24);
  EXPECT_TRUE(AllZero(rgb));

  FrameBuffer unknown(7, 4, 2);
  EXPECT_EQ(unknown.GetData(), nullptr);
  EXPECT_EQ(unknown.GetFrameType(), 1);
  EXPECT_EQ(unknown.GetPixelType(), PixelType::None);
  EXPECT_EQ(unknown.GetMinPixelValue(), INT_MAX);
  EXPECT_EQ(unknown.GetMaxPixelValue(), INT_MIN);
  EXPECT_EQ(unknown.GetPixelPaddingValue(), INT_MAX);
  EXPECT_EQ(unknown.GetOutsideValue(), INT_MAX);

  FrameBuffer frame(3, 5, 4);
  EXPECT_EQ(frame.GetPixelType(), PixelType::UInt16);
  EXPECT_EQ(frame.Allocate(9, 1, 1, 1), nullptr);  // unknown: nothing changes
  EXPECT_EQ(frame.GetFrameType(), 3);
  EXPECT_EQ(frame.GetWidth(), 5);
  {
    BufferOperator2 view(frame);
    EXPECT_EQ(view.GetData(), frame.GetData());
    EXPECT_EQ(view.GetPixelType(), PixelType::UInt16);
    EXPECT_EQ(view.GetElementSize(), 2);
    EXPECT_EQ(view.GetWidth(), 5);
    EXPECT_EQ(view.GetHeight(), 4);
    EXPECT_EQ(view.GetCapacity(), 0);
    EXPECT_FALSE(view.IsOwner());
  }  // the view leaves the frame's block alone (a double free would abort)
  EXPECT_NE(frame.GetData(), nullptr);

  frame.SetFrameType(7);
  BufferOperator2 none(frame);
  EXPECT_EQ(none.GetData(), nullptr);
  EXPECT_EQ(none.GetPixelType(), PixelType::None);
  EXPECT_EQ(none.GetWidth(), 0);
}

TEST(BufferAccessorTest, ReadsElementsByIndexAndByPosition) {
  BufferAllocator doubles;
  ASSERT_NE(doubles.Allocate(sizeof(double), 3, 2, 1), nullptr);
  for (int i = 0; i < 6; ++i) {
    const double v = i * 1.5;
    std::memcpy(doubles.GetData() + i * sizeof(double), &v, sizeof v);
  }
  BufferAccessor1<double> flat(doubles);
  EXPECT_EQ(flat.GetCount(), 6);
  EXPECT_DOUBLE_EQ(flat[4], 6.0);
  BufferAccessor2<double> grid(doubles);
  EXPECT_DOUBLE_EQ(grid(2, 1), 7.5);
  EXPECT_DOUBLE_EQ(grid(0, 1), 4.5);
  EXPECT_FALSE(grid.IsOwner());
}

}  // namespace
