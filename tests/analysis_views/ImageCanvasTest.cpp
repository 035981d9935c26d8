/*
 * The tests put an ImageCanvas into a visible window, feed it phantom planes and ROIs, and check
 * the order of its logged calls, the captured pixels and the recorded overlay texts. Redraw
 * renders a frame and hands it to NotifyRedrawImage, which asks for a repaint; the painting itself
 * comes later through the message loop. m_redraw_state tells how far a request has got, so tests
 * wait for it to become idle before they look. The fixture owns the planes, controller and ROI
 * list, and the canvases merely point to them.
 */
#include "analysis/views/ImageCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/testing/ui_testing.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Phantom.h"

using namespace plat::ui;
namespace t = plat::ui::testing;

namespace {

constexpr Colour kYellow = Rgb(255, 255, 0);

class ImageCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!t::StartApp()) GTEST_SKIP();
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 700, 700}, kStyleVisible));
    controller.SetPlaneImageContainer(&planes);
    controller.SetAllPlanes(true);
  }
  // The test's local canvases are gone by now. Messages still queued are handled here, while the
  // parent window and the containers exist.
  void TearDown() override { t::ProcessEvents(); }

  int AddPlane(const phantom::PhantomRecipe& recipe) {
    // release() gives the plane to the container, which is why only its id is passed on.
    const int id = planes.AddPlaneImage(phantom::MakePlaneImage(recipe).release());
    // The first plane becomes the current one; later calls leave it alone because an id of 0
    // stands for none.
    if (controller.GetCurrentPlaneId() == 0) controller.SetCurrentPlaneId(id);
    return id;
  }
  // A canvas on the first plane, created last so its first size runs the
  // first rendering.
  void Make(ImageCanvas& c, int w = 512, int h = 512, int mosaic = 0) {
    // The pointers and the plane id must be in place before CreateView, because creation sends the
    // first size and that already renders.
    c.m_visualization_controller = &controller;
    c.m_roi_info_container = &rois;
    c.m_mosaic = mosaic;
    c.m_planeImageId = planes.GetCount() > 0 ? planes.GetPlaneImageByIndex(0)->m_planeImageId : 0;
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(c.CreateView(&top, Rect{0, 0, w, h}));
    Settle(c);
  }
  // Until no canvas message is pending.
  static void Settle(ImageCanvas& c) {
    t::ProcessEvents();
    // A delayed redraw may still be waiting for its time, which one pass over the events would not
    // cover. The last pass handles the repaint that such a redraw asks for. The result of the wait
    // is not checked here.
    t::WaitFor([&] { return c.m_redraw_state == kRedrawIdle; });
    t::ProcessEvents();
  }
  // The names of the canvas's "called" lines, in order.
  static std::vector<std::string> Calls(const LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& l : log.Lines()) {
      const size_t p = l.find("ImageCanvas::");
      if (p == std::string::npos) continue;
      size_t e = p;
      while (e < l.size() && (std::isalnum(static_cast<unsigned char>(l[e])) || l[e] == ':')) ++e;
      // 13 is the length of "ImageCanvas::". The scan accepts colons, so it starts at the class
      // name and stops after the method name: "ImageCanvas::OnSize called" yields "OnSize".
      out.push_back(l.substr(p + 13, e - p - 13));
    }
    return out;
  }
  // The linear window from value to grey: for value 0, centre 40 and width 400 it is (0 + 160) /
  // 400 * 255 = 102. Values outside the window stop at 0 or 255.
  static int Grey(double value, double centre, double width) {
    const double g = (value - (centre - width / 2)) / width * 255;
    return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, g))));
  }
  static void ExpectGrey(const plat::gfx::Surface& s, int x, int y, int grey) {
    const Colour c = t::PixelAt(s, x, y);
    // Three levels of tolerance allow for rounding and scaling in the rendering.
    EXPECT_NEAR(plat::gfx::RedOf(c), grey, 3) << x << "," << y;
    EXPECT_EQ(plat::gfx::RedOf(c), plat::gfx::GreenOf(c)) << x << "," << y;
  }

  Window top;
  PlaneImageContainer planes;
  VisualizationController controller;
  RoiInfoContainer rois;
};

// A plateau of 0 means no plateau, so the plain disc of water is left.
phantom::PhantomRecipe Disc(int instance = 1, double plateau = 0) {
  phantom::PhantomRecipe r;
  r.instanceNumber = instance;
  if (plateau != 0) {
    r.plateaus.push_back(phantom::Plateau{});
    r.plateaus.back().value = plateau;
    r.plateaus.back().radius = 30;
  }
  return r;
}

}  // namespace

