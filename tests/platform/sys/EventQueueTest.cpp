/*
 * Checks a queue that many threads post to and one consumer empties, either by polling its file
 * descriptor or by a timed wait. Events carry a target, message, code, value and generation, and
 * the tests follow these fields through posting, taking, dropping by target and coalescing. The
 * descriptor must agree with the queue's content after each operation, since a poll loop relies on
 * it to know when to take.
 */
#include "platform/sys/event_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

namespace {

using plat::Event;
using plat::EventQueue;

Event E(uintptr_t target, uint32_t message, uint32_t code, intptr_t value, uint64_t generation = 0) {
  Event e;
  e.target = target;
  e.message = message;
  e.code = code;
  e.value = value;
  e.generation = generation;
  return e;
}

bool Readable(int fd) {
  // The zero timeout makes poll report the present state without waiting.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Empties the queue as it reads, so the result is the remaining events in delivery order.
std::vector<Event> Drain(EventQueue& q) {
  std::vector<Event> out;
  Event e;
  while (q.Take(&e)) out.push_back(e);
  return out;
}

TEST(EventQueue, EventsFromManyThreadsArriveInEachThreadsOrder) {
  EventQueue q;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&q, t] {
      // The generation field carries the thread's index and the value its running number, which
      // lets the consumer check each thread's order separately.
      for (int i = 0; i < kEach; ++i) q.Post(E(1, 0x83E8, 1, i, t));
    });
  }
  int next[kThreads] = {};
  int taken = 0;
  Event e;
  while (taken < kThreads * kEach) {
    ASSERT_TRUE(q.Wait(&e, 5000)) << "events lost after " << taken;
    // Events of different threads may interleave freely, but within one thread the values must run
    // 0, 1, 2 and so on. A lost, repeated or swapped event breaks the match.
    ASSERT_EQ(e.value, next[e.generation]++);
    ++taken;
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(q.Wait(&e, 10)) << "nothing extra";
}

TEST(EventQueue, TheFdIsReadableExactlyWhileEventsWait) {
  EventQueue q;
  ASSERT_GE(q.Fd(), 0);
  EXPECT_FALSE(Readable(q.Fd()));
  q.Post(E(1, 5, 1, 1));
  q.Post(E(1, 5, 1, 2));
  EXPECT_TRUE(Readable(q.Fd()));
  Event e;
  ASSERT_TRUE(q.Take(&e));
  EXPECT_TRUE(Readable(q.Fd())) << "one left";
  ASSERT_TRUE(q.Take(&e));
  EXPECT_FALSE(Readable(q.Fd()));
  q.Post(E(2, 5, 1, 1));
  EXPECT_EQ(q.DropTarget(2), 1);
  EXPECT_FALSE(Readable(q.Fd())) << "dropping the last event clears it too";
  EXPECT_FALSE(q.Take(&e));
  EXPECT_FALSE(q.Wait(&e, 0));
}

TEST(EventQueue, PostingToAnEmptyTargetDoesNothing) {
  EventQueue q;
  EXPECT_FALSE(EventQueue::Post(plat::PostTarget{}, 5, 1, 1));
  // The arguments after the target are message, code, value and generation, each given a different
  // number so that a mix-up would show.
  EXPECT_TRUE(EventQueue::Post(plat::PostTarget{&q, 7}, 5, 4, 9, 3));
  Event e;
  ASSERT_TRUE(q.Take(&e));
  EXPECT_EQ(e.target, 7u);
  EXPECT_EQ(e.message, 5u);
  EXPECT_EQ(e.code, 4u);
  EXPECT_EQ(e.value, 9);
  EXPECT_EQ(e.generation, 3u);
}

// Only repeats of code 1 are merged, and the earliest one keeps its place. For A, B, A, A the
// third and fourth events go, giving 2 dropped. In the second case the last A is dropped even
// though a code 4 event lies between it and the first.
TEST(EventQueue, CoalescingDropsRepeatedDataEventsOfOneConnectionInPlace) {
  constexpr uint32_t kConn = 0x83E8, kListen = 0x83E9;
  const intptr_t a = 100, b = 200;
  struct Case {
    const char* name;
    std::vector<Event> in;
    int dropped;
    std::vector<Event> out;
  } cases[] = {
      {"A, B, A, A leaves A, B",
       {E(1, kConn, 1, a), E(1, kConn, 1, b), E(1, kConn, 1, a), E(1, kConn, 1, a)},
       2,
       {E(1, kConn, 1, a), E(1, kConn, 1, b)}},
      {"a close between them stays in its place",
       {E(1, kConn, 1, a), E(1, kConn, 4, a), E(1, kConn, 1, b), E(1, kConn, 1, a)},
       1,
       {E(1, kConn, 1, a), E(1, kConn, 4, a), E(1, kConn, 1, b)}},
      {"other targets, messages and codes are untouched",
       {E(1, kConn, 1, a), E(2, kConn, 1, a), E(1, kListen, 1, a), E(1, kConn, 7, a),
        E(1, kConn, 7, a), E(1, kConn, 1, a)},
       1,
       {E(1, kConn, 1, a), E(2, kConn, 1, a), E(1, kListen, 1, a), E(1, kConn, 7, a),
        E(1, kConn, 7, a)}},
      // A reused connection object: the later connection's event must not be
      // merged into the stale one the owner is going to drop.
      {"events of another generation are not merged",
       {E(1, kConn, 1, a, 1), E(1, kConn, 1, a, 2), E(1, kConn, 1, a, 2)},
       1,
       {E(1, kConn, 1, a, 1), E(1, kConn, 1, a, 2)}},
  };
  for (const Case& c : cases) {
    EventQueue q;
    for (const Event& e : c.in) q.Post(e);
    EXPECT_EQ(q.Coalesce(1, kConn, kConn), c.dropped) << c.name;
    std::vector<Event> got = Drain(q);
    // Must stop the test on a mismatch, because the loop below indexes both vectors by the same
    // position.
    ASSERT_EQ(got.size(), c.out.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].target, c.out[i].target) << c.name << " #" << i;
      EXPECT_EQ(got[i].message, c.out[i].message) << c.name << " #" << i;
      EXPECT_EQ(got[i].code, c.out[i].code) << c.name << " #" << i;
      EXPECT_EQ(got[i].value, c.out[i].value) << c.name << " #" << i;
      EXPECT_EQ(got[i].generation, c.out[i].generation) << c.name << " #" << i;
    }
  }
}

}  // namespace
