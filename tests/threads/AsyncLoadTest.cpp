#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/FileController.h"
#include "core/MemberThread.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/time.h"
#include "tests/support/TempTree.h"
#include "tests/support/LogCapture.h"

namespace {

// Waits (bounded) until the controller's load state is final.
int32_t WaitFinal(const FileController& c) {
  const uint64_t deadline = plat::GetTickCount64() + 20000;
  int32_t state = c.GetLoadState();
  while (state != FileController::kStateSucceeded && state != FileController::kStateFailed &&
         plat::GetTickCount64() < deadline) {
    plat::Sleep(1);
    state = c.GetLoadState();
  }
  return state;
}

// Records each completion; plain fields, read by the owner only after it saw
// the final state.
class Listener : public IFileControllerNotify {
 public:
  void FileControllerNotifyLoadDone(int32_t key, FileController* controller,
                                    void* user) override {
    calls.fetch_add(1);
    this->key = key;
    this->user = user;
    stateSeen = controller->GetLoadState();
    content.assign(reinterpret_cast<const char*>(controller->GetData()),
                   controller->GetData() ? static_cast<size_t>(controller->GetByteCount()) : 0);
    plat::Sleep(5);  // the owner must still wait for us
    returned = true;
  }
  std::atomic<int> calls{0};
  int32_t key = -1;
  void* user = reinterpret_cast<void*>(1);
  int32_t stateSeen = -1;
  std::string content;
  bool returned = false;
};

class AsyncLoadTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_t.Sys(name); }
  void Write(const std::string& name, const std::string& content) const { m_t.File(name, content); }
  TempTree m_t;
};

TEST_F(AsyncLoadTest, NotifiesExactlyOnceBeforeTheFinalState) {
  Write("image.dcm", std::string("DICM\0\x01\x02", 7));
  FileController c;
  Listener listener;
  c.SetNotify(&listener);
  ASSERT_TRUE(c.AsyncLoadFile(42, PathInfo(Path("image.dcm"))));
  EXPECT_EQ(WaitFinal(c), FileController::kStateSucceeded);
  EXPECT_TRUE(listener.returned);
  EXPECT_EQ(listener.calls.load(), 1);
  EXPECT_EQ(listener.key, 42);
  EXPECT_EQ(listener.user, nullptr);
  EXPECT_EQ(listener.stateSeen, FileController::kStateComplete);
  EXPECT_EQ(listener.content, std::string("DICM\0\x01\x02", 7));
  EXPECT_EQ(c.GetFileName(), "image.dcm");
  plat::Sleep(20);
  EXPECT_EQ(listener.calls.load(), 1);
}

TEST_F(AsyncLoadTest, FailuresAreNotifiedWithTheirState) {
  // 2 GiB and more (a sparse file): refused from its size, never read.
  const int fd = ::open(Path("huge.dcm").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, (off_t{5} << 30)), 0);
  ::close(fd);
  Write("unreadable.dcm", "data");
  Write("empty.dcm", "");
  plat::ScopedFileFaults faults;
  plat::InjectFileFault(plat::FileOp::kRead, plat::kErrorReadFault, 1, 0, "unreadable.dcm");
  const struct {
    const char* file;
    int32_t final;
    int32_t seen;         // the state the notification sees
    std::string content;  // the buffer the notification sees
    const char* logged;
  } cases[] = {
      {"missing.dcm", FileController::kStateFailed, FileController::kStateStarted, "",
       "[LASTERROR] FileController::AsyncLoadFileBody GetLastError= 0x00000002"},
      {"huge.dcm", FileController::kStateFailed, FileController::kStateWorking, "",
       "[ERROR] FileController::AsyncLoadFileBody : file too large"},
      {"unreadable.dcm", FileController::kStateFailed, FileController::kStateWorking, std::string(4, '\0'),
       "[LASTERROR] FileController::AsyncLoadFileBody GetLastError= 0x0000001e"},
      // Logged, but a success with one zero byte.
      {"empty.dcm", FileController::kStateSucceeded, FileController::kStateComplete, std::string(1, '\0'),
       "[ERROR] FileController::AsyncLoadFileBody : file size is 0"},
  };
  int32_t key = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FileController controller;
    Listener listener;
    controller.SetNotify(&listener);
    LogCapture log;
    ASSERT_TRUE(controller.AsyncLoadFile(++key, PathInfo(Path(c.file))));
    EXPECT_EQ(WaitFinal(controller), c.final);
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_EQ(listener.key, key);
    EXPECT_EQ(listener.stateSeen, c.seen);
    EXPECT_EQ(listener.content, c.content);
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
  }
  // No thread: false, state 4, no notification.
  {
    FileController c;
    Listener listener;
    c.SetNotify(&listener);
    LogCapture log;
    FailMemberThreadStartsForTesting(1);
    EXPECT_FALSE(c.AsyncLoadFile(4, PathInfo(Path("missing.dcm"))));
    EXPECT_EQ(c.GetLoadState(), FileController::kStateFailed);
    EXPECT_TRUE(log.Contains("[ERROR] FileController::AsyncLoadFile :"));
    plat::Sleep(10);
    EXPECT_EQ(listener.calls.load(), 0);
  }
}

