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
using synthetic::Triangle;

constexpr double kInvalid = ImageAnalysis::kInvalidValue;
// The ramp is inclined so that the profile is tan(60 degrees) times wider
// than the slice.
const double kRamp = std::tan(M_PI / 3);

bool LogContains(const LogCapture& log, const std::string& tag, const std::string& name, const std::string& message) {
  return log.Contains(" " + tag + " " + name + " : " + message + " : ImageAnalysis.cpp(");
}

struct AxialResult {
  bool ok = false;
  double fwhm = -1;
  double fwtm = -1;
  int32_t error = -1;
};

AxialResult RunAxial(ImageAnalysis& a, double sampling) {
  AxialResult r;
  r.ok = a.CalculateThicknessAxial(sampling, &r.fwhm, &r.fwtm, &r.error);
  return r;
}

// Triangle ramps: FWHM = half base and FWTM = 1.8 x half base, so a slice of
// thickness T gives a half base of T tan 60. The samples around each
// crossing lie on one flank (the half base spans more than ten samples), so
// the interpolation is exact; off the grid the largest sample is lower than
// the apex by d / halfBase, which widens the profile to halfBase + d and
// 1.8 halfBase + 0.2 d.
TEST(CalculateThicknessAxial, TriangleRampsGiveTheSliceThickness) {
  struct Case {
    double thickness;
    double sampling;
    double apex;  // mm from the centre sample
    double offGrid;  // distance from the apex to the nearest sample
    double base;
  };
  const Case cases[] = {
      {5.0, 0.5, 0.0, 0.0, 0.0},    {1.0, 0.1, 0.0, 0.0, 0.0}, {10.0, 0.625, 1.25, 0.0, 0.0},
      {5.0, 0.5, 0.0, 0.0, 100.0},  {2.0, 0.2, 0.0, 0.0, -1000.0},
      {5.0, 0.5, 0.15, 0.15, 0.0},  {3.0, 0.4, -0.1, 0.1, 40.0},
  };
  for (const Case& c : cases) {
    ImageAnalysis a;
    const double halfBase = c.thickness * kRamp;
    for (int image = 0; image < 4; ++image) a.roiValues.push_back(Triangle(128, c.sampling, c.apex, halfBase, 400, c.base));
    AxialResult r = RunAxial(a, c.sampling);
    ASSERT_TRUE(r.ok) << c.thickness << " base " << c.base;
    EXPECT_EQ(r.error, 0);
    // Off the grid a flank sample just above the base may join the
    // background, shifting the widths by about 1e-5 of their size.
    const double expectHalf = (halfBase + c.offGrid) / kRamp;
    const double expectTenth = (1.8 * halfBase + 0.2 * c.offGrid) / kRamp;
    EXPECT_NEAR(r.fwhm, expectHalf, 1e-4 * expectHalf) << c.thickness << " base " << c.base;
    EXPECT_NEAR(r.fwtm, expectTenth, 1e-4 * expectTenth) << c.thickness << " base " << c.base;
    ASSERT_EQ(a.fwhms.size(), 4u);
    EXPECT_EQ(a.backgrounds.size(), 4u);
    EXPECT_NEAR(a.backgrounds[0].average, c.base, 0.01);
    EXPECT_EQ(a.sampling, c.sampling);
  }
}

TEST(CalculateThicknessAxial, GaussianProfilesKeepTheirWidthRatio) {
  struct Case {
    double thickness;
    double sampling;
  };
  for (const Case& c : {Case{1.0, 0.1}, Case{3.0, 0.25}, Case{7.0, 0.5}}) {
    ImageAnalysis a;
    const double thickness = c.thickness;
    const double sd = thickness * kRamp / synthetic::GaussianFwhm(1.0);
    for (int image = 0; image < 4; ++image) a.roiValues.push_back(Gaussian(256, c.sampling, 0.0, sd, 600, 30));
    AxialResult r = RunAxial(a, c.sampling);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.fwhm / thickness, 1.0, 0.003) << thickness;
    EXPECT_NEAR(r.fwtm / r.fwhm, 1.8226, 0.003) << thickness;
  }
}