TEST_F(ImageCanvasTest, RedrawDeliversThenRepaintsThenPaints) {
  AddPlane(Disc());
  // Capturing starts before the canvas is created, so that the calls made during creation are in
  // the list.
  LogCapture log;
  ImageCanvas c;
  Make(c);
  auto shot = c.CaptureClient();
  const std::vector<std::string> calls = Calls(log);
  const std::vector<std::string> want = {"OnSize", "Redraw", "NotifyRedrawImage", "Repaint",
                                         "OnMessageRepaintImage"};
  // Guards the iterator range below, which needs at least five entries. Further calls may follow
  // those five, and the capture makes OnPaint the last one.
  ASSERT_GE(calls.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), want);
  EXPECT_EQ(calls.back(), "OnPaint");
  // The phantom is centred at the window's grey levels: water 0 HU and air.
  ExpectGrey(*shot, 256, 256, Grey(0, 40, 400));
  ExpectGrey(*shot, 256, 100, Grey(0, 40, 400));
  ExpectGrey(*shot, 256, 40, 0);
}

TEST_F(ImageCanvasTest, RequestsWhileBusyMergeIntoOneLaterRedraw) {
  AddPlane(Disc());
  // Sends two more requests from inside a rendering, the moment at which the canvas is busy. The
  // counter arms one notification; for later ones it is zero or negative and nothing extra
  // happens.
  struct Eager : ImageCanvas {
    int asks = 0;
    void NotifyRedrawImage(int done, const DisplayBitmapHeader* h, const FrameBuffer* p) override {
      if (asks-- > 0) {
        Redraw();
        Redraw();
        EXPECT_EQ(m_redraw_state, kRedrawPending);
      }
      ImageCanvas::NotifyRedrawImage(done, h, p);
    }
  };
  Eager c;
  Make(c);
  // The first rendering is over by now, so the log holds nothing but the requests made below.
  LogCapture log;
  c.asks = 1;
  EXPECT_TRUE(c.Redraw());
  // The delayed message has been arranged but cannot have run yet, because no events were
  // processed since.
  EXPECT_EQ(c.m_redraw_state, kRedrawScheduled);
  Settle(c);
  std::vector<std::string> calls = Calls(log);
  // Paints and repaint messages are taken out because their place depends on when the message loop
  // delivers them.
  calls.erase(std::remove(calls.begin(), calls.end(), "OnPaint"), calls.end());
  calls.erase(std::remove(calls.begin(), calls.end(), "OnMessageRepaintImage"), calls.end());
  // The two inner requests come before the base class logs its NotifyRedrawImage. Together they
  // cause a single DelayedActionBody and one further rendering, not two.
  EXPECT_EQ(calls, (std::vector<std::string>{"Redraw", "Redraw", "Redraw", "NotifyRedrawImage",
                                              "Repaint", "DelayedActionBody",
                                              "OnMessageRemakeImage", "Redraw",
                                              "NotifyRedrawImage", "Repaint"}));
}

TEST_F(ImageCanvasTest, ADestroyedCanvasRunsNoDelayedMessage) {
  AddPlane(Disc());
  LogCapture log;
  {
    ImageCanvas c;
    Make(c);
    // Setting the state by hand puts the canvas where a busy one would be, so the next
    // notification schedules a delayed redraw without a real rendering.
    c.m_redraw_state = kRedrawPending;
    c.NotifyRedrawImage(0, nullptr, nullptr);  // schedules the delayed redraw
    EXPECT_EQ(c.m_redraw_state, kRedrawScheduled);
  }
  // Drops the lines of creation and destruction; whatever is logged from here on came after the
  // canvas's end.
  log.Clear();
  // The condition is never true, so the wait lasts its full time and gives a leftover message the
  // chance to arrive.
  t::WaitFor([] { return false; }, 120);
  EXPECT_TRUE(Calls(log).empty()) << "a call reached a destroyed canvas";
}

