/*
 * Checks the averaging, noise, mean CT and uniformity calculations of ImageAnalysis on small
 * hand-made pixel lists and on generated noisy ones. A test fills roiValues with one list per ROI,
 * runs a calculation, then compares the returned numbers and the lists of partial results the
 * object keeps. Those lists outlive a call, so the tests also fix what happens to older entries
 * and how many results remain after an unusable ROI. In the failure tests the outputs start at -1,
 * which shows that a failed call leaves them unwritten.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "tests/analysis/SyntheticProfiles.h"

namespace {

constexpr double kInvalid = ImageAnalysis::kInvalidValue;

// Values with the given mean whose sample standard deviation is `sd`.
std::vector<double> Spread(double mean, double sd) { return {mean - sd, mean, mean + sd}; }

// n values drawn around `mean` with noise of standard deviation `sd`.
std::vector<double> Plateau(double mean, double sd, int n, synthetic::Noise& noise) {
  // The generator comes in by reference: a test hands one object to all its ROIs, and its state
  // carries on from call to call.
  std::vector<double> v(n);
  for (double& x : v) x = mean + noise(sd);
  return v;
}

TEST(CalcAverage, GivesMeanAndSampleDeviation) {
  struct Case {
    std::vector<double> values;
    double mean;
    double sd;
  };
  // The deviation divides by n - 1: for {-4, 4} the squares add up to 32 and n - 1 is 1, hence
  // sqrt(32). A single value has n - 1 = 0 and must give 0, not a division by zero.
  const Case cases[] = {{{1}, 1, 0}, {{1, 2, 3}, 2, 1}, {{-4, 4}, 0, std::sqrt(32.0)}, {{2, 2, 2, 2}, 2, 0}};
  for (const Case& c : cases) {
    double sd = -1;
    EXPECT_DOUBLE_EQ(ImageAnalysis::CalcAverage(c.values, &sd), c.mean);
    EXPECT_DOUBLE_EQ(sd, c.sd);
  }
  // An empty list has no mean, but its deviation is still written, as 0. The mean needs isnan
  // because not-a-number compares unequal even to itself.
  double sd = -1;
  EXPECT_TRUE(std::isnan(ImageAnalysis::CalcAverage({}, &sd)));
  EXPECT_EQ(sd, 0);
  EXPECT_DOUBLE_EQ(ImageAnalysis::CalcAverage({5, 7}, nullptr), 6);
}

TEST(CalculateNoise, IsTheMeanOfThePerRoiDeviationsAndRepeatsWithoutClearing) {
  ImageAnalysis a;
  a.roiValues = {Spread(10, 4), Spread(-30, 5), Spread(1000, 6)};
  // The second run starts with noiseSds already filled. Appending instead of replacing would leave
  // six entries and fail the comparison.
  for (int run = 0; run < 2; ++run) {
    double noise = 0;
    ASSERT_TRUE(a.CalculateNoise(&noise));
    EXPECT_DOUBLE_EQ(noise, 5);
    EXPECT_EQ(a.noiseSds, (std::vector<double>{4, 5, 6}));
  }
}

TEST(CalculateNoise, MeasuresTheDeviationOfGaussianPixelNoise) {
  // Four ROIs of 2000 pixels with noise of 12 HU on different levels: the
  // sample deviation of one ROI scatters by about 12 / sqrt(4000) = 0.19.
  synthetic::Noise noise(7);
  ImageAnalysis a;
  for (double level : {0.0, 100.0, -1000.0, 40.0}) a.roiValues.push_back(Plateau(level, 12.0, 2000, noise));
  double result = 0;
  ASSERT_TRUE(a.CalculateNoise(&result));
  // The mean of four deviations scatters by half of 0.19, about 0.1, so 0.4 leaves roughly four
  // times the scatter; 0.8 does the same for a single ROI.
  EXPECT_NEAR(result, 12.0, 0.4);
  for (double sd : a.noiseSds) EXPECT_NEAR(sd, 12.0, 0.8);
}

TEST(CalculateNoise, FailsOnAnInvalidMeanOrAnUnusableInput) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rois;
    bool ok;
    size_t kept;  // entries of noiseSds afterwards
  };
  const Case cases[] = {
      {"invalid mean", {Spread(0, 2), {kInvalid}, Spread(0, 3)}, false, 1},
      // Two invalid values overflow to an infinite mean, which is not the mark.
      {"overflowing mean", {Spread(0, 2), {kInvalid, kInvalid}}, true, 2},
      {"ROI without pixels", {Spread(0, 2), {}, Spread(0, 3)}, false, 1},
      {"no ROI", {}, false, 0},
  };
  for (const Case& c : cases) {
    ImageAnalysis a;
    // A stale entry that must be gone even when the call fails; otherwise each expected count
    // would be one higher.
    a.noiseSds = {99};
    a.roiValues = c.rois;
    double noise = -1;
    EXPECT_EQ(a.CalculateNoise(&noise), c.ok) << c.what;
    EXPECT_EQ(a.noiseSds.size(), c.kept) << c.what;
    // The accepted overflow case has no finite noise to compare, so only failures check the
    // output.
    if (!c.ok) {
      EXPECT_EQ(noise, -1) << c.what;
    }
  }
}

TEST(CalculateMeanCtAndUniformity, AveragesCentresAndPeripheryDifferences) {
  struct Case {
    std::vector<std::vector<double>> rois;
    int images;
    double mean;
    double uniformity;
    std::vector<double> centres;
    std::vector<double> uniformities;
  };
  // Each image takes five lists, the centre first. In the first case image 0 has centre 10 and
  // peripheral mean (12 + 12 + 14 + 14) / 4 = 13, image 1 has 20 and 17: both differ by 3.
  const Case cases[] = {
      // Centre below its periphery, then above it: both differences count positive.
      {{{10}, {12}, {12}, {14}, {14}, {20}, {18}, {18}, {16}, {16}}, 2, 15, 3, {10, 20}, {3, 3}},
      {{{9, 11}, {0, 2}, {1}, {1, 1}, {2, 0}}, 1, 10, 9, {10}, {9}},
  };
  for (const Case& c : cases) {
    ImageAnalysis a;
    a.roiValues = c.rois;
    double mean = 0, uniformity = 0;
    ASSERT_TRUE(a.CalculateMeanCtAndUniformity(c.images, &mean, &uniformity));
    EXPECT_DOUBLE_EQ(mean, c.mean);
    EXPECT_DOUBLE_EQ(uniformity, c.uniformity);
    EXPECT_EQ(a.centerMeans, c.centres);
    EXPECT_EQ(a.uniformities, c.uniformities);
  }
}

TEST(CalculateMeanCtAndUniformity, MeasuresNoisyPlateaus) {
  // Centre plateau at 2 HU, periphery at 5, 7, 3 and 9 HU (mean 6), noise
  // 8 HU over 1500 pixels: each ROI mean scatters by about 0.2 HU.
  synthetic::Noise noise(11);
  ImageAnalysis a;
  for (int image = 0; image < 3; ++image) {
    for (double level : {2.0, 5.0, 7.0, 3.0, 9.0}) a.roiValues.push_back(Plateau(level, 8.0, 1500, noise));
  }
  double mean = 0, uniformity = 0;
  ASSERT_TRUE(a.CalculateMeanCtAndUniformity(3, &mean, &uniformity));
  EXPECT_NEAR(mean, 2.0, 0.5);
  EXPECT_NEAR(uniformity, 4.0, 0.6);
  ASSERT_EQ(a.centerMeans.size(), 3u);
}

TEST(CalculateMeanCtAndUniformity, FailsKeepingTheImagesBeforeTheFault) {
  const std::vector<double> ok = {1};
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rois;
    int images;
    size_t kept;
  };
  // In the second case the bad list has index 7, the third of image 1, so the results of image 0
  // stay.
  const Case cases[] = {
      {"five lists for two images", {ok, ok, ok, ok, ok}, 2, 1},
      {"invalid peripheral mean", {ok, ok, ok, ok, ok, ok, ok, {kInvalid}, ok, ok}, 2, 1},
      {"ROI without pixels", {ok, {}, ok, ok, ok}, 1, 0},
      {"no image", {ok, ok, ok, ok, ok}, 0, 0},
  };
  for (const Case& c : cases) {
    ImageAnalysis a;
    a.roiValues = c.rois;
    double mean = -1, uniformity = -1;
    EXPECT_FALSE(a.CalculateMeanCtAndUniformity(c.images, &mean, &uniformity)) << c.what;
    EXPECT_EQ(a.centerMeans.size(), c.kept) << c.what;
    // Both lists must stay equally long: an image that fails in its periphery may not leave its
    // centre mean behind.
    EXPECT_EQ(a.uniformities.size(), c.kept) << c.what;
    EXPECT_EQ(mean, -1) << c.what;
    EXPECT_EQ(uniformity, -1) << c.what;
  }
}

TEST(ImageAnalysis, ClearEmptiesEveryList) {
  ImageAnalysis a;
  a.roiValues = {{1}};
  a.noiseSds = {1};
  a.centerMeans = {1};
  a.uniformities = {1};
  a.fwhms = {1};
  a.fwtms = {1};
  a.valueProfile = {{1, 2}};
  a.normalizedProfiles = {{{1, 2}}};
  a.graphProfiles = {{{1, 2}}};
  a.mtfCurve = {{1, 2}};
  // A plain number among the lists; it starts nonzero so that the reset to 0 shows.
  a.sampling = 0.5;
  a.backgrounds = {BackgroundInfo{}};
  a.Clear();
  EXPECT_TRUE(a.roiValues.empty() && a.noiseSds.empty() && a.centerMeans.empty() && a.uniformities.empty());
  EXPECT_TRUE(a.fwhms.empty() && a.fwtms.empty() && a.valueProfile.empty() && a.normalizedProfiles.empty());
  EXPECT_TRUE(a.graphProfiles.empty() && a.mtfCurve.empty() && a.backgrounds.empty());
  EXPECT_EQ(a.sampling, 0);
}

}  // namespace