TEST(CalculateThicknessAxial, NoisyProfilesOnABackgroundStayCloseToTheTruth) {
  // Noise of 2 HU on a 400 HU ramp over a 50 HU base (fixed seed); the
  // measured widths scatter by about 1 %.
  Noise noise(2024);
  for (int shape = 0; shape < 2; ++shape) {
    ImageAnalysis a;
    const double thickness = 5.0;
    const double raw = thickness * kRamp;
    for (int image = 0; image < 4; ++image) {
      a.roiValues.push_back(shape == 0 ? Triangle(120, 0.5, 0.0, raw, 400, 50, &noise, 2.0)
                                       : Gaussian(120, 0.5, 0.0, raw / synthetic::GaussianFwhm(1.0), 400, 50,
                                                  &noise, 2.0));
    }
    AxialResult r = RunAxial(a, 0.5);
    ASSERT_TRUE(r.ok) << shape;
    EXPECT_NEAR(r.fwhm / thickness, 1.0, 0.03) << shape;
    EXPECT_NEAR(r.fwtm / thickness, shape == 0 ? 1.8 : 1.8226, 0.05) << shape;
    for (const BackgroundInfo& bg : a.backgrounds) EXPECT_NEAR(bg.average, 50.0, 1.5) << shape;
  }
}

TEST(CalculateThicknessAxial, AveragesTheRawWidthsAndKeepsEachProfile) {
  LogCapture log;
  ImageAnalysis a;
  const double widths[] = {1.5, 1.6, 1.7, 1.8};
  for (double w : widths) a.roiValues.push_back(Triangle(201, 0.05, 0.0, w, 300, 0));
  AxialResult r = RunAxial(a, 0.05);
  ASSERT_TRUE(r.ok);
  EXPECT_NEAR(r.fwhm, 1.65 / kRamp, 1e-9);
  EXPECT_NEAR(r.fwhm, 0.9526, 5e-5);
  ASSERT_EQ(a.fwhms.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(a.fwhms[i], widths[i] / kRamp, 1e-9);
    EXPECT_NEAR(a.fwtms[i], 1.8 * widths[i] / kRamp, 1e-9);
  }
  // The graph shows each profile within the mean raw tenth-level width.
  const double window = 1.8 * 1.65;
  ASSERT_EQ(a.normalizedProfiles.size(), 4u);
  ASSERT_EQ(a.graphProfiles.size(), 4u);
  for (const ProfilePoint& p : a.graphProfiles[0]) EXPECT_LE(std::fabs(p.x), window + 1e-12);
  EXPECT_EQ(a.graphProfiles[0].front().x, -std::floor(window / 0.05) * 0.05);
  EXPECT_TRUE(LogContains(log, "return", "ImageAnalysis::CalculateThicknessAxial", "ret= 1, error_no= 0"));
  EXPECT_TRUE(LogContains(log, "[DEBUG]", "ImageAnalysis::CalculateThicknessAxial", "#2, FWHM= 0.924, FWTM= 1.663"));
}

TEST(CalculateThicknessAxial, PositionsCentreOnTheMiddleSample) {
  struct Case {
    int length;
    double first;
    double last;
  };
  for (const Case& c : {Case{9, -2.0, 2.0}, Case{10, -2.0, 2.5}}) {
    ImageAnalysis a;
    std::vector<double> profile(c.length, 0.0);
    profile[c.length / 2 - 1] = 50;
    profile[c.length / 2] = 100;
    profile[c.length / 2 + 1] = 50;
    a.roiValues.push_back(profile);
    RunAxial(a, 0.5);
    ASSERT_EQ(a.normalizedProfiles.size(), 1u);
    const PointProfile& p = a.normalizedProfiles[0];
    ASSERT_EQ(p.size(), static_cast<size_t>(c.length));
    for (int j = 0; j < c.length; ++j) EXPECT_DOUBLE_EQ(p[j].x, c.first + 0.5 * j);
    EXPECT_DOUBLE_EQ(p.back().x, c.last);
  }
}

TEST(CalculateThicknessAxial, AMissingTenthCrossingInvalidatesOnlyTheTenthWidth) {
  ImageAnalysis a;
  const std::vector<double> good = Triangle(40, 0.5, 0.0, 3.0, 100, 0);
  // Never falls below 30 % on its right side.
  const std::vector<double> shoulder = {0, 0, 0, 0, 0, 0, 50, 100, 50, 30, 30, 30, 30, 30};
  a.roiValues = {good, shoulder, good};
  AxialResult r = RunAxial(a, 0.5);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.fwtm, kInvalid);
  ASSERT_EQ(a.fwtms.size(), 3u);
  EXPECT_EQ(a.fwtms[1], kInvalid);
  EXPECT_NE(a.fwtms[0], kInvalid);
  ASSERT_EQ(a.graphProfiles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a.graphProfiles[i], a.normalizedProfiles[i]);
}