TEST_F(ImageCanvasTest, APaintWhileAnotherThreadHoldsTheImageLockRetries) {
  AddPlane(Disc());
  ImageCanvas c;
  Make(c);
  LogCapture log;
  // held makes sure that the lock is taken before the paint starts, and release keeps it taken
  // until the paint has returned.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    c.m_image_lock.Enter();
    held = true;
    while (!release) std::this_thread::yield();
    c.m_image_lock.Leave();
  });
  while (!held) std::this_thread::yield();
  // The capture is needed for the paint it causes; its pixels are not examined.
  auto first = c.CaptureClient();
  release = true;
  // Joining comes before the first ASSERT: a failure that returned with the thread still joinable
  // would end the whole program. The thread can finish because release is already set.
  holder.join();
  ASSERT_TRUE(t::WaitFor([&] { return log.Contains("ImageCanvas::OnMessageRepaintImage"); }));
  const std::vector<std::string> calls = Calls(log);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"OnPaint", "Repaint", "DelayedActionBody",
                                      "OnMessageRepaintImage"}));
  // With the lock free again, the image appears without a new rendering having been asked for.
  ExpectGrey(*c.CaptureClient(), 256, 256, Grey(0, 40, 400));
}

TEST_F(ImageCanvasTest, NothingToShowIsBlack) {
  ImageCanvas empty;
  Make(empty);  // no planes at all
  auto s = empty.CaptureClient();
  EXPECT_EQ(t::PixelAt(*s, 256, 256), 0u);
  AddPlane(Disc());
  ImageCanvas none;
  // This canvas has a picture to begin with. The black pixel further down therefore shows that a
  // failed Redraw also drops the old picture.
  Make(none);
  none.m_planeImageId = 0;
  EXPECT_FALSE(none.Redraw());
  EXPECT_EQ(t::PixelAt(*none.CaptureClient(), 256, 256), 0u);
  none.m_planeImageId = 999;  // a plane that is gone
  EXPECT_FALSE(none.Redraw());
  none.m_visualization_controller = nullptr;
  EXPECT_FALSE(none.Redraw());
  EXPECT_EQ(t::PixelAt(*none.CaptureClient(), 256, 256), 0u);
}

// Mode 0 changes the level and mode 1 the width. A mostly vertical step belongs to the level, a
// mostly horizontal one to the width, and a step that disagrees with the present mode only
// switches it. In the last case the first 10 pixels switch and the next 10 raise the level from 40
// to 50.
TEST_F(ImageCanvasTest, DraggingChangesLevelOrWidthByTheDominantAxis) {
  const int id = AddPlane(Disc());
  ImageCanvas c;
  Make(c);
  PlaneImage* plane = planes.GetPlaneImage(id);
  auto window = [&] { return plane->m_windowList[0].get(); };
  auto set = [&](double wl, double ww) {
    window()->m_center = wl;
    window()->m_width = ww;
  };
  struct Step {
    const char* what;
    double wl, ww;
    int mode;
    std::vector<Point> path;
    double want_wl, want_ww;
    int want_mode;
  } steps[] = {
      {"first step in width mode", 40, 2000, 1, {{256, 256}, {259, 256}}, 40, 2024, 1},
      {"the switch step changes nothing", 40, 2000, 1, {{200, 200}, {200, 190}}, 40, 2000, 0},
      {"level up", 40, 400, 0, {{300, 300}, {300, 290}}, 50, 400, 0},
      {"level down above 500", 1000, 400, 0, {{310, 300}, {310, 305}}, 990, 400, 0},
      {"width raised to 1", 40, 10, 1, {{320, 300}, {300, 300}}, 40, 1, 1},
      {"a repeated point is ignored", 40, 400, 1, {{300, 300}, {300, 300}}, 40, 400, 1},
      {"switch, then level", 40, 400, 1, {{256, 256}, {256, 246}, {256, 236}}, 50, 400, 0},
  };
  for (const Step& s : steps) {
    set(s.wl, s.ww);
    // The mode outlives a drag, so each case sets its own starting mode.
    c.m_drag_mode = s.mode;
    t::Drag(c, s.path);
    Settle(c);
    EXPECT_DOUBLE_EQ(window()->m_center, s.want_wl) << s.what;
    EXPECT_DOUBLE_EQ(window()->m_width, s.want_ww) << s.what;
    EXPECT_EQ(c.m_drag_mode, s.want_mode) << s.what;
    EXPECT_FALSE(c.HasCapture());
    // Zero means that each hiding of the cursor during the drag was matched by a showing.
    EXPECT_EQ(CursorCounter(), 0);
  }
  // The new window is what shows: water at WL 40 and a narrow width.
  set(40, 100);
  // The window was changed directly in the plane, and the canvas learns of that only through a new
  // rendering.
  c.Redraw();
  Settle(c);
  ExpectGrey(*c.CaptureClient(), 256, 256, Grey(0, 40, 100));
}

