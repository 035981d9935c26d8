#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "tests/analysis/SyntheticProfiles.h"
#include "tests/support/LogCapture.h"

namespace {

using synthetic::Gaussian;
using synthetic::Noise;

struct MtfResult {
  bool ok = false;
  double mtf50 = -1;
  double mtf10 = -1;
  int32_t error = -1;
};

MtfResult RunMtf(ImageAnalysis& a, double sampling) {
  MtfResult r;
  r.ok = a.CalculateSpatialResolution(sampling, &r.mtf50, &r.mtf10, &r.error);
  return r;
}

// Sixteen wire profiles of a Gaussian line spread function of deviation sd.
void AddWireProfiles(ImageAnalysis& a, int length, double sampling, double sd, double base, Noise* noise,
                     double sigma) {
  for (int p = 0; p < 16; ++p) a.roiValues.push_back(Gaussian(length, sampling, 0.13, sd, 500, base, noise, sigma));
}

// The MTF of a Gaussian line spread function of deviation sd is
// exp(-2 pi^2 sd^2 f^2): it falls to 50 % at 0.187391 / sd and to 10 % at
// 0.341541 / sd line pairs per mm.
TEST(CalculateSpatialResolution, GaussianWireGivesTheTrueMtf) {
  struct Case {
    double sd;
    double sampling;
    int length;
    double base;
    double noise;
    double tolerance;  // relative
  };
  const Case cases[] = {
      {0.5, 0.5, 256, 0.0, 0.0, 0.002},   {0.8, 0.5, 256, 1000.0, 0.0, 0.002},
      {1.2, 0.25, 256, -100.0, 0.0, 0.002},
      // A 512-sample profile: frequencies follow the transform length.
      {0.8, 0.5, 512, 1000.0, 0.0, 0.002},
      // A little noise on a raised background (fixed seed).
      {0.5, 0.5, 256, 1000.0, 1.0, 0.015}, {0.8, 0.5, 256, 20.0, 3.0, 0.025},
      {1.2, 0.5, 512, 1000.0, 3.0, 0.025},
  };
  Noise noise(5);
  for (const Case& c : cases) {
    ImageAnalysis a;
    AddWireProfiles(a, c.length, c.sampling, c.sd, c.base, &noise, c.noise);
    MtfResult r = RunMtf(a, c.sampling);
    ASSERT_TRUE(r.ok) << "sd " << c.sd << " error " << r.error;
    EXPECT_EQ(r.error, 0);
    EXPECT_NEAR(r.mtf50 / synthetic::GaussianMtf50(c.sd), 1.0, c.tolerance) << "sd " << c.sd << " n " << c.length;
    EXPECT_NEAR(r.mtf10 / synthetic::GaussianMtf10(c.sd), 1.0, c.tolerance) << "sd " << c.sd << " n " << c.length;
    ASSERT_EQ(a.mtfCurve.size(), static_cast<size_t>(c.length));
    EXPECT_EQ(a.mtfCurve[0], (ProfilePoint{0.0, 1.0}));
    EXPECT_DOUBLE_EQ(a.mtfCurve[1].x, 1.0 / (c.length * c.sampling));
    ASSERT_EQ(a.backgrounds.size(), 1u);
    EXPECT_NEAR(a.backgrounds[0].average, c.base, 0.5 + c.noise);
  }
}

TEST(CalculateSpatialResolution, KeepsTheAveragedProfileAndTheWholeCurve) {
  ImageAnalysis a;
  AddWireProfiles(a, 256, 0.5, 0.8, 0.0, nullptr, 0.0);
  a.roiValues[0][100] += 16.0;  // averaged over sixteen profiles: +1
  MtfResult r = RunMtf(a, 0.5);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(a.sampling, 0.5);
  ASSERT_EQ(a.valueProfile.size(), 256u);
  EXPECT_EQ(a.valueProfile[100].x, 100.0);
  EXPECT_DOUBLE_EQ(a.valueProfile[100].y, a.roiValues[1][100] + 1.0);
  // Step 1 / (256 x 0.5) = 1/128: coefficient 64 lies at 0.5 lp/mm; the
  // mirrored upper half is kept.
  ASSERT_EQ(a.mtfCurve.size(), 256u);
  EXPECT_DOUBLE_EQ(a.mtfCurve[64].x, 0.5);
  EXPECT_NEAR(a.mtfCurve[255].y, a.mtfCurve[1].y, 1e-12);
}

TEST(CalculateSpatialResolution, ReportsTheStepThatFailed) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> profiles;
    int32_t error;
    size_t valuePoints;
    size_t backgrounds;
    size_t curvePoints;
  };
  std::vector<double> spike(256, 0.0);
  spike[128] = 100;
  const std::vector<double> wire300 = Gaussian(300, 0.5, 0.0, 0.8, 500, 0);
  const Case cases[] = {
      {"no profile", {}, 1, 0, 0, 0},
      {"empty first profile", {{}, {}}, 2, 0, 0, 0},
      // Flat profiles have no background sample: the estimate fails rather
      // than taking a background of 0.
      {"flat profiles", {std::vector<double>(256, 10.0), std::vector<double>(256, 10.0)}, 2, 256, 0, 0},
      {"300 samples", {wire300, wire300}, 5, 300, 1, 0},
      {"(1,3,5) and (3,5,7)", {{1, 3, 5}, {3, 5, 7}}, 5, 3, 1, 0},
      // A single-sample wire: the MTF stays at 1 in the first half.
      {"spike", {spike, spike}, 7, 256, 1, 256},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ImageAnalysis a;
    a.roiValues = c.profiles;
    MtfResult r = RunMtf(a, 0.5);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.mtf50, -1) << c.what;
    EXPECT_EQ(r.mtf10, -1) << c.what;
    EXPECT_EQ(a.sampling, 0.5) << c.what;
    EXPECT_EQ(a.valueProfile.size(), c.valuePoints) << c.what;
    EXPECT_EQ(a.backgrounds.size(), c.backgrounds) << c.what;
    EXPECT_EQ(a.mtfCurve.size(), c.curvePoints) << c.what;
    EXPECT_TRUE(log.Contains(" return ImageAnalysis::CalculateSpatialResolution : ret= 0, error_no= " +
                             std::to_string(c.error) + " : ImageAnalysis.cpp("))
        << c.what;
  }
  // The averaged profile of the two short ones.
  ImageAnalysis a;
  a.roiValues = {{1, 3, 5}, {3, 5, 7}};
  RunMtf(a, 0.5);
  EXPECT_EQ(a.valueProfile, (PointProfile{{0, 2}, {1, 4}, {2, 6}}));
}

