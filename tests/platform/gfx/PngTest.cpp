// PNG files: round trip, the kinds of PNG that load as 24-bit colour, and
// files that must be refused.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/png_codec.h"

#include "tests/support/TempTree.h"

namespace plat::gfx {
namespace {

// The files of a test lie in its own temporary folder, so fixed names such as "k.png" do not meet
// between tests.
class PngTest : public testing::Test {
 protected:
  void SetUp() override { m_dir = m_temp.Root(); }
  std::string Path(const char* name) const { return (m_dir / name).string(); }

  // Writes a PNG with libpng's simple writer in the given format.
  void WriteWithLibpng(const std::string& path, int w, int h, png_uint_32 format,
                       const std::vector<uint8_t>& pixels) {
    // libpng's simple writer wants the structure zeroed and its version set before the call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    // The first 0 keeps 16-bit input at 16 bits instead of reducing it to 8, which the "16-bit"
    // case needs; the second 0 means that the rows follow each other without padding.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
  }

  TempTree m_temp;
  std::filesystem::path m_dir;
};

std::unique_ptr<Surface> MakeSurface(int w, int h, int bits) {
  BitmapHeader hd{};
  hd.size = 40;
  hd.width = w;
  // A negative height makes the first row in memory the top row of the picture. The size of 40 is
  // that of the plain bitmap header.
  hd.height = -h;
  hd.planes = 1;
  hd.bit_count = static_cast<uint16_t>(bits);
  return Surface::Create(&hd);
}

TEST_F(PngTest, RoundTripKeepsEveryPixel) {
  // The source has 32 bits and the file is expected back with 24. The 15 pixels all differ, for
  // example Rgb(200, 200, 6) at (4, 2), so mirrored rows or swapped channels would show.
  auto s = MakeSurface(5, 3, 32);
  DeviceContext dc;
  dc.SelectBitmap(s.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) dc.SetPixel(x, y, Rgb(uint8_t(x * 50), uint8_t(y * 100), uint8_t(x + y)));
  ASSERT_TRUE(WritePng(*s, Path("a.png")));
  auto back = ReadPng(Path("a.png"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Width(), 5);
  EXPECT_EQ(back->Height(), 3);
  EXPECT_EQ(back->BitCount(), 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(back->Layout().GetPixel(x, y), dc.GetPixel(x, y));
}

TEST_F(PngTest, EveryKindLoadsAsColour) {
  struct Case {
    const char* name;
    png_uint_32 format;
    std::vector<uint8_t> pixels;  // 2 x 1
    // The expected colours of the left and right pixel. The 16-bit case leaves them at 0 because
    // it is checked in a branch of its own.
    Colour first, second;
  } cases[] = {
      // Alpha is dropped: colours keep their values, transparent or not.
      {"rgba", PNG_FORMAT_RGBA, {10, 20, 30, 0, 200, 100, 50, 255}, Rgb(10, 20, 30), Rgb(200, 100, 50)},
      {"grey", PNG_FORMAT_GRAY, {7, 250}, Rgb(7, 7, 7), Rgb(250, 250, 250)},
      {"grey alpha", PNG_FORMAT_GA, {9, 0, 99, 128}, Rgb(9, 9, 9), Rgb(99, 99, 99)},
      {"16-bit", PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR,
       {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("k.png");
    WriteWithLibpng(path, 2, 1, c.format, c.pixels);
    auto s = ReadPng(path);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->BitCount(), 24);
    // Two pixels of three 16-bit channels make the 12 bytes: red, then green with blue. The
    // channels are either 0 or 0xFFFF, so neither the byte order of the machine nor a gamma step
    // can change the result.
    if (c.format & PNG_FORMAT_FLAG_LINEAR) {
      // Sixteen bits reduce to their high byte.
      EXPECT_EQ(RedOf(s->Layout().GetPixel(0, 0)), 255);
      EXPECT_EQ(GreenOf(s->Layout().GetPixel(0, 0)), 0);
      EXPECT_EQ(s->Layout().GetPixel(1, 0), Rgb(0, 255, 255));
    } else {
      EXPECT_EQ(s->Layout().GetPixel(0, 0), c.first);
      EXPECT_EQ(s->Layout().GetPixel(1, 0), c.second);
    }
  }
}

TEST_F(PngTest, BrokenFilesAreRefused) {
  auto s = MakeSurface(16, 16, 24);
  ASSERT_TRUE(WritePng(*s, Path("good.png")));
  std::ifstream in(Path("good.png"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Guards the offsets used below, 40 from the front and 20 from the end.
  ASSERT_GT(bytes.size(), 60u);
  auto write = [&](const char* name, std::vector<char> data) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // ReadPng() opens it.
    std::ofstream(Path(name), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  };
  // The signature and the header chunk take 8 + 25 = 33 bytes, so the cut leaves a valid start and
  // ends 7 bytes into the next chunk.
  write("short.png", std::vector<char>(bytes.begin(), bytes.begin() + 40));
  std::vector<char> flipped = bytes;
  // The end chunk fills the last 12 bytes, so this offset lies before it. The length stays right,
  // and the damage shows in the checksums.
  flipped[bytes.size() - 20] ^= 0x5A;  // inside the image data or its checksum
  write("flipped.png", flipped);
  write("text.png", {'h', 'e', 'l', 'l', 'o'});
  for (const char* name : {"short.png", "flipped.png", "text.png", "missing.png"}) {
    EXPECT_FALSE(ReadPng(Path(name))) << name;
  }
  EXPECT_FALSE(WritePng(*s, m_dir.string()));  // a folder cannot be written
}

TEST_F(PngTest, EncoderListHoldsPng) {
  auto encoders = GetImageEncoders();
  ASSERT_FALSE(encoders.empty());
  // Found by its MIME type, so the list may hold other encoders in any order. The pointer refers
  // into encoders, which must stay unchanged while it is used.
  const ImageEncoderInfo* png = nullptr;
  for (const auto& e : encoders)
    if (e.mime_type == u"image/png") png = &e;
  ASSERT_NE(png, nullptr);
  auto s = MakeSurface(2, 2, 24);
  EXPECT_TRUE(SaveImage(*s, Path("e.png"), png->clsid));
  EXPECT_TRUE(ReadPng(Path("e.png")));
  EXPECT_FALSE(SaveImage(*s, Path("x.png"), Clsid{}));
}

}  // namespace
}  // namespace plat::gfx