TEST_F(ImageCanvasTest, RoiOutlinesAtTheirEdges) {
  AddPlane(Disc());
  RoiInfo rect;
  rect.m_shape = RoiInfo::kShapeRectangle;
  rect.m_centerX = 0;
  rect.m_centerY = 0;
  rect.m_width = 40;  // mm, 0.5 mm pixels fitted to 512: 80 pixels
  rect.m_height = 20;
  rois.AddRoiInfo(rect);
  RoiInfo circle;
  circle.m_shape = RoiInfo::kShapeCircle;
  // This ROI is given in pixels for both centre and size, so the pixel spacing plays no part:
  // 355.5 - 30 puts the left edge near 325.
  circle.m_centerUnit = circle.m_sizeUnit = RoiInfo::kUnitPixel;
  circle.m_centerX = 355.5;
  circle.m_centerY = 155.5;
  circle.m_width = 60;
  circle.m_height = 60;
  rois.AddRoiInfo(circle);
  // A NaN width gives no usable edges. It must not keep the two good outlines from being drawn.
  RoiInfo broken = rect;
  broken.m_width = std::nan("");
  rois.AddRoiInfo(broken);
  ImageCanvas c;
  Make(c);
  auto s = c.CaptureClient();
  // Rectangle: X1 = R(-20 / 0.5 + 255.5) = 216, X2 = 296, Y1 = 236, Y2 = 276.
  auto yellow_near = [&](int x, int y) {
    // One pixel of leeway on each side covers the rounding of the edges.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (t::PixelAt(*s, x + dx, y + dy) == kYellow) return true;
    return false;
  };
  EXPECT_TRUE(yellow_near(216, 256));
  EXPECT_TRUE(yellow_near(295, 256));
  EXPECT_TRUE(yellow_near(256, 236));
  EXPECT_TRUE(yellow_near(256, 275));
  // The middle and a point 11 pixels outside the left edge stay free, so it is an outline and not
  // a filled area.
  EXPECT_FALSE(yellow_near(256, 256));
  EXPECT_FALSE(yellow_near(205, 256));
  // Circle in pixel units: the box 325 .. 385 x 125 .. 185 (d = 60).
  EXPECT_TRUE(yellow_near(325, 155));
  EXPECT_TRUE(yellow_near(384, 155));
  EXPECT_TRUE(yellow_near(355, 125));
  EXPECT_FALSE(yellow_near(355, 155));
}

TEST_F(ImageCanvasTest, MosaicCellsAndTheirRois) {
  // 800 lies above the window of -160 .. 240 and -500 below it, so the cell centres are pure white
  // and pure black.
  AddPlane(Disc(1, 800));
  AddPlane(Disc(2, -500));
  RoiInfo roi;
  roi.m_shape = RoiInfo::kShapeRectangle;
  roi.m_width = 40;
  roi.m_height = 40;
  rois.AddRoiInfo(roi);
  rois.AddRoiInfo(roi);
  rois.AddRoiInfo(roi);
  ImageCanvas c;
  Make(c, 512, 512, 1);
  auto s = c.CaptureClient();
  // Two planes fill the upper row; each is shrunk whole into its cell.
  ExpectGrey(*s, 128, 128, Grey(800, 40, 400));
  ExpectGrey(*s, 384, 128, Grey(-500, 40, 400));
  ExpectGrey(*s, 128, 20, 0);
  // The lower half keeps the zero pixels of the mosaic frame, windowed.
  ExpectGrey(*s, 128, 300, Grey(0, 40, 400));
  ExpectGrey(*s, 384, 500, Grey(0, 40, 400));
  // ROI k + i in cell i with the canvas's own plane's geometry; with three
  // ROIs cells 0 to 2 get one.
  auto yellow_in = [&](int x0, int y0) {
    int n = 0;
    for (int y = y0; y < y0 + 256; ++y)
      for (int x = x0; x < x0 + 256; ++x) n += t::PixelAt(*s, x, y) == kYellow;
    return n;
  };
  EXPECT_GT(yellow_in(0, 0), 100);
  EXPECT_GT(yellow_in(256, 0), 100);
  EXPECT_GT(yellow_in(0, 256), 100);
  // There are three ROIs, so nothing is left for the fourth cell.
  EXPECT_EQ(yellow_in(256, 256), 0);
}

