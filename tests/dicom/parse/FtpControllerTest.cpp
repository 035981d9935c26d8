/*
 * Loads files with FtpController from a test server that serves a temporary folder, and compares
 * what arrives with the bytes put there. The fixture writes the files, starts the server and
 * connects one FtpSession, which the loading controllers share by pointer. A synchronous load can
 * be checked as soon as LoadFile returns. An asynchronous one calls a notify object first and
 * reaches its final state afterwards, so those tests poll with WaitFinal before they look at
 * results. A captured log serves to count buffer growth and to look for passwords.
 */
#include "dicom/parse/FtpController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/sys/time.h"
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dicom/parse/DicomFile.h"
#include "tests/platform/ftp/FtpTestServer.h"
#include "tests/support/DicomWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempTree.h"

namespace {

constexpr int kMiB = 1024 * 1024;

// Byte i is the low byte of (i * 131) ^ (i >> 11), so the expected bytes can be made again from
// the size alone. Byte 1 is 0x83, and byte 2049 is 0x83 ^ 1 = 0x82.
std::string Content(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 11));
  return s;
}

class FtpControllerTest : public ::testing::Test {
 protected:
  // The images folder must exist before Put, since an ofstream creates no directories. A failed
  // ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    m_root = m_temp.Root();
    mkdir((m_root + "/images").c_str(), 0755);
    Put("/images/a.dcm", Content(5000));
    Put("/images/one.dcm", Content(kMiB));
    Put("/images/big.dcm", Content(kMiB * 5 / 2));
    Put("/images/empty.dcm", "");
    m_server = std::make_unique<FtpTestServer>(m_root, "tech", "s3cret-pw");
    ASSERT_TRUE(m_server->Started()) << "the FTP test server did not start: " << m_server->Why();
    ASSERT_TRUE(m_session.Connect(m_server->Server(), "tech", "s3cret-pw")) << m_session.GetErrorText();
  }
  void TearDown() override {
    m_session.Disconnect();
    m_server.reset();
  }
  // The stream is a temporary that closes at the end of the statement, so the whole file is
  // written when Put returns.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(m_root + name, std::ios::binary) << bytes;
  }
  static std::string Bytes(const FtpController& c) {
    return std::string(reinterpret_cast<const char*>(c.GetData()), static_cast<size_t>(c.GetByteCount()));
  }
  static int Count(const LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& l : log.Lines()) n += l.find(text) != std::string::npos;
    return n;
  }

  TempTree m_temp;
  std::string m_root;
  std::unique_ptr<FtpTestServer> m_server;
  FtpSession m_session;
};

// The resize counts follow from blocks of 1 MiB: 5000 bytes fit the first one, and 2.5 MiB grows
// the buffer from 1 to 2 and then to 3 MiB.
TEST_F(FtpControllerTest, SynchronousReadsGrowTheBufferByOneMiB) {
  struct Case {
    const char* path;
    size_t size;
    int resizes;
    int64_t width;
  } cases[] = {
      {"/images/a.dcm", 5000, 0, 5000},
      {"/images/one.dcm", kMiB, 1, kMiB},  // fills the first block, grows once before the end
      {"/images/big.dcm", kMiB * 5 / 2, 2, kMiB * 5 / 2},
      {"/images/empty.dcm", 0, 0, 1},  // an empty file succeeds with width 1
  };
  for (const auto& c : cases) {
    // Log and controller are new for each case, so resizes are counted per file and no earlier
    // block is reused.
    LogCapture log;
    FtpController controller(&m_session);
    ASSERT_TRUE(controller.LoadFile(c.path)) << c.path << ": " << m_session.GetErrorText();
    EXPECT_EQ(controller.GetLoadState(), FtpController::kStateSucceeded);
    EXPECT_EQ(controller.GetWidth(), c.width) << c.path;
    EXPECT_EQ(Count(log, "ResizeBuffer"), c.resizes) << c.path;
    if (c.size > 0) {
      EXPECT_EQ(Bytes(controller), Content(c.size)) << c.path;
    }
  }
  FtpController controller(&m_session);
  ASSERT_TRUE(controller.LoadFile("/images/a.dcm"));
  EXPECT_EQ(controller.GetKind(), PathInfo::kFtp);
  EXPECT_EQ(controller.GetFolder(), "/images/");
  EXPECT_EQ(controller.GetFileName(), "a.dcm");
  // A block large enough from the earlier read is reused.
  const uint8_t* block = controller.GetData();
  ASSERT_TRUE(controller.LoadFile("/images/a.dcm"));
  EXPECT_EQ(controller.GetData(), block);
}

