/*
 * Drives real windows through the layer and checks which notifications reach them, in what order
 * and when. A tracing window turns each callback it overrides into a line of text, so a test acts
 * on the window, pumps events where delivery is deferred, and compares the collected lines.
 * Creation already produces a size line, so tests that compare the trace exactly clear it first or
 * count that line. Several tests destroy a window while work for it is still queued and then pump
 * again, which shows that nothing is delivered to a dead object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/service.h"
#include "platform/ui/window.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {
// Records each notification as one string in arrival order, so a single vector comparison checks
// content, order and the absence of extra calls.
class TraceWindow : public Window {
 public:
  std::vector<std::string> trace;
  void OnSize(int, int cx, int cy) override {
    trace.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
  }
  void OnLButtonDown(unsigned f, Point p) override { Add("ldown", f, p); }
  void OnLButtonUp(unsigned f, Point p) override { Add("lup", f, p); }
  void OnLButtonDblClk(unsigned f, Point p) override { Add("ldbl", f, p); }
  // The number is stored relative to kWmApp, so Post(h, kWmApp + 2, 2) reads "msg 2 2". The last
  // parameter is not recorded.
  void OnMessage(unsigned msg, uintptr_t w, intptr_t) override {
    trace.push_back("msg " + std::to_string(msg - kWmApp) + " " + std::to_string(w));
  }
  void OnTimer(unsigned id) override { trace.push_back("timer " + std::to_string(id)); }
  void Add(const char* what, unsigned f, Point p) {
    trace.push_back(std::string(what) + " " + std::to_string(f) + " " + std::to_string(p.x) +
                    "," + std::to_string(p.y));
  }
};
}  // namespace

TEST_F(UiTest, MoveReportsSizeBeforeReturningAlsoWhenHidden) {
  TraceWindow top;
  // Style 0 leaves the top-level window hidden, so the child below is sized while nothing is on
  // screen.
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 300, 200}, 0));
  TraceWindow child;
  // The rectangle holds edges, not a size: 60 - 10 by 40 - 10 gives the 50x30 expected below.
  ASSERT_TRUE(child.Create(&top, Rect{10, 10, 60, 40}, kStyleVisible));
  // Creation sends the first size notification.
  EXPECT_EQ(child.trace, (std::vector<std::string>{"size 50x30"}));
  // Move takes position, width and height, unlike the edges given to Create. The notification must
  // be in the trace before any event is processed.
  child.Move(0, 0, 120, 80);
  ASSERT_EQ(child.trace.size(), 2u);
  EXPECT_EQ(child.trace.back(), "size 120x80");
  child.Move(5, 5, 120, 80);  // same size: nothing
  EXPECT_EQ(child.trace.size(), 2u);
  t::ProcessEvents();
  EXPECT_EQ(child.trace.size(), 2u) << "the toolkit's late resize is not a second notification";
  const Rect r = child.GetClientRect();
  EXPECT_EQ(r.right, 120);
  EXPECT_EQ(r.bottom, 80);
}

TEST_F(UiTest, VisibilityCountsEveryAncestor) {
  Window top, mid, leaf;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 200, 200}, 0));
  ASSERT_TRUE(mid.Create(&top, Rect{0, 0, 100, 100}, kStyleVisible));
  ASSERT_TRUE(leaf.Create(&mid, Rect{0, 0, 50, 50}, kStyleVisible));
  // The leaf and its parent both carry the visible style; the hidden top window alone makes the
  // answer false.
  EXPECT_FALSE(leaf.IsVisible());
  top.Show(true);
  EXPECT_TRUE(leaf.IsVisible());
  mid.Show(false);
  EXPECT_FALSE(leaf.IsVisible());
  // IsShown reports the window's own state and ignores the hidden parent, where IsVisible takes
  // the whole chain into account.
  EXPECT_TRUE(leaf.IsShown());
  mid.Show(true);
  EXPECT_TRUE(leaf.IsVisible());
}

TEST_F(UiTest, MouseButtonsArriveInTheSystemOrder) {
  struct Case {
    // Only the third notification depends on the style: with kStyleDblClks the second press
    // arrives as a double click, without it as another plain press. The flag word is 1 on a press
    // and 0 on a release.
    unsigned style;
    const char* third;
  } cases[] = {{kStyleDblClks, "ldbl 1 5,6"}, {0, "ldown 1 5,6"}};
  for (const Case& c : cases) {
    TraceWindow w;
    ASSERT_TRUE(w.Create(nullptr, Rect{0, 0, 100, 100}, kStyleVisible | c.style));
    w.trace.clear();
    t::DoubleClick(w, Point{5, 6});
    EXPECT_EQ(w.trace, (std::vector<std::string>{"ldown 1 5,6", "lup 0 5,6", c.third,
                                                 "lup 0 5,6"}));
  }
}

TEST_F(UiTest, PostsArriveInOrderLaterAndNeverForAGoneWindow) {
  auto w = std::make_unique<TraceWindow>();
  ASSERT_TRUE(w->Create(nullptr, Rect{0, 0, 10, 10}, 0));
  w->trace.clear();
  // The handle is kept by value, so it can still be used for posting after the window object has
  // been deleted.
  const WindowHandle h = w->Handle();
  EXPECT_TRUE(Post(h, kWmApp + 1, 1));
  EXPECT_TRUE(Post(h, kWmApp + 2, 2));
  EXPECT_TRUE(w->trace.empty()) << "a post is never handled inside the call";
  // From other threads too.
  std::thread th([h] {
    for (int i = 3; i < 8; ++i) Post(h, kWmApp + 3, static_cast<uintptr_t>(i));
  });
  // Joining first means all five posts of the thread are made before the wait begins. With the two
  // earlier ones that makes seven messages, and value i sits at index i - 1.
  th.join();
  ASSERT_TRUE(t::WaitFor([&] { return w->trace.size() == 7; }));
  EXPECT_EQ(w->trace[0], "msg 1 1");
  EXPECT_EQ(w->trace[1], "msg 2 2");
  for (int i = 3; i < 8; ++i) EXPECT_EQ(w->trace[i - 1], "msg 3 " + std::to_string(i));
  // Left in the queue on purpose: the window is destroyed before events are processed again.
  Post(h, kWmApp + 9);
  // A child whose parent goes first is gone too.
  TraceWindow child;
  // The child object lives on the stack and outlives its parent, so the test can ask it afterwards
  // whether its window still exists.
  ASSERT_TRUE(child.Create(w.get(), Rect{0, 0, 5, 5}, kStyleVisible));
  const WindowHandle ch = child.Handle();
  w.reset();
  EXPECT_FALSE(Post(h, kWmApp + 1));
  EXPECT_FALSE(Post(ch, kWmApp + 1));
  EXPECT_FALSE(child.Exists());
  t::ProcessEvents();  // the pending message of the gone window is dropped (ASan watches)
}

TEST_F(UiTest, TimersAndDelayedPostsDieWithTheirWindow) {
  auto w = std::make_unique<TraceWindow>();
  ASSERT_TRUE(w->Create(nullptr, Rect{0, 0, 10, 10}, 0));
  w->trace.clear();
  w->SetTimer(7, 1);
  // Two ticks show that the timer repeats instead of firing once.
  ASSERT_TRUE(t::WaitFor([&] { return w->trace.size() >= 2; }));
  w->KillTimer(7);
  // Cleared after the timer is stopped, so a stray tick would spoil the exact comparison that
  // follows.
  w->trace.clear();
  w->PostDelayed(5, kWmApp + 4, 44);
  ASSERT_TRUE(t::WaitFor([&] { return !w->trace.empty(); }));
  EXPECT_EQ(w->trace, (std::vector<std::string>{"msg 4 44"}));

  bool ran = false;
  // Three kinds of pending work are started and the window is deleted before events run. Only the
  // After callback can set the flag; the timer and the delayed message would write to the freed
  // trace instead.
  w->SetTimer(1, 1);
  w->PostDelayed(1, kWmApp + 5);
  w->After(1, [&ran] { ran = true; });
  w.reset();
  // Nothing of the destroyed window may run (AddressSanitizer would see it).
  EXPECT_FALSE(t::WaitFor([&] { return ran; }, 50));
}

TEST_F(UiTest, CaptureOfAPaintedWindow) {
  class Red : public Window {
    // Right and bottom edges are exclusive: columns 2 to 5 and rows 3 to 7 turn red. The pixel
    // checks therefore take both inner corners and the first column and row outside.
    void OnPaint(Painter& p) override { p.FillRect(Rect{2, 3, 6, 8}, Rgb(255, 0, 0)); }
  } w;
  ASSERT_TRUE(w.Create(nullptr, Rect{0, 0, 20, 20}, kStyleVisible));
  auto s = w.CaptureClient();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->BitCount(), 24);
  EXPECT_EQ(t::PixelAt(*s, 2, 3), Rgb(255, 0, 0));
  EXPECT_EQ(t::PixelAt(*s, 5, 7), Rgb(255, 0, 0));
  EXPECT_NE(t::PixelAt(*s, 6, 7), Rgb(255, 0, 0));
  EXPECT_NE(t::PixelAt(*s, 5, 8), Rgb(255, 0, 0));
}

TEST_F(UiTest, MetricsComeFromTheOneScreen) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const Rect work = Ui().WorkArea();
  EXPECT_GT(work.Width(), 0);
  // rfind with position 0 is a prefix test, so a platform string with options after the name
  // matches too. The fixed screen size is expected on that platform only.
  if (platform != nullptr && std::string(platform).rfind("offscreen", 0) == 0) {
    EXPECT_EQ(Ui().Metric(kSmCxScreen), 1280);
    EXPECT_EQ(Ui().Metric(kSmCyScreen), 1024);
  }
  EXPECT_GT(Ui().Metric(kSmCxVScroll), 0);
}

TEST_F(UiTest, TopLevelPlacement) {
  TraceWindow w;
  ASSERT_TRUE(w.Create(nullptr, Rect{10, 20, 410, 320}, kStyleVisible));
  w.SetMinTrackSize(300, 200);
  // Asks for 100x100, below the minimum of 300x200 set just before, so the client width has to end
  // up at 300 or more.
  w.Move(10, 20, 100, 100);
  t::ProcessEvents();
  EXPECT_GE(w.GetClientRect().right, 300) << "never smaller than the minimum";
  // This size is the one GetNormalRect must still report once the window is maximized.
  w.Move(10, 20, 400, 300);
  w.ShowMaximized();
  t::ProcessEvents();
  EXPECT_TRUE(w.IsMaximized());
  const Rect normal = w.GetNormalRect();
  EXPECT_EQ(normal.Width(), 400);
  EXPECT_EQ(normal.Height(), 300);
}
