// The whole measuring path on synthetic phantom files with known answers:
// CT file -> decoded image -> plane -> pixels under the ROIs the analysis
// places for the test item -> measurement engine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/RoiInfo.h"
#include "analysis/VisualizationController.h"
#include "core/image/BlobInfo.h"
#include "core/image/BufferAccessor.h"
#include "core/image/BufferOperator2.h"
#include "dicom/image/DicomLoader.h"
#include "dicom/image/RawImage.h"
#include "tests/support/Phantom.h"

namespace {

using phantom::PhantomRecipe;

struct DoubleBuffer : BufferController {
  DoubleBuffer() { SetPixelType(PixelType::Double); }
};

// Decodes the phantom's file and makes its plane as the application does.
std::unique_ptr<PlaneImage> LoadPlane(const PhantomRecipe& recipe) {
  const std::string file = phantom::MakeCtDicomFile(recipe);
  RawImage raw;
  DicomLoader loader;
  if (!loader.DecodeDicomData(&raw, reinterpret_cast<const uint8_t*>(file.data()),
                              static_cast<int>(file.size()))) {
    ADD_FAILURE() << "the phantom file did not decode";
    return nullptr;
  }
  auto plane = std::make_unique<PlaneImage>();
  plane->CopyFromRawImage(raw);
  if (!plane->m_windowList.empty() && plane->m_windowList[0]->m_center == 0 &&
      plane->m_windowList[0]->m_width == 0) {
    plane->ResetDefaultWindow();
  }
  return plane;
}

RoiInfo Circle(double x, double y, double diameter) {
  RoiInfo roi;
  roi.m_shape = RoiInfo::kShapeCircle;
  roi.m_centerX = x;
  roi.m_centerY = y;
  roi.m_width = roi.m_height = diameter;
  return roi;
}

RoiInfo PixelRectangle(int width, int height) {
  RoiInfo roi;
  roi.m_shape = RoiInfo::kShapeRectangle;
  roi.m_sizeUnit = RoiInfo::kUnitPixel;
  roi.m_width = width;
  roi.m_height = height;
  return roi;
}

// The values inside a circle, as one sample vector.
std::vector<double> CircleValues(const PlaneImage& plane, const RoiInfo& roi) {
  DoubleBuffer out;
  if (!plane.GetRoiBuffer(roi, &out, nullptr, true)) {
    ADD_FAILURE() << "circle refused";
    return {};
  }
  BufferAccessor1<double> v(out);
  return std::vector<double>(&v[0], &v[0] + v.GetCount());
}

// The profile along a rectangle (rotated by `angle` unless it is 0): per
// column, the mean over the rows of the samples that lie in the image.
std::vector<double> RectProfile(const PlaneImage& plane, const RoiInfo& roi, double angle) {
  DoubleBuffer out;
  RoiInfo pixels;
  const bool ok = angle != 0.0 ? plane.GetRotatedRoiBuffer(roi, angle, &out, &pixels)
                               : plane.GetRoiBuffer(roi, &out, &pixels, false);
  if (!ok) {
    ADD_FAILURE() << "rectangle refused";
    return {};
  }
  BufferAccessor2<double> s(out);
  std::vector<double> profile;
  for (int x = 0; x < static_cast<int>(pixels.m_width); ++x) {
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < static_cast<int>(pixels.m_height); ++y) {
      if (s(x, y) == -DBL_MAX) continue;
      sum += s(x, y);
      ++n;
    }
    if (n == 0) {
      ADD_FAILURE() << "column without samples";
      return {};
    }
    profile.push_back(sum / n);
  }
  return profile;
}

// Moves a rectangle onto the largest object whose values lie between the
// threshold and 1000, as the analysis does before it takes the profiles.
void SearchObjectCenter(const PlaneImage& plane, int threshold, RoiInfo* roi) {
  int W = 0, H = 0;
  plane.GetImageSize(W, H);
  BufferController mask;
  mask.SetPixelType(PixelType::UInt8);
  const BufferOperator2 view(plane);
  if (view.Binarize(0, 0, W, H, threshold, &mask) == 0) return;
  std::vector<BlobInfo> blobs;
  mask.ExtractBlobs(blobs);
  const BlobInfo* best = nullptr;
  double area = 0.0;
  for (const BlobInfo& blob : blobs) {
    if (blob.area > area) {
      area = blob.area;
      best = &blob;
    }
  }
  if (best == nullptr) return;
  roi->m_centerX += (best->centroidX - W * 0.5) * plane.GetPixelSizeAt(0);
  roi->m_centerY += (H * 0.5 - best->centroidY) * plane.GetPixelSizeAt(1);
}

