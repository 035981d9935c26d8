/*
 * Drives a canvas inside a dialog with synthetic mouse and keyboard input and checks what it does
 * with each event. The fixture creates a top window, a Host dialog in it and the canvas in that.
 * Events the canvas forwards end up as text in Listener's trace, and key presses that reach the
 * dialog end up in Host's key list, so comparing the two shows who got a key. The cursor tests
 * also read the back buffer and the cursor display counter. That counter is shared state outside
 * the fixture, so the tests that change it bring it back before they end.
 */
#include "analysis/views/Canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/testing/ui_testing.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {

class Listener : public ICanvasNotify {
 public:
  std::vector<std::string> trace;
  // An entry reads name, number, x,y, so a left press at (3, 4) becomes "ldown 1 3,4". The number
  // is the button flags, except for the wheel, where it is the delta.
  void Add(const std::string& what, unsigned a, POINT p) {
    trace.push_back(what + " " + std::to_string(a) + " " + std::to_string(p.x) + "," +
                    std::to_string(p.y));
  }
  void NotifyLButtonDown(Canvas*, unsigned f, POINT p) override { Add("ldown", f, p); }
  void NotifyLButtonUp(Canvas*, unsigned f, POINT p) override { Add("lup", f, p); }
  void NotifyLButtonDblClk(Canvas*, unsigned f, POINT p) override { Add("ldbl", f, p); }
  void NotifyMButtonDown(Canvas*, unsigned f, POINT p) override { Add("mdown", f, p); }
  void NotifyMButtonUp(Canvas*, unsigned f, POINT p) override { Add("mup", f, p); }
  void NotifyMButtonDblClk(Canvas*, unsigned f, POINT p) override { Add("mdbl", f, p); }
  void NotifyRButtonDown(Canvas*, unsigned f, POINT p) override { Add("rdown", f, p); }
  void NotifyRButtonUp(Canvas*, unsigned f, POINT p) override { Add("rup", f, p); }
  void NotifyRButtonDblClk(Canvas*, unsigned f, POINT p) override { Add("rdbl", f, p); }
  void NotifyMouseMove(Canvas*, unsigned f, POINT p) override { Add("move", f, p); }
  // The delta arrives as an unsigned 16-bit value, so a turn of -120 is recorded as 65536 - 120 =
  // 65416.
  void NotifyMouseWheel(Canvas*, unsigned, uint16_t delta, POINT p) override {
    Add("wheel", delta, p);
  }
  void NotifyKeyDown(Canvas*, unsigned key, unsigned repeat, unsigned) override {
    trace.push_back("keydown " + std::to_string(key) + " " + std::to_string(repeat));
  }
  void NotifyKeyUp(Canvas*, unsigned key, unsigned repeat, unsigned) override {
    trace.push_back("keyup " + std::to_string(key) + " " + std::to_string(repeat));
  }
};

// A dialog holding a canvas, recording the keys that reach it.
class Host : public Dialog {
 public:
  Host() : Dialog(DialogTemplate{200, 150, "canvas", "MS UI Gothic", 9, kDialogCaption, {}}) {}
  // Records the press before passing it on, so the dialog's own key handling stays in effect.
  bool PreTranslateKey(const KeyMessage& key) override {
    if (key.down) keys.push_back(key.vk);
    return Dialog::PreTranslateKey(key);
  }
  std::vector<unsigned> keys;
};

