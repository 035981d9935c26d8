// The render_plane tool on a phantom file: the PNG it writes shows the
// phantom at the levels of the window asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/gfx/png_codec.h"
#include "tests/support/DicomWriter.h"
#include "tests/support/Phantom.h"
#include "tests/support/TempTree.h"

namespace {

namespace fs = std::filesystem;

class RenderPlaneTool : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tool = std::string(QUINTARA_BINARY_DIR) + "/tools/render_plane/render_plane";
    ASSERT_TRUE(fs::exists(m_tool)) << "render_plane is not built: " << m_tool;
    ASSERT_FALSE(m_temp.Root().empty());
    m_dir = m_temp.Root();
    phantom::PhantomRecipe recipe;
    recipe.plateaus.push_back({0.0, 75.0, 11.0, 100.0});
    ASSERT_TRUE(DicomWriter::Save(m_dir + "/phantom.dcm", phantom::MakeCtDicomFile(recipe)));
  }
  int Run(const std::string& arguments) {
    const std::string command = "'" + m_tool + "' '" + m_dir + "/phantom.dcm' '" + m_dir +
                                "/out.png' " + arguments + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Red channel of the PNG at (x, y): the top 8 of the 10 bits.
  static int Red(const plat::gfx::Surface& s, int x, int y) {
    return plat::gfx::RedOf(s.Layout().GetPixel(x, y));
  }

  std::string m_tool;
  TempTree m_temp;
  std::string m_dir;
};

TEST_F(RenderPlaneTool, WritesThePhantomInTheFileWindowOrTheOneGiven) {
  ASSERT_EQ(Run(""), 0);
  auto png = plat::gfx::ReadPng(m_dir + "/out.png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Width(), 512);
  EXPECT_EQ(Red(*png, 256, 256), 410 >> 2);  // water in 40 / 400
  EXPECT_EQ(Red(*png, 256, 106), 666 >> 2);  // the plateau of 100 above the centre
  EXPECT_EQ(Red(*png, 3, 3), 0);             // air

  // A narrower window, half the view, magnified 1.6 times (0.625 mm per view
  // pixel): the plateau, 75 mm above the centre, lies 120 px above it.
  ASSERT_EQ(Run("--wl 100 --ww 200 --view 256x256 --zoom 1.6"), 0);
  png = plat::gfx::ReadPng(m_dir + "/out.png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Width(), 256);
  EXPECT_EQ(Red(*png, 128, 128), 0);
  EXPECT_EQ(Red(*png, 128, 128 - 120), 514 >> 2);
  EXPECT_EQ(Red(*png, 128 + 25, 128 - 120), 0);  // water beside it
}

TEST_F(RenderPlaneTool, RefusesBadArgumentsAndFiles) {
  EXPECT_EQ(Run("--zoom 0"), 1);
  EXPECT_EQ(Run("--view 12"), 1);
  EXPECT_EQ(Run("--wl"), 1);
  ASSERT_TRUE(DicomWriter::Save(m_dir + "/phantom.dcm", "not a DICOM file"));
  EXPECT_EQ(Run(""), 2);
}

}  // namespace
