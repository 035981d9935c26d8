/*
 * Checks how typed dose readings become numbers and when a grid of them is accepted.
 * ReadDoseNumber turns a cell into a number, with 0 for what it cannot read, and the two grid
 * checks return either a message with no readings or the readings grouped for the calculation.
 * CTDIw takes whole runs and keeps one list per position, free air takes single cells into one
 * list, and both need at least three.
 */
#include "ui/CtdiReadings.h"

#include <gtest/gtest.h>


namespace {

const char* const kInvalid = "無効な値が入力されています。";
const char* const kTooFew = "3回分以上の測定値を入力してください。";

// Five rows of the CTDIw grid; column 0 holds the run number.
DoseGrid Runs(std::vector<std::vector<std::string>> runs) {
  // Takes at most five runs of at most five readings, since the grid is not enlarged. Cells not
  // given stay empty, which is how a test makes an incomplete run.
  DoseGrid g(5, std::vector<std::string>(6));
  for (size_t r = 0; r < runs.size(); ++r) {
    g[r][0] = std::to_string(r + 1);
    for (size_t c = 0; c < runs[r].size(); ++c) g[r][c + 1] = runs[r][c];
  }
  return g;
}

// Reading stops where the number ends, so "1,5" is 1 and "1e+" is 1. Zero stands both for a typed
// zero and for unreadable, infinite or overflowing text, and the checks below refuse either as
// invalid.
TEST(CtdiReadings, NumbersAreReadFromTheStartAndOnlyFiniteDecimalsCount) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"", 0.0},         {"0", 0.0},          {"-1", -1.0},    {"abc", 0.0},     {"2.5abc", 2.5},
      {"12.0", 12.0},    {" 7", 7.0},         {"+3", 3.0},     {".5", 0.5},      {"5.", 5.0},
      {"1e2", 100.0},    {"1e", 1.0},         {"1e+", 1.0},    {"nan", 0.0},     {"NaN", 0.0},
      {"inf", 0.0},      {"-inf", 0.0},       {"infinity", 0.0}, {"1e999", 0.0}, {"0x10", 0.0},
      {"1,5", 1.0},      {"-", 0.0},          {".", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDoseNumber(c.text), c.value) << "text: " << c.text;
}

// The monitor value is checked first, then the pitch, then the runs. Where two messages would fit,
// the earlier check wins: a grid with one run that holds a 0 is called invalid and not too short.
TEST(CtdiReadings, CtdiwChecksInOrder) {
  const DoseGrid three = Runs({{"10", "20", "20", "20", "20"}, {"10", "20", "20", "20", "20"},
                               {"10", "20", "20", "20", "20"}});
  const struct {
    const char* monitor;
    const char* pitch;
    DoseGrid grid;
    const char* message;
  } cases[] = {
      {"", "", three, "モニタ表示値を入力してください。"},
      {"", "0.8", three, "モニタ表示値を入力してください。"},
      {"0", "", three, kInvalid},  // before the missing pitch
      {"-1", "0.8", three, kInvalid},
      {"abc", "0.8", three, kInvalid},
      {"nan", "0.8", three, kInvalid},
      {"inf", "0.8", three, kInvalid},
      {"12", "", three, "CTピッチ係数を入力してください。"},
      {"12", "0", three, kInvalid},
      {"12", "nan", three, kInvalid},
      {"12", "1e999", three, kInvalid},
      {"12", "0.8", Runs({{"10", "20", "20", "20", "20"}, {"10", "20", "20", "20", "20"}}), kTooFew},
      {"12", "0.8", Runs({{"10", "20", "nan", "20", "20"}, {"10", "20", "20", "20", "20"}}), kInvalid},
      {"12", "0.8", Runs({{"10", "20", "20", "20", "0"}}), kInvalid},
      // Incomplete rows are passed over without a message, also an invalid
      // text in them.
      {"12", "0.8",
       Runs({{"10", "20", "20", "20", "20"}, {"10", "20", "20", "20", "20"}, {"nan", "", "", "", ""},
             {"10", "20", "20", "20", "20"}}),
       nullptr},
  };
  for (const auto& c : cases) {
    const DoseCheck r = CheckCtdiwEntries(c.monitor, c.pitch, c.grid);
    SCOPED_TRACE(std::string("monitor=") + c.monitor + " pitch=" + c.pitch);
    // A null message marks the accepted case: three complete runs remain once the incomplete one
    // is passed over.
    if (c.message == nullptr) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.message, "");
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message, c.message);
      // A refusal hands out no partial readings.
      EXPECT_TRUE(r.readings.empty());
    }
  }
}