class CanvasTest : public ::testing::Test {
 protected:
  // Parents are created before their children, and a machine where the app cannot start skips the
  // tests instead of failing them. The canvas rectangle gives a client area of 100 x 80, which the
  // pixel checks below rely on.
  void SetUp() override {
    if (!t::StartApp()) GTEST_SKIP();
    ASSERT_TRUE(host.CreateChild(&top_ready()));
    ASSERT_TRUE(canvas.Create(&host, Rect{10, 10, 110, 90}, kStyleVisible | kStyleDblClks));
    host.Show(true);
  }
  Window& top_ready() {
    top.Create(nullptr, Rect{0, 0, 400, 300}, kStyleVisible);
    return top;
  }
  // Sets the cursor counter to n.
  static void DriveCounter(int n) {
    while (CursorCounter() < n) ShowCursor(true);
    while (CursorCounter() > n) ShowCursor(false);
  }
  // Members are destroyed in reverse order, so the canvas goes before the dialog and the dialog
  // before the top window.
  Window top;
  Host host;
  Canvas canvas;
  Listener listener;
};

}  // namespace

TEST_F(CanvasTest, BackBufferFollowsTheClientSize) {
  EXPECT_EQ(canvas.m_back_buffer.GetWidth(), 100);
  EXPECT_EQ(canvas.m_back_buffer.GetHeight(), 80);
  canvas.Move(0, 0, 33, 21);
  EXPECT_EQ(canvas.m_back_buffer.GetWidth(), 33);
  EXPECT_EQ(canvas.m_back_buffer.GetHeight(), 21);
  EXPECT_EQ(canvas.m_client_rect.right, 33);
}

TEST_F(CanvasTest, MouseAndWheelReachTheListener) {
  canvas.m_notify = &listener;
  // The second press of a double click arrives as "ldbl" in place of a second "ldown", so the
  // sequence is down, up, double, up.
  t::DoubleClick(canvas, Point{3, 4});
  t::Click(canvas, Point{5, 6}, MouseButton::Right);
  t::Click(canvas, Point{7, 8}, MouseButton::Middle);
  t::Wheel(canvas, Point{2, 2}, -120);
  // Wheel events carry screen coordinates while the button events carry client coordinates, so the
  // expected text needs the converted point.
  const Point screen = canvas.ClientToScreen(Point{2, 2});
  EXPECT_EQ(listener.trace,
            (std::vector<std::string>{
                "ldown 1 3,4", "lup 0 3,4", "ldbl 1 3,4", "lup 0 3,4", "rdown 2 5,6", "rup 0 5,6",
                "mdown 16 7,8", "mup 0 7,8",
                "wheel 65416 " + std::to_string(screen.x) + "," + std::to_string(screen.y)}));
}

// The cursor is visible while the counter is 0 or more. One mouse move must bring it to exactly 0
// (modes 0 and 5) or -1 (modes 1, 3 and 9) from any distance, so that a single ShowCursor call can
// flip the state again.
TEST_F(CanvasTest, CursorCounterEndsAtZeroOrMinusOne) {
  canvas.m_notify = &listener;
  struct Case {
    int mode;
    int before;
    int after;
  } cases[] = {{0, -3, 0}, {0, 2, 0}, {5, -1, 0}, {3, -3, -1}, {3, 0, -1}, {1, 4, -1}, {9, -5, -1}};
  for (const Case& c : cases) {
    canvas.m_cursor_mode = c.mode;
    DriveCounter(c.before);
    t::MouseMove(canvas, Point{20, 20});
    EXPECT_EQ(CursorCounter(), c.after) << "mode " << c.mode << " from " << c.before;
  }
  // While the canvas holds the capture the counter is left alone, the
  // cross-hair is still drawn and the listener still hears the move.
  canvas.m_cursor_mode = 3;
  // -3 is neither of the two end values, so any adjustment during the capture would show.
  DriveCounter(-3);
  canvas.SetCapture();
  listener.trace.clear();
  t::MouseMove(canvas, Point{30, 40});
  EXPECT_EQ(CursorCounter(), -3);
  EXPECT_EQ(listener.trace, (std::vector<std::string>{"move 0 30,40"}));
  plat::gfx::DeviceContext* dc = canvas.m_back_buffer.GetMemoryDc();
  EXPECT_EQ(dc->GetPixel(0, 40), Rgb(255, 0, 0));
  EXPECT_EQ(dc->GetPixel(30, 0), Rgb(255, 0, 0));
  // Outside the client rectangle: neither cursor nor back buffer change.
  dc->SetPixel(1, 1, Rgb(9, 9, 9));
  // (150, 200) lies outside the 100 x 80 client area. Drawing the cross-hair would first clear the
  // buffer to black, so the marker at (1, 1) survives only if nothing is drawn.
  t::MouseMove(canvas, Point{150, 200});
  EXPECT_EQ(CursorCounter(), -3);
  EXPECT_EQ(dc->GetPixel(1, 1), Rgb(9, 9, 9));
  EXPECT_EQ(listener.trace.back(), "move 0 150,200");
  canvas.ReleaseCapture();
  DriveCounter(0);
}

