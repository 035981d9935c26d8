/*
 * Checks how source pixels are resampled into a view and how the controller turns that view into a
 * windowed display bitmap. The kernel tests call the resampling functions directly, mostly on
 * generated patterns, and compare with values worked out by hand. The controller tests build
 * planes with MakePlane, hand them to a container and read the outcome through Listener, which
 * stores each notification. In signed frames -32768 marks view pixels that have no source value;
 * Code cannot produce it, so an outside pixel is never mistaken for a copied one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/VisualizationController.h"
#include "analysis/VisualizationResample.h"
#include "dicom/image/RawImage.h"
#include "tests/support/LogCapture.h"

namespace {

// Values lie between -1000 and 1999 and step by 7 per column and 13 per row, apart from the wrap
// at 3000, so swapped axes or a shift by one pixel show up. Code(3, 4) is 21 + 52 - 1000 = -927,
// while Code(4, 3) is 28 + 39 - 1000 = -933.
int16_t Code(int c, int r) { return static_cast<int16_t>((c * 7 + r * 13) % 3000 - 1000); }

std::vector<int16_t> Source(int W, int H) {
  std::vector<int16_t> s(static_cast<size_t>(W) * H);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) s[r * W + c] = Code(c, r);
  return s;
}

// 512 x 512 pixels over 256 x 256 mm, shown with the view field of view
// 256 x 256 mm around the centre.
struct Kernel {
  const char* name;
  // The arguments come in two groups of the same shape: pixels, width and height, field of view in
  // mm and centre, first for the source and then for the view.
  void (*run)(const int16_t*, int, int, double, double, double, double, int16_t*, int, int,
              double, double, double, double);
};

TEST(DisplayResample, ViewPitchEqualToTheSourceMapsPixelsOntoPixels) {
  const std::vector<int16_t> src = Source(512, 512);
  const Kernel kernels[] = {{"nearest", ResampleNearest<int16_t>},
                            {"bilinear", ResampleBilinear<int16_t>},
                            {"bicubic", ResampleBicubic<int16_t>}};
  for (const Kernel& k : kernels) {
    SCOPED_TRACE(k.name);
    // The fill value 1 differs from the outside value, so a kernel that merely skips the border
    // instead of writing -32768 there fails.
    std::vector<int16_t> out(512 * 512, 1);
    k.run(src.data(), 512, 512, 256, 256, 0, 0, out.data(), 512, 512, 256, 256, 0, 0);
    // The border each kernel leaves depends on its neighbourhood, so the kernel is recognised by
    // its function pointer.
    const bool bicubic = k.run == ResampleBicubic<int16_t>;
    for (int i = 0; i < 512; ++i) {
      for (int j = 0; j < 512; ++j) {
        // Bilinear never writes the last row or column (only a right-hand
        // neighbour); bicubic keeps two on the far side and one on the near.
        const bool written = bicubic ? (i >= 1 && i <= 509 && j >= 1 && j <= 509)
                             : k.run == ResampleBilinear<int16_t> ? (i <= 510 && j <= 510)
                                                                  : true;
        const int16_t expected = written ? src[i * 512 + j] : int16_t{-32768};
        // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 262144 of them
        // per kernel.
        ASSERT_EQ(out[i * 512 + j], expected) << j << "," << i;
      }
    }
  }
}

// Source pixels are 0.5 mm and view pixels 1 mm wide, so view pixel (j, i) covers the 2 x 2 block
// starting at column 2j, row 2i. For j = i = 1 the codes are -960, -953, -947 and -940, and the
// mean is -950.
TEST(DisplayResample, LargerViewPixelsAverageTheAreaTheyCover) {
  const std::vector<int16_t> src = Source(512, 512);
  std::vector<int16_t> out(256 * 256);
  // Pitch 1.0 > 0.5: the mode's kernel gives way to the area average.
  ResampleWithMode<int16_t>(kInterpolationBicubic, src.data(), 512, 512, 256, 256, 0, 0,
                            out.data(), 256, 256, 256, 256, 0, 0);
  auto s = [&](int c, int r) { return static_cast<double>(src[r * 512 + c]); };
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      // The outermost ring of view pixels gets the outside value even though the view covers
      // exactly the source area.
      const bool edge = i == 0 || j == 0 || i == 255 || j == 255;
      // Column 2j + 2 is covered with weight 0.
      const double mean =
          (s(2 * j, 2 * i) + s(2 * j + 1, 2 * i) + s(2 * j, 2 * i + 1) + s(2 * j + 1, 2 * i + 1)) /
          4.0;
      // The mean of four such codes is a whole number: the first code + 10, less 750 for each of
      // the others that wrapped at 3000. The truncation therefore never decides the expected
      // value.
      const int16_t expected = edge ? int16_t{-32768} : static_cast<int16_t>(std::trunc(mean));
      ASSERT_EQ(out[i * 256 + j], expected) << j << "," << i;
    }
  }
}

// With a field of view of 0 x 0 the view pitch is 0, so all 15 view pixels land on the image
// centre. In an 8 x 8 source that is halfway between columns 3 and 4 and rows 3 and 4, where
// bilinear gives the mean of four pixels: (-940 - 933 - 927 - 920) / 4 = -930.
TEST(DisplayResample, UnfittedViewShowsTheCentreValue) {
  const std::vector<int16_t> src = Source(8, 8);
  std::vector<int16_t> out(5 * 3);
  ResampleWithMode<int16_t>(kInterpolationBilinear, src.data(), 8, 8, 8, 8, 0, 0, out.data(), 5,
                            3, 0, 0, 0, 0);
  const double centre = (Code(3, 3) + Code(4, 3) + Code(3, 4) + Code(4, 4)) / 4.0;
  for (int16_t v : out) EXPECT_EQ(v, static_cast<int16_t>(std::lround(centre)));
}

TEST(DisplayResample, SinglePointCases) {
  // One view pixel lands at centred source position (cx / 1, -cy / 1) of an
  // 8 x 8 source of 8 x 8 mm.
  auto one = [](auto kernel, const auto& src, double cx, double cy) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(src[0])>>;
    // 77 is none of the expected results, so a kernel that leaves the pixel untouched is noticed.
    // The cast to int on return lets 8-bit and 16-bit results be compared as numbers.
    T out = 77;
    kernel(src.data(), 8, 8, 8.0, 8.0, 0.0, 0.0, &out, 1, 1, 1.0, 1.0, cx, cy);
    return static_cast<int>(out);
  };
  // Bicubic on rows reading 0, 0, 0, 255 at fx = 0.5: 255 x k(1.5) = -31.875,
  // rounded to -32 and kept in 8 bits: 224.
  std::vector<uint8_t> step(64, 0);
  // Column = 3.5 + cx and row = 3.5 - cy, so (-1.0, 0.5) is column 2.5, row 3. The four columns
  // used are 1 to 4, and column 4 holds the only value that is not 0.
  for (int r = 0; r < 8; ++r) step[r * 8 + 4] = 255;
  EXPECT_EQ(one(ResampleBicubic<uint8_t>, step, -1.0, 0.5), 224);
  EXPECT_DOUBLE_EQ(CubicConvolutionWeight(1.5), -0.125);
  // Weight 1 at distance 0 and 0 at distance 2 let a view pixel that falls exactly on a source
  // pixel take its value unchanged.
  EXPECT_DOUBLE_EQ(CubicConvolutionWeight(0.0), 1.0);
  EXPECT_DOUBLE_EQ(CubicConvolutionWeight(2.0), 0.0);

  std::vector<int16_t> src(64);
  for (int k = 0; k < 64; ++k) src[k] = static_cast<int16_t>(k * 10);
  // Bilinear at the last pixel centre writes nothing; just inside it
  // interpolates (row 3.5 + 0 = 3.5 -> rows 3, 4 at 0.5; column 6.9).
  EXPECT_EQ(one(ResampleBilinear<int16_t>, src, 3.5, 0.0), -32768);
  EXPECT_EQ(one(ResampleBilinear<int16_t>, src, 3.4, 0.0), 349);  // 10 x (6.9 + 8 x 3.5)
  // Half a pixel beyond the outermost centre is outside for every kernel.
  EXPECT_EQ(one(ResampleNearest<int16_t>, src, -3.6, 0.0), -32768);
  // The outermost centre itself still counts as inside: column 3.5 - 3.5 = 0, row 3.5 + 3.5 = 7.
  // The -3.6 above is column -0.1, which is outside although rounding would give column 0.
  EXPECT_EQ(one(ResampleNearest<int16_t>, src, -3.5, -3.5), src[7 * 8 + 0]);
  // Fractions within 0.0001 count as 0: 30000 x 0.00005 would round to 2.
  std::vector<int16_t> cliff(64, 0);
  cliff[3 * 8 + 4] = 30000;
  EXPECT_EQ(one(ResampleBilinear<int16_t>, cliff, -0.49995, 0.5), 0);
  // Column 3.5 - 0.4998 = 3.0002 is past the tolerance, so the fraction is used: 30000 x 0.0002 =
  // 6.
  EXPECT_EQ(one(ResampleBilinear<int16_t>, cliff, -0.4998, 0.5), 6);

  // Colour: each byte interpolated alone, + 0.5 truncated.
  std::vector<uint8_t> rgb(64 * 3, 0);
  rgb[(3 * 8 + 4) * 3 + 2] = 255;  // red at column 4, row 3
  // The bytes start at 9, so the 0 expected in out[0] proves that this channel was written.
  uint8_t out[3] = {9, 9, 9};
  ResampleRgbBilinear(rgb.data(), 8, 8, 8, 8, 0, 0, out, 1, 1, 1, 1, 0.0, 0.5);
  EXPECT_EQ(out[2], 128);  // 255 x 0.5 x 1 + 0.5
  EXPECT_EQ(out[0], 0);
}

// --- the controller ---------------------------------------------------------------

std::unique_ptr<PlaneImage> MakePlane(int W, int H, double ps, double center, double width) {
  // raw is destroyed when MakePlane returns, so the plane must not depend on its memory
  // afterwards.
  RawImage raw;
  raw.m_columns = W;
  raw.m_rows = H;
  // Two bytes per pixel match the int16_t pointer; a smaller size would make the loop below write
  // past the buffer.
  int16_t* p = reinterpret_cast<int16_t*>(raw.Allocate(2, W, H, 1));
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) p[r * W + c] = Code(c, r);
  raw.m_pixelSize[0] = raw.m_pixelSize[1] = ps;
  // The field of view has to agree with size and pitch, as the kernels take their scale from it:
  // 16 pixels of 1.0 mm give 16 mm.
  raw.m_fieldOfView[0] = W * ps;
  raw.m_fieldOfView[1] = H * ps;
  // Code 1 keeps low values dark; with 0, MONOCHROME1, the expected grey levels would be reversed.
  raw.m_photometricCode = 1;
  // The window entry must exist before its centre and width are set.
  raw.EnsureWindowCount(1);
  raw.m_windowList[0]->m_center = center;
  raw.m_windowList[0]->m_width = width;
  auto plane = std::make_unique<PlaneImage>();
  plane->CopyFromRawImage(raw);
  return plane;
}

// Records each notification and copies the bitmap words during the call, so the tests do not
// depend on how long the controller keeps its buffers. A call without a header leaves width,
// height and words empty.
struct Listener : IVisualizationControllerNotify {
  struct Call {
    int planeId = 0;
    bool header = false, pixels = false;
    int width = 0, height = 0;
    std::vector<uint32_t> words;
  };
  std::vector<Call> calls;
  void NotifyRedrawImage(int planeId, const DisplayBitmapHeader* header,
                         const FrameBuffer* pixels) override {
    Call call;
    call.planeId = planeId;
    call.header = header != nullptr;
    call.pixels = pixels != nullptr;
    if (header != nullptr) {
      call.width = header->biWidth;
      // The height in the header is negative because the rows run from top to bottom, so it is
      // negated to get the row count.
      call.height = -header->biHeight;
      const uint32_t* w = reinterpret_cast<const uint32_t*>(pixels->GetData());
      // There is one 32-bit word per pixel, so the rows follow each other without padding.
      call.words.assign(w, w + call.width * call.height);
    }
    calls.push_back(std::move(call));
  }
};

TEST(VisualizationController, RendersThePlaneThroughItsWindow) {
  LogCapture log;
  PlaneImageContainer planes;
  VisualizationController controller;
  Listener listener;
  EXPECT_TRUE(controller.CreateDisplayImage(1, 0, 16, 16, &listener));  // no container
  controller.SetPlaneImageContainer(&planes);
  EXPECT_TRUE(controller.CreateDisplayImage(1, 0, 16, 16, &listener));  // empty container
  auto plane = MakePlane(16, 16, 1.0, 40, 400);
  const int fit[2] = {16, 16};
  plane->FitDisplayFieldOfView(fit);
  const int id = planes.AddPlaneImage(plane.release());
  EXPECT_TRUE(controller.CreateDisplayImage(id + 1, 0, 16, 16, &listener));  // unknown id
  // Without a listener nothing is recorded, which is why the five requests leave four calls: three
  // failures with plane id 0 and the bitmap at index 3.
  EXPECT_TRUE(controller.CreateDisplayImage(id, 0, 16, 16, nullptr));       // nobody told
  // A width of 15 instead of the fitted 16 makes the view pixels larger than the source pixels,
  // which forces the area average.
  EXPECT_TRUE(controller.CreateDisplayImage(id, 0, 15, 16, &listener));
  ASSERT_EQ(listener.calls.size(), 4u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(listener.calls[k].planeId, 0);
    EXPECT_FALSE(listener.calls[k].header);
  }
  const Listener::Call& call = listener.calls[3];
  EXPECT_EQ(call.planeId, id);
  EXPECT_EQ(call.width, 15);
  ASSERT_EQ(call.words.size(), 15u * 16u);
  // View pitch 16/15 mm > 1 mm: area averaged, then windowed (40 / 400).
  double pitch[2];
  planes.GetPlaneImage(id)->GetViewPixelPitch(pitch);
  EXPECT_DOUBLE_EQ(pitch[0], 16.0 / 15.0);
  std::vector<int16_t> resampled(15 * 16);
  const std::vector<int16_t> src = [] {
    std::vector<int16_t> s(256);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) s[r * 16 + c] = Code(c, r);
    return s;
  }();
  // The expected image is built with the same kernel the controller should choose, so this test
  // checks the choice, the geometry and the windowing, not the averaging itself.
  ResampleAreaAverage<int16_t>(src.data(), 16, 16, 16, 16, 0, 0, resampled.data(), 15, 16, 16, 16,
                               0, 0);
  for (size_t k = 0; k < resampled.size(); ++k) {
    const int x = resampled[k];
    // Window 40 / 400 runs from -160 to 239. For x = 0 the level is ((0 - 39.5) / 399 + 0.5) x
    // 1023 = 410.2, truncated to 410.
    uint32_t v = x == -32768 ? 0 : x <= -160 ? 0 : x > 239 ? 1023
                 : static_cast<uint32_t>(((x - 39.5) / 399.0 + 0.5) * 1023.0);
    ASSERT_EQ(call.words[k], x == -32768 ? 0u : DisplayGreyWord(v)) << k;
  }
  EXPECT_TRUE(log.Contains("called VisualizationController::CreateDisplayImage :"));
  EXPECT_TRUE(log.Contains("called VisualizationController::CreateDisplayImageBody :"));
}

TEST(VisualizationController, BadRequestsGiveNoBitmapOrAZeroFrame) {
  PlaneImageContainer planes;
  VisualizationController controller;
  controller.SetPlaneImageContainer(&planes);
  Listener listener;
  const int id = planes.AddPlaneImage(MakePlane(8, 8, 1.0, 40, 400).release());
  // A view without pixels: no bitmap, no crash.
  EXPECT_TRUE(controller.CreateDisplayImage(id, 0, 0, 8, &listener));
  // An invalid frame: the zero frame, windowed (0 -> 410 for 40 / 400).
  EXPECT_TRUE(controller.CreateDisplayImage(id, 1, 4, 4, &listener));
  ASSERT_EQ(listener.calls.size(), 2u);
  EXPECT_EQ(listener.calls[0].planeId, 0);
  ASSERT_EQ(listener.calls[1].words.size(), 16u);
  // The border words are 410 as well, so the frame holds real zeros; the outside value would come
  // out black.
  for (uint32_t w : listener.calls[1].words) EXPECT_EQ(w, DisplayGreyWord(410));
}

// A frame passed in is reused and returned, and stays with the caller; with nullptr a new frame is
// made, which the caller owns and here keeps in a unique_ptr. nullptr comes back when the
// requested frame cannot be read.
TEST(VisualizationController, ResamplePlaneReshapesAFrameOfAnotherSizeInPlace) {
  auto plane = MakePlane(8, 8, 1.0, 40, 400);
  VisualizationController controller;
  FrameBuffer onStack(2, 3, 3);  // another size; must not be deleted
  EXPECT_EQ(controller.ResamplePlane(&onStack, plane.get(), 0, 8, 8), &onStack);
  EXPECT_EQ(onStack.GetWidth(), 8);
  EXPECT_EQ(onStack.GetOutsideValue(), -32768);

  std::unique_ptr<FrameBuffer> made(controller.ResamplePlane(nullptr, plane.get(), 0, 4, 2));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetHeight(), 2);
  EXPECT_EQ(controller.ResamplePlane(nullptr, plane.get(), -1, 4, 2), nullptr);
  EXPECT_EQ(controller.ResamplePlane(nullptr, plane.get(), 1, 4, 2), nullptr);

  // A plane that claims more frames, or another size, than its pixels hold
  // is not read past them.
  plane->m_numberOfFrames = 2;
  // Frame 1 is now within the claimed count, so only a check against the pixels actually held can
  // refuse it.
  EXPECT_EQ(controller.ResamplePlane(&onStack, plane.get(), 1, 8, 8), nullptr);
  const int bigger[2] = {64, 64};
  plane->SetImageSize(bigger);
  // Frame 0 is valid, so the size alone decides: 64 x 64 claims 4096 pixels where 64 are stored.
  EXPECT_EQ(controller.ResamplePlane(&onStack, plane.get(), 0, 8, 8), nullptr);
}

// Plane ids start at 1 and 0 means no plane, while the page start counts from 0: with plane 3
// current it is 2.
TEST(VisualizationController, PagesThroughThePlanes) {
  PlaneImageContainer planes;
  VisualizationController controller;
  EXPECT_EQ(controller.SelectNextImage(), 0);  // no container
  controller.SetPlaneImageContainer(&planes);
  for (int k = 0; k < 3; ++k) planes.AddPlaneImage(MakePlane(4, 4, 1.0, 40, 400).release());
  EXPECT_EQ(controller.GetPlaneCount(), 3);
  // An unknown current plane restarts at the first.
  EXPECT_EQ(controller.SelectNextImage(), 1);
  planes.GetPlaneImage(2)->SetFrameIndex(5);
  EXPECT_EQ(controller.SelectNextImage(), 2);
  // Paging to a plane puts it back on its first frame, so the 5 set above is lost.
  EXPECT_EQ(planes.GetPlaneImage(2)->GetFrameIndex(), 0);
  EXPECT_EQ(controller.SelectNextImage(), 3);
  EXPECT_EQ(controller.GetPageStart(), 2);
  EXPECT_EQ(controller.SelectNextImage(), 3);  // the last stays
  EXPECT_EQ(controller.SelectPreviousImage(), 2);
  EXPECT_EQ(controller.GetPageStart(), 1);
  EXPECT_EQ(controller.SelectPreviousImage(), 1);
  EXPECT_EQ(controller.SelectPreviousImage(), 1);  // the first stays
  EXPECT_EQ(controller.GetPageStart(), 0);
}

TEST(VisualizationController, WindowChangesGoToTheCurrentOrEveryPlane) {
  PlaneImageContainer planes;
  VisualizationController controller;
  controller.SetPlaneImageContainer(&planes);
  for (int k = 0; k < 3; ++k) planes.AddPlaneImage(MakePlane(4, 4, 1.0, 40, 400).release());
  // Plane 3 only matters once all planes are addressed; its list must then stay empty instead of
  // gaining a window.
  planes.GetPlaneImage(3)->m_windowList.clear();  // skipped, not a crash
  controller.SetCurrentPlaneId(2);
  controller.SetWindowLevel(100);
  EXPECT_EQ(planes.GetPlaneImage(1)->m_windowList[0]->m_center, 40);
  EXPECT_EQ(planes.GetPlaneImage(2)->m_windowList[0]->m_center, 100);
  controller.SetAllPlanes(true);
  controller.SetWindowWidth(1500);
  EXPECT_EQ(planes.GetPlaneImage(1)->m_windowList[0]->m_width, 1500);
  EXPECT_EQ(planes.GetPlaneImage(2)->m_windowList[0]->m_width, 1500);
  EXPECT_TRUE(planes.GetPlaneImage(3)->m_windowList.empty());
}

}  // namespace
