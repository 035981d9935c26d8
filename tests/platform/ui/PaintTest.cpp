/*
 * Paints with known colours, then reads single pixels back to pin down which pixels each drawing
 * call may touch. The first tests draw on standalone memory contexts, where shapes, text and
 * measured extents can be checked without a window. The last two go through a window's paint
 * handler and its captured client area, so they also depend on when a context ends and when a
 * repaint runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UiFixture.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {
constexpr Colour kBlack = 0;
constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kWhite = Rgb(255, 255, 255);

Colour At(MemoryDc& m, int x, int y) { return t::PixelAt(*m.surface(), x, y); }
}  // namespace

TEST_F(UiTest, MemoryContextKeepsTheSurfaceRules) {
  MemoryDc m(40, 30);
  ASSERT_TRUE(m.Valid());
  m.FillRect(Rect{0, 0, 40, 30}, kWhite);
  m.SelectPen(plat::gfx::SolidPen(1, kBlack));
  m.MoveTo(2, 2);
  m.LineTo(10, 2);
  EXPECT_EQ(At(m, 2, 2), kBlack);
  EXPECT_EQ(At(m, 9, 2), kBlack);
  EXPECT_EQ(At(m, 10, 2), kWhite) << "the end pixel is left out";
  m.SelectBrush(plat::gfx::SolidBrush(kRed));
  // The black one-pixel pen is still selected and draws the border, while the brush fills the
  // inside. With right and bottom excluded, the box covers x 20 to 24 and y 10 to 14, so (24, 14)
  // is its last corner.
  m.Rectangle(20, 10, 25, 15);
  EXPECT_EQ(At(m, 20, 10), kBlack);
  EXPECT_EQ(At(m, 24, 14), kBlack);
  EXPECT_EQ(At(m, 22, 12), kRed);
  EXPECT_EQ(At(m, 25, 12), kWhite) << "right edge excluded";
  m.Ellipse(0, 20, 1, 21);
  EXPECT_EQ(At(m, 0, 20), kBlack) << "a 1 x 1 box is one pixel";
  // Wider pens go through the painter on the same pixels.
  m.SelectBrush(plat::gfx::kNullBrush);
  m.SelectPen(plat::gfx::SolidPen(2, kRed));
  m.Rectangle(30, 3, 38, 11);
  int red = 0;
  // A two-pixel stroke can't be centred on one row, so a column counts once if row 3 or row 4 is
  // red. The box spans x 30 to 37, which gives the 8 columns required below.
  for (int x = 29; x <= 38; ++x) red += At(m, x, 3) == kRed || At(m, x, 4) == kRed;
  EXPECT_GE(red, 8);
  EXPECT_EQ(At(m, 34, 7), kWhite) << "hollow brush";
}

TEST_F(UiTest, TextOnAMemoryContextIsDrawnAndRecorded) {
  MemoryDc m(200, 60);
  m.FillRect(Rect{0, 0, 200, 60}, kWhite);
  std::vector<TextRecord> texts;
  m.RecordTexts(&texts);
  m.SelectFont(Font{"MS UI Gothic", -16, 400, false});
  m.TextOut(4, 4, "試験 WL: 40");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].x, 4);
  EXPECT_EQ(texts[0].text, "試験 WL: 40");
  const Size ext = m.GetTextExtent("試験 WL: 40");
  EXPECT_GT(ext.cx, 60);
  EXPECT_GE(ext.cy, 16);
  int dark = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (At(m, x, y) == kBlack) {
        ++dark;
        // Ink must stay inside the measured extent, offset by the text origin.
        EXPECT_TRUE(x >= 4 && x < 4 + ext.cx && y >= 4 && y < 4 + ext.cy) << x << "," << y;
      }
    }
  }
  EXPECT_GT(dark, 30);
  // Outlined text: white glyphs, a black edge, antialiased between. The
  // proportional face's curves fall between pixels, so the edge is counted
  // as the pixels near black.
  m.FillRect(Rect{0, 0, 200, 60}, Rgb(0, 0, 255));
  m.SetTextColor(kWhite);
  m.OutlinedText(4, 30, "Img: 7", kBlack, 1);
  int white = 0, black = 0, mixed = 0;
  // Starting two rows above the origin at 30 leaves room for the outline.
  for (int y = 28; y < 60; ++y) {
    for (int x = 0; x < 120; ++x) {
      const Colour c = At(m, x, y);
      white += c == kWhite;
      // The blue background fails this test through its blue channel of 255. A near-black pixel
      // that isn't exactly black also counts as mixed.
      black += plat::gfx::RedOf(c) < 0x40 && plat::gfx::GreenOf(c) < 0x40 && plat::gfx::BlueOf(c) < 0x40;
      mixed += c != kWhite && c != kBlack && c != Rgb(0, 0, 255);
    }
  }
  EXPECT_GT(white, 10);
  EXPECT_GT(black, 10);
  EXPECT_GT(mixed, 0) << "outlined text is antialiased";
}

// The proportional faces of the templates are drawn proportionally, the
// fixed-pitch gothic with one width for every half-width letter.
TEST_F(UiTest, ProportionalFacesStayProportional) {
  const struct {
    const char* face;
    bool proportional;
  } cases[] = {{"MS UI Gothic", true}, {"MS Shell Dlg", true}, {"MS PGothic", true}, {"MS Gothic", false}};
  MemoryDc m(10, 10);
  for (const auto& c : cases) {
    m.SelectFont(Font{c.face, -16, 400, false});
    const int narrow = m.GetTextExtent("iiiiiiiiii").cx, wide = m.GetTextExtent("MMMMMMMMMM").cx;
    // Equal widths make the comparison false, which is what a fixed pitch must give.
    EXPECT_EQ(narrow < wide, c.proportional) << c.face << ": " << narrow << " / " << wide;
  }
}

TEST_F(UiTest, AReleasedMemoryContextLandsOnItsTarget) {
  class Doubled : public Window {
    void OnPaint(Painter& p) override {
      p.FillRect(Rect{0, 0, 40, 40}, kWhite);
      MemoryDc mem(p, Rect{5, 6, 15, 16});
      mem.FillRect(Rect{5, 6, 15, 16}, kRed);
      mem.SelectPen(plat::gfx::SolidPen(1, kBlack));
      // The end pixel is excluded, so this blackens x 5 to 14 on row 6. The context is destroyed
      // as the handler returns, and its picture must be in the window by then.
      mem.MoveTo(5, 6);
      mem.LineTo(15, 6);
    }
  } w;
  ASSERT_TRUE(w.Create(nullptr, Rect{0, 0, 40, 40}, kStyleVisible));
  auto s = w.CaptureClient();
  EXPECT_EQ(t::PixelAt(*s, 5, 6), kBlack);
  EXPECT_EQ(t::PixelAt(*s, 14, 15), kRed);
  EXPECT_EQ(t::PixelAt(*s, 15, 15), kWhite);
  EXPECT_EQ(t::PixelAt(*s, 4, 7), kWhite);
}

TEST_F(UiTest, AClientContextPaintsTheKeptPictureShownWhileRedrawIsOff) {
  class Blue : public Window {
    void OnPaint(Painter& p) override { p.FillRect(GetClientRect(), Rgb(0, 0, 255)); }
  } w;
  ASSERT_TRUE(w.Create(nullptr, Rect{0, 0, 30, 30}, kStyleVisible));
  EXPECT_EQ(t::PixelAt(*w.CaptureClient(), 3, 3), Rgb(0, 0, 255));
  {
    ClientDc dc(w);
    dc.painter().FillRect(Rect{0, 0, 30, 30}, kRed);
  }
  w.SetRedraw(false);
  w.Invalidate();
  t::ProcessEvents();
  EXPECT_EQ(t::PixelAt(*w.CaptureClient(), 3, 3), kRed);
  w.SetRedraw(true);
  w.Invalidate();
  // No events are processed after the invalidation, so the capture itself must bring the pending
  // paint.
  EXPECT_EQ(t::PixelAt(*w.CaptureClient(), 3, 3), Rgb(0, 0, 255));
}