// "f<i>", built without the const char* + string operator that GCC 12 warns
// about wrongly in optimised builds.
std::string FileName(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'f');
  return name;
}

// Four loads in flight at once, as a list import runs them, each owner
// destroying its controller as soon as the state is final.
TEST_F(AsyncLoadTest, ConcurrentLoadsOnSeparateControllers) {
  constexpr int kFiles = 16;
  for (int i = 0; i < kFiles; ++i) Write(FileName(i), std::string(1000 + i, 'a' + i % 26));
  for (int batch = 0; batch < kFiles; batch += 4) {
    std::vector<std::unique_ptr<FileController>> controllers;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = batch; i < batch + 4; ++i) {
      controllers.push_back(std::make_unique<FileController>());
      listeners.push_back(std::make_unique<Listener>());
      controllers.back()->SetNotify(listeners.back().get());
      ASSERT_TRUE(controllers.back()->AsyncLoadFile(i, PathInfo(Path(FileName(i)))));
    }
    for (int k = 0; k < 4; ++k) {
      const int i = batch + k;
      ASSERT_EQ(WaitFinal(*controllers[k]), FileController::kStateSucceeded);
      EXPECT_EQ(controllers[k]->GetWidth(), 1000 + i);
      EXPECT_EQ(controllers[k]->GetData()[999], 'a' + i % 26);
      EXPECT_EQ(listeners[k]->key, i);
      EXPECT_EQ(listeners[k]->calls.load(), 1);
      controllers[k].reset();
    }
  }
}

class Base {
 public:
  virtual ~Base() = default;
  void Record(std::string text, int number) {
    received = text + ":" + std::to_string(number);
    done.store(true);
  }
  std::string received;
  std::atomic<bool> done{false};
};
class Derived : public std::string, public Base {};

TEST(MemberThreadTest, RunsTheMemberOnItsObjectWithCopiedArguments) {
  Derived object;  // Base is not the first base: the object pointer is adjusted
  {
    MemberThread<Base, void, std::string, int> record(&object, &Base::Record);
    std::string text = "hello";
    ASSERT_EQ(record.Start(text, 7), 0);
    text = "changed";  // the thread holds its own copy
    EXPECT_TRUE(record.HasHandle());
  }  // the record closes its handle; the thread runs on detached
  const uint64_t deadline = plat::GetTickCount64() + 20000;
  while (!object.done.load() && plat::GetTickCount64() < deadline) plat::Sleep(1);
  ASSERT_TRUE(object.done.load());
  EXPECT_EQ(object.received, "hello:7");

  MemberThread<Base, void, std::string, int> failing(&object, &Base::Record);
  FailMemberThreadStartsForTesting(1);
  EXPECT_EQ(failing.Start("x", 1), 1);
  EXPECT_FALSE(failing.HasHandle());
}

}  // namespace