TEST(CalculateThicknessAxial, ReportsTheStepThatFailed) {
  const std::vector<double> good = Triangle(40, 0.5, 0.0, 3.0, 100, 0);
  const std::vector<double> peakAtEnd = {0, 0, 0, 0, 10, 50, 100};
  const std::vector<double> flat(20, 100.0);
  struct Case {
    const char* what;
    std::vector<std::vector<double>> profiles;
    int32_t error;
    size_t measured;  // entries of fwhms
    std::vector<double> fwhmsAtZero;
  };
  const Case cases[] = {
      // A profile without a half-level width does not stop the others.
      {"no half-level width", {good, peakAtEnd, good, good}, 5, 4, {1}},
      // A later failing step replaces the 5 and ends the loop.
      {"then no background", {good, peakAtEnd, flat, good}, 1, 2, {1}},
      // A flat profile has no background sample at all: its estimate fails
      // instead of reporting a background of 0.
      {"flat profile", {flat}, 1, 0, {}},
      {"empty profile", {good, {}}, 1, 1, {}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ImageAnalysis a;
    a.roiValues = c.profiles;
    AxialResult r = RunAxial(a, 0.5);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    ASSERT_EQ(a.fwhms.size(), c.measured) << c.what;
    for (size_t i : std::vector<size_t>(c.fwhmsAtZero.begin(), c.fwhmsAtZero.end())) EXPECT_EQ(a.fwhms[i], 0) << c.what;
    EXPECT_EQ(a.normalizedProfiles.size(), c.measured) << c.what;
    EXPECT_EQ(a.graphProfiles.size(), c.measured) << c.what;
    EXPECT_TRUE(LogContains(log, "return", "ImageAnalysis::CalculateThicknessAxial",
                            "ret= 0, error_no= " + std::to_string(c.error)))
        << c.what;
  }
}

TEST(CalculateThicknessAxial, NoProfileIsAFailureWithWidthsNotComputed) {
  ImageAnalysis a;
  AxialResult r = RunAxial(a, 0.5);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.fwhm, kInvalid);
  EXPECT_EQ(r.fwtm, kInvalid);
}

struct HelicalResult {
  bool ok = false;
  double fwhm = 0;
  double fwtm = 0;
  int32_t peak = -1;
  int32_t error = -1;
};

HelicalResult RunHelical(ImageAnalysis& a, double sampling) {
  HelicalResult r;
  r.ok = a.CalculateThicknessHelical(sampling, &r.fwhm, &r.fwtm, &r.peak, &r.error);
  return r;
}

// One ROI of `pixels` values per plane around the plane's mean.
std::vector<std::vector<double>> Planes(const std::vector<double>& means, int pixels, Noise* noise, double sigma) {
  std::vector<std::vector<double>> planes;
  for (double m : means) {
    std::vector<double> roi(pixels, m);
    if (noise != nullptr) {
      for (double& v : roi) v += (*noise)(sigma);
    }
    planes.push_back(roi);
  }
  return planes;
}

// Gaussian slice sensitivity profiles through a bead; on a 100 HU
// background a threshold of a tenth of the range alone would find no
// background and leave the base in the profile (widths about 20 % too wide).
TEST(CalculateThicknessHelical, GaussianProfilesGiveTheirWidths) {
  struct Case {
    double thickness;
    double sampling;
    double base;
    double pixelNoise;
    double tolerance;
  };
  const Case cases[] = {
      {5.0, 0.5, 0.0, 0.0, 0.002},  {5.0, 0.5, 100.0, 0.0, 0.002},  {2.0, 0.1, -200.0, 0.0, 0.002},
      {5.0, 0.5, 100.0, 10.0, 0.02}, {10.0, 1.0, 40.0, 20.0, 0.03},
  };
  Noise noise(99);
  for (const Case& c : cases) {
    const double sd = c.thickness / synthetic::GaussianFwhm(1.0);
    // Planes out to seven deviations on each side, so that the tails reach
    // the background.
    const int half = static_cast<int>(std::ceil(7 * sd / c.sampling));
    const std::vector<double> means = Gaussian(2 * half + 1, c.sampling, 0.0, sd, 900, c.base);
    ImageAnalysis a;
    a.roiValues = Planes(means, 50, &noise, c.pixelNoise);
    HelicalResult r = RunHelical(a, c.sampling);
    ASSERT_TRUE(r.ok) << c.thickness << " base " << c.base;
    EXPECT_EQ(r.peak, half);
    EXPECT_NEAR(r.fwhm / c.thickness, 1.0, c.tolerance) << c.thickness << " base " << c.base;
    EXPECT_NEAR(r.fwtm / r.fwhm, 1.8226, 1.8226 * c.tolerance * 2) << c.thickness << " base " << c.base;
    ASSERT_EQ(a.backgrounds.size(), 1u);
    EXPECT_NEAR(a.backgrounds[0].average, c.base, 1.0 + 0.5 * c.pixelNoise);
  }
}

