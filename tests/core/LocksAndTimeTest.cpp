/*
 * Checks the scoped lock around CriticalSection and the packing of a date and time into one 64-bit
 * number. The lock tests ask a second thread whether the section is free, while the date tests
 * compare packed values, their texts and their order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/CriticalSection.h"
#include "core/PackedDateTime.h"
#include "tests/support/LogCapture.h"

namespace {

// The question needs another thread because the holder may enter again, so its own TryEnter would
// succeed. The section is left on the thread that entered it, and join makes the result ready
// before it is read.
bool EnterableFromAnotherThread(CriticalSection& cs) {
  std::atomic<bool> entered{false};
  std::thread t([&] {
    if (cs.TryEnter()) {
      entered = true;
      cs.Leave();
    }
  });
  t.join();
  return entered;
}

TEST(SerializeLock, GuardsAndReleasesExactlyOnce) {
  CriticalSection cs;
  {
    SerializeLock lock(&cs, true);
    EXPECT_FALSE(EnterableFromAnotherThread(cs));
    // Re-entrant for the holding thread.
    SerializeLock inner(&cs, true);
    // Gives back only the inner entry; the outer one still keeps other threads out.
    inner.Unlock();
    EXPECT_FALSE(EnterableFromAnotherThread(cs));
    lock.Unlock();
    EXPECT_TRUE(EnterableFromAnotherThread(cs));
  }
  // The destructors ran after explicit unlocks and must not leave the section a second time.
  EXPECT_TRUE(EnterableFromAnotherThread(cs));
}

TEST(SerializeLock, FalseFormEntersNothing) {
  CriticalSection cs;
  SerializeLock lock(&cs, false);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(EnterableFromAnotherThread(cs));
}

TEST(PackedDateTime, FormatsAndRoundTrips) {
  PackedDateTime v = PackDateTime({2024, 5, 1, 10, 2, 3, 45});
  EXPECT_EQ(FormatPackedDateTime(v), "20240501100203.045");
  EXPECT_EQ(FormatPackedDate(v), "2024/05/01");
  EXPECT_EQ(FormatPackedTime(v), "10:02:03");
  DateTimeFields f = UnpackDateTime(v);
  EXPECT_EQ(PackDateTime(f), v);
  EXPECT_EQ(FormatPackedDateTime(0), "00000000000000.000");
  EXPECT_EQ(FormatPackedDate(0), "0000/00/00");
  EXPECT_EQ(FormatPackedTime(0), "00:00:00");
  // Bit layout.
  EXPECT_EQ(PackDateTime({1, 0, 0, 0, 0, 0, 0}), 1ull << 52);
  EXPECT_EQ(PackDateTime({0, 0, 0, 0, 0, 1, 0}), 1ull << 12);
  // A year above 4095 loses its high bits.
  EXPECT_EQ(UnpackDateTime(PackDateTime({4096 + 7, 1, 1, 0, 0, 0, 0})).year, 7);
}

TEST(PackedDateTime, NumericOrderIsChronological) {
  DateTimeFields steps[] = {
      {2023, 12, 31, 23, 59, 59, 999}, {2024, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 1},
      {2024, 1, 1, 0, 0, 1, 0},        {2024, 1, 1, 0, 1, 0, 0}, {2024, 1, 1, 1, 0, 0, 0},
      {2024, 1, 2, 0, 0, 0, 0},        {2024, 2, 1, 0, 0, 0, 0},
  };
  // Comparing neighbours is enough, as each step raises one field and has the lower ones at their
  // start.
  for (size_t i = 1; i < std::size(steps); ++i)
    EXPECT_LT(PackDateTime(steps[i - 1]), PackDateTime(steps[i])) << i;
}

TEST(PackedDateTime, LocalTimeIsStoredAndReturned) {
  LogCapture pinned;  // the clock reads 2024/05/01 10:02:03.045
  PackedDateTime stored = 0;
  PackedDateTime r = GetPackedLocalTime(&stored);
  EXPECT_EQ(r, stored);
  // Read in hex digits: 7E8 is 2024, then 05, 01, 0A, 02 and 03 for month to second, and 02D is 45
  // milliseconds.
  EXPECT_EQ(r, 0x7E805010A020302Dull);  // the fields at their bits, worked out by hand
  EXPECT_EQ(FormatPackedDateTime(r), "20240501100203.045");
}

}  // namespace
