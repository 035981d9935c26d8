/*
 * Checks the CTDIw calculation on small tables of readings, where the first position is the centre
 * and the others are the periphery. The tests cover the weighted value with the statistics of each
 * position, the inputs that must be refused, and the average helper alone.
 */
#include "analysis/CtdiCalculator.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Stats = std::vector<std::pair<double, double>>;

TEST(CtdiCalculator, WeightsTheCentreAThirdAndThePeripheryTwoThirds) {
  struct Case {
    std::vector<std::vector<double>> positions;
    Stats statistics;
    double ctdiw;
  };
  // The second case gives 2 / 3 + 2 / 3 * 27.5 = 19. Its pair 30, 34 has mean 32 and squared
  // deviations 4 + 4 over n - 1 = 1, hence sqrt(8) = 2.828.
  const Case cases[] = {
      {{{10, 10, 10}, {20, 20, 20}, {22, 22, 22}, {18, 18, 18}, {20, 20, 20}},
       {{10, 0}, {20, 0}, {22, 0}, {18, 0}, {20, 0}},
       10.0 / 3 + 2.0 * 20 / 3},
      // Spread readings and a single reading (12) that counts like any mean.
      {{{1, 2, 3}, {12}, {30, 34}, {25, 26, 27}, {40}},
       {{2, 1}, {12, 0}, {32, 2.8284271247461903}, {26, 1}, {40, 0}},
       2.0 / 3 + 2.0 / 3 * (12 + 32 + 26 + 40) / 4},
      // Two positions: the one peripheral reading is the peripheral mean.
      {{{9}, {3}}, {{9, 0}, {3, 0}}, 3 + 2},
  };
  for (const Case& c : cases) {
    CtdiCalculator calc;
    Stats stats;
    double ctdiw = -1;
    ASSERT_TRUE(calc.CalculateCtdiw(c.positions, stats, &ctdiw));
    // Must stop the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(stats.size(), c.statistics.size());
    for (size_t i = 0; i < stats.size(); ++i) {
      EXPECT_DOUBLE_EQ(stats[i].first, c.statistics[i].first) << i;
      EXPECT_NEAR(stats[i].second, c.statistics[i].second, 1e-12) << i;
    }
    EXPECT_NEAR(ctdiw, c.ctdiw, 1e-12);
  }
}

TEST(CtdiCalculator, FailsWithoutAUsablePositionList) {
  struct Case {
    std::vector<std::vector<double>> positions;
    size_t appended;
  };
  // A lone centre is refused before its statistics are appended, while an empty position is met
  // only after those ahead of it have been added.
  const Case cases[] = {
      {{}, 0},
      {{{5, 6}}, 0},  // the centre alone cannot be weighted
      {{{1, 2}, {3, 4}, {}, {5}, {6}}, 2},  // the empty third position ends it
  };
  for (const Case& c : cases) {
    CtdiCalculator calc;
    Stats stats;
    // No valid result is negative here, so a remaining -1 shows that the output was not written.
    double ctdiw = -1;
    EXPECT_FALSE(calc.CalculateCtdiw(c.positions, stats, &ctdiw));
    EXPECT_EQ(stats.size(), c.appended);
    EXPECT_EQ(ctdiw, -1);
  }
}

TEST(CtdiCalculator, AverageIsTheMeanAndSampleDeviation) {
  double sd = -1;
  EXPECT_DOUBLE_EQ(CtdiCalculator::CalcAverage({1, 2, 3}, &sd), 2);
  // The squared deviations 1 + 0 + 1 over n - 1 = 2 give 1; dividing by n would give about 0.816.
  EXPECT_DOUBLE_EQ(sd, 1);
  EXPECT_DOUBLE_EQ(CtdiCalculator::CalcAverage({7.5}, &sd), 7.5);
  // With one reading n - 1 is 0, so the deviation has to be set to 0 instead of divided out.
  EXPECT_EQ(sd, 0);
  EXPECT_DOUBLE_EQ(CtdiCalculator::CalcAverage({4, 8}, nullptr), 6);
}

}  // namespace
