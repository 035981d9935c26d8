// One 512 x 512 CT image from its file bytes to the pixels of one ROI, and
// to the display bitmap.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/RoiInfo.h"
#include "analysis/VisualizationController.h"
#include "analysis/VisualizationDisplayBitmap.h"
#include "analysis/VisualizationResample.h"
#include "dicom/image/DicomLoader.h"
#include "dicom/image/RawImage.h"
#include "tests/support/Phantom.h"

namespace {

// Built at the first call and kept until the program ends, so all benchmarks decode the same bytes
// and Decode can point into the string without a copy.
const std::string& PhantomFile() {
  static const std::string file = [] {
    phantom::PhantomRecipe recipe;
    recipe.noiseSigma = 10.0;
    recipe.wires.push_back({0.25, -0.25, 1.0, 3000.0});
    return phantom::MakeCtDicomFile(recipe);
  }();
  return file;
}

// Sets the pixel type in the constructor, so each buffer asks for doubles before it is handed to
// an ROI call.
struct DoubleBuffer : BufferController {
  DoubleBuffer() { SetPixelType(PixelType::Double); }
};

RoiInfo NoiseRoi() {
  RoiInfo roi;
  roi.m_shape = RoiInfo::kShapeCircle;
  roi.m_width = roi.m_height = 80.0;
  return roi;
}

// The size is in pixels here, unlike in NoiseRoi, which leaves the unit at its default; the angle
// is passed separately by the caller.
RoiInfo WireRoi() {
  RoiInfo roi;
  roi.m_sizeUnit = RoiInfo::kUnitPixel;
  roi.m_width = 256;
  roi.m_height = 40;
  return roi;
}

// Returns what the loader reports. The loader is made anew for each call, so its set-up is part of
// every timed decode.
bool Decode(RawImage* raw) {
  const std::string& file = PhantomFile();
  DicomLoader loader;
  return loader.DecodeDicomData(raw, reinterpret_cast<const uint8_t*>(file.data()),
                                static_cast<int>(file.size()));
}

// Decode, plane, one circle of 80 mm in list form: the noise item's path.
void BM_WholePathCircle(benchmark::State& state) {
  // Raw image, plane and output are all new in each pass, so the time includes their allocation
  // and release.
  for (auto _ : state) {
    RawImage raw;
    if (!Decode(&raw)) state.SkipWithError("decode failed");
    PlaneImage plane;
    plane.CopyFromRawImage(raw);
    DoubleBuffer out;
    if (!plane.GetRoiBuffer(NoiseRoi(), &out, nullptr, true)) state.SkipWithError("roi failed");
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_WholePathCircle)->Unit(benchmark::kMillisecond);

// Decode, plane, one 256 x 40 rectangle turned by 22.5 degrees.
void BM_WholePathRotated(benchmark::State& state) {
  for (auto _ : state) {
    RawImage raw;
    if (!Decode(&raw)) state.SkipWithError("decode failed");
    PlaneImage plane;
    plane.CopyFromRawImage(raw);
    DoubleBuffer out;
    if (!plane.GetRotatedRoiBuffer(WireRoi(), 22.5, &out, nullptr))
      state.SkipWithError("roi failed");
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_WholePathRotated)->Unit(benchmark::kMillisecond);

// The first step of the two whole paths on its own; with BM_MakePlane and BM_CircleRoi it shows
// how the time of the circle's path is divided.
void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    RawImage raw;
    if (!Decode(&raw)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(raw.GetData());
  }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// Decodes once before the loop, so a pass holds only the construction of a plane and its filling
// from the raw image.
void BM_MakePlane(benchmark::State& state) {
  RawImage raw;
  Decode(&raw);
  for (auto _ : state) {
    PlaneImage plane;
    plane.CopyFromRawImage(raw);
    benchmark::DoNotOptimize(plane.GetData());
  }
}
BENCHMARK(BM_MakePlane)->Unit(benchmark::kMillisecond);

void BM_CircleRoi(benchmark::State& state) {
  RawImage raw;
  Decode(&raw);
  PlaneImage plane;
  plane.CopyFromRawImage(raw);
  // The plane is shared by all passes; only the output buffer and the ROI description are made
  // anew.
  for (auto _ : state) {
    DoubleBuffer out;
    plane.GetRoiBuffer(NoiseRoi(), &out, nullptr, true);
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_CircleRoi)->Unit(benchmark::kMillisecond);

// The display request for a view of the given size (512: bilinear at equal
// pitch; 256: area averaged; 1024: bilinear magnified).
void BM_DisplayImage(benchmark::State& state) {
  RawImage raw;
  Decode(&raw);
  PlaneImageContainer planes;
  // Allocated with new because the container takes a pointer; it is not deleted in this function.
  auto* plane = new PlaneImage();
  plane->CopyFromRawImage(raw);
  const int view[2] = {static_cast<int>(state.range(0)), static_cast<int>(state.range(0))};
  // Gives the plane a field of view that suits the requested size before the first request, so the
  // fitting is not timed.
  plane->FitDisplayFieldOfView(view);
  const int id = planes.AddPlaneImage(plane);
  VisualizationController controller;
  controller.SetPlaneImageContainer(&planes);
  // Receives the finished picture in place of a canvas and only keeps the result from being
  // optimized away, so no copying or drawing is added to the time.
  struct Sink : IVisualizationControllerNotify {
    void NotifyRedrawImage(int, const DisplayBitmapHeader*, const FrameBuffer* pixels) override {
      benchmark::DoNotOptimize(pixels);
    }
  } sink;
  for (auto _ : state) controller.CreateDisplayImage(id, 0, view[0], view[1], &sink);
}
BENCHMARK(BM_DisplayImage)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// One kernel on a 512 x 512 Int16 frame into a 512 x 512 view at equal
// pitch (mode 0 nearest, 1 bilinear, 2 bicubic), or into a 256 x 256 view
// (area average).
void BM_ResampleKernel(benchmark::State& state) {
  RawImage raw;
  Decode(&raw);
  // Reading the pixels as int16_t relies on the decoded phantom having signed 16-bit output.
  const int16_t* source = reinterpret_cast<const int16_t*>(raw.GetData());
  const int mode = static_cast<int>(state.range(0));
  // Value 3 is no mode of its own: it asks for bilinear with half as many pixels in each
  // direction, so each target pixel covers 2 x 2 source pixels and the area average is used.
  const int view = mode == 3 ? 256 : 512;
  // Allocated once, so the loop measures the kernel alone.
  std::vector<int16_t> out(static_cast<size_t>(view) * view);
  for (auto _ : state) {
    ResampleWithMode<int16_t>(mode == 3 ? kInterpolationBilinear : mode, source, 512, 512, 256,
                              256, 0, 0, out.data(), view, view, 256, 256, 0, 0);
    benchmark::DoNotOptimize(out.data());
  }
}
// The range includes both ends, which gives four runs, 0 to 3.
BENCHMARK(BM_ResampleKernel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The window of a 512 x 512 Int16 frame into display words.
void BM_WindowInt16(benchmark::State& state) {
  RawImage raw;
  Decode(&raw);
  // One word for each pixel; 512 is already a multiple of four, so the rows need no padding.
  std::vector<uint32_t> words(512 * 512);
  DisplayBitmapHeader header;
  // Header and words are reused, so a pass writes over the result of the one before and allocates
  // nothing here.
  for (auto _ : state) {
    WindowToDisplayBitmap<int16_t>(&header, words.data(),
                                   reinterpret_cast<const int16_t*>(raw.GetData()), 512, 512,
                                   40.0, 400.0, nullptr, true, -32768);
    benchmark::DoNotOptimize(words.data());
  }
}
BENCHMARK(BM_WindowInt16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
