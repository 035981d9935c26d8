/*
 * Runs each rounding and truncating rule over one table of inputs, so that their differences on
 * halves, negative, huge and non-finite values stand side by side. A row holds the input and the
 * result expected from each rule, and the single test goes through the rows.
 */
#include "core/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Can't be mistaken for a result, since the table's accepted indexes stay within a billion of
// zero.
constexpr int kNo = INT32_MIN;  // the index rule refuses the value

// One row per input: what each rule makes of it.
struct Row {
  double value;
  int64_t roundHalf;   // RoundHalfAwayFromZero
  int32_t truncate32;  // TruncateSaturating<int32_t>
  int32_t low16;       // TruncateLow16
  int16_t lowBits16;   // RoundLowBits<int16_t>
  int truncIndex;      // TruncateToIndex (kNo: refused)
  int roundIndex;      // RoundToIndex
  int awayIndex;       // RoundAwayToIndex
};

TEST(Numeric, EveryRuleOnEveryKindOfInput) {
  // The two 16-bit columns differ in what they cut: 65536.7 truncates to 65536, low bits 0, but
  // rounds to 65537, low bits 1. At 1e9, 0x3B9ACA00, the same bits 0xCA00 read as 51712 unsigned
  // and as 51712 - 65536 = -13824 signed.
  const Row rows[] = {
      {0.0, 0, 0, 0, 0, 0, 0, 0},
      {-0.0, 0, 0, 0, 0, 0, 0, 0},
      {0.5, 1, 0, 0, 1, 0, 1, 1},
      {-0.5, -1, 0, 0, -1, 0, -1, -1},
      {2.5, 3, 2, 2, 3, 2, 3, 3},
      {-2.5, -3, -2, 0xFFFE, -3, -2, -3, -3},
      {2.4999, 2, 2, 2, 2, 2, 2, 3},
      {-1.2, -1, -1, 0xFFFF, -1, -1, -1, -2},
      {65536.7, 65537, 65536, 0, 1, 65536, 65537, 65537},
      {-32769.0, -32769, -32769, 0x7FFF, 32767, -32769, -32769, -32769},
      {1e9, 1000000000, 1000000000, 0xCA00, -13824, 1000000000, 1000000000, 1000000000},
      {1e9 + 1, 1000000001, 1000000001, 0xCA01, -13823, kNo, kNo, kNo},
      {3e9, 3000000000, INT32_MAX, 0x5E00, 24064, kNo, kNo, kNo},
      {-3e9, -3000000000, INT32_MIN, 0xA200, -24064, kNo, kNo, kNo},
      // Beyond int64: rounding pins to its ends; the low 16 bits of 2^64 are 0.
      {18446744073709551616.0, INT64_MAX, INT32_MAX, 0, -1, kNo, kNo, kNo},
      {kNaN, 0, 0, 0, 0, kNo, kNo, kNo},
      {kInf, INT64_MAX, INT32_MAX, 0, -1, kNo, kNo, kNo},
      {-kInf, INT64_MIN, INT32_MIN, 0, 0, kNo, kNo, kNo},
  };
  auto index = [](bool (*rule)(double, int*), double v) {
    // A rule that reports success without storing an index would show up as 12345.
    int out = 12345;
    return rule(v, &out) ? out : kNo;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.value);
    EXPECT_EQ(RoundHalfAwayFromZero(r.value), r.roundHalf);
    EXPECT_EQ(TruncateSaturating<int32_t>(r.value), r.truncate32);
    EXPECT_EQ(TruncateLow16(r.value), r.low16);
    EXPECT_EQ(RoundLowBits<int16_t>(r.value), r.lowBits16);
    EXPECT_EQ(index(TruncateToIndex, r.value), r.truncIndex);
    EXPECT_EQ(index(RoundToIndex, r.value), r.roundIndex);
    EXPECT_EQ(index(RoundAwayToIndex, r.value), r.awayIndex);
    // Leaves out the rows for 2^64, NaN and the infinities, where RoundHalfFinite isn't called.
    if (std::isfinite(r.value) && std::fabs(r.value) < 1e15) {
      EXPECT_EQ(RoundHalfFinite(r.value), r.roundHalf);
    }
  }
}

}  // namespace