double Relative(double measured, double truth) { return std::fabs(measured - truth) / truth; }

TEST(EndToEnd, NoiseOfTheWaterDisc) {
  for (double sigma : {4.0, 10.0, 25.0}) {
    SCOPED_TRACE(sigma);
    ImageAnalysis analysis;
    analysis.Clear();
    for (int image = 0; image < 3; ++image) {
      PhantomRecipe recipe;
      recipe.noiseSigma = sigma;
      recipe.noiseSeed = 1000 + image;
      auto plane = LoadPlane(recipe);
      ASSERT_NE(plane, nullptr);
      analysis.roiValues.push_back(CircleValues(*plane, Circle(0, 0, 80.0)));
    }
    double noise = 0.0;
    ASSERT_TRUE(analysis.CalculateNoise(&noise));
    EXPECT_LT(Relative(noise, sigma), 0.025) << noise;
  }
}

TEST(EndToEnd, MeanCtNumberAndUniformityOfThePlateaus) {
  // Centre, top, right, bottom, left plateaus, slightly larger than the
  // 20 mm ROIs: a ROI off its place by a millimetre would take in water.
  struct Image {
    double values[5];
  } images[] = {{{4, 7, 9, 1, 3}}, {{-12, -3, -15, -9, -10}}};
  const double positions[5][2] = {{0, 0}, {0, 75}, {75, 0}, {0, -75}, {-75, 0}};
  double centreSum = 0.0, uniformitySum = 0.0;
  ImageAnalysis analysis;
  analysis.Clear();
  for (const Image& image : images) {
    PhantomRecipe recipe;
    recipe.discValue = 40.0;
    for (int k = 0; k < 5; ++k) {
      recipe.plateaus.push_back({positions[k][0], positions[k][1], 11.0, image.values[k]});
    }
    auto plane = LoadPlane(recipe);
    ASSERT_NE(plane, nullptr);
    for (int k = 0; k < 5; ++k) {
      analysis.roiValues.push_back(CircleValues(*plane, Circle(positions[k][0], positions[k][1], 20.0)));
    }
    const double periphery = (image.values[1] + image.values[2] + image.values[3] + image.values[4]) / 4;
    centreSum += image.values[0];
    uniformitySum += std::fabs(image.values[0] - periphery);
  }
  double meanCt = 0.0, uniformity = 0.0;
  ASSERT_TRUE(analysis.CalculateMeanCtAndUniformity(2, &meanCt, &uniformity));
  EXPECT_NEAR(meanCt, centreSum / 2, 0.05);       // -4
  EXPECT_NEAR(uniformity, uniformitySum / 2, 0.05);  // (1 + 3.25) / 2
}

TEST(EndToEnd, AxialSliceThicknessFromTheRampBand) {
  struct Case {
    double width, sigma;
  } cases[] = {{5.0, 0.6}, {2.0, 0.4}, {10.0, 1.0}};
  for (const Case& c : cases) {
    const phantom::SliceProfile profile{c.width, c.sigma};
    SCOPED_TRACE(c.width);
    ImageAnalysis analysis;
    analysis.Clear();
    // Four images, the ramp seen across x on two of them (ROI at 0 degrees)
    // and across y on the other two (ROI turned by 90 degrees).
    for (int image = 0; image < 4; ++image) {
      PhantomRecipe recipe;
      phantom::Band band;
      band.vertical = image < 2;
      band.profile = profile;
      band.offset = image % 2 == 0 ? 3.0 : -2.0;
      recipe.bands.push_back(band);
      recipe.noiseSigma = 3.0;
      recipe.noiseSeed = 77 + image;
      auto plane = LoadPlane(recipe);
      ASSERT_NE(plane, nullptr);
      const int width = c.width < 6.0 ? 256 : c.width < 8.0 ? 300 : 350;
      RoiInfo roi = PixelRectangle(width, 40);
      SearchObjectCenter(*plane, 40, &roi);  // onto the band
      // Within half a pixel: the search measures from W / 2, not (W - 1) / 2.
      EXPECT_NEAR(band.vertical ? roi.m_centerX : roi.m_centerY, band.offset, 0.3);
      analysis.roiValues.push_back(RectProfile(*plane, roi, band.vertical ? 0.0 : 90.0));
    }
    double fwhm = 0.0, fwtm = 0.0;
    int32_t error = -1;
    ASSERT_TRUE(analysis.CalculateThicknessAxial(256.0 / 512.0, &fwhm, &fwtm, &error)) << error;
    EXPECT_LT(Relative(fwhm, profile.FullWidthAt(0.5)), 0.03) << fwhm;
    EXPECT_LT(Relative(fwtm, profile.FullWidthAt(0.1)), 0.05) << fwtm;
  }
}

