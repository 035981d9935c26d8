#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/PlaneImage.h"
#include "analysis/VisualizationDisplayBitmap.h"
#include "dicom/image/RawImageLut.h"

namespace {

// Grey level of a display word, after checking that the three fields agree
// and the top two bits are clear.
int Level(uint32_t word) {
  const uint32_t r = word & 0x3FF, g = (word >> 10) & 0x3FF, b = (word >> 20) & 0x3FF;
  EXPECT_EQ(r, g);
  EXPECT_EQ(r, b);
  EXPECT_EQ(word >> 30, 0u);
  return static_cast<int>(r);
}

template <typename T>
std::vector<int> Window(const std::vector<T>& values, double c, double w, bool normal = true,
                        const RawImageLut* lut = nullptr, int outside = INT32_MAX) {
  std::vector<uint32_t> words(values.size(), 0xDEADBEEF);
  DisplayBitmapHeader header;
  EXPECT_TRUE(WindowToDisplayBitmap(&header, words.data(), values.data(),
                                    static_cast<int>(values.size()), 1, c, w, lut, normal,
                                    outside));
  std::vector<int> levels;
  for (uint32_t word : words) levels.push_back(Level(word));
  return levels;
}

TEST(DisplayWindow, LinearWindowTable) {
  struct Case {
    double c, w;
    bool normal;
    std::vector<int16_t> x;
    std::vector<int> v;
  } cases[] = {
      // lower = -160, upper = 239
      {40, 400, true, {-1000, -160, -159, 0, 40, 239, 240, 3000}, {0, 0, 2, 410, 512, 1023, 1023, 1023}},
      {40, 400, false, {40, -160, 240}, {511, 1023, 0}},  // MONOCHROME1 inverts
      // Widths of 1 or less never divide: a step at c - 0.5 (w = 1) or at c (w = 0).
      {100, 1, true, {99, 100, 101}, {0, 1023, 1023}},
      {100, 0, true, {99, 100, 101}, {0, 0, 1023}},
      {100, -5, true, {102, 103}, {0, 1023}},
      // A window that is not a number is no window: (0, 0).
      {NAN, 400, true, {0, 1}, {0, 1023}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.c << "/" << k.w << " normal " << k.normal);
    EXPECT_EQ(Window(k.x, k.c, k.w, k.normal), k.v);
  }
}

TEST(DisplayWindow, GreyWordsAndHeader) {
  EXPECT_EQ(DisplayGreyWord(512), 512u | 512u << 10 | 512u << 20);
  EXPECT_EQ(DisplayGreyWord(1023), 0x3FFFFFFFu);

  std::vector<uint16_t> pixels(6, 100);
  std::vector<uint32_t> words(6);
  DisplayBitmapHeader header;
  std::memset(static_cast<void*>(&header), 0xAB, sizeof header);
  ASSERT_TRUE(WindowToDisplayBitmap(&header, words.data(), pixels.data(), 3, 2, 40.0, 400.0,
                                    nullptr, true, 0));
  uint8_t bytes[52];
  std::memcpy(bytes, &header, 52);
  auto u32 = [&](int at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  EXPECT_EQ(u32(0), 40u);
  EXPECT_EQ(u32(4), 3u);
  EXPECT_EQ(static_cast<int32_t>(u32(8)), -2);
  EXPECT_EQ(u32(12), 1u | 32u << 16);
  EXPECT_EQ(u32(16), 3u);
  EXPECT_EQ(u32(20), 24u);
  for (int at = 24; at < 40; at += 4) EXPECT_EQ(u32(at), 0u);
  EXPECT_EQ(u32(40), 0x3FFu);
  EXPECT_EQ(u32(44), 0xFFC00u);
  EXPECT_EQ(u32(48), 0x3FF00000u);
}

TEST(DisplayWindow, OutsidePointsAreBlackInBothPolarities) {
  const std::vector<int16_t> signedFrame = {-32768, -32767, 0};
  EXPECT_EQ(Window(signedFrame, 40, 400, true, nullptr, -32768)[0], 0);
  EXPECT_EQ(Window(signedFrame, 40, 400, false, nullptr, -32768)[0], 0);
  EXPECT_EQ(Window(signedFrame, 40, 400, false, nullptr, -32768)[1], 1023);
  // Unsigned frames: 0 is also the outside value.
  const std::vector<uint16_t> unsignedFrame = {0, 1};
  EXPECT_EQ(Window(unsignedFrame, 0, 0, false, nullptr, 0), (std::vector<int>{0, 0}));
}

RawImageLut UnsignedLut(int entryCount, int firstMapped, std::vector<uint16_t> data) {
  RawImageLut lut;
  lut.m_entryCount = entryCount;
  lut.m_firstMappedValue = firstMapped;
  lut.m_bitsPerEntry = 16;
  lut.m_dataCount = static_cast<int>(data.size());
  lut.m_unsignedData = std::move(data);
  return lut;
}

TEST(DisplayWindow, VoiLutEndsAndEntriesAreWindowed) {
  // 4096 entries, entry k = k / 4: x <= 0 takes entry 0, x >= 4095 the last.
  std::vector<uint16_t> data(4096);
  for (int k = 0; k < 4096; ++k) data[k] = static_cast<uint16_t>(k / 4);
  const RawImageLut lut = UnsignedLut(4096, 0, data);
  const std::vector<uint16_t> x = {1, 2000, 4095, 5000, 65535};
  // Window 511.75 / 1024 maps x to x + 0.25, truncated to x itself.
  EXPECT_EQ(Window(x, 511.75, 1024, true, &lut), (std::vector<int>{0, 500, 1023, 1023, 1023}));

  // First mapped value 100: below it entry 0, from 100 + 3 - 1 on the last.
  const RawImageLut shifted = UnsignedLut(3, 100, {10, 20, 30});
  const std::vector<int16_t> y = {-500, 100, 101, 102, 500};
  EXPECT_EQ(Window(y, 511.75, 1024, true, &shifted), (std::vector<int>{10, 10, 20, 30, 30}));
}

TEST(DisplayWindow, VoiLutOnASignedFrameStartsAtItsSignedFirstValue) {
  // A table for -1024 .. 1023 (first value stored as 0xFC00), entry k = k / 2:
  // each pixel finds its own entry instead of all taking the first.
  std::vector<uint16_t> data(2048);
  for (int k = 0; k < 2048; ++k) data[k] = static_cast<uint16_t>(k / 2);
  const RawImageLut lut = UnsignedLut(2048, 0xFC00, data);
  const std::vector<int16_t> x = {-2000, -1024, -1000, 0, 1023, 3000};
  EXPECT_EQ(Window(x, 511.75, 1024, true, &lut), (std::vector<int>{0, 0, 12, 512, 1023, 1023}));
  // The same table on an unsigned frame keeps the unsigned reading, whose
  // last value wraps to 1023.
  const std::vector<uint16_t> u = {100, 64512, 64600, 65535};
  EXPECT_EQ(Window(u, 511.75, 1024, true, &lut), (std::vector<int>{0, 0, 1023, 1023}));
}

TEST(DisplayWindow, VoiLutIsReadWithinWhatItHolds) {
  // A descriptor that claims 4096 entries over a table that holds 8: the
  // entries past the eighth do not exist and are never read; values beyond
  // the held table take its last entry.
  const RawImageLut shortLut = UnsignedLut(4096, 0, {0, 100, 200, 300, 400, 500, 600, 700});
  const std::vector<uint16_t> x = {3, 7, 8, 4000, 65535};
  EXPECT_EQ(Window(x, 511.75, 1024, true, &shortLut), (std::vector<int>{300, 700, 700, 700, 700}));

  // 16-bit entries on an 8-bit frame are read as 16-bit entries, not as
  // pairs of bytes.
  const RawImageLut wide = UnsignedLut(4, 0, {0, 300, 600, 1000});
  const std::vector<uint8_t> bytes = {1, 2, 3, 9};
  EXPECT_EQ(Window(bytes, 511.75, 1024, true, &wide), (std::vector<int>{300, 600, 1000, 1000}));

  // A table without entries is no table.
  const RawImageLut empty = UnsignedLut(4096, 0, {});
  EXPECT_EQ(Window(bytes, 511.75, 1024, true, &empty), (std::vector<int>{1, 2, 3, 9}));
}

TEST(DisplayWindow, ColourPixelsArePackedWithoutWindow) {
  const uint8_t bgr[6] = {255, 0, 16, 1, 2, 3};
  uint32_t words[2];
  DisplayBitmapHeader header;
  ASSERT_TRUE(ConvertToDisplayBitmap(&header, words, bgr, 3 /* RGB */, 6, 2, 1, 0, 0, nullptr,
                                     false, 0));
  EXPECT_EQ(words[0] & 0x3FF, 64u);          // red 16
  EXPECT_EQ((words[0] >> 10) & 0x3FF, 0u);   // green 0
  EXPECT_EQ((words[0] >> 20) & 0x3FF, 1020u);  // blue 255
  EXPECT_EQ(words[1], 12u | 8u << 10 | 4u << 20);
  EXPECT_EQ(header.biWidth, 2);
}

TEST(DisplayWindow, FramesThatCannotBeShownWriteNothing) {
  // A 32-bit grey frame, and a 16-bit frame under a colour code (its two
  // bytes per pixel must not be read as three).
  const int16_t grey[2] = {5, 6};
  uint32_t words[2] = {7, 7};
  DisplayBitmapHeader header;
  header.biWidth = 99;
  EXPECT_TRUE(ConvertToDisplayBitmap(&header, words, grey, 1, 4, 2, 1, 0, 0, nullptr, true, 0));
  EXPECT_TRUE(ConvertToDisplayBitmap(&header, words, grey, 3, 2, 2, 1, 0, 0, nullptr, true, 0));
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(header.biWidth, 99);
}

TEST(DisplayWindow, PlaneSuppliesWindowLutAndPolarity) {
  PlaneImage plane;
  plane.Allocate(2, 3, 1, 1);
  plane.m_photometricCode = 0;  // MONOCHROME1
  plane.EnsureWindowCount(1);
  plane.m_windowList[0]->m_center = 40;
  plane.m_windowList[0]->m_width = 400;
  const int16_t pixels[3] = {40, -160, 5};
  uint32_t words[3];
  DisplayBitmapHeader header;
  ASSERT_TRUE(ApplyDisplayWindow(&header, words, pixels, 3, 1, &plane, -32768));
  EXPECT_EQ(Level(words[0]), 511);
  EXPECT_EQ(Level(words[1]), 1023);

  // A selected window outside the list is the window (0, 0).
  plane.m_photometricCode = 1;
  plane.m_currentWindowIndex = 4;
  ASSERT_TRUE(ApplyDisplayWindow(&header, words, pixels, 3, 1, &plane, -32768));
  EXPECT_EQ(Level(words[0]), 1023);
  EXPECT_EQ(Level(words[1]), 0);

  // The VOI LUT at the plane's index is used; an index outside the list is none.
  plane.m_currentWindowIndex = 0;
  plane.m_windowList[0]->m_center = 511.75;
  plane.m_windowList[0]->m_width = 1024;
  plane.m_voiLutList.push_back(std::make_unique<RawImageLut>(UnsignedLut(2, 0, {100, 900})));
  plane.m_voiLutIndex = 0;
  ASSERT_TRUE(ApplyDisplayWindow(&header, words, pixels, 3, 1, &plane, -32768));
  EXPECT_EQ(Level(words[0]), 900);
  EXPECT_EQ(Level(words[1]), 100);
  plane.m_voiLutIndex = 1;
  ASSERT_TRUE(ApplyDisplayWindow(&header, words, pixels, 3, 1, &plane, -32768));
  EXPECT_EQ(Level(words[2]), 5);
}

}  // namespace