TEST_F(ImageCanvasTest, OddViewsAndEmptyViews) {
  for (int i = 1; i <= 4; ++i) AddPlane(Disc(i, 100 * i));
  ImageCanvas odd;
  // Halving 511 x 509 in whole numbers gives cells of 255 x 254, which leaves one column and one
  // row over.
  Make(odd, 511, 509, 1);
  auto s = odd.CaptureClient();
  ASSERT_EQ(s->Width(), 511);
  // Cells at (0, 0), (255, 0), (0, 254), (255, 254); each centre shows its plane.
  ExpectGrey(*s, 127, 127, Grey(100, 40, 400));
  ExpectGrey(*s, 255 + 127, 127, Grey(200, 40, 400));
  ExpectGrey(*s, 127, 254 + 127, Grey(300, 40, 400));
  ExpectGrey(*s, 255 + 127, 254 + 127, Grey(400, 40, 400));
  ImageCanvas zero;
  Make(zero, 0, 0, 0);
  EXPECT_FALSE(zero.Redraw());
  ImageCanvas tiny;
  // Half of one pixel is zero in whole numbers, so a mosaic cell would have no area and there is
  // nothing to render.
  Make(tiny, 1, 1, 1);
  EXPECT_FALSE(tiny.Redraw());
}

// ---- overlay

namespace {
std::map<std::string, Point> Texts(const std::vector<TextRecord>& records) {
  std::map<std::string, Point> m;
  // Of equal texts the last position wins. Looking up a missing text with [] adds it at 0, 0, so a
  // count() has to come before the lookup to mean anything.
  for (const TextRecord& r : records) m[r.text] = Point{r.x, r.y};
  return m;
}
}  // namespace

TEST_F(ImageCanvasTest, OverlayTextsAndOrigins) {
  phantom::PhantomRecipe r = Disc(7);
  r.rows = 512;
  r.columns = 256;
  const int id = AddPlane(r);
  PlaneImage* p = planes.GetPlaneImage(id);
  // The values are chosen to tell rounding from cutting: 119.5 kVp becomes 120, but -600.7 and
  // 1500.9 in the window lose their fraction and become -600 and 1500.
  p->m_numberOfFrames = 3;
  p->m_exposureTime = 1500;
  p->m_kvp = 119.5;
  p->m_xRayTubeCurrent = 200;
  p->m_patientName = "YAMADA^TARO";
  p->m_studyId = std::string("表\x81", 2) + "x";  // a broken byte is substituted, no more
  p->m_bodyPartExamined = std::string(600, 'A');
  p->m_windowList[0]->m_center = -600.7;
  p->m_windowList[0]->m_width = 1500.9;
  ImageCanvas c;
  Make(c);
  std::vector<TextRecord> records;
  // The canvas keeps the pointer and fills the list at the next paint. It is detached after the
  // capture so that later paints do not add to it.
  c.RecordOverlay(&records);
  c.CaptureClient();
  c.RecordOverlay(nullptr);
  MemoryDc probe(4, 4);
  // A 512-pixel view writes with font height -12. Measuring that font here keeps the expected rows
  // right whatever font the machine supplies.
  probe.SelectFont(Font{"", -12, 400, false});
  const int h = probe.GetTextMetrics().height;
  auto m = Texts(records);
  EXPECT_EQ(m["Img: 7  (1/3)"].y, 3 * h);
  EXPECT_EQ(m.count("Image Size: 512 x 256"), 1u);
  EXPECT_EQ(m["Image Size: 512 x 256"].y, 4 * h);
  EXPECT_EQ(m.count("1.500 [sec]"), 1u);
  // The lower texts are counted upwards from the bottom edge: this line is at 512 and the kVp line
  // two rows above it. In the same way x = 512 is the right edge to which WL is aligned.
  EXPECT_EQ(m["1.500 [sec]"].y, 512);
  EXPECT_EQ(m.count("200 [mA]"), 1u);
  EXPECT_EQ(m.count("120 [kVp]"), 1u);
  EXPECT_EQ(m["120 [kVp]"].y, 512 - 2 * h);
  EXPECT_EQ(m.count("WL: -600"), 1u);
  EXPECT_EQ(m["WL: -600"].x, 512);
  EXPECT_EQ(m["WW: 1500"].y, 512 - h);
  EXPECT_EQ(m.count("YAMADA TARO"), 1u);
  EXPECT_EQ(m.count(std::string(511, 'A')), 1u) << "a line is cut at 511 characters";
  EXPECT_EQ(m.count("Std: " + std::string("表\x81", 2) + "x"), 1u);

  // -0.5 kVp rounds to -1; a KVP that is no number leaves its line out;
  // Anonymous replaces the name; a window index outside the list drops WL
  // and WW.
  p->m_kvp = -0.5;
  p->m_numberOfFrames = 1;
  c.m_anonymous = 1;
  records.clear();
  c.RecordOverlay(&records);
  // No Redraw is needed after the changes, because the overlay is put together from the plane at
  // each paint.
  c.CaptureClient();
  m = Texts(records);
  EXPECT_EQ(m.count("-1 [kVp]"), 1u);
  EXPECT_EQ(m.count("Img: 7"), 1u);
  EXPECT_EQ(m.count("Anonymous"), 1u);
  EXPECT_EQ(m.count("YAMADA TARO"), 0u);
  p->m_kvp = std::nan("");
  p->m_currentWindowIndex = 5;
  p->m_sopClassIndex = 3;
  // A paint appends to the list, so the old entries must go or the checks for absent texts would
  // find them. Recording is still on from the previous step.
  records.clear();
  c.CaptureClient();
  m = Texts(records);
  c.RecordOverlay(nullptr);
  EXPECT_EQ(m.count("WL: -600"), 0u);
  EXPECT_EQ(m.count("WW: 1500"), 0u);
  EXPECT_EQ(m.count("1.500 [sec]"), 0u) << "the scan condition is for CT images only";
  EXPECT_EQ(m.count("Image Size: 512 x 256"), 1u);
}

