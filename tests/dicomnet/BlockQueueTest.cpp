// The block queue: how the ring grows and is reused, FIFO order across
// blocks, clearing, and one writer and one reader thread at full speed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "receiver/dicomnet/BlockQueue.h"

using dicomnet::BlockQueue;

namespace {

// Block size of the queue under test: a fresh one holds one block of this capacity. It is an
// int32_t because the queue counts bytes in that type.
constexpr int32_t kMiB = 1048576;

// The generator is seeded, so a failing run repeats with the same bytes. Calls with different
// seeds give different data, which lets a comparison tell new bytes from stale ones.
std::vector<unsigned char> Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// FNV-1a over a running stream of bytes.
struct Hash {
  // Where the stream is cut does not matter, since adding 5 bytes and then 3 gives the same hash
  // as adding 8 at once. Order does matter, so a lost, repeated or swapped byte shows up without
  // keeping the whole stream in memory. The multiplication wraps, which is defined for unsigned
  // values.
  uint64_t h = 1469598103934665603ull;
  void Add(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

}  // namespace

TEST(BlockQueue, RingGrowsOnlyWhileTheReaderLagsAndIsReused) {
  BlockQueue q;
  EXPECT_EQ(q.BlockCount(), 1);
  EXPECT_EQ(q.Capacity(), kMiB);
  const std::vector<unsigned char> data = Random(3 * kMiB, 1);
  // The first block takes 1 MiB and two more are added for the rest.
  EXPECT_EQ(q.Write(data.data(), 3 * kMiB), 3 * kMiB);
  EXPECT_EQ(q.BlockCount(), 3);
  EXPECT_EQ(q.Size(), 3 * kMiB);

  std::vector<unsigned char> out(3 * kMiB + 10);
  EXPECT_EQ(q.Read(out.data(), 3 * kMiB + 10), 3 * kMiB) << "more than is queued";
  EXPECT_EQ(std::memcmp(out.data(), data.data(), data.size()), 0);
  EXPECT_EQ(q.Read(out.data(), 5), 0) << "empty";

  // A new seed, so bytes left in the blocks from the first round cannot pass for the second write.
  const std::vector<unsigned char> again = Random(3 * kMiB, 2);
  q.Write(again.data(), 3 * kMiB);
  EXPECT_EQ(q.BlockCount(), 3) << "drained blocks are written again";
  EXPECT_EQ(q.Read(out.data(), 3 * kMiB), 3 * kMiB);
  EXPECT_EQ(std::memcmp(out.data(), again.data(), again.size()), 0);
}

TEST(BlockQueue, InterleavedWritesAndReadsKeepOrderAcrossBlocks) {
  BlockQueue q;
  const std::vector<unsigned char> data = Random(6 * kMiB, 3);
  std::vector<unsigned char> out;
  size_t written = 0;
  // Writes of 1.5 MB and reads of 1 MB: the writer catches up with blocks the
  // reader is still draining and must insert new ones in between.
  const int32_t steps[][2] = {{3 * kMiB / 2, kMiB}, {3 * kMiB / 2, kMiB / 3}, {3 * kMiB / 2, 2 * kMiB},
                              {3 * kMiB / 2, 0}};
  // Queued after the four steps: 1/2, then 1 2/3, 1 1/6 and 2 2/3 MiB. No read asks for more than
  // is there, so each must return its full count. The last step reads 0 bytes, which must return
  // 0.
  for (const auto& step : steps) {
    ASSERT_EQ(q.Write(data.data() + written, step[0]), step[0]);
    written += static_cast<size_t>(step[0]);
    std::vector<unsigned char> chunk(static_cast<size_t>(step[1]));
    ASSERT_EQ(q.Read(chunk.data(), step[1]), step[1]);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  std::vector<unsigned char> rest(static_cast<size_t>(q.Size()));
  ASSERT_EQ(q.Read(rest.data(), q.Size()), static_cast<int32_t>(rest.size()));
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, data);
  // The 6 MiB written would need six blocks if none were reused.
  EXPECT_LE(q.BlockCount(), 5);
}

TEST(BlockQueue, ClearFreesEveryBlockButTheFirst) {
  BlockQueue q;
  const std::vector<unsigned char> data = Random(5 * kMiB / 2, 4);
  // 2.5 MiB take two full blocks and half of a third.
  q.Write(data.data(), static_cast<int32_t>(data.size()));
  ASSERT_EQ(q.BlockCount(), 3);
  q.Clear();
  EXPECT_EQ(q.BlockCount(), 1);
  EXPECT_EQ(q.Capacity(), kMiB);
  EXPECT_EQ(q.Size(), 0);
  unsigned char b[4] = {1, 2, 3, 4};
  unsigned char out[8] = {};
  // The queue must stay usable after Clear, and a read of 8 must find only these 4 bytes, not old
  // content.
  q.Write(b, 4);
  EXPECT_EQ(q.Read(out, 8), 4);
  EXPECT_EQ(std::memcmp(out, b, 4), 0);
}

TEST(BlockQueue, WritesThatWouldReachTwoGibibytesFail) {
  BlockQueue q;
  unsigned char b = 1;
  ASSERT_EQ(q.Write(&b, 1), 1);
  // One queued byte plus INT32_MAX makes exactly 2^31, one more than an int32_t can count. Only
  // one source byte exists here, so the refusal must come before any copying.
  EXPECT_EQ(q.Write(&b, INT32_MAX), -1);
  EXPECT_EQ(q.Write(&b, -1), -1);
  EXPECT_EQ(q.Size(), 1);
  EXPECT_EQ(q.BlockCount(), 1);
}

TEST(BlockQueueThreads, OneWriterOneReaderMoveHundredMegabytes) {
  constexpr size_t kTotal = 100u * 1000u * 1000u;
  BlockQueue q;
  // Each hash belongs to one thread while both run, so neither needs a lock.
  Hash sent, received;
  // Either thread may set this. The reader polls it, because after a failed write the missing
  // bytes would never arrive and its loop would not end.
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    std::mt19937 gen(42);
    std::vector<unsigned char> buf(300000);
    size_t done = 0;
    while (done < kTotal) {
      // Between 1 and 300000 bytes, cut to what is left so that the total lands exactly on kTotal,
      // where the reader stops.
      const size_t n = std::min(kTotal - done, 1 + static_cast<size_t>(gen() % buf.size()));
      for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(gen() >> 13);
      sent.Add(buf.data(), n);
      if (q.Write(buf.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n)) failed = true;
      done += n;
    }
  });
  std::thread reader([&] {
    std::mt19937 gen(7);
    std::vector<unsigned char> buf(500000);
    size_t done = 0;
    while (done < kTotal && !failed) {
      const int32_t want = 1 + static_cast<int32_t>(gen() % buf.size());
      const int32_t got = q.Read(buf.data(), want);
      if (got < 0 || got > want) failed = true;
      // Zero means the writer is behind, not that the stream has ended, so the reader gives up its
      // time slice and tries again.
      if (got <= 0) {
        std::this_thread::yield();
        continue;
      }
      received.Add(buf.data(), static_cast<size_t>(got));
      done += static_cast<size_t>(got);
    }
  });
  // Both joins must come before the hashes are compared: they make the threads' plain writes
  // visible here.
  writer.join();
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(sent.h, received.h);
  EXPECT_EQ(q.Size(), 0);
  EXPECT_LE(q.BlockCount(), 100) << "the reader keeps up; the ring stays bounded";
}

