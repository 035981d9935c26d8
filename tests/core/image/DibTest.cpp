// DIB: creation by depth code, BMP and PNG loading (fixtures written here),
// malformed files refused cleanly, and drawing onto another context.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/image/DIB.h"

#include "tests/support/TempTree.h"

namespace {

using plat::gfx::BitmapHeader;
using plat::gfx::Rgb;

// A BMP file assembled field by field so that tests can break any of them.
struct Bmp {
  // The defaults describe a 1 x 1, 24-bit, uncompressed image; a test overrides the fields it
  // cares about. Tests also initialise this struct by position, so the order of the fields is part
  // of its use.
  int32_t width = 1;
  int32_t height = 1;  // positive: bottom-up
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint32_t coloursUsed = 0;
  // Just the value written to the header's size field: Bytes() lays out 40 header bytes whatever
  // this says, so 12 or 124 announces a header kind that the data does not follow.
  uint32_t headerSize = 40;
  std::vector<uint8_t> extra;   // masks or colour table
  std::vector<uint8_t> pixels;  // as stored in the file
  uint32_t gap = 0;             // bytes between the table and the pixels
  int64_t offsetOverride = -1;  // a file header offset that lies

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    // Little-endian by construction, low byte first and low half first, so the fixture does not
    // depend on the byte order of the host.
    auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    // 54 is the 14-byte file header plus the 40-byte info header. With a 4-entry table (16 bytes)
    // and a gap of 3, the pixels start at 54 + 16 + 3 = 73.
    const uint32_t offset = offsetOverride >= 0 ? static_cast<uint32_t>(offsetOverride)
                                                : 54 + static_cast<uint32_t>(extra.size()) + gap;
    out.push_back('B');
    out.push_back('M');
    // The stated file size is built from the stated offset, so an overridden offset makes this
    // field wrong as well.
    put32(offset + static_cast<uint32_t>(pixels.size()));
    put32(0);
    put32(offset);
    put32(headerSize);
    put32(static_cast<uint32_t>(width));
    // The cast keeps the two's complement bits: a top-down height of -2 is stored as 0xFFFFFFFE.
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(bpp);
    put32(compression);
    put32(imageSize);
    put32(2835);
    put32(2835);
    put32(coloursUsed);
    put32(0);
    out.insert(out.end(), extra.begin(), extra.end());
    // Nonzero filler, so that a loader that ignores the offset field and reads straight after the
    // table yields visibly wrong pixels.
    out.insert(out.end(), gap, 0xAB);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

// A colour table of n evenly spaced greys, four bytes per entry: n = 4 gives 0, 85, 170 and 255,
// and n = 256 gives each index its own level. n must be at least 2, because the step divides by n
// - 1.
std::vector<uint8_t> GreyTable(int n) {
  std::vector<uint8_t> t;
  for (int i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(n == 256 ? i : i * 255 / (n - 1));
    t.insert(t.end(), {v, v, v, 0});
  }
  return t;
}

// Packs 32-bit values low byte first, as BMP stores both masks and 32-bit pixels: 0xF800 becomes
// 00 F8 00 00.
std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  return out;
}

// Googletest builds a new fixture object for each test, so the temporary tree is set up afresh and
// fixture names such as "bad.bmp" can be repeated between tests.
class DibTest : public testing::Test {
 protected:
  void SetUp() override { m_dir = m_temp.Root(); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (m_dir / name).string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path goes back to a caller that opens the file. Opening truncates, so a loop can rewrite the
    // same name with shorter content.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Row r (from the top) of a loaded bitmap.
  static std::vector<uint8_t> Row(const DIB& dib, int r, int bytes) {
    // Counting rows from the start of the bits works because these bitmaps are held top-down. The
    // caller picks how many bytes to compare, with or without the padding, and must stay within
    // the row.
    const uint8_t* p = dib.GetBits() + r * dib.GetRowBytes();
    return std::vector<uint8_t>(p, p + bytes);
  }

  TempTree m_temp;
  std::filesystem::path m_dir;
};

// Row sizes are rounded up to a multiple of four bytes: 5 pixels at 24 bits need 15 bytes and take
// 16, 9 pixels at 4 bits need 5 and take 8. Code 15 gives 16 bits per pixel without masks, while
// code 16 adds 5-6-5 masks and compression 3.
TEST_F(DibTest, CreateByDepthCode) {
  struct Case {
    int width, height, code;
    int bits;
    uint32_t compression;
    int rowBytes;
    int colours;
    std::vector<uint32_t> masks;
  } cases[] = {
      {3, 2, -8, 8, 0, 4, 256, {}},
      {10, 10, 16, 16, 3, 20, 0, {0xF800, 0x07E0, 0x001F}},
      {10, 10, 15, 16, 0, 20, 0, {}},
      {5, 1, 24, 24, 0, 16, 0, {}},
      {3, 3, 32, 32, 3, 12, 0, {0xFF0000, 0x00FF00, 0x0000FF}},
      {3, 3, 0, 32, 3, 12, 0, {0xFF0000, 0x00FF00, 0x0000FF}},  // the screen's depth
      {9, 2, 1, 1, 0, 4, 2, {}},
      {9, 2, 4, 4, 0, 8, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DIB dib;
    ASSERT_TRUE(dib.Create(c.width, c.height, c.code));
    const BitmapHeader* h = dib.GetHeader();
    EXPECT_EQ(h->size, 40u);
    EXPECT_EQ(h->width, c.width);
    // A negative height is the BMP convention for rows stored from the top.
    EXPECT_EQ(h->height, -c.height);  // top-down
    EXPECT_EQ(h->bit_count, c.bits);
    EXPECT_EQ(h->compression, c.compression);
    EXPECT_EQ(h->image_size, static_cast<uint32_t>(c.rowBytes * c.height));
    EXPECT_EQ(dib.GetRowBytes(), c.rowBytes);
    EXPECT_EQ(dib.GetColorCount(), c.colours);
    EXPECT_EQ(dib.GetColorTableBytes(), 4 * c.colours);
    if (!c.masks.empty()) {
      uint32_t m[3];
      // The three masks sit directly behind the 40-byte header, in the place where an indexed
      // bitmap has its colour table; the header's size field does not count them.
      std::memcpy(m, h + 1, 12);
      EXPECT_EQ(std::vector<uint32_t>(m, m + 3), c.masks);
    }
    // ASSERT rather than EXPECT, so that one unfilled block reports its first bad byte instead of
    // thousands.
    for (int i = 0; i < c.rowBytes * c.height; ++i) ASSERT_EQ(dib.GetBits()[i], 0) << i;
    EXPECT_EQ(dib.IsIndexed8(), c.bits == 8);
  }
  // Of the negative codes, -8 selects the grey palette; -16 shows that the sign is not simply
  // dropped.
  for (int code : {7, 2, 64, -16}) EXPECT_FALSE(DIB().Create(4, 4, code)) << code;
  EXPECT_FALSE(DIB().Create(0, 4, 24));
  EXPECT_FALSE(DIB().Create(60000, 60000, 32));  // pixel block above INT32_MAX bytes
  // One row would already take about 8.6 billion bytes, and the whole block just under 2^64, which
  // is beyond a signed 64-bit size too.
  EXPECT_FALSE(DIB().Create(INT32_MAX, INT32_MAX, 32));
}

// Code -8 gives a grey ramp. Code 8 gives a 6 x 6 x 6 colour cube whose levels are 51 apart, at
// index 36 * red + 6 * green + blue.
TEST_F(DibTest, PalettesOfTheEightBitCodes) {
  DIB grey, cube;
  ASSERT_TRUE(grey.Create(2, 2, -8));
  ASSERT_TRUE(cube.Create(2, 2, 8));
  auto entry = [](const DIB& d, int i) {
    // Table entries are stored blue, green, red, 0; the lambda reorders them so that the
    // expectations read as red, green, blue.
    const uint8_t* t = reinterpret_cast<const uint8_t*>(d.GetHeader() + 1) + 4 * i;
    return std::vector<int>{t[2], t[1], t[0], t[3]};  // red, green, blue, 0
  };
  EXPECT_EQ(entry(grey, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(entry(grey, 137), (std::vector<int>{137, 137, 137, 0}));
  EXPECT_EQ(entry(cube, 0), (std::vector<int>{0, 0, 0, 0}));
  // Index 53 holds levels 1, 2 and 5, that is 1 * 51 = 51, 2 * 51 = 102 and 5 * 51 = 255.
  EXPECT_EQ(entry(cube, 1 * 36 + 2 * 6 + 5), (std::vector<int>{51, 102, 255, 0}));
  EXPECT_EQ(entry(cube, 215), (std::vector<int>{255, 255, 255, 0}));
  // The cube uses 6 * 6 * 6 = 216 entries, so 215 is its white corner and the entries checked
  // beyond it are black.
  EXPECT_EQ(entry(cube, 216), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(entry(cube, 255), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(DibTest, FillColourFillsNewBitmaps) {
  DIB dib;
  dib.SetFillColor(Rgb(10, 20, 30));
  ASSERT_TRUE(dib.Create(3, 2, 24));
  // Pixels are stored blue first, so Rgb(10, 20, 30) reads back as 30, 20, 10. Nine bytes are
  // compared; the other three of the 12-byte row are padding.
  for (int r = 0; r < 2; ++r) EXPECT_EQ(Row(dib, r, 9), (std::vector<uint8_t>{30, 20, 10, 30, 20, 10, 30, 20, 10}));
  // The fill colour was set once and outlives the first bitmap: a second Create on the same object
  // uses it again.
  ASSERT_TRUE(dib.Create(2, 1, 32));
  EXPECT_EQ(Row(dib, 0, 8), (std::vector<uint8_t>{30, 20, 10, 0, 30, 20, 10, 0}));
  dib.Release();
  dib.Release();  // safe twice
  EXPECT_EQ(dib.GetHeader(), nullptr);
  EXPECT_EQ(dib.GetMemoryDc(), nullptr);
  EXPECT_EQ(dib.GetRowBytes(), 0);
  EXPECT_EQ(dib.GetColorCount(), 0);
}

TEST_F(DibTest, ReadsUncompressedBmps) {
  // 3 x 2, 24 bits: stride 12. Bottom-up: the first stored row is the bottom one.
  const std::vector<uint8_t> top = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const std::vector<uint8_t> bottom = {11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  struct Case {
    const char* name;
    Bmp bmp;
    std::vector<std::vector<uint8_t>> rows;  // expected rows from the top
    int rowBytes;
  };
  // A positive height means the bottom row comes first in the file, so both orders below must load
  // to the same two rows.
  std::vector<uint8_t> upData = bottom;
  upData.insert(upData.end(), top.begin(), top.end());
  std::vector<uint8_t> downData = top;
  downData.insert(downData.end(), bottom.begin(), bottom.end());
  Bmp up{3, 2, 24, 0, 24, 0, 40, {}, upData};
  Bmp down{3, -2, 24, 0, 24, 0, 40, {}, downData};
  Bmp zeroSize = up;
  zeroSize.imageSize = 0;  // unstated: the computed size
  Bmp wrongSize = up;
  // 6 is less than the 24 bytes the bitmap needs; the load must still deliver both full rows.
  wrongSize.imageSize = 6;  // the stride still comes from width and depth
  Bmp bigSize = down;
  bigSize.imageSize = 1 << 20;  // far beyond the bitmap: only the bitmap is read
  // The file holds 4096 pixel bytes, less than the stated size but more than the 24 needed, and
  // the surplus has its own value so that it would show up in a row.
  bigSize.pixels.resize(4096, 0xEE);
  // Five pixels take a stride of 8. The three padding bytes are 9 rather than 0 and are part of
  // the expected rows, so the stored row is checked byte for byte.
  Bmp eight{5, 2, 8, 0, 0, 4, 40, GreyTable(4), {0, 1, 2, 3, 0, 9, 9, 9, 3, 2, 1, 0, 3, 9, 9, 9}};
  // With 5-6-5 masks the two pixels are 0xF800, full red, and 0x001F, full blue, each stored low
  // byte first.
  Bmp fields16{2, -1, 16, 3, 0, 0, 40, Le32s({0xF800, 0x07E0, 0x001F}), {0x00, 0xF8, 0x1F, 0x00}};
  // Ten bits per channel, so the masks do not line up with bytes and the pixel can be drawn
  // correctly only by applying them.
  Bmp fields32{1, -1, 32, 3, 0, 0, 40, Le32s({0x3FF00000, 0x000FFC00, 0x000003FF}),
               Le32s({(1023u << 20) | (512u << 10) | 4u})};
  Bmp gapped = up;
  gapped.gap = 10;  // the offset field says where the pixels start
  Bmp lyingOffset = up;
  lyingOffset.offsetOverride = 1 << 20;  // past the end: pixels follow the table
  Bmp insideHeader = up;
  insideHeader.offsetOverride = 20;
  Bmp eightGapped{5, 2, 8, 0, 0, 4, 40, GreyTable(4), {0, 1, 2, 3, 0, 9, 9, 9, 3, 2, 1, 0, 3, 9, 9, 9}};
  eightGapped.gap = 3;
  const Case cases[] = {
      {"bottom-up", up, {top, bottom}, 12},
      {"gap before the pixels", gapped, {top, bottom}, 12},
      {"offset past the end", lyingOffset, {top, bottom}, 12},
      {"offset inside the headers", insideHeader, {top, bottom}, 12},
      {"8-bit with a gap", eightGapped, {{3, 2, 1, 0, 3, 9, 9, 9}, {0, 1, 2, 3, 0, 9, 9, 9}}, 8},
      {"top-down", down, {top, bottom}, 12},
      {"image size 0", zeroSize, {top, bottom}, 12},
      {"image size too small", wrongSize, {top, bottom}, 12},
      {"image size too large", bigSize, {top, bottom}, 12},
      {"8-bit, 4 colours", eight, {{3, 2, 1, 0, 3, 9, 9, 9}, {0, 1, 2, 3, 0, 9, 9, 9}}, 8},
      {"16-bit 5-6-5", fields16, {{0x00, 0xF8, 0x1F, 0x00}}, 4},
      {"32-bit 10-10-10", fields32, {Le32s({(1023u << 20) | (512u << 10) | 4u})}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DIB dib;
    ASSERT_TRUE(dib.LoadFile(Write("a.bmp", c.bmp.Bytes())));
    // The loaded height is negative for bottom-up files as well: the loader turns the rows over,
    // and code that walks the bits need not ask how the file was stored.
    EXPECT_EQ(dib.GetHeader()->height, -static_cast<int>(c.rows.size()));
    EXPECT_EQ(dib.GetRowBytes(), c.rowBytes);
    // The size is recomputed from the stride, so the file that states 6 ends up with 12 * 2 = 24.
    EXPECT_EQ(dib.GetHeader()->image_size, static_cast<uint32_t>(c.rowBytes * c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(Row(dib, static_cast<int>(r), c.rowBytes), c.rows[r]) << r;
  }
  // Drawn through the file's table and masks, the colours are the file's.
  DIB eightBit, deep;
  ASSERT_TRUE(eightBit.LoadFile(Write("e.bmp", eight.Bytes())));
  ASSERT_TRUE(deep.LoadFile(Write("f.bmp", fields32.Bytes())));
  DIB target;
  ASSERT_TRUE(target.Create(5, 2, 24));
  ASSERT_TRUE(eightBit.Draw(*target.GetMemoryDc(), {0, 0, 5, 2}, {0, 0, 5, 2}));
  EXPECT_EQ(target.GetMemoryDc()->GetPixel(0, 0), Rgb(255, 255, 255));  // index 3 of 4 greys
  // The bottom row is 0 1 2 3 0, so x = 1 is index 1 of the four greys: 1 * 255 / 3 = 85.
  EXPECT_EQ(target.GetMemoryDc()->GetPixel(1, 1), Rgb(85, 85, 85));
  ASSERT_TRUE(deep.Draw(*target.GetMemoryDc(), {0, 0, 1, 1}, {0, 0, 1, 1}));
  // The 10-bit levels 1023, 512 and 4 come out as 255, 128 and 1, a quarter of each, rounded down.
  EXPECT_EQ(target.GetMemoryDc()->GetPixel(0, 0), Rgb(255, 128, 1));
}

TEST_F(DibTest, ReadsRunLengthBmps) {
  // Width 5 (stride 8), two rows, bottom-up as the format stores them.
  const std::vector<uint8_t> rle = {
      3, 7, 2, 8,        // bottom row: 7 7 7 8 8
      0, 0,              // end of line
      0, 3, 1, 2, 3, 0,  // top row: absolute run of three, padded to an even count,
      1, 4,              // then one 4: a row shorter than the width
      0, 0,
      0, 1};  // end of bitmap
  // The size field holds the 18 compressed bytes, not the 16 decoded ones. A colour count of 0
  // stands for the full 256 entries at 8 bits.
  Bmp bmp{5, 2, 8, 1, static_cast<uint32_t>(rle.size()), 0, 40, GreyTable(256), rle};
  DIB dib;
  ASSERT_TRUE(dib.LoadFile(Write("r.bmp", bmp.Bytes())));
  // The bitmap is kept decoded: compression is 0 and the size is 8 * 2 = 16, so nothing of the
  // run-length form remains for drawing code to handle.
  EXPECT_EQ(dib.GetHeader()->compression, 0u);
  EXPECT_EQ(dib.GetHeader()->image_size, 16u);
  EXPECT_EQ(dib.GetRowBytes(), 8);
  // The last pixel is never written by the codes and stays 0, as does the padding.
  EXPECT_EQ(Row(dib, 0, 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));  // top
  EXPECT_EQ(Row(dib, 1, 8), (std::vector<uint8_t>{7, 7, 7, 8, 8, 0, 0, 0}));
  EXPECT_TRUE(dib.IsIndexed8());

  // An unstated compressed size reads the rest of the file.
  bmp.imageSize = 0;
  DIB zero;
  ASSERT_TRUE(zero.LoadFile(Write("z.bmp", bmp.Bytes())));
  EXPECT_EQ(Row(zero, 0, 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
}

TEST(DecodeRle8Test, Codes) {
  // Output rows follow the order of the input; turning them over is not this function's part. In
  // the delta case the move of one right and one down leads to byte 4 + 1 = 5, where the 3 lands.
  // An overlong run is cut at the end of its row and does not spill into the next, and a truncated
  // absolute run still delivers the bytes that are present.
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    size_t stride, size;
    std::vector<uint8_t> output;
    // The expected return value: true when the end-of-bitmap code 0, 1 was reached, false when the
    // input or the output ran out first, even if every pixel was decoded.
    bool end;
  } cases[] = {
      {"runs and end of line", {2, 5, 0, 0, 1, 6, 0, 1}, 4, 8, {5, 5, 0, 0, 6, 0, 0, 0}, true},
      {"full rows need no end of line", {4, 1, 0, 0, 4, 2}, 4, 8, {1, 1, 1, 1, 2, 2, 2, 2}, false},
      {"odd absolute run is padded", {0, 3, 9, 8, 7, 0, 1, 4}, 4, 4, {9, 8, 7, 4}, false},
      {"delta moves right and down", {0, 2, 1, 1, 1, 3, 0, 1}, 4, 8, {0, 0, 0, 0, 0, 3, 0, 0}, true},
      {"run longer than the row is cut", {9, 1, 1, 2}, 4, 8, {1, 1, 1, 1, 0, 0, 0, 0}, false},
      {"output full stops", {200, 1, 0, 0, 200, 2, 0, 0, 200, 3}, 2, 4, {1, 1, 2, 2}, false},
      {"truncated absolute run", {0, 5, 1, 2}, 8, 8, {1, 2, 0, 0, 0, 0, 0, 0}, false},
      {"truncated delta", {0, 2, 1}, 4, 4, {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed first, because the decoder leaves skipped positions untouched and the expected output
    // shows them as 0.
    std::vector<uint8_t> out(c.size, 0);
    EXPECT_EQ(DecodeRle8(out.data(), out.size(), c.stride, c.input.data(), c.input.size()), c.end);
    EXPECT_EQ(out, c.output);
  }
}

TEST_F(DibTest, MalformedBmpsFailCleanly) {
  // Four pixels at 24 bits make a 12-byte row without padding, so 24 bytes are exactly enough and
  // each changed field is measured against a file that loads.
  Bmp good{4, 2, 24, 0, 0, 0, 40, {}, std::vector<uint8_t>(24, 1)};
  // Changes a copy, so one case cannot affect the next.
  auto with = [&](auto change) {
    Bmp b = good;
    change(b);
    return b.Bytes();
  };
  std::vector<uint8_t> truncatedHeader = good.Bytes();
  // Ends 16 bytes into the 40-byte info header.
  truncatedHeader.resize(30);
  std::vector<uint8_t> truncatedPixels = good.Bytes();
  // A single missing byte is enough for refusal; a partly filled last row is not accepted.
  truncatedPixels.resize(truncatedPixels.size() - 1);
  std::vector<uint8_t> onlyMagic = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bmp rle{4, 2, 8, 1, 0, 0, 40, GreyTable(256), {4, 1, 0, 0, 4, 2, 0, 1}};
  // The cases with 257 and 17 colours also carry that many table entries, so it is the count that
  // is refused and not missing data. At 8 bits a count of 0 means 256 entries, 1024 bytes, which
  // the case with 8 bytes left cannot supply.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"file header only", onlyMagic},
      {"truncated info header", truncatedHeader},
      {"truncated pixels", truncatedPixels},
      {"core header", with([](Bmp& b) { b.headerSize = 12; })},
      {"v5 header", with([](Bmp& b) { b.headerSize = 124; })},
      {"zero width", with([](Bmp& b) { b.width = 0; })},
      {"negative width", with([](Bmp& b) { b.width = -4; })},
      {"zero height", with([](Bmp& b) { b.height = 0; })},
      {"smallest height", with([](Bmp& b) { b.height = INT32_MIN; })},
      {"absurd size", with([](Bmp& b) { b.width = 100000; b.height = 100000; })},
      {"size beyond 32 bits", with([](Bmp& b) { b.width = INT32_MAX; b.height = INT32_MAX; b.bpp = 32; })},
      {"unknown depth", with([](Bmp& b) { b.bpp = 7; })},
      {"run-length at 24 bits", with([](Bmp& b) { b.compression = 1; })},
      {"bit fields at 24 bits", with([](Bmp& b) { b.compression = 3; })},
      {"jpeg inside", with([](Bmp& b) { b.compression = 4; })},
      {"more colours than 8 bits index",
       with([](Bmp& b) { b.bpp = 8; b.coloursUsed = 257; b.extra = GreyTable(256); b.extra.resize(257 * 4); })},
      {"more colours than 4 bits index", with([](Bmp& b) { b.bpp = 4; b.coloursUsed = 17; b.extra.resize(17 * 4); })},
      {"colour table beyond the file", with([](Bmp& b) { b.bpp = 8; b.coloursUsed = 0; b.pixels.resize(8); })},
      {"huge colour count at 24 bits", with([](Bmp& b) { b.coloursUsed = 0x00FFFFFF; })},
      {"compressed size beyond the file",
       [&] { Bmp b = rle; b.imageSize = 1000; return b.Bytes(); }()},
      {"bit fields cut short", with([](Bmp& b) { b.bpp = 32; b.compression = 3; b.pixels.clear(); b.extra = {0, 0, 0xFF}; })},
      {"split mask", with([](Bmp& b) {
         // 0xF0F000 has a hole between its two groups of bits, so it is not one contiguous
         // channel. The 32 pixel bytes are what 4 x 2 pixels at 32 bits need, which leaves the
         // mask as the reason for refusal.
         b.bpp = 32; b.compression = 3; b.extra = Le32s({0xF0F000, 0xFF00, 0xFF}); b.pixels.resize(32);
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DIB dib;
    // Starting from a valid bitmap makes the null checks below meaningful: on an empty object they
    // would hold without the load doing anything.
    ASSERT_TRUE(dib.Create(2, 2, 24));
    EXPECT_FALSE(dib.LoadFile(Write("bad.bmp", c.bytes)));
    // A file that starts like a bitmap replaces the current one; on failure
    // nothing of it is left.
    EXPECT_EQ(dib.GetHeader(), nullptr);
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetMemoryDc(), nullptr);
  }
  // The same object loads a good file afterwards.
  DIB dib;
  EXPECT_FALSE(dib.LoadFile(Write("bad.bmp", truncatedPixels)));
  EXPECT_TRUE(dib.LoadFile(Write("good.bmp", good.Bytes())));
}

// The counterpart of the malformed files: without a recognised signature, or without a readable
// file, LoadFile returns before it gives up the current bitmap.
TEST_F(DibTest, UnknownFilesAreRefusedAndKeepTheBitmap) {
  DIB dib;
  ASSERT_TRUE(dib.Create(2, 2, 24));
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        std::vector<uint8_t>{'B'}, std::vector<uint8_t>{}}) {
    EXPECT_FALSE(dib.LoadFile(Write("x.bin", bytes)));
    EXPECT_NE(dib.GetHeader(), nullptr);
  }
  EXPECT_FALSE(dib.LoadFile((m_dir / "missing.bmp").string()));
  EXPECT_FALSE(dib.LoadFile(std::string(300, 'a')));  // beyond the path limit
  EXPECT_NE(dib.GetHeader(), nullptr);
}

TEST_F(DibTest, ReadsPngAsColour) {
  // An RGBA PNG: the alpha is dropped.
  const uint8_t rgba[] = {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 255};
  png_image image{};
  // The simplified libpng interface checks this field, and the remaining members must start as
  // zero.
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA;
  const std::string path = (m_dir / "a.png").string();
  // The zeros ask for no conversion to 8 bits and for tightly packed rows; the call returns 0 on
  // failure.
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr), 0);
  DIB dib;
  ASSERT_TRUE(dib.LoadFile(path));
  EXPECT_EQ(dib.GetHeader()->bit_count, 24);
  EXPECT_EQ(dib.GetHeader()->height, -2);
  EXPECT_EQ(dib.GetHeader()->compression, 0u);
  // The first pixel has alpha 0 and still comes out as full red: colours are neither multiplied by
  // the alpha nor blended with a background.
  EXPECT_EQ(Row(dib, 0, 6), (std::vector<uint8_t>{0, 0, 255, 0, 255, 0}));
  EXPECT_EQ(Row(dib, 1, 6), (std::vector<uint8_t>{255, 0, 0, 30, 20, 10}));

  // A damaged PNG leaves the object empty.
  std::vector<uint8_t> bytes(8 + 4, 0);
  // A correct signature followed by four zero bytes: enough to be taken for a PNG, too little to
  // decode. The bitmap loaded above is therefore dropped, unlike with an unknown file.
  std::memcpy(bytes.data(), "\x89PNG\r\n\x1a\n", 8);
  EXPECT_FALSE(dib.LoadFile(Write("bad.png", bytes)));
  EXPECT_EQ(dib.GetHeader(), nullptr);
}

TEST_F(DibTest, PngEncoderSavesACapture) {
  plat::gfx::Clsid clsid;
  // The return value is an index and 0 is a valid one, so success is tested as >= 0.
  const int index = GetPngEncoderClsid(&clsid);
  ASSERT_GE(index, 0);
  DIB capture;
  capture.SetFillColor(Rgb(1, 2, 3));
  ASSERT_TRUE(capture.Create(4, 3, 24));
  const std::string path = (m_dir / "c.png").string();
  // The image is saved while still selected into its memory context, as a capture would be.
  ASSERT_TRUE(plat::gfx::SaveImage(*capture.GetMemoryDc()->SelectedBitmap(), path, clsid));
  DIB back;
  ASSERT_TRUE(back.LoadFile(path));
  EXPECT_EQ(back.GetWidth(), 4);
  // The last pixel of the last row, which checks the full extent of the round trip.
  EXPECT_EQ(back.GetMemoryDc()->GetPixel(3, 2), Rgb(1, 2, 3));
}

TEST_F(DibTest, DrawCopiesOrStretches) {
  DIB src;
  ASSERT_TRUE(src.Create(2, 2, 32));
  auto* sdc = src.GetMemoryDc();
  // Four different reds, so that each value read back identifies the source pixel it came from.
  sdc->SetPixel(0, 0, Rgb(10, 0, 0));
  sdc->SetPixel(1, 0, Rgb(20, 0, 0));
  sdc->SetPixel(0, 1, Rgb(30, 0, 0));
  sdc->SetPixel(1, 1, Rgb(40, 0, 0));
  DIB dst;
  ASSERT_TRUE(dst.Create(4, 4, 24));
  auto* ddc = dst.GetMemoryDc();

  // Equal rectangles: the source's bottom-right pixel lands unscaled.
  ASSERT_TRUE(src.Draw(*ddc, {3, 3, 4, 4}, {1, 1, 2, 2}));
  EXPECT_EQ(ddc->GetPixel(3, 3), Rgb(40, 0, 0));
  // Rectangles are left, top, right, bottom with the last two exclusive: {1, 0, 2, 1} is the
  // single pixel at (1, 0), which holds 20.
  ASSERT_TRUE(src.Draw(*ddc, {0, 0, 1, 1}, {1, 0, 2, 1}));
  EXPECT_EQ(ddc->GetPixel(0, 0), Rgb(20, 0, 0));
  EXPECT_EQ(ddc->GetStretchMode(), plat::gfx::StretchMode::BlackOnWhite);  // restored

  // A larger destination stretches; an integer factor repeats pixels.
  ASSERT_TRUE(src.Draw(*ddc, {0, 0, 4, 4}, {0, 0, 2, 2}));
  // Doubling maps destination column x to source column x / 2, so 0 and 1 both show source column
  // 0.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ddc->GetPixel(x, y), sdc->GetPixel(x / 2, y / 2));

  // StretchDraw scales the top-left of the bitmap.
  DIB one;
  ASSERT_TRUE(one.Create(1, 1, 24));
  ASSERT_TRUE(src.StretchDraw(*one.GetMemoryDc(), 0, 0, 1, 1, 2, 2));
  // Shrinking averages instead of picking one pixel: (10 + 20 + 30 + 40) / 4 = 25.
  EXPECT_EQ(one.GetMemoryDc()->GetPixel(0, 0), Rgb(25, 0, 0));
  // Arguments are the destination position and size, then the source size. Here both sizes are 2 x
  // 2, so destination (2, 2) corresponds to source (1, 1).
  ASSERT_TRUE(src.StretchDraw(*ddc, 1, 1, 2, 2, 2, 2));
  EXPECT_EQ(ddc->GetPixel(2, 2), Rgb(40, 0, 0));
  // An object that holds no bitmap reports failure from Draw.
  EXPECT_FALSE(DIB().Draw(*ddc, {0, 0, 1, 1}, {0, 0, 1, 1}));
}

}  // namespace
