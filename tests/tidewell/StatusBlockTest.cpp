// The status block in POSIX shared memory: creation, stamps and elapsed
// times across the tick wrap, other processes opening it, and the mutex
// handed on when its holder dies. Every test uses its own names and removes
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "receiver/app/StatusBlock.h"

using tidewell::ShmController;
using tidewell::WatchDogManager;

namespace {

// Gives each test a block name of its own and clears that name before and after, so a test starts
// with no block and leaves none behind.
class StatusBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process id keeps apart test programs running at once, the counter the tests within one.
    m_name = "tidewell-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // A block left by a run that crashed under the same process id would be opened instead of
    // created.
    ShmController::Remove(m_name);
  }
  void TearDown() override {
    // The tick source belongs to the whole process, so a pinned tick would carry over into the
    // next test.
    tidewell::SetTickSourceForTesting({});
    ShmController::Remove(m_name);
  }
  void Tick(uint32_t t) {
    tidewell::SetTickSourceForTesting([t] { return t; });
  }
  // Runs body in a child process; returns its exit status (or -1).
  template <typename F>
  int InChild(F body) {
    const pid_t pid = ::fork();
    // _exit keeps the child from running the remaining tests or flushing output buffers copied
    // from the parent. Failed expectations in the child would not reach the parent either, so body
    // reports through its return value.
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string m_name;
};

}  // namespace

TEST_F(StatusBlockTest, CreatedZeroedWithExactSizeAndMode) {
  // This mask would cut 0644 down to 0600, so the mode checked below shows that the creator's
  // umask does not count.
  const mode_t old = ::umask(077);
  WatchDogManager w(m_name);
  EXPECT_FALSE(ShmController::Exists(m_name));
  ASSERT_TRUE(w.Init());
  ::umask(old);
  EXPECT_EQ(w.CreatedHere(), 1);
  struct stat st;
  ASSERT_EQ(::stat(("/dev/shm/" + m_name + ".filemap").c_str(), &st), 0);
  // 10 slots of 3 ticks, 4 bytes each.
  EXPECT_EQ(st.st_size, 120);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(("/dev/shm/" + m_name + ".mutex").c_str(), &st), 0);
  for (int s = 0; s < 10; ++s) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.GetTick(s, i), 0u);
  }
  // A second creator is refused: the block exists.
  ShmController other;
  EXPECT_FALSE(other.Create(m_name, 120));
  EXPECT_EQ(other.CreatedHere(), 0);
}

TEST_F(StatusBlockTest, StampsAndElapsedTimesAcrossTheTickWrap) {
  WatchDogManager w(m_name);
  ASSERT_TRUE(w.Init());
  EXPECT_EQ(w.GetElapsed(0, 1), 0u) << "never stamped";
  Tick(0xFFFFFF00u);
  w.SetTick(0, 0);
  Tick(0x00000100u);
  EXPECT_EQ(w.GetTick(0, 0), 0xFFFFFF00u);
  // The unsigned difference stays right across the wrap: 0x100 ticks up to zero and 0x100 after it
  // make 0x200.
  EXPECT_EQ(w.GetElapsed(0, 0), 0x200u);
  w.SetTick(9, 2);
  // Unchecked, (0, 3) would land on entry 3, which belongs to (1, 0), and (10, 0) on entry 30,
  // just past the end.
  w.SetTick(10, 0);  // outside the table: ignored
  w.SetTick(0, 3);
  w.SetTick(-1, 0);
  const uint32_t* raw = static_cast<const uint32_t*>(w.View());
  // An entry lies at slot * 3 + index, so (0, 0) is entry 0 and (9, 2) is entry 29, the last.
  for (int k = 0; k < 30; ++k) EXPECT_EQ(raw[k], k == 0 ? 0xFFFFFF00u : k == 29 ? 0x100u : 0u) << k;

  // Without a block every stamp does nothing.
  WatchDogManager none(m_name + "-absent");
  none.SetTick(0, 0);
  EXPECT_EQ(none.GetElapsed(0, 0), 0u);
  EXPECT_FALSE(ShmController::Exists(m_name + "-absent"));
}

TEST_F(StatusBlockTest, AnotherProcessOpensWithoutClearingAndSeesTheSameCounts) {
  WatchDogManager w(m_name);
  ASSERT_TRUE(w.Init());
  Tick(1234);
  w.SetTick(0, 0);
  // Exit status 2 means the child could not open the block or created it anew, 3 that it read
  // another count. Its tick source changes only its own copy of the memory.
  const int status = InChild([this] {
    tidewell::SetTickSourceForTesting([] { return 777u; });
    WatchDogManager c(m_name);
    if (!c.Init() || c.CreatedHere() != 0) return 2;
    if (c.GetTick(0, 0) != 1234u) return 3;
    c.SetTick(0, 1);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(w.GetTick(0, 0), 1234u);
  EXPECT_EQ(w.GetTick(0, 1), 777u);
  // The block outlives every process that had it open.
  w.Close();
  WatchDogManager later(m_name);
  ASSERT_TRUE(later.Init());
  EXPECT_EQ(later.GetTick(0, 1), 777u);
}

// Two pipes fix the order: ready tells that the child holds the mutex, and go lets it exit only
// after the parent has seen its wait time out.
TEST_F(StatusBlockTest, MutexOfAHolderThatDiedIsHandedOn) {
  WatchDogManager w(m_name);
  ASSERT_TRUE(w.Init());
  // Opened without taking it, so that the child can become the holder.
  ASSERT_NE(w.Lock(m_name, false), nullptr);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    WatchDogManager c(m_name);
    char b = c.Lock(m_name, true) != nullptr ? 'y' : 'n';
    (void)!::write(ready[1], &b, 1);
    (void)!::read(go[0], &b, 1);
    ::_exit(0);  // dies holding the mutex
  }
  char b = 0;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  EXPECT_EQ(b, 'y');
  EXPECT_EQ(w.Wait(200), tidewell::kWaitTimeout) << "held by a live process";
  (void)!::write(go[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child has been reaped by now, so its death is certain. An abandoned wait still makes the
  // caller the owner, hence the Release before the next wait.
  EXPECT_EQ(w.Wait(2000), tidewell::kWaitAbandoned);
  w.Release();
  EXPECT_EQ(w.Wait(0), tidewell::kWaitObject) << "usable again after the abandon";
  w.Release();
  EXPECT_NE(w.Lock(m_name, true), nullptr);
  EXPECT_TRUE(w.Unlock(true));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  ShmController bare;
  // With no mutex opened, the wait reports failure, not a timeout.
  EXPECT_EQ(bare.Wait(0), tidewell::kWaitFailed);
}

// The variable is removed first, since an inherited value would hide the built-in name. Init is
// not called, so the test creates no block under that shared name.
TEST_F(StatusBlockTest, NameFromTheEnvironment) {
  ::unsetenv("TIDEWELL_STATUS_BLOCK");
  EXPECT_EQ(WatchDogManager::DefaultName(), "Brevox.WatchDogStatus");
  ::setenv("TIDEWELL_STATUS_BLOCK", m_name.c_str(), 1);
  WatchDogManager w;
  EXPECT_EQ(w.Name(), m_name);
  ::unsetenv("TIDEWELL_STATUS_BLOCK");
}