TEST(EndToEnd, HelicalSliceThicknessFromACoinSeries) {
  struct Case {
    double width, sigma, spacing;
  } cases[] = {{5.0, 0.8, 0.5}, {3.0, 0.5, 0.25}, {10.0, 1.5, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    phantom::HelicalSeries series;
    series.profile = {c.width, c.sigma};
    series.spacing = c.spacing;
    series.count = static_cast<int>(std::ceil((c.width + 8.0 * c.sigma) * 2.0 / c.spacing)) | 1;
    // The coin needs no full matrix: 256 x 256 pixels keep the series quick.
    PhantomRecipe base;
    base.columns = base.rows = 256;
    base.discRadius = 60.0;
    const std::vector<PhantomRecipe> planes = phantom::MakeHelicalSeries(series, base);
    ImageAnalysis analysis;
    analysis.Clear();
    std::vector<double> sliceLocations;
    for (const PhantomRecipe& recipe : planes) {
      auto plane = LoadPlane(recipe);
      ASSERT_NE(plane, nullptr);
      sliceLocations.push_back(plane->GetSliceLocation());
      analysis.roiValues.push_back(CircleValues(*plane, Circle(0, 0, 10.0)));
    }
    const double sampling = std::fabs(sliceLocations[1] - sliceLocations[0]);
    double fwhm = 0.0, fwtm = 0.0;
    int32_t peak = -1, error = -1;
    ASSERT_TRUE(analysis.CalculateThicknessHelical(sampling, &fwhm, &fwtm, &peak, &error)) << error;
    EXPECT_EQ(peak, series.count / 2);
    EXPECT_LT(Relative(fwhm, series.profile.FullWidthAt(0.5)), 0.01) << fwhm;
    EXPECT_LT(Relative(fwtm, series.profile.FullWidthAt(0.1)), 0.02) << fwtm;
  }
}

// What an image view shows of a phantom file: water, air and a plateau at
// the levels of the file's window, then of a window set on all planes.
TEST(EndToEnd, DisplayShowsThePhantomWithItsContrast) {
  PhantomRecipe recipe;
  recipe.plateaus.push_back({0.0, 75.0, 11.0, 100.0});
  auto plane = LoadPlane(recipe);
  ASSERT_NE(plane, nullptr);
  // The file holds exactly the phantom's CT numbers.
  auto direct = phantom::MakePlaneImage(recipe);
  ASSERT_EQ(plane->GetByteCount(), direct->GetByteCount());
  EXPECT_EQ(std::memcmp(plane->GetData(), direct->GetData(), plane->GetByteCount()), 0);

  PlaneImageContainer planes;
  const int view[2] = {512, 512};
  plane->FitDisplayFieldOfView(view);
  const int id = planes.AddPlaneImage(plane.release());
  VisualizationController controller;
  controller.SetPlaneImageContainer(&planes);
  controller.SetAllPlanes(true);
  struct Grab : IVisualizationControllerNotify {
    std::vector<uint32_t> words;
    void NotifyRedrawImage(int, const DisplayBitmapHeader* header, const FrameBuffer* pixels) override {
      ASSERT_NE(header, nullptr);
      const uint32_t* w = reinterpret_cast<const uint32_t*>(pixels->GetData());
      words.assign(w, w + header->biWidth * -header->biHeight);
    }
  } grab;
  auto level = [&](int column, int row) { return grab.words[row * 512 + column] & 0x3FF; };

  ASSERT_TRUE(controller.CreateDisplayImage(id, 0, 512, 512, &grab));
  ASSERT_EQ(grab.words.size(), 512u * 512u);
  EXPECT_EQ(level(256, 256), 410u);  // water, window 40 / 400
  EXPECT_EQ(level(5, 5), 0u);        // air
  EXPECT_EQ(level(256, 106), 666u);  // the plateau of 100 at (0, 75) mm

  controller.SetWindowLevel(100.0);
  controller.SetWindowWidth(200.0);
  ASSERT_TRUE(controller.CreateDisplayImage(id, 0, 512, 512, &grab));
  EXPECT_EQ(level(256, 256), 0u);
  EXPECT_EQ(level(256, 106), 514u);
}

// Sixteen profiles of the 256 x 40 rectangle, the first unrotated, through a
// wire on a pixel, on several matrices and pixel sizes: the frequencies follow
// the pixel size. The rectangle turns about the pixel the object search puts
// it on; bilinear sampling of the turned profiles costs about 3.7 % at a
// spread of 1.2 pixels and 2.2 % at 1.6. With the wire half a pixel off that
// centre the sixteen peaks would not coincide and the MTF would come out
// 11 % and 6.6 % low.
TEST(EndToEnd, MtfOfAWireWithAGaussianSpread) {
  struct Case {
    int W;
    double ps, sigma;
    int column, row;  // pixel under the wire
  } cases[] = {{512, 0.5, 0.6, 256, 256},    {512, 0.5, 1.0, 256, 256},   {512, 0.5, 1.5, 256, 256},
               {512, 0.5, 0.8, 300, 200},    {512, 0.35, 0.56, 201, 277}, {512, 0.78, 1.25, 290, 230},
               {512, 0.977, 1.56, 240, 270}, {1024, 0.25, 0.4, 600, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " at " << c.ps << " mm, sigma " << c.sigma);
    PhantomRecipe recipe;
    recipe.columns = recipe.rows = c.W;
    recipe.pixelSize = c.ps;
    recipe.discRadius = c.W * c.ps;  // water everywhere the profiles reach
    const double centre = (c.W - 1) / 2.0;
    recipe.wires.push_back({(c.column - centre) * c.ps, (centre - c.row) * c.ps, c.sigma, 3000.0});
    auto plane = LoadPlane(recipe);
    ASSERT_NE(plane, nullptr);
    RoiInfo roi = PixelRectangle(256, 40);
    SearchObjectCenter(*plane, 100, &roi);
    ImageAnalysis analysis;
    analysis.Clear();
    for (int k = 0; k < 16; ++k) analysis.roiValues.push_back(RectProfile(*plane, roi, k * 22.5));
    double mtf50 = 0.0, mtf10 = 0.0;
    int32_t error = -1;
    ASSERT_TRUE(analysis.CalculateSpatialResolution(c.ps, &mtf50, &mtf10, &error)) << error;
    // A Gaussian spread of deviation s has the MTF exp(-2 pi^2 s^2 f^2).
    const double truth50 = std::sqrt(std::log(2.0) / 2.0) / (M_PI * c.sigma);
    const double truth10 = std::sqrt(std::log(10.0) / 2.0) / (M_PI * c.sigma);
    EXPECT_LT(Relative(mtf50, truth50), 0.045) << mtf50 << " vs " << truth50;
    EXPECT_LT(Relative(mtf10, truth10), 0.045) << mtf10 << " vs " << truth10;
  }
}

// The ramp band off the centre on other matrices and pixel sizes; the
// profile's sample spacing is the pixel size.
TEST(EndToEnd, AxialSliceThicknessOnOtherMatricesAndPixelSizes) {
  struct Case {
    int W;
    double ps, width, sigma, offset;
  } cases[] = {{512, 0.35, 5.0, 0.6, 13.37}, {512, 0.78, 5.0, 0.6, -7.2},
               {512, 0.977, 10.0, 1.0, 21.1}, {1024, 0.25, 2.0, 0.4, 5.55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " at " << c.ps << " mm");
    const phantom::SliceProfile profile{c.width, c.sigma};
    ImageAnalysis analysis;
    analysis.Clear();
    for (int image = 0; image < 2; ++image) {  // across x, then across y
      PhantomRecipe recipe;
      recipe.columns = recipe.rows = c.W;
      recipe.pixelSize = c.ps;
      recipe.discRadius = 0.45 * c.W * c.ps;
      phantom::Band band;
      band.vertical = image == 0;
      band.profile = profile;
      band.offset = image == 0 ? c.offset : -c.offset;
      recipe.bands.push_back(band);
      auto plane = LoadPlane(recipe);
      ASSERT_NE(plane, nullptr);
      RoiInfo roi = PixelRectangle(256, 40);
      SearchObjectCenter(*plane, 40, &roi);
      analysis.roiValues.push_back(RectProfile(*plane, roi, band.vertical ? 0.0 : 90.0));
    }
    double fwhm = 0.0, fwtm = 0.0;
    int32_t error = -1;
    ASSERT_TRUE(analysis.CalculateThicknessAxial(c.ps, &fwhm, &fwtm, &error)) << error;
    EXPECT_LT(Relative(fwhm, profile.FullWidthAt(0.5)), 0.01) << fwhm;
    EXPECT_LT(Relative(fwtm, profile.FullWidthAt(0.1)), 0.02) << fwtm;
  }
}

}  // namespace