TEST_F(FtpControllerTest, FailuresEndInStateFour) {
  LogCapture log;
  FtpController controller(&m_session);
  EXPECT_FALSE(controller.LoadFile("/images/missing.dcm"));
  EXPECT_EQ(controller.GetLoadState(), FtpController::kStateFailed);
  EXPECT_NE(m_session.GetErrorText().find("missing.dcm"), std::string::npos);

  // Without a session nothing starts and the state stays as it was.
  FtpController lonely;
  EXPECT_FALSE(lonely.LoadFile("/images/a.dcm"));
  EXPECT_FALSE(lonely.AsyncLoadFile(1, PathInfo("/images/a.dcm")));
  EXPECT_EQ(lonely.GetLoadState(), FtpController::kStateStarted);

  // A second Connect keeps the first connection.
  plat::FtpConnection* first = m_session.GetConnection();
  EXPECT_FALSE(m_session.Connect(m_server->Server(), "tech", "s3cret-pw"));
  EXPECT_EQ(m_session.GetConnection(), first);

  // A wrong password leaves nothing open, and the password is in no text.
  FtpSession wrong;
  EXPECT_FALSE(wrong.Connect(m_server->Server(), "tech", "not-the-pw"));
  EXPECT_FALSE(wrong.HasInternetSession());
  EXPECT_FALSE(wrong.HasConnection());
  EXPECT_NE(wrong.GetErrorText().find("login refused"), std::string::npos) << wrong.GetErrorText();
  EXPECT_EQ(wrong.GetErrorText().find("not-the-pw"), std::string::npos);
  FtpSession unreachable;
  EXPECT_FALSE(unreachable.Connect("127.0.0.1:1", "tech", "s3cret-pw"));
  EXPECT_FALSE(unreachable.HasConnection());
  // The capture was opened at the top of the test, so it covers the refused second Connect, the
  // wrong login and the unreachable server alike.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find("not-the-pw"), std::string::npos) << line;
  }
}

// Records what the callback was given. The user field starts as 1, so a null seen later must have
// come from the call.
class Listener : public IFtpControllerNotify {
 public:
  void FtpControllerNotifyLoadDone(int32_t key, FtpController* controller, void* user) override {
    this->key = key;
    this->controller = controller;
    this->user = user;
    stateAtCall = controller->GetLoadState();
    bytes = static_cast<size_t>(controller->GetByteCount());
    calls++;
  }
  int32_t key = 0;
  FtpController* controller = nullptr;
  void* user = reinterpret_cast<void*>(1);
  int32_t stateAtCall = -1;
  size_t bytes = 0;
  std::atomic<int> calls{0};
};

// Polls up to 2000 times with a Sleep(5) after each try. The -1 after a timeout makes the caller's
// comparison fail instead of letting the test hang.
int32_t WaitFinal(const FtpController& c) {
  for (int i = 0; i < 2000; ++i) {
    int32_t s = c.GetLoadState();
    if (s == FtpController::kStateSucceeded || s == FtpController::kStateFailed) return s;
    plat::Sleep(5);
  }
  return -1;
}