TEST_F(ImageCanvasTest, OverlayFontFollowsTheViewAndCellsGetTheirLines) {
  for (int i = 1; i <= 3; ++i) AddPlane(Disc(i + 10));
  ImageCanvas c;
  Make(c, 512, 512, 1);
  std::vector<TextRecord> records;
  c.RecordOverlay(&records);
  auto s = c.CaptureClient();
  c.RecordOverlay(nullptr);
  MemoryDc probe(4, 4);
  probe.SelectFont(Font{"", -12, 400, false});
  // The font follows the height of the whole view, 512, and not the 256 of a cell; the rows below
  // are therefore measured with -12.
  const int h = probe.GetTextMetrics().height;
  auto m = Texts(records);
  EXPECT_EQ(m["Img: 12"].x, 256);
  EXPECT_EQ(m["Img: 12"].y, 3 * h);
  EXPECT_EQ(m["Img: 13"].x, 0);
  EXPECT_EQ(m["Img: 13"].y, 256 + 3 * h);
  EXPECT_EQ(m.count("Img: 14"), 0u) << "three planes: cells 1 and 2";
  // White text with a black edge over the image (a larger view, font -20).
  ImageCanvas big;
  // The font height is a fortieth of the view height: 800 gives -20, 512 gives -12 after cutting,
  // and 30 would give 0, which is raised to -1.
  Make(big, 800, 800, 0);
  records.clear();
  big.RecordOverlay(&records);
  auto bs = big.CaptureClient();
  big.RecordOverlay(nullptr);
  const Point img = Texts(records)["Img: 11"];
  int white = 0, black = 0;
  // h belongs to the smaller font, so twice its height is searched to take in a line of the larger
  // one.
  for (int y = img.y; y < img.y + 2 * h; ++y) {
    for (int x = 0; x < 100; ++x) {
      const int red = plat::gfx::RedOf(t::PixelAt(*bs, x, y));
      white += red > 220;
      black += red < 30;
    }
  }
  EXPECT_GT(white, 20);
  EXPECT_GT(black, 20);
  (void)s;

  // A view lower than 40 pixels writes with a font of height -1.
  ImageCanvas low;
  Make(low, 200, 30, 0);
  records.clear();
  low.RecordOverlay(&records);
  low.CaptureClient();
  low.RecordOverlay(nullptr);
  MemoryDc one(4, 4);
  one.SelectFont(Font{"", -1, 400, false});
  m = Texts(records);
  // "Ser: 0" is the third line from the top, two rows down, even when a row is only as high as the
  // smallest font.
  EXPECT_EQ(m["Ser: 0"].y, 2 * one.GetTextMetrics().height);
}