TEST_F(CanvasTest, CrossHairGoesIntoTheBackBufferOnly) {
  struct Case {
    int mode;
    bool row;
    bool column;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}};
  for (const Case& c : cases) {
    canvas.m_cursor_mode = c.mode;
    plat::gfx::DeviceContext* dc = canvas.m_back_buffer.GetMemoryDc();
    // Blue differs from both the black of the clearing and the red of the lines, so an untouched
    // buffer can be told from a cleared one.
    dc->FillRect(canvas.m_client_rect, plat::gfx::SolidBrush(Rgb(0, 0, 255)));
    t::MouseMove(canvas, Point{25, 35});
    const Colour red = Rgb(255, 0, 0);
    if (c.mode == 0) {
      EXPECT_EQ(dc->GetPixel(0, 0), Rgb(0, 0, 255)) << "mode 0 draws nothing";
      continue;
    }
    EXPECT_EQ(dc->GetPixel(0, 0), Rgb(0, 0, 0)) << "cleared to black, mode " << c.mode;
    EXPECT_EQ(dc->GetPixel(0, 35) == red, c.row);
    // Column 99 and row 79 are the last of the buffer, so each line must span it from edge to
    // edge.
    EXPECT_EQ(dc->GetPixel(99, 35) == red, c.row);
    EXPECT_EQ(dc->GetPixel(25, 0) == red, c.column);
    EXPECT_EQ(dc->GetPixel(25, 79) == red, c.column);
    EXPECT_NE(dc->GetPixel(24, 34), red);
  }
  // Leaves the counter at 0 or above, so the next test does not start with a hidden cursor.
  ShowCursor(true);
  while (CursorCounter() < 0) ShowCursor(true);
}

// Seven keys are pressed but only F5 (116), Left (37) and Add (107) notify. The other four, among
// them Escape and Return, are swallowed: neither the listener nor the dialog sees them.
TEST_F(CanvasTest, WithAListenerEveryKeyDownIsTakenAndOnlyListedKeysNotify) {
  canvas.m_notify = &listener;
  canvas.SetFocus();
  for (unsigned vk : std::vector<unsigned>{kVkF1 + 4, 0x41u, kVkEscape, kVkReturn, kVkTab, kVkLeft, kVkAdd}) {
    t::KeyDown(canvas, vk);
  }
  EXPECT_EQ(listener.trace, (std::vector<std::string>{"keydown 116 1", "keydown 37 1",
                                                      "keydown 107 1"}));
  EXPECT_TRUE(host.keys.empty()) << "the dialog saw a key the canvas took";
  listener.trace.clear();
  // Releases are not filtered by that list: the key 0x41 gave no "keydown" but does give "keyup
  // 65".
  t::KeyUp(canvas, 0x41);
  EXPECT_EQ(listener.trace, (std::vector<std::string>{"keyup 65 1"}));
}

// No listener is set here, so the same Escape and F5 presses go on to the dialog.
TEST_F(CanvasTest, WithoutAListenerKeysTakeTheirUsualWay) {
  t::KeyDown(canvas, kVkEscape);
  t::KeyDown(canvas, kVkF1 + 4);
  EXPECT_EQ(host.keys, (std::vector<unsigned>{kVkEscape, kVkF1 + 4}));
}
