#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "tests/analysis/SyntheticProfiles.h"
#include "tests/support/LogCapture.h"

namespace {

using image_analysis_internal::CalcFwhmFwtm;
using image_analysis_internal::SearchPeak;
using image_analysis_internal::SearchPeakY;

constexpr double kInvalid = ImageAnalysis::kInvalidValue;
const double kNaN = std::nan("");

// The line written through the debug log, without its time stamp and line
// number: " tag name : message : ImageAnalysis.cpp(".
std::string LogHead(const std::string& tag, const std::string& name, const std::string& message) {
  return std::string("\n") + LogCapture::kStamp + " " + tag + " " + name + " : " + message +
         " : ImageAnalysis.cpp(";
}

bool HasLine(const LogCapture& log, const std::string& head) {
  for (const std::string& line : log.Lines()) {
    if (line.rfind(head, 0) == 0) return true;
  }
  return false;
}

PointProfile Points(const std::vector<double>& xs, const std::vector<double>& ys) {
  PointProfile p;
  for (size_t i = 0; i < xs.size(); ++i) p.push_back({xs[i], ys[i]});
  return p;
}

TEST(SearchPeak, FindsTheMiddleOfTheLargestRun) {
  struct Case {
    std::vector<double> profile;
    bool ok;
    int32_t index;
    bool warns;
  };
  const Case cases[] = {
      {{1, 3, 3, 3, 2}, true, 2, false}, {{1, 3, 3, 2}, true, 1, false},
      // Split maximum: the middle index need not hold the maximum.
      {{3, 1, 3}, true, 1, true},        {{kNaN, 2, 1}, true, 1, false},
      {{-kInvalid, -kInvalid, -INFINITY}, true, 0, false}, {{}, false, 0, false},
      {{-INFINITY}, false, 0, false},
      {{kNaN, kNaN}, false, 0, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    int32_t index = 77;
    EXPECT_EQ(SearchPeak(c.profile, &index), c.ok);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(HasLine(log, LogHead("[WARNING]", "`anonymous namespace'::SearchPeak", "Peak doesn't continue.")),
              c.warns);
    EXPECT_EQ(HasLine(log, LogHead("[ERROR]", "`anonymous namespace'::SearchPeak", "There is no peak.")), !c.ok);
  }
}

TEST(SearchPeakY, LooksAtTheValuesAndLogsUnderItsOwnName) {
  LogCapture log;
  int32_t index = -1;
  EXPECT_TRUE(SearchPeakY(Points({10, 20, 30, 40}, {0.5, 1, 1, 0.2}), &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(SearchPeakY({}, &index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(HasLine(log, LogHead("[ERROR]", "`anonymous namespace'::SearchPeakY", "There is no peak.")));
}

TEST(CalcFwhmFwtm, InterpolatesTheCrossingsAndReportsCandidates) {
  struct Case {
    const char* what;
    PointProfile points;
    bool ok;
    double fwhm;  // -1: not written
    double fwtm;
    int32_t code;
  };
  const std::vector<double> x7 = {-4, -3, -2, -1, 0, 1, 2};
  const Case cases[] = {
      {"symmetric", Points({-2, -1, 0, 1, 2}, {0, 0.4, 1, 0.4, 0}), true, 5.0 / 3.0, 3.5, 0},
      // Falls through 0.5 twice on the left: the outer crossing counts.
      {"left half twice", Points(x7, {0, 0.6, 0.3, 0.7, 1, 0.4, 0}), true, 1.0 / 0.6 * 0.1 + 3 + (1 - 1.0 / 6),
       (2 - 0.25) + (3 + 0.5 / 0.6), 2},
      {"right half twice", Points({-2, -1, 0, 1, 2, 3, 4}, {0, 0.4, 1, 0.7, 0.3, 0.6, 0}), true,
       (3 + 0.1 / 0.6) + (1 - 1.0 / 6), (3 + 0.5 / 0.6) + 1.75, 1},
      // Falls through 0.1 twice on the left: the inner crossing counts.
      {"left tenth twice", Points(x7, {0, 0.2, 0.05, 0.7, 1, 0.4, 0}), true,
       (1 - 1.0 / 6) + (1 + 0.2 / 0.65), 1.75 + (1 + 0.6 / 0.65), 8},
      // Left half twice (2), then right tenth twice: the later condition
      // replaces the earlier one, so the code is 4, not both bits.
      {"left half and right tenth twice", Points({-4, -3, -2, -1, 0, 1, 2, 3, 4}, {0, 0.6, 0.3, 0.7, 1, 0.4, 0.05, 0.2, 0}),
       true, (3 + 1.0 / 6) + (1 - 1.0 / 6), (3 + 5.0 / 6) + (2 - 0.05 / 0.35), 4},
      {"no tenth crossing on the right", Points({-2, -1, 0, 1, 2}, {0, 0.4, 1, 0.4, 0.2}), true, 5.0 / 3.0,
       kInvalid, 0},
      {"peak at the last point", Points({0, 1, 2}, {0, 0.4, 1}), false, -1, kInvalid, 0},
  };
  for (const Case& c : cases) {
    double fwhm = -1, fwtm = -1;
    int32_t code = -1;
    EXPECT_EQ(CalcFwhmFwtm(c.points, &fwhm, &fwtm, &code), c.ok) << c.what;
    EXPECT_NEAR(fwhm, c.fwhm, 1e-12) << c.what;
    if (c.fwtm == kInvalid) {
      EXPECT_EQ(fwtm, kInvalid) << c.what;
    } else {
      EXPECT_NEAR(fwtm, c.fwtm, 1e-12) << c.what;
    }
    EXPECT_EQ(code, c.code) << c.what;
  }
  // A failed peak search writes nothing.
  double fwhm = -1, fwtm = -1;
  int32_t code = -1;
  EXPECT_FALSE(CalcFwhmFwtm({}, &fwhm, &fwtm, &code));
  EXPECT_EQ(fwhm, -1);
  EXPECT_EQ(fwtm, -1);
  EXPECT_EQ(code, -1);
}

TEST(SubtractBackground, ZeroesTheBackgroundOnlyWhenForced) {
  LogCapture log;
  const std::vector<double> profile = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const int32_t range[2] = {2, 7};
  std::vector<double> forced, plain;
  ASSERT_TRUE(ImageAnalysis::SubtractBackground(profile, 10, range, true, &forced));
  EXPECT_EQ(forced, (std::vector<double>{0, 0, 0, 3, 4, 5, 6, 0, 0, 0}));
  EXPECT_TRUE(HasLine(log, LogHead("[DEBUG]", "ImageAnalysis::SubtractBackground",
                                   "平均= 10.000, range= 2, 7, force_zeroing= 1")));
  ASSERT_TRUE(ImageAnalysis::SubtractBackground(profile, 10, range, false, &plain));
  EXPECT_EQ(plain, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::vector<double> none;
  EXPECT_FALSE(ImageAnalysis::SubtractBackground({}, 10, range, true, &none));
  EXPECT_TRUE(none.empty());
}

TEST(NormalizeByPeak, DividesByTheLargestSampleAndRefusesAPeakThatIsNotPositive) {
  std::vector<double> out;
  ASSERT_TRUE(ImageAnalysis::NormalizeByPeak({1, -2, 4}, &out));
  EXPECT_EQ(out, (std::vector<double>{0.25, -0.5, 1}));
  // A peak of 0 or below would give not-a-number or mirrored values.
  for (const std::vector<double>& bad :
       {std::vector<double>{}, std::vector<double>{0, 0, 0}, std::vector<double>{-3, -1}}) {
    std::vector<double> untouched;
    EXPECT_FALSE(ImageAnalysis::NormalizeByPeak(bad, &untouched));
    EXPECT_TRUE(untouched.empty());
  }
}

struct BackgroundCase {
  const char* what;
  std::vector<double> profile;
  double average;
  int32_t left;
  int32_t right;
  std::vector<std::string> logs;  // "[pass] mean, range" messages in order
};

TEST(CalcBackgroundAverage2, WalksToTheLocalMinimaAndAdjustsTheEdges) {
  const BackgroundCase cases[] = {
      {"edges at the maxima after the minima",
       {6, 2, 4, 1, 30, 100, 30, 1, 4, 2, 6},
       4,
       2,
       8,
       {"[0] 平均= 4.000, range= 2, 8"}},
      // Minima above the average pull the edges out; a second pass follows.
      {"adjusted edges",
       {0, 0, 9, 5, 8, 30, 100, 30, 8, 5, 9, 0, 0},
       0,
       1,
       11,
       {"[0] 平均= 3.000, range= 2, 10", "[1] 平均= 0.000, range= 1, 11"}},
  };
  for (const BackgroundCase& c : cases) {
    LogCapture log;
    double average = 0;
    int32_t range[2] = {-1, -1};
    ASSERT_TRUE(ImageAnalysis::CalcBackgroundAverage2(c.profile, &average, range)) << c.what;
    EXPECT_DOUBLE_EQ(average, c.average) << c.what;
    EXPECT_EQ(range[0], c.left) << c.what;
    EXPECT_EQ(range[1], c.right) << c.what;
    for (const std::string& m : c.logs) {
      EXPECT_TRUE(HasLine(log, LogHead("[DEBUG]", "ImageAnalysis::CalcBackgroundAverage2", m))) << m;
    }
  }
}

// Noise-free tails have no local minima, so neither walk sets an edge. The
// background must still be measured there: an average of 0 would leave a
// raised baseline in the profile (a 100 HU base under a 400 HU ramp would
// then be normalised as part of the peak).
TEST(CalcBackgroundAverage2, MeasuresNoiseFreeTailsInsteadOfReportingZero) {
  for (double base : {100.0, -50.0, 0.0}) {
    const std::vector<double> ramp = synthetic::Triangle(41, 0.5, 0.0, 3.0, 400, base);
    double average = 0;
    int32_t range[2] = {-1, -1};
    ASSERT_TRUE(ImageAnalysis::CalcBackgroundAverage2(ramp, &average, range)) << base;
    EXPECT_DOUBLE_EQ(average, base);
    // Every background sample lies on the base: none of the ramp is in it.
    for (int i = 0; i < 41; ++i) {
      if (i <= range[0] || i >= range[1]) {
        EXPECT_EQ(ramp[i], base) << i;
      }
    }
    EXPECT_GE(range[0], 0);
    EXPECT_LT(range[1], 41);
  }
}

TEST(CalcBackgroundAverage2, FailsWhenThereIsNoBackgroundSample) {
  for (const std::vector<double>& profile :
       {std::vector<double>{}, std::vector<double>{5, 5, 5, 5}, std::vector<double>{kNaN, kNaN}}) {
    double average = 12;
    int32_t range[2] = {-1, -1};
    EXPECT_FALSE(ImageAnalysis::CalcBackgroundAverage2(profile, &average, range));
    EXPECT_EQ(average, 12);
  }
}

TEST(CalcBackgroundAverage, TakesTheSamplesBelowTheThresholdOutward) {
  const BackgroundCase cases[] = {
      // Deviation below 1 after pass 0: one pass only.
      {"flat base", {3, 3, 3, 40, 100, 40, 3, 3, 3}, 3, 2, 6, {"[0] 平均= 3.000, range= 2, 6"}},
      // Deviation of 3.7: pass 1 takes the pass-0 mean as its threshold.
      {"second pass",
       {0, 0, 0, 8, 60, 100, 60, 8, 0, 0, 0},
       0,
       2,
       8,
       {"[0] 平均= 2.000, range= 3, 7", "[1] 平均= 0.000, range= 2, 8"}},
  };
  for (const BackgroundCase& c : cases) {
    LogCapture log;
    double average = 0;
    int32_t range[2] = {-1, -1};
    ASSERT_TRUE(ImageAnalysis::CalcBackgroundAverage(c.profile, &average, range)) << c.what;
    EXPECT_DOUBLE_EQ(average, c.average) << c.what;
    EXPECT_EQ(range[0], c.left) << c.what;
    EXPECT_EQ(range[1], c.right) << c.what;
    EXPECT_EQ(log.Lines().size(), c.logs.size()) << c.what;
    for (const std::string& m : c.logs) {
      EXPECT_TRUE(HasLine(log, LogHead("[DEBUG]", "ImageAnalysis::CalcBackgroundAverage", m))) << m;
    }
  }
}

// A bead on a 100 HU background: a threshold of a tenth of the range alone
// (90 HU) lies below every sample, so no background would be found and an
// average of 0 reported. The threshold sits a tenth of the range above the
// smallest value instead.
TEST(CalcBackgroundAverage, FindsABackgroundAboveATenthOfTheRange) {
  const std::vector<double> bead = {100, 100, 100, 300, 1000, 300, 100, 100, 100};
  double average = 0;
  int32_t range[2] = {-1, -1};
  ASSERT_TRUE(ImageAnalysis::CalcBackgroundAverage(bead, &average, range));
  EXPECT_DOUBLE_EQ(average, 100);
  EXPECT_EQ(range[0], 2);
  EXPECT_EQ(range[1], 6);
}

TEST(CalcBackgroundAverage, FailsWhenThereIsNoBackgroundSample) {
  for (const std::vector<double>& profile : {std::vector<double>{}, std::vector<double>{7, 7, 7}}) {
    double average = 12;
    int32_t range[2] = {-1, -1};
    EXPECT_FALSE(ImageAnalysis::CalcBackgroundAverage(profile, &average, range));
    EXPECT_EQ(average, 12);
  }
}

}  // namespace
