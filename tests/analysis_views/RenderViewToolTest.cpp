// render_view from outside: what it prints and the pictures it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/gfx/png_codec.h"
#include "tests/support/DicomWriter.h"
#include "tests/support/Phantom.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program through a shell and judges it by exit code, standard output and the PNG
// it writes. The four CT files are made afresh for each test in a temporary directory.
class RenderViewTool : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tool = std::string(QUINTARA_BINARY_DIR) + "/tools/render_view/render_view";
    ASSERT_TRUE(fs::exists(m_tool)) << "render_view is not built: " << m_tool;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/render_view_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    for (int i = 1; i <= 4; ++i) {
      phantom::PhantomRecipe r;
      r.instanceNumber = i;
      ASSERT_TRUE(DicomWriter::Save(File(i), phantom::MakeCtDicomFile(r)));
    }
  }
  void TearDown() override {
    // m_dir is still empty when SetUp failed before the directory was made; then there is nothing
    // to remove.
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  std::string File(int i) const { return m_dir + "/ct" + std::to_string(i) + ".dcm"; }
  std::string Out() const { return m_dir + "/out.png"; }
  // Runs the tool; its standard output, and the exit code in *code.
  std::string Run(const std::string& args, int* code) {
    // Only the program's path is quoted. The arguments go to the shell as they are, so they may
    // hold several words but no path with a space.
    const std::string command = "'" + m_tool + "' " + args + " 2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // On this path *code keeps its old value, so callers start it at -1.
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The output has been read to its end before this, so the program cannot block on a full pipe.
    // A program killed by a signal has no exit code and is reported as -1.
    const int status = pclose(p);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
  static bool Has(const std::string& out, const std::string& line) {
    // The line break ties the match to the end of a line: "WL: 40" does not match "WL: 400". The
    // start of the line is not checked.
    return out.find(line + "\n") != std::string::npos;
  }

  std::string m_tool;
  std::string m_dir;
};

}  // namespace

TEST_F(RenderViewTool, ImageWithRoiAndOverlay) {
  int code = -1;
  const std::string out =
      Run(File(1) + " image --roi circle,mm,0,0,100,100 -o " + Out(), &code);
  (void)out;
  // The mode comes first.
  EXPECT_EQ(code, 1);
  // The same arguments with the mode in front succeed, so the failure above came from their order.
  const std::string good = Run("image " + File(1) + " --roi circle,mm,0,0,100,100 -o " + Out(), &code);
  ASSERT_EQ(code, 0) << good;
  EXPECT_TRUE(Has(good, "wl=40.000000 ww=400.000000"));
  EXPECT_TRUE(Has(good, "text=0,0,2024/05/01 10:02:03"));
  EXPECT_TRUE(Has(good, "text=512,512,WL: 40"));
  EXPECT_TRUE(Has(good, "text=0,512,0.000 [sec]"));
  EXPECT_NE(good.find("120 [kVp]\n"), std::string::npos);
  auto png = plat::gfx::ReadPng(Out());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->Width(), 512);
  // The circle of 100 mm at 0.5 mm a pixel: its left edge 100 pixels left of the centre.
  bool yellow = false;
  // The edge is expected at 256 - 100 = 156; two pixels either way are allowed.
  for (int x = 154; x <= 158; ++x) yellow |= png->Layout().GetPixel(x, 256) == plat::gfx::Rgb(255, 255, 0);
  EXPECT_TRUE(yellow);
}

TEST_F(RenderViewTool, DragsMosaicAndBadInput) {
  int code = -1;
  std::string out = Run("image " + File(1) + " --ww 400 --drag 256,256:259,256 -o " + Out(), &code);
  EXPECT_EQ(code, 0);
  // At a width of 400 one pixel counts 2, so 3 pixels to the right add 6.
  EXPECT_TRUE(Has(out, "wl=40.000000 ww=406.000000")) << out;
  out = Run("image " + File(1) + " --wl 40 --drag 256,256:256,246:256,236 -o " + Out(), &code);
  // The first 10 pixels upwards only switch from width to level; the second 10 raise the level
  // from 40 to 50.
  EXPECT_TRUE(Has(out, "wl=50.000000 ww=400.000000")) << out;
  const std::string four = File(1) + " " + File(2) + " " + File(3) + " " + File(4);
  out = Run("image " + four + " --mosaic -o " + Out(), &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Has(out, "text=256,39,Img: 2")) << out;
  // The fourth cell starts at row 256, so its text lies 256 below the 39 of the second cell.
  EXPECT_TRUE(Has(out, "text=256,295,Img: 4")) << out;
  out = Run("image " + four + " --mosaic --size 511x509 -o " + Out(), &code);
  EXPECT_EQ(code, 0);
  auto png = plat::gfx::ReadPng(Out());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->Width(), 511);
  EXPECT_EQ(png->Height(), 509);
  out = Run("image " + File(1) + " --anonymous -o " + Out(), &code);
  EXPECT_TRUE(Has(out, "text=512,13,Anonymous"));
  Run("image " + m_dir + "/missing.dcm -o " + Out(), &code);
  // A file that cannot be read ends with 2, a wrong argument such as the unknown shape below with
  // 1.
  EXPECT_EQ(code, 2);
  Run("image " + File(1) + " --roi oval,mm,0,0,1,1 -o " + Out(), &code);
  EXPECT_EQ(code, 1);
}

TEST_F(RenderViewTool, GraphLabelsAndCanvasCounter) {
  const std::string series = m_dir + "/series.txt";
  FILE* f = std::fopen(series.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("-7.3 0.01\n-2.5 0.5\n0 1\n2.5 0.5\n6.1 0.02\n", f);
  std::fclose(f);
  int code = -1;
  std::string out = Run("graph slice --series " + series + " -o " + Out(), &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Has(out, "plot=36,20,460,284"));
  for (const char* label : {"0.0", "3.0", "-3.0", "6.0", "-6.0"}) {
    // 295 is the plot's bottom, 284, plus 11. The commas and the line break keep "3.0" from
    // matching "-3.0".
    EXPECT_NE(out.find(std::string(",295,") + label + "\n"), std::string::npos) << label;
  }
  // The middle label must not carry a minus sign.
  EXPECT_EQ(out.find(",295,-0.0"), std::string::npos);
  out = Run("canvas --mode 3 --at 10,20 -o " + Out(), &code);
  EXPECT_TRUE(Has(out, "cursor=-1"));
  auto png = plat::gfx::ReadPng(Out());
  ASSERT_TRUE(png);
  // The red line runs along the row given by --at as far as the left edge of the picture.
  EXPECT_EQ(png->Layout().GetPixel(0, 20), plat::gfx::Rgb(255, 0, 0));
  out = Run("canvas -o " + Out(), &code);
  // Without a mode the cursor counter stays at 0, against -1 in mode 3 above.
  EXPECT_TRUE(Has(out, "cursor=0"));
  Run("graph pie -o " + Out(), &code);
  EXPECT_EQ(code, 1);
}