TEST_F(FtpControllerTest, AsyncReadNotifiesBeforeTheFinalState) {
  LogCapture log;
  // Declared before the controller and so destroyed after it, which keeps the pointer given to
  // SetNotify valid.
  Listener listener;
  FtpController controller(&m_session);
  controller.SetNotify(&listener);
  PathInfo location;
  location.SetFtpFilePath("/images/big.dcm");
  ASSERT_TRUE(controller.AsyncLoadFile(7, location));
  EXPECT_EQ(WaitFinal(controller), FtpController::kStateSucceeded);
  EXPECT_EQ(listener.calls.load(), 1);
  EXPECT_EQ(listener.key, 7);
  EXPECT_EQ(listener.user, nullptr);
  // The callback runs while the state is still kStateComplete, so whoever sees kStateSucceeded
  // knows that the callback has been made.
  EXPECT_EQ(listener.stateAtCall, FtpController::kStateComplete);
  EXPECT_EQ(Bytes(controller), Content(kMiB * 5 / 2));

  Listener missing;
  FtpController failing(&m_session);
  failing.SetNotify(&missing);
  location.SetFtpFilePath("/images/missing.dcm");
  // True means that the load was started; that the file is missing shows in the final state.
  ASSERT_TRUE(failing.AsyncLoadFile(8, location));
  EXPECT_EQ(WaitFinal(failing), FtpController::kStateFailed);
  EXPECT_EQ(missing.calls.load(), 1);
  // The check of calls above shows that this value was set by a callback and is not the initial
  // -1.
  EXPECT_LE(missing.stateAtCall, FtpController::kStateWorking);
  EXPECT_TRUE(log.Contains("[ERROR]"));
  EXPECT_TRUE(log.Contains("FtpController::AsyncLoadFileBody"));
  EXPECT_TRUE(log.Contains("FtpController.cpp"));
}

// A DicomFile hears of the end of an FTP read and walks the received bytes
// as it does a local file's; a file that is no DICOM logs its remote path,
// never the password.
TEST_F(FtpControllerTest, DicomFileWalksWhatAnAsyncReadReceived) {
  DicomWriter ct(DicomWriter::kExplicitBig);
  // Rows is 2, stored big-endian as 00 02; read in the wrong byte order it would come out as 512.
  ct.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage).UInt16(0x0028, 0x0010, 2);
  Put("/images/ct.dcm", ct.File());
  struct Case {
    const char* path;
    bool busy;
  } cases[] = {{"/images/ct.dcm", false}, {"/images/empty.dcm", true}};
  for (const auto& c : cases) {
    LogCapture log;
    FtpController controller(&m_session);
    // The controller keeps a pointer to this object, which is destroyed first, so the load must be
    // over before the loop body ends.
    DicomFile file;
    controller.SetNotify(&file);
    PathInfo location;
    location.SetFtpFilePath(c.path);
    location.SetPassword("s3cret-pw");
    ASSERT_TRUE(controller.AsyncLoadFile(9, location));
    EXPECT_EQ(WaitFinal(controller), FtpController::kStateSucceeded);
    // The transfer succeeds in both cases. The empty file holds no tags, so DicomFile logs an
    // error and is still busy afterwards.
    EXPECT_EQ(file.IsBusy(), c.busy) << c.path;
    if (c.busy) {
      EXPECT_TRUE(log.Contains("DicomFile::FtpControllerNotifyLoadDone"));
      EXPECT_TRUE(log.Contains(std::string("DICOM tag does not exist. [ ") + c.path + " ]"));
    } else {
      EXPECT_EQ(file.GetSopClassIndex(), kSopClassCtImage);
      EXPECT_TRUE(file.IsBigEndian());
      ASSERT_NE(file.GetMap().Find(kTagRows), nullptr);
      EXPECT_EQ(file.GetDecoder().ReadUInt16(*file.GetMap().Find(kTagRows)), 2);
    }
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
  }
}

}  // namespace
