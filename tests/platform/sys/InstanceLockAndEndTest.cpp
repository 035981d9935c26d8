#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/last_error.h"
#include "platform/sys/process.h"
#include "tests/platform/sys/TempTree.h"

namespace {

namespace fs = std::filesystem;

// A child started from a copy of sleep(1) under another name.
pid_t StartDummy(const std::string& program) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the child has exec'd (its /proc exe names the copy).
bool WaitExec(pid_t pid, const std::string& program) {
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::path(program)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True when the child has ended (reaped now); signal in *sig.
bool Ended(pid_t pid, int* sig) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      *sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void Reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(InstanceLock, HeldByAChildUntilItEnds) {
  TempTree tree;
  ::setenv("XDG_RUNTIME_DIR", tree.Sys().c_str(), 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    plat::InstanceLock lock;
    char c = lock.Acquire("Quintara.running.mutex") == plat::InstanceLockResult::kAcquired ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(fs::exists(tree.Sys() + "/Quintara.running.mutex"));
  {
    plat::InstanceLock second;
    EXPECT_EQ(second.Acquire("Quintara.running.mutex"), plat::InstanceLockResult::kHeldElsewhere);
    EXPECT_FALSE(second.Held());
    // Another name is another lock.
    plat::InstanceLock other;
    EXPECT_EQ(other.Acquire("Tidewell"), plat::InstanceLockResult::kAcquired);
  }
  Reap(child);
  plat::InstanceLock after;
  EXPECT_EQ(after.Acquire("Quintara.running.mutex"), plat::InstanceLockResult::kAcquired);
  // Taken twice in one process: still held once.
  EXPECT_EQ(after.Acquire("Quintara.running.mutex"), plat::InstanceLockResult::kAcquired);
  ::close(ready[0]);
  ::close(ready[1]);
  ::unsetenv("XDG_RUNTIME_DIR");
}

// Another user's lock file in a shared sticky folder, as /tmp holds one
// after that user's program ran: this user's program is no second instance
// of it and takes a name of its own. As root the child turns into nobody;
// otherwise the file is made unreadable for its owner.
TEST(InstanceLock, AnotherUsersFileLeavesThisUserItsOwnName) {
  TempTree tree;
  ::chmod(tree.Sys().c_str(), 01777);
  ::setenv("XDG_RUNTIME_DIR", tree.Sys().c_str(), 1);
  const std::string shared = tree.Sys() + "/Tidewell.lock";
  ::close(::open(shared.c_str(), O_RDWR | O_CREAT, 0600));
  if (::getuid() != 0) ::chmod(shared.c_str(), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(1);
    plat::InstanceLock lock;
    std::string got = lock.Acquire("Tidewell.lock") == plat::InstanceLockResult::kAcquired ? "y" : "n";
    got += lock.Path() == plat::InstanceLock::UserLockFilePath("Tidewell.lock") ? "y" : "n";
    plat::InstanceLock second;
    got += second.Acquire("Tidewell.lock") == plat::InstanceLockResult::kHeldElsewhere ? "y" : "n";
    (void)!::write(ready[1], got.data(), got.size());
    ::_exit(0);
  }
  char got[4] = {};
  ASSERT_EQ(::read(ready[0], got, 3), 3);
  EXPECT_STREQ(got, "yyy") << "taken, on the user's own name, and held there against a second instance";
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ::unsetenv("XDG_RUNTIME_DIR");
}

// A folder at both names fails for root as well: reported, naming the file
// that failed last; a folder at the shared name only leaves the user's name.
TEST(InstanceLock, NoFileToLockFails) {
  TempTree tree;
  ::setenv("XDG_RUNTIME_DIR", tree.Sys().c_str(), 1);
  fs::create_directory(plat::InstanceLock::LockFilePath("Tidewell.lock"));
  fs::create_directory(plat::InstanceLock::UserLockFilePath("Tidewell.lock"));
  {
    plat::InstanceLock lock;
    EXPECT_EQ(lock.Acquire("Tidewell.lock"), plat::InstanceLockResult::kFailed);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.Path(), tree.Sys() + "/Tidewell.lock." + std::to_string(::getuid()));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorDirectory);
  }
  fs::remove(plat::InstanceLock::UserLockFilePath("Tidewell.lock"));
  plat::InstanceLock lock;
  EXPECT_EQ(lock.Acquire("Tidewell.lock"), plat::InstanceLockResult::kAcquired);
  EXPECT_EQ(lock.Path(), plat::InstanceLock::UserLockFilePath("Tidewell.lock"));
  // Never inherited by a program it starts.
  bool cloexec = false;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) != fs::path(lock.Path())) continue;
    cloexec = (::fcntl(std::stoi(e.path().filename().string()), F_GETFD) & FD_CLOEXEC) != 0;
  }
  EXPECT_TRUE(cloexec);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLock, UnwritableFolderFails) {
  ::setenv("XDG_RUNTIME_DIR", "/proc/no-such-folder", 1);
  plat::InstanceLock lock;
  EXPECT_EQ(lock.Acquire("Quintara.running.mutex"), plat::InstanceLockResult::kFailed);
  ::unsetenv("XDG_RUNTIME_DIR");
}