TEST(BlockQueue, RoomFilledInPlaceStaysPutWhileTheReaderEmptiesTheBlock) {
  BlockQueue q;
  const unsigned char first[3] = {1, 2, 3};
  q.Write(first, 3);
  int32_t room = 0;
  // Reserving adds nothing to the size. The reader sees the bytes only after Commit, so the read
  // below still gets just the first 3.
  unsigned char* at = q.Reserve(10, &room);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(room, 10) << "at most what was asked";
  // The reader takes everything queued while the room is being filled: the
  // block must not start over at its beginning under the writer.
  unsigned char out[16] = {};
  ASSERT_EQ(q.Read(out, 16), 3);
  const unsigned char second[4] = {4, 5, 6, 7};
  std::memcpy(at, second, 4);
  // Fewer bytes than reserved may be committed; the other 6 are given up.
  q.Commit(4);
  EXPECT_EQ(q.Size(), 4);
  int32_t n = 0;
  const unsigned char* p = q.Peek(&n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::memcmp(p, second, 4), 0);
  // Drops 4 and 5 without copying them, which leaves 6 and 7.
  EXPECT_EQ(q.Skip(2), 2);
  EXPECT_EQ(q.Read(out, 16), 2);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[1], 7);
  // A full block: the room is the next block's, and a reservation refused
  // for 2 GiB leaves the queue as it was.
  const std::vector<unsigned char> full = Random(kMiB, 5);
  q.Write(full.data(), kMiB);
  at = q.Reserve(100, &room);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(room, 100);
  // Ends the reservation with nothing added, so the size stays at 1 MiB.
  q.Commit(0);
  EXPECT_EQ(q.Reserve(INT32_MAX, &room), nullptr);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(q.Size(), kMiB);
  // Peek shows one contiguous run, which may be shorter than the queue's size, so only n bytes are
  // compared.
  p = q.Peek(&n);
  EXPECT_LE(n, kMiB) << "only the bytes of the first block";
  EXPECT_EQ(std::memcmp(p, full.data(), static_cast<size_t>(n)), 0);
}