TEST(CtdiReadings, CtdiwKeepsThePositionListsInRunOrderWithoutTheIncompleteRun) {
  const DoseGrid g = Runs({{"9.9", "19.9", "19.9", "19.9", "19.9"},
                           {"10.0", "20.0", "20.0", "20.0", "20.0"},
                           {"10.1", "20.1", "20.1", "20.1", ""},
                           {"10.1", "20.1", "20.1", "20.1", "20.1abc"}});
  // Run 3 lacks its last reading and is dropped from all five lists, its four good readings
  // included. Run 4 counts because "20.1abc" reads as 20.1, which leaves three runs.
  const DoseCheck r = CheckCtdiwEntries("12.0", "0.8", g);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.monitor, 12.0);
  EXPECT_EQ(r.pitch, 0.8);
  ASSERT_EQ(r.readings.size(), 5u);
  // List 0 comes from grid column 1, as column 0 holds the run number.
  EXPECT_EQ(r.readings[0], (std::vector<double>{9.9, 10.0, 10.1}));
  for (size_t p = 1; p < 5; ++p) EXPECT_EQ(r.readings[p], (std::vector<double>{19.9, 20.0, 20.1})) << p;
}

TEST(CtdiReadings, FreeAirReadsColumnOneThenColumnThree) {
  DoseGrid g(5, std::vector<std::string>(4));
  // Rows 2 and 3 stay empty: gaps between readings are passed over.
  g[0][3] = "10.0";
  g[1][3] = "10.2";
  g[4][3] = "9.8";
  DoseCheck r = CheckFreeAirEntries(g);
  ASSERT_TRUE(r.ok);  // only column 3 is enough
  ASSERT_EQ(r.readings.size(), 1u);
  EXPECT_EQ(r.readings[0], (std::vector<double>{10.0, 10.2, 9.8}));

  g[2][1] = "11";
  r = CheckFreeAirEntries(g);
  ASSERT_TRUE(r.ok);
  // 11 comes first although its row lies below 10.0 and 10.2, because column 1 is read to its end
  // before column 3.
  EXPECT_EQ(r.readings[0], (std::vector<double>{11.0, 10.0, 10.2, 9.8}));

  const struct {
    const char* text;
    const char* message;
  } bad[] = {{"0", kInvalid}, {"-1", kInvalid}, {"abc", kInvalid}, {"nan", kInvalid}, {"inf", kInvalid}};
  for (const auto& b : bad) {
    // A copy, so each bad text meets the same four good readings. One invalid cell refuses the
    // grid even though enough readings remain.
    DoseGrid h = g;
    h[3][1] = b.text;
    const DoseCheck f = CheckFreeAirEntries(h);
    EXPECT_FALSE(f.ok) << b.text;
    EXPECT_EQ(f.message, b.message) << b.text;
  }
  DoseGrid two(5, std::vector<std::string>(4));
  two[0][1] = "10";
  two[0][3] = "10";
  two[0][2] = "10";  // the number column is not read
  // If column 2 were read too, there would be three readings and the check would pass.
  EXPECT_EQ(CheckFreeAirEntries(two).message, kTooFew);
}

}  // namespace