// Dummy receivers under a proc tree of their own, so the test ends only the
// processes it started: only the exact name ends, the first and the last of
// the snapshot included.
TEST(TerminateProcesses, OnlyTheExactNameEnds) {
  TempTree tree;
  const std::string dir = tree.Sys();
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  const std::vector<std::string> programs = {dir + "/a/Tidewell", dir + "/tidewell", dir + "/Tidewell.bak",
                                             dir + "/b/Tidewell"};
  for (const auto& p : programs) fs::copy_file("/bin/sleep", p);
  std::vector<pid_t> pids;
  for (const auto& p : programs) {
    pids.push_back(StartDummy(p));
    ASSERT_TRUE(WaitExec(pids.back(), p)) << p;
  }
  const std::string proc = dir + "/proc";
  for (size_t i = 0; i < pids.size(); ++i) {
    fs::create_directories(proc + "/" + std::to_string(pids[i]));
    fs::create_symlink(programs[i], proc + "/" + std::to_string(pids[i]) + "/exe");
  }
  // An entry whose link cannot be read is passed over.
  fs::create_directories(proc + "/1");

  EXPECT_EQ(plat::TerminateProcessesNamed("Tidewell", 500, proc), 2);
  int sig = 0;
  EXPECT_TRUE(Ended(pids[0], &sig));
  EXPECT_EQ(sig, SIGTERM);
  EXPECT_TRUE(Ended(pids[3], &sig));
  EXPECT_EQ(sig, SIGTERM);
  for (int i : {1, 2}) {
    EXPECT_EQ(::waitpid(pids[i], nullptr, WNOHANG), 0) << programs[i] << " was ended";
    Reap(pids[i]);
  }
  EXPECT_EQ(plat::TerminateProcessesNamed("Tidewell", 500, dir + "/missing"), -1);
}

TEST(TerminateProcesses, PidReadAgainOnTheRealTree) {
  TempTree tree;
  const std::string program = tree.Sys() + "/Tidewell";
  fs::copy_file("/bin/sleep", program);
  pid_t pid = StartDummy(program);
  ASSERT_TRUE(WaitExec(pid, program));
  // The pid now runs another program than the one expected: left alone.
  EXPECT_FALSE(plat::TerminateProcess(pid, 100, "Quintara"));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
  EXPECT_TRUE(plat::TerminateProcess(pid, 500, "Tidewell"));
  int sig = 0;
  EXPECT_TRUE(Ended(pid, &sig));
  EXPECT_EQ(sig, SIGTERM);
  // Gone (reaped): nothing to open.
  EXPECT_FALSE(plat::TerminateProcess(pid, 100));
}

}  // namespace