// Every profile is averaged over the length of the first; a shorter later
// one must not be read past its end.
TEST(CalculateSpatialResolution, RefusesALaterProfileShorterThanTheFirst) {
  ImageAnalysis a;
  AddWireProfiles(a, 256, 0.5, 0.8, 0.0, nullptr, 0.0);
  a.roiValues[9].resize(200);
  MtfResult r = RunMtf(a, 0.5);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 1);
  EXPECT_TRUE(a.valueProfile.empty());
  EXPECT_TRUE(a.mtfCurve.empty());
  // Longer later profiles are read over the first one's length only.
  ImageAnalysis b;
  AddWireProfiles(b, 256, 0.5, 0.8, 0.0, nullptr, 0.0);
  b.roiValues[3].resize(300, 7.0);
  EXPECT_TRUE(RunMtf(b, 0.5).ok);
  EXPECT_EQ(b.valueProfile.size(), 256u);
}

TEST(CalcMtf50Mtf10, UsesTheLastCrossingInTheFirstHalf) {
  const PointProfile curve = {{0, 1},     {0.1, 0.8},  {0.2, 0.4}, {0.3, 0.05},
                              {0.4, 0.02}, {0.5, 0.05}, {0.6, 0.4}, {0.7, 0.8}};
  double mtf50 = -1, mtf10 = -1;
  ASSERT_TRUE(ImageAnalysis::CalcMtf50Mtf10(curve, &mtf50, &mtf10));
  EXPECT_NEAR(mtf50, 0.175, 1e-12);
  EXPECT_NEAR(mtf10, 2.0 / 7.0, 1e-12);
  // Dips below a level and rises again: the last fall counts.
  const PointProfile bumpy = {{0, 1}, {1, 0.4}, {2, 0.6}, {3, 0.3}, {4, 0.05}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};
  ASSERT_TRUE(ImageAnalysis::CalcMtf50Mtf10(bumpy, &mtf50, &mtf10));
  EXPECT_NEAR(mtf50, 3 - (1 / -0.3) * (0.3 - 0.5), 1e-12);
  EXPECT_NEAR(mtf10, 4 - (1 / -0.25) * (0.05 - 0.1), 1e-12);
}

TEST(CalcMtf50Mtf10, FailsWithoutBothCrossingsAndWritesNothing) {
  const PointProfile cases[] = {
      {{0, 1}, {0.1, 0.8}, {0.2, 0.4}, {0.3, 0.2}, {0.4, 0.02}, {0.5, 0.05}},  // 0.1 only in the second half
      {{0, 1}, {0.1, 0.9}, {0.2, 0.8}, {0.3, 0.7}},
      {{0, 1}},
      {},
  };
  for (const PointProfile& curve : cases) {
    double mtf50 = -1, mtf10 = -1;
    EXPECT_FALSE(ImageAnalysis::CalcMtf50Mtf10(curve, &mtf50, &mtf10));
    EXPECT_EQ(mtf50, -1);
    EXPECT_EQ(mtf10, -1);
  }
}

}  // namespace