TEST(BlockQueueThreads, WriterFillingInPlaceAndReaderSkippingPeekedBytesLoseNothing) {
  constexpr size_t kTotal = 60u * 1000u * 1000u;
  BlockQueue q;
  Hash sent, received;
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    std::mt19937 gen(11);
    size_t done = 0;
    while (done < kTotal) {
      const int32_t want = static_cast<int32_t>(std::min<size_t>(kTotal - done, 1 + gen() % 400000));
      int32_t room = 0;
      unsigned char* at = q.Reserve(want, &room);
      if (at == nullptr || room <= 0 || room > want) {
        failed = true;
        break;
      }
      // Sometimes less than the room, sometimes nothing at all.
      const int32_t n = gen() % 8 == 0 ? 0 : 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(room));
      for (int32_t i = 0; i < n; ++i) at[i] = static_cast<unsigned char>(gen() >> 11);
      // Hashed before Commit, while the room still belongs to the writer.
      sent.Add(at, static_cast<size_t>(n));
      q.Commit(n);
      done += static_cast<size_t>(n);
    }
  });
  std::thread reader([&] {
    std::mt19937 gen(13);
    std::vector<unsigned char> buf(300000);
    size_t done = 0;
    while (done < kTotal && !failed) {
      int32_t got = 0;
      if (gen() % 2 == 0) {
        int32_t n = 0;
        const unsigned char* p = q.Peek(&n);
        // An empty queue gives null; got then stays 0 and the reader yields below.
        if (p != nullptr) {
          const int32_t take = 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
          // The bytes must be hashed before Skip, which hands their space back for the writer to
          // fill again.
          received.Add(p, static_cast<size_t>(take));
          got = q.Skip(take);
          if (got != take) failed = true;
        }
      } else {
        got = q.Read(buf.data(), 1 + static_cast<int32_t>(gen() % buf.size()));
        if (got > 0) received.Add(buf.data(), static_cast<size_t>(got));
      }
      if (got <= 0) {
        std::this_thread::yield();
        continue;
      }
      done += static_cast<size_t>(got);
    }
  });
  writer.join();
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(sent.h, received.h);
  EXPECT_EQ(q.Size(), 0);
}

TEST(BlockQueue, CopyReadsAcrossBlocksAndTakesNothing) {
  BlockQueue q;
  const std::vector<unsigned char> data = Random(kMiB + 300, 9);
  q.Write(data.data(), 100);
  unsigned char skipped[100];
  q.Read(skipped, 100);  // the ring's first block now starts again at its beginning
  q.Write(data.data(), static_cast<int32_t>(data.size()));
  std::vector<unsigned char> out(600);
  // The range ends at kMiB - 300 + 600 = kMiB + 300, exactly the last queued byte.
  ASSERT_TRUE(q.Copy(out.data(), kMiB - 300, 600)) << "the last 300 bytes of one block, the first 300 of the next";
  EXPECT_EQ(std::memcmp(out.data(), data.data() + kMiB - 300, 600), 0);
  EXPECT_FALSE(q.Copy(out.data(), kMiB, 301)) << "one byte more than is queued";
  EXPECT_FALSE(q.Copy(out.data(), -1, 1));
  EXPECT_EQ(q.Size(), kMiB + 300) << "nothing taken";
  ASSERT_TRUE(q.Copy(out.data(), 0, 0));
}