TEST(CalculateThicknessHelical, PositionsCountFromThePeakPlane) {
  ImageAnalysis a;
  const std::vector<double> means = {0, 0, 40, 100, 40, 0, 0};
  a.roiValues = Planes(means, 3, nullptr, 0);
  HelicalResult r = RunHelical(a, 1.25);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.peak, 3);
  ASSERT_EQ(a.valueProfile.size(), 7u);
  ASSERT_EQ(a.normalizedProfiles.size(), 1u);
  for (int j = 0; j < 7; ++j) {
    EXPECT_DOUBLE_EQ(a.valueProfile[j].x, -3.75 + 1.25 * j);
    EXPECT_DOUBLE_EQ(a.valueProfile[j].y, means[j]);
    EXPECT_DOUBLE_EQ(a.normalizedProfiles[0][j].x, -3.75 + 1.25 * j);
    EXPECT_DOUBLE_EQ(a.normalizedProfiles[0][j].y, means[j] / 100);
  }
  // Half-level crossings 1.25 x 0.5 / 0.6 from the peak; graph window +-FWTM.
  EXPECT_NEAR(r.fwhm, 2 * 1.25 * 0.5 / 0.6, 1e-12);
  ASSERT_EQ(a.graphProfiles.size(), 1u);
  for (const ProfilePoint& p : a.graphProfiles[0]) EXPECT_LE(std::fabs(p.x), r.fwtm);
}

TEST(CalculateThicknessHelical, ReportsTheStepThatFailed) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> planes;
    int32_t error;
    bool fwtmWritten;
  };
  const Case cases[] = {
      {"invalid plane mean", {{1, 2}, {kInvalid}, {3}}, 1, false},
      {"plane without pixels", {{1, 2}, {}, {3}}, 1, false},
      // A flat profile has no background: the estimate fails instead of
      // reporting 0.
      {"flat planes", Planes({5, 5, 5, 5, 5}, 2, nullptr, 0), 2, false},
      {"no plane", {}, 2, false},
      // The peak is the first plane: no left crossing.
      {"peak at the first plane", Planes({100, 60, 30, 10, 0, 0, 0}, 2, nullptr, 0), 6, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ImageAnalysis a;
    a.roiValues = c.planes;
    HelicalResult r = RunHelical(a, 1.0);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.fwhm, 0) << c.what;
    EXPECT_EQ(r.peak, 0) << c.what;
    if (c.fwtmWritten) {
      EXPECT_EQ(r.fwtm, kInvalid) << c.what;
      EXPECT_TRUE(LogContains(log, "[WARNING]", "ImageAnalysis::CalculateThicknessHelical", "CalcFwhmFwtm failed."));
      EXPECT_EQ(a.normalizedProfiles.size(), 1u);
    } else {
      EXPECT_EQ(r.fwtm, 0) << c.what;
      EXPECT_TRUE(a.normalizedProfiles.empty()) << c.what;
      EXPECT_TRUE(a.valueProfile.empty()) << c.what;
    }
    if (c.error < 3) {
      EXPECT_TRUE(a.backgrounds.empty()) << c.what;
    }
    EXPECT_TRUE(a.graphProfiles.empty()) << c.what;
    EXPECT_TRUE(LogContains(log, "return", "ImageAnalysis::CalculateThicknessHelical",
                            "ret= 0, error_no= " + std::to_string(c.error)))
        << c.what;
  }
}

}  // namespace
