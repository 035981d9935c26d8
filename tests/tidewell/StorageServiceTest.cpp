// The storage service in the test's own thread: peers are socket pairs whose
// other end the test writes and reads, events are pumped from the queue, and
// both clocks are pinned, so the timeouts run without waiting. File names,
// the peer table, the waiting eleventh connection and the C-STORE statuses
// of refused writes are checked here; real peers are in peer_test.py.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "receiver/app/ReceiveConfig.h"
#include "receiver/app/StatusBlock.h"
#include "receiver/app/StorageService.h"
#include "tests/tidewell/TempFolder.h"

namespace {

using tidewell::StorageService;
using Bytes = std::vector<unsigned char>;

class FakeView : public tidewell::ServiceView {
 public:
  void AppendLog(std::u16string_view text) override { screen += plat::Utf16ToUtf8(text); }
  std::u16string GetPortText() override { return port; }
  void SetPortText(std::u16string_view text) override { port = std::u16string(text); }
  void SetMaintenanceCheck(bool checked) override { check = checked; }
  std::string screen;
  std::u16string port;
  bool check = true;
};

// ---------------------------------------------------------------- bytes

void Be16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v));
}
void Be32(Bytes& b, uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v & 0xFFFF);
}
void Item(Bytes& b, unsigned type, const Bytes& content) {
  b.push_back(static_cast<unsigned char>(type));
  b.push_back(0);
  Be16(b, static_cast<unsigned>(content.size()));
  b.insert(b.end(), content.begin(), content.end());
}
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

const char kCt[] = "1.2.840.10008.5.1.4.1.1.2";
const char kImplicit[] = "1.2.840.10008.1.2";

// Contexts 1, 3, 5, ... up to the count given, each CT in implicit little endian.
Bytes AssociateRq(int contexts = 1) {
  Bytes body;
  Be16(body, 1);
  Be16(body, 0);
  std::string titles = std::string("RECEIVER") + std::string(8, ' ') + "PEER" + std::string(12, ' ');
  body.insert(body.end(), titles.begin(), titles.end());
  body.insert(body.end(), 32, 0);
  Item(body, 0x10, Str("1.2.840.10008.3.1.1.1"));
  for (int i = 0; i < contexts; ++i) {
    Bytes pc = {static_cast<unsigned char>(2 * i + 1), 0, 0, 0};
    Item(pc, 0x30, Str(kCt));
    Item(pc, 0x40, Str(kImplicit));
    Item(body, 0x20, pc);
  }
  Bytes ui;
  Bytes len;
  Be32(len, 16384);
  Item(ui, 0x51, len);
  Item(ui, 0x52, Str("1.2.3.4"));
  Item(body, 0x50, ui);
  Bytes pdu = {1, 0};
  Be32(pdu, static_cast<uint32_t>(body.size()));
  pdu.insert(pdu.end(), body.begin(), body.end());
  return pdu;
}

void Le(Bytes& b, uint16_t g, uint16_t e, const std::string& value) {
  std::string v = value.size() % 2 ? value + '\0' : value;
  const unsigned char h[8] = {static_cast<unsigned char>(g), static_cast<unsigned char>(g >> 8),
                              static_cast<unsigned char>(e), static_cast<unsigned char>(e >> 8),
                              static_cast<unsigned char>(v.size()), static_cast<unsigned char>(v.size() >> 8),
                              static_cast<unsigned char>(v.size() >> 16), 0};
  b.insert(b.end(), h, h + 8);
  b.insert(b.end(), v.begin(), v.end());
}

Bytes PData(uint8_t context, uint8_t control, const Bytes& payload) {
  Bytes p = {4, 0};
  Be32(p, static_cast<uint32_t>(payload.size() + 6));
  Be32(p, static_cast<uint32_t>(payload.size() + 2));
  p.push_back(context);
  p.push_back(control);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

Bytes StoreCommand(uint16_t messageId) {
  Bytes rest;
  Le(rest, 0, 0x0002, kCt);
  Le(rest, 0, 0x0100, std::string("\x01\x00", 2));
  Le(rest, 0, 0x0110, std::string(1, static_cast<char>(messageId)) + '\0');
  Le(rest, 0, 0x0800, std::string("\x02\x01", 2));
  Le(rest, 0, 0x1000, "1.2.3.9");
  Bytes cmd;
  Le(cmd, 0, 0, std::string(1, static_cast<char>(rest.size())) + std::string(3, '\0'));
  cmd.insert(cmd.end(), rest.begin(), rest.end());
  return cmd;
}

Bytes DataSet(const std::string& study, const std::string& series, const std::string& instance,
              size_t pixels = 512, const std::string& uid = "1.2.3.9") {
  Bytes ds;
  Le(ds, 0x0008, 0x0016, kCt);
  Le(ds, 0x0008, 0x0018, uid);
  Le(ds, 0x0020, 0x0010, study);
  Le(ds, 0x0020, 0x0011, series);
  Le(ds, 0x0020, 0x0013, instance);
  std::string p(pixels, '\0');
  for (size_t i = 0; i < pixels; ++i) p[i] = static_cast<char>(i * 7 + i / 251);
  Le(ds, 0x7FE0, 0x0010, p);
  return ds;
}

// A C-STORE-RQ and its whole data set in one P-DATA-TF on context 1.
Bytes PackedStore(uint16_t messageId, const Bytes& data) {
  const Bytes command = StoreCommand(messageId);
  Bytes body;
  for (const auto& [control, payload] : {std::pair<uint8_t, const Bytes*>{3, &command}, {2, &data}}) {
    Be32(body, static_cast<uint32_t>(payload->size() + 2));
    body.push_back(1);
    body.push_back(control);
    body.insert(body.end(), payload->begin(), payload->end());
  }
  Bytes packed = {4, 0};
  Be32(packed, static_cast<uint32_t>(body.size()));
  packed.insert(packed.end(), body.begin(), body.end());
  return packed;
}

// ---------------------------------------------------------------- fixture

class ServiceThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    m_block = "tw-service-test-" + std::to_string(::getpid());
    ::setenv("TIDEWELL_STATUS_BLOCK", m_block.c_str(), 1);
    std::filesystem::create_directories(m_root.Sys("bin"));
    std::filesystem::create_directories(m_root.Sys("Conf"));
    m_root.Write("Conf/Tidewell.ini", "[Receive]\r\nPortNo=0\r\nDiskLimitSize=" + std::to_string(m_disk_limit) + "\r\n");
    m_root.Write("bin/Saltmere.ini", m_user_info + "[Implementation]\r\n*/CT\r\n[Presentation]\r\nCT/" +
                                        std::string(kCt) + "/" + kImplicit + "/dicom_tempfile\r\n");
    m_service.SetClocksForTesting([this] { return m_now; }, [this] { return m_utc; });
    m_service.StartReceiver(m_root.Win("bin") + u"\\", u"Tidewell");
  }
  void TearDown() override {
    for (int fd : m_peers) ::close(fd);
    m_service.Shutdown();
    tidewell::ShmController::Remove(m_block);
    ::unsetenv("TIDEWELL_STATUS_BLOCK");
  }

  // A new connection as the listener reports it, from the address given.
  int Connect(uint32_t address = 0x7F000001) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    timeval tv{10, 0};
    setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    m_peers.push_back(sv[0]);
    m_service.OnListenerEvent(0, sv[1], address);
    return sv[0];
  }
  void Drop(int fd) {
    ::close(fd);
    m_peers.erase(std::find(m_peers.begin(), m_peers.end(), fd));
  }
  void Send(int fd, const Bytes& b) { ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
  // Pumps events until the peer has n bytes to read (or the connection ended).
  Bytes Read(int fd, size_t n, int rounds = 200) {
    Bytes out;
    for (int round = 0; round < rounds && out.size() < n; ++round) {
      plat::Event e;
      if (m_queue.Wait(&e, 50)) m_service.HandleEvent(e);
      unsigned char buf[65536];
      ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), MSG_DONTWAIT);
      if (r == 0) break;
      if (r > 0) out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  // True once the service closed the peer's connection.
  bool Closed(int fd) {
    for (int round = 0; round < 200; ++round) {
      m_service.PumpEvents();
      unsigned char b;
      ssize_t r = ::recv(fd, &b, 1, MSG_DONTWAIT);
      if (r == 0) return true;
      ::usleep(5000);
    }
    return false;
  }
  // The maximum PDU length the A-ASSOCIATE-AC announces.
  uint32_t Associate(int fd, int contexts = 1) {
    Send(fd, AssociateRq(contexts));
    Bytes ac = Read(fd, 6);
    EXPECT_EQ(ac.size(), 6u);
    if (ac.size() != 6 || ac[0] != 2) {
      ADD_FAILURE() << "no A-ASSOCIATE-AC";
      return 0;
    }
    uint32_t n = (ac[2] << 24) | (ac[3] << 16) | (ac[4] << 8) | ac[5];
    Bytes body = Read(fd, n);
    EXPECT_EQ(body.size(), n);
    // The maximum length sub-item: 51 00 00 04 and the value.
    for (size_t i = 68; i + 8 <= body.size(); ++i) {
      if (body[i] == 0x51 && body[i + 1] == 0 && body[i + 2] == 0 && body[i + 3] == 4) {
        return (body[i + 4] << 24) | (body[i + 5] << 16) | (body[i + 6] << 8) | body[i + 7];
      }
    }
    return 0;
  }
  // The status of the C-ECHO-RSP that answers an echo on context 1.
  uint16_t Echo(int fd) {
    Bytes echo;
    Le(echo, 0, 0x0002, "1.2.840.10008.1.1");
    Le(echo, 0, 0x0100, std::string("\x30\x00", 2));
    Le(echo, 0, 0x0110, std::string("\x09\x00", 2));
    Le(echo, 0, 0x0800, std::string("\x01\x01", 2));
    Bytes cmd;
    Le(cmd, 0, 0, std::string(1, static_cast<char>(echo.size())) + std::string(3, '\0'));
    cmd.insert(cmd.end(), echo.begin(), echo.end());
    Send(fd, PData(1, 3, cmd));
    return ReadStatus(fd);
  }
  bool Aborted(int fd) { return Read(fd, 10) == Bytes{7, 0, 0, 0, 0, 4, 0, 0, 2, 0} && Closed(fd); }
  // The status of the C-STORE-RSP that answers a store of these values.
  uint16_t Store(int fd, uint16_t messageId, const Bytes& dataSet) {
    Send(fd, PData(1, 3, StoreCommand(messageId)));
    Send(fd, PData(1, 2, dataSet));
    return ReadStatus(fd);
  }
  // The status of the next C-STORE-RSP the peer reads.
  uint16_t ReadStatus(int fd) {
    Bytes rsp = Read(fd, 6);
    if (rsp.size() < 6 || rsp[0] != 4) return 0xFFFF;
    uint32_t n = (rsp[2] << 24) | (rsp[3] << 16) | (rsp[4] << 8) | rsp[5];
    Bytes body = Read(fd, n);
    for (size_t i = 6; i + 10 <= body.size();) {
      uint16_t element = body[i + 2] | (body[i + 3] << 8);
      uint32_t len = body[i + 4] | (body[i + 5] << 8);
      if (element == 0x0900) return static_cast<uint16_t>(body[i + 8] | (body[i + 9] << 8));
      i += 8 + len;
    }
    return 0xFFFF;
  }
  std::vector<std::string> Stored() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_root.Sys("Tidebox"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int m_disk_limit = 0;
  std::string m_user_info;  // a [UserInfo] section for "Saltmere.ini"
  std::string m_block;
  TempFolder m_root;
  FakeView m_view;
  plat::EventQueue m_queue;
  StorageService m_service{m_view, m_queue};
  std::vector<int> m_peers;
  int64_t m_now = 1000000;
  int64_t m_utc = 1798734600123;  // 2026-12-31 16:30:00.123 UTC
};

// ---------------------------------------------------------------- names

TEST(ReceivedFileName, ValuesStayOneComponentInTheStoreFolder) {
  struct Case {
    std::string value;
    std::string component;
  } cases[] = {
      {"..", ".."},
      {"../../etc", "..-..-etc"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
      {std::string("a\x01\x7f\tb", 5), "a---b"},
      {"\x95\x5c", "表"},                     // the trail byte 0x5C is no backslash
      {"\xff\xfe", "--"},                     // bytes that are no CP932 character
      {std::string(70, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + "\x95\x5c", std::string(63, 'x')},  // cut before a 3-byte character
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::Utf16ToUtf8(StorageService::NameComponent(c.value)), c.component) << c.value;
  }
  EXPECT_EQ(StorageService::ShownText(std::string("x\r\n[0]y\x7f", 8)), u"x??[0]y?");
}

TEST(ReceivedFileName, StampIsNineHoursAheadOfUtcCarriedIntoTheDate) {
  struct Case {
    int64_t utcMs;
    const char* stamp;
  } cases[] = {
      {1798734600123, "20270101013000123"},  // 2026-12-31 16:30:00.123 UTC
      {1709222399999, "20240301005959999"},  // 2024-02-29 15:59:59.999 UTC: a leap day carried
      {0, "19700101090000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::Utf16ToUtf8(StorageService::TimeStamp(c.utcMs)), c.stamp);
  EXPECT_EQ(plat::Utf16ToUtf8(StorageService::ReceivedFileName(10, "S", "2", "-", 0, 3)),
            "10_S_2_-_19700101090000000-3.dcm");
}

// ---------------------------------------------------------------- service

TEST_F(ServiceThreads, StartWritesFoldersBackAndRefusesPortZero) {
  EXPECT_TRUE(std::filesystem::is_directory(m_root.Sys("Tidebox")));
  EXPECT_TRUE(std::filesystem::is_directory(m_root.Sys("Log")));
  EXPECT_EQ(m_view.port, u"0");
  EXPECT_FALSE(m_view.check);
  EXPECT_NE(m_view.screen.find("Tidewellを開始します。\r\n"), std::string::npos);
  EXPECT_NE(m_view.screen.find("接続待ち失敗 PortNo = 0\r\n"), std::string::npos) << m_view.screen;
  EXPECT_FALSE(m_service.IsListening());
  m_service.StopReceiver();
  EXPECT_NE(m_view.screen.find("Tidewellを終了します()\r\n"), std::string::npos);
  EXPECT_EQ(tidewell::ReceiveConfig::Instance().StoreFolder, m_root.Win("Tidebox") + u"\\");
}

TEST_F(ServiceThreads, StoresUnderUniqueNamesAndAnswersRefusals) {
  int fd = Connect();
  Associate(fd);
  EXPECT_EQ(Store(fd, 1, DataSet("S1", "2", "3")), tidewell::kStatusSuccess);
  EXPECT_EQ(Store(fd, 3, DataSet("S1", "2", "3")), tidewell::kStatusSuccess) << "same values, same millisecond";
  EXPECT_EQ(Stored(), (std::vector<std::string>{"0_S1_2_3_20270101013000123-1.dcm", "0_S1_2_3_20270101013000123.dcm"}));
  {
    plat::ScopedFileFaults faults;
    plat::InjectFileFault(plat::FileOp::kLink, plat::kErrorAlreadyExists, 1000);
    EXPECT_EQ(Store(fd, 5, DataSet("S1", "2", "4")), tidewell::kStatusProcessingFailure) << "999 names taken";
    plat::ClearFileFaults();
    plat::InjectFileFault(plat::FileOp::kWrite, plat::kErrorDiskFull, 1);
    EXPECT_EQ(Store(fd, 7, DataSet("S1", "2", "5")), tidewell::kStatusOutOfResources);
    plat::ClearFileFaults();
    plat::InjectFileFault(plat::FileOp::kUnnamed, plat::kErrorAccessDenied, 1);
    EXPECT_EQ(Store(fd, 9, DataSet("S1", "2", "6")), tidewell::kStatusProcessingFailure);
  }
  EXPECT_EQ(Store(fd, 11, Bytes{1, 2, 3}), tidewell::kStatusCannotUnderstand);
  EXPECT_EQ(Stored().size(), 2u) << "a refused or failed write leaves no file";
  EXPECT_NE(m_view.screen.find("ファイルが作成できませんでした(0)\r\n"), std::string::npos);
  EXPECT_NE(m_view.screen.find("Dicomデータが正しくありません。\r\n"), std::string::npos);
  EXPECT_TRUE(m_service.SlotConnected(0)) << "failures keep the association";
  ASSERT_NE(m_service.StatusBlock(), nullptr);
  EXPECT_NE(m_service.StatusBlock()->GetTick(0, 0), 0u) << "every PDU stamps slot 0";
  EXPECT_EQ(m_service.StatusBlock()->GetTick(0, 1), 0u) << "index 1 only once the terminate file was seen";
}

TEST_F(ServiceThreads, WithOthersConnectedFilesAreWrittenAsideAndEachStoreAnswered) {
  const int a = Connect(0x0A000001);
  const int b = Connect(0x0A000002);
  Associate(a);
  Associate(b);
  // Both data sets in before either answer is read: both writes may be
  // under way at once, and each answer goes to its own peer.
  Send(a, PData(1, 3, StoreCommand(1)));
  Send(a, PData(1, 2, DataSet("SA", "1", "1")));
  Send(b, PData(1, 3, StoreCommand(2)));
  Send(b, PData(1, 2, DataSet("SB", "1", "1")));
  EXPECT_EQ(ReadStatus(b), tidewell::kStatusSuccess);
  EXPECT_EQ(ReadStatus(a), tidewell::kStatusSuccess);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"0_SA_1_1_20270101013000123.dcm", "1_SB_1_1_20270101013000123.dcm"}));
  // A write that fails aside is answered as one on the service's thread,
  // with the same lines.
  {
    plat::ScopedFileFaults faults;
    plat::InjectFileFault(plat::FileOp::kWrite, plat::kErrorDiskFull, 1);
    EXPECT_EQ(Store(b, 3, DataSet("SB", "1", "2")), tidewell::kStatusOutOfResources);
  }
  EXPECT_NE(m_view.screen.find("ファイルが作成できませんでした(1)\r\n"), std::string::npos) << m_view.screen;
  // A data set received whole is kept though its peer goes at once.
  Send(a, PData(1, 3, StoreCommand(5)));
  Send(a, PData(1, 2, DataSet("SA", "1", "3")));
  Drop(a);
  for (int round = 0; round < 200 && m_service.SlotConnected(0); ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
  }
  EXPECT_EQ(Store(b, 7, DataSet("SB", "1", "4")), tidewell::kStatusSuccess);
  m_service.Shutdown();  // waits for writes still under way
  EXPECT_EQ(Stored().size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(m_root.Sys("Tidebox/0_SA_1_3_20270101013000123.dcm")));
}

TEST_F(ServiceThreads, StoreAfterStoreIsTheConnectionsOwnWorkUntilSomethingElseComes) {
  m_service.SetMaintenance(true);
  int fd = Connect();
  Associate(fd);
  EXPECT_EQ(Store(fd, 1, DataSet("S", "1", "1")), tidewell::kStatusSuccess);
  // The next ones are answered with this thread standing still: no event
  // is handled until all are in.
  m_now += 50000;
  for (uint16_t id = 2; id <= 5; ++id) {
    Send(fd, PData(1, 3, StoreCommand(id)));
    Send(fd, PData(1, 2, DataSet("S", "1", std::to_string(id))));
    Bytes head(6);
    ASSERT_EQ(::recv(fd, head.data(), head.size(), MSG_WAITALL), 6) << "answer " << id;
    EXPECT_EQ(head[0], 4);
    Bytes body((head[2] << 24) | (head[3] << 16) | (head[4] << 8) | head[5]);
    ASSERT_EQ(::recv(fd, body.data(), body.size(), MSG_WAITALL), static_cast<ssize_t>(body.size()));
  }
  EXPECT_EQ(Stored().size(), 5u);
  // 70 s after the last PDU this thread saw, but the connection took some.
  m_now += 20000;
  m_service.Tick();
  EXPECT_TRUE(m_service.SlotConnected(0)) << "a connection storing by itself is not silent";
  // Each job's lines come back after its answer went out.
  size_t answers = 0;
  for (int round = 0; round < 200 && answers < 5; ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
    answers = 0;
    for (size_t at = 0; (at = m_view.screen.find("[0]P-DATA-TF(C-STORE-RSP)送信\r\n", at)) != std::string::npos; ++at) {
      ++answers;
    }
  }
  EXPECT_EQ(answers, 5u);
  // One store's lines in order: request, data, completion, answer.
  const size_t request = m_view.screen.find("  メッセージ:0x01 ,0x0001 ,0x0004 ");
  const size_t data = m_view.screen.find("  データ:0x01(最終)", request);
  const size_t done = m_view.screen.find("Image#:4」\r\n", data);
  const size_t answer = m_view.screen.find("[0]P-DATA-TF(C-STORE-RSP)送信\r\n", done);
  EXPECT_TRUE(request != std::string::npos && data != std::string::npos && done != std::string::npos &&
              answer != std::string::npos)
      << m_view.screen;
  // Anything else is this thread's again: an echo, then silence times out.
  EXPECT_EQ(Echo(fd), tidewell::kStatusSuccess);
  EXPECT_NE(m_view.screen.find("[0]P-DATA-TF(C-ECHO-RSP)送信\r\n"), std::string::npos);
  m_now += StorageService::kIdleTimeoutMs;
  m_service.Tick();
  EXPECT_FALSE(m_service.SlotConnected(0));
}

TEST_F(ServiceThreads, ARequestWithItsWholeDataSetInOnePduIsStoredAndAnsweredOnce) {
  const int other = Connect(0x0A000002);  // the connection's own storing path
  int fd = Connect();
  Associate(other);
  Associate(fd);
  Send(fd, PackedStore(1, DataSet("P", "1", "1")));
  EXPECT_EQ(ReadStatus(fd), tidewell::kStatusSuccess);
  // Data with no request waiting for it is no store of its own.
  Send(fd, PData(1, 2, DataSet("P", "1", "2")));
  EXPECT_EQ(Store(fd, 3, DataSet("P", "1", "3")), tidewell::kStatusSuccess);
  EXPECT_EQ(Read(fd, 1, 20), Bytes{}) << "no third answer";
  m_service.Shutdown();
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1_P_1_1_20270101013000123.dcm", "1_P_1_3_20270101013000123.dcm"}));
}

TEST_F(ServiceThreads, ADataSetWrittenWhileItComesMakesTheSameFile) {
  int fd = Connect();
  Associate(fd);
  // A stored file: preamble, "DICM", the meta group (its length first), the
  // data set as it came, and the data set's own instance UID in the meta.
  auto expectFile = [this](const std::string& name, const Bytes& data, const std::string& uid) {
    const std::string path = m_root.Sys("Tidebox/" + name);
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 144u) << name;
    EXPECT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");
    const uint32_t meta = file[140] | (file[141] << 8) | (file[142] << 16) | (file[143] << 24);
    ASSERT_EQ(file.size(), 144u + meta + data.size()) << name;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 144 + meta)) << name << ": the data set";
    const std::string head(file.begin(), file.begin() + 144 + meta);
    EXPECT_NE(head.find(uid), std::string::npos) << name << ": the data set's UID in the meta group";
  };
  // The data set in PDUs of 100,000 bytes with pauses, so that the
  // connection waits for more of it between them.
  auto store = [&](uint16_t id, const Bytes& data) {
    Send(fd, PData(1, 3, StoreCommand(id)));
    for (size_t at = 0; at < data.size(); at += 100000) {
      const size_t n = std::min<size_t>(100000, data.size() - at);
      Send(fd, PData(1, at + n == data.size() ? 2 : 0, Bytes(data.begin() + at, data.begin() + at + n)));
      ::usleep(20000);
    }
    return ReadStatus(fd);
  };
  const Bytes big = DataSet("E", "1", "1", 450000);
  EXPECT_EQ(store(1, big), tidewell::kStatusSuccess);
  expectFile("0_E_1_1_20270101013000123.dcm", big, "1.2.3.9");
  // Another UID length than the request's: the header needs another room.
  const Bytes longer = DataSet("E", "1", "2", 450000, "1.2.3.9.12345");
  EXPECT_EQ(store(3, longer), tidewell::kStatusSuccess);
  expectFile("0_E_1_2_20270101013000123.dcm", longer, "1.2.3.9.12345");
  {
    plat::ScopedFileFaults faults;
    // A write that fails while the data set comes: written whole at the end.
    plat::InjectFileFault(plat::FileOp::kWrite, plat::kErrorDiskFull, 1);
    const Bytes third = DataSet("E", "1", "3", 450000);
    EXPECT_EQ(store(5, third), tidewell::kStatusSuccess);
    EXPECT_EQ(plat::InjectedFaultHits(plat::FileOp::kWrite), 1) << "written while it came";
    expectFile("0_E_1_3_20270101013000123.dcm", third, "1.2.3.9");
    // Out of room for good: refused, and nothing is left.
    plat::InjectFileFault(plat::FileOp::kWrite, plat::kErrorDiskFull, 1000);
    EXPECT_EQ(store(7, DataSet("E", "1", "4", 450000)), tidewell::kStatusOutOfResources);
  }
  EXPECT_EQ(store(9, Bytes(300000, 0xFF)), tidewell::kStatusCannotUnderstand);
  EXPECT_EQ(Stored().size(), 3u) << "no part-written file under any name";
}

TEST_F(ServiceThreads, PeerTableKeepsTenAddressesForGood) {
  // Addresses are only numbers here: no socket goes anywhere but the pair.
  std::vector<int> fds;
  for (uint32_t i = 0; i < 10; ++i) fds.push_back(Connect(0x0A000001 + i));
  for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(m_service.PeerIndex(slot), slot);
  Drop(fds[3]);
  for (int round = 0; round < 100 && m_service.SlotConnected(3); ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
  }
  ASSERT_FALSE(m_service.SlotConnected(3));
  Connect(0x0A0000FF);  // an eleventh address takes slot 3 with index 10
  EXPECT_EQ(m_service.PeerIndex(3), 10);
  Drop(fds[5]);
  for (int round = 0; round < 100 && m_service.SlotConnected(5); ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
  }
  Connect(0x0A000001);  // a peer that returns keeps its index
  EXPECT_EQ(m_service.PeerIndex(5), 0);
}

TEST_F(ServiceThreads, EleventhConnectionWaitsForItsRequestThenIsRejected) {
  for (int i = 0; i < 10; ++i) Connect();
  const Bytes reject = {0x03, 0, 0, 0, 0, 0x04, 0, 0x02, 0x03, 0x02};
  int withRequest = Connect();
  EXPECT_NE(m_view.screen.find("接続最大値を超えています。\r\n"), std::string::npos);
  Send(withRequest, AssociateRq());
  EXPECT_EQ(Read(withRequest, 10), reject);
  EXPECT_TRUE(Closed(withRequest));
  int silent = Connect();
  m_service.Tick();
  EXPECT_EQ(Read(silent, 10, 4), Bytes{}) << "not before 5 s";
  m_now += StorageService::kRejectWaitMs;
  m_service.Tick();
  EXPECT_EQ(Read(silent, 10), reject);
  for (int i = 0; i < StorageService::kWaiting; ++i) Connect();
  int beyond = Connect();
  EXPECT_TRUE(Closed(beyond)) << "more than ten waiting are closed at once";
}

TEST_F(ServiceThreads, TimeoutsCloseSilentConnections) {
  int noRequest = Connect();
  int silent = Connect();
  Associate(silent);
  int released = Connect();
  Associate(released);
  Send(released, {5, 0, 0, 0, 0, 4, 0, 0, 0, 0});
  EXPECT_EQ(Read(released, 10), (Bytes{6, 0, 0, 0, 0, 4, 0, 0, 0, 0}));

  m_now += 29999;
  m_service.Tick();
  EXPECT_TRUE(m_service.SlotConnected(0) && m_service.SlotConnected(1) && m_service.SlotConnected(2));
  m_now += 1;
  m_service.Tick();
  EXPECT_FALSE(m_service.SlotConnected(0)) << "no request 30 s after the accept";
  EXPECT_FALSE(m_service.SlotConnected(2)) << "still connected 30 s after the A-RELEASE-RP";
  EXPECT_TRUE(m_service.SlotConnected(1));
  EXPECT_TRUE(Closed(noRequest));
  EXPECT_TRUE(Closed(released));
  m_now += 30000;
  m_service.Tick();
  EXPECT_EQ(Read(silent, 10), (Bytes{7, 0, 0, 0, 0, 4, 0, 0, 2, 0})) << "silent for 60 s: A-ABORT";
  EXPECT_FALSE(m_service.SlotConnected(1));
  size_t lines = 0;
  for (size_t at = 0; (at = m_view.screen.find("タイムアウトのため切断しました\r\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3u);
}

TEST_F(ServiceThreads, DataSetAboveTheLimitAbortsAndStoresNothing) {
  m_service.SetDataSetLimitForTesting(10000);
  int fd = Connect();
  Associate(fd);
  Send(fd, PData(1, 3, StoreCommand(1)));
  Send(fd, PData(1, 0, Bytes(6000, 1)));
  Send(fd, PData(1, 0, Bytes(6000, 1)));
  EXPECT_EQ(Read(fd, 10), (Bytes{7, 0, 0, 0, 0, 4, 0, 0, 2, 0}));
  EXPECT_TRUE(Closed(fd));
  EXPECT_NE(m_view.screen.find("[0]データサイズが上限を超えています\r\n"), std::string::npos);
  EXPECT_TRUE(Stored().empty());
}

// ---------------------------------------------------------------- limits

// "Saltmere.ini" asking for longer PDUs than the receive queue holds whole.
class ServiceThreadsLongestPdu : public ServiceThreads {
 protected:
  ServiceThreadsLongestPdu() { m_user_info = "[UserInfo]\r\nPduMaximumLength=2147483647\r\n"; }
};
class ServiceThreadsSixtyFourMebibytePdu : public ServiceThreads {
 protected:
  ServiceThreadsSixtyFourMebibytePdu() { m_user_info = "[UserInfo]\r\nPduMaximumLength=67108864\r\n"; }
};

TEST_F(ServiceThreadsLongestPdu, ALengthNearTwoGibibytesIsAbortedAndEchoesGoOn) {
  const std::string warning = "PduMaximumLength=2147483647 は受信できる上限を超えるため 10485754 を使います";
  EXPECT_NE(m_view.screen.find(warning + "\r\n"), std::string::npos) << m_view.screen;
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(m_root.Sys("Log"))) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
    }
    log += plat::Utf16ToUtf8(text);
  }
  EXPECT_NE(log.find("[WARNING] " + warning), std::string::npos) << log;

  int fd = Connect();
  EXPECT_EQ(Associate(fd), 10485754u) << "the longest PDU the reading path takes whole";
  Send(fd, {0x09, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0});
  EXPECT_TRUE(Aborted(fd));
  EXPECT_NE(m_view.screen.find("[0]PDU長が上限を超えています(2147483647)\r\n"), std::string::npos);
  int next = Connect();
  Associate(next);
  EXPECT_EQ(Echo(next), tidewell::kStatusSuccess);
}

TEST_F(ServiceThreadsSixtyFourMebibytePdu, TheLongestPduAnnouncedComesWholeAndFortyMebibytesAreAbortedAtOnce) {
  int fd = Connect();
  EXPECT_EQ(Associate(fd), 10485754u) << "64 MiB would be announced but could never be cut";
  // The longest PDU announced comes whole (its data, with no command yet, is held).
  Send(fd, PData(1, 0, Bytes(10485754 - 6, 1)));
  for (int round = 0; round < 400 && m_service.HeldBytes(0) == 0; ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
  }
  EXPECT_EQ(m_service.HeldBytes(0), 10485748);
  const Bytes pdu = PData(1, 0, Bytes((40u << 20) - 6, 1));  // length field 40 MiB
  // The receiver stops reading at its queue limit: the peer's send ends
  // with the abort, or after 10 s at the latest.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::thread peer([&] { ::send(fd, pdu.data(), pdu.size(), MSG_NOSIGNAL); });
  EXPECT_TRUE(Aborted(fd));
  peer.join();
  EXPECT_NE(m_view.screen.find("[0]PDU長が上限を超えています(41943040)\r\n"), std::string::npos) << m_view.screen;
}

TEST_F(ServiceThreads, DataWithoutACommandCountsAgainstOneBudgetPerAssociationAndOneForAll) {
  m_service.SetBudgetsForTesting(30000, 50000);
  // Three contexts of data PDVs and no command: 13 of 2,500 bytes go over.
  int fd = Connect();
  Associate(fd, 3);
  Bytes wire;
  for (int i = 0; i < 13; ++i) {
    const Bytes pdu = PData(static_cast<uint8_t>(1 + 2 * (i % 3)), 0, Bytes(2500, 1));
    wire.insert(wire.end(), pdu.begin(), pdu.end());
  }
  Send(fd, wire);
  EXPECT_TRUE(Aborted(fd));
  EXPECT_NE(m_view.screen.find("[0]データサイズが上限を超えています\r\n[0]A-ABORT送信\r\n"), std::string::npos)
      << m_view.screen;
  EXPECT_EQ(m_service.HeldBytes(), 0) << "given back with the association";

  // Two associations each within their own budget, over the process's together.
  const int a = Connect();
  const int b = Connect();
  Associate(a);
  Associate(b);
  for (int i = 0; i < 10; ++i) Send(a, PData(1, 0, Bytes(2500, 1)));
  for (int round = 0; round < 200 && m_service.HeldBytes(0) < 25000; ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
  }
  ASSERT_EQ(m_service.HeldBytes(0), 25000);
  for (int i = 0; i < 11; ++i) Send(b, PData(1, 0, Bytes(2500, 1)));
  EXPECT_TRUE(Aborted(b));
  EXPECT_NE(m_view.screen.find("[1]受信データの合計が上限を超えています\r\n"), std::string::npos) << m_view.screen;
  // The request empties what came before it; its data set counts until stored.
  EXPECT_EQ(Store(a, 1, DataSet("B", "1", "1", 20000)), tidewell::kStatusSuccess);
  for (int round = 0; round < 200 && m_service.HeldBytes() != 0; ++round) {
    plat::Event e;
    if (m_queue.Wait(&e, 20)) m_service.HandleEvent(e);
  }
  EXPECT_EQ(m_service.HeldBytes(), 0);
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(ServiceThreads, APdvClaimingMoreThanItsPduAfterAStoreRequestIsAborted) {
  // The connection collects the data PDVs after a C-STORE-RQ itself.
  for (uint32_t claim : {0x7FFFFFFFu, 0x7FFFFFFCu, 0xFFFFFFFFu, 1u}) {
    int fd = Connect();
    Associate(fd);
    Send(fd, PData(1, 3, StoreCommand(1)));
    Bytes bad = {4, 0, 0, 0, 0, 12};
    Be32(bad, claim);
    bad.insert(bad.end(), {1, 0, 9, 9, 9, 9, 9, 9});
    Send(fd, bad);
    EXPECT_TRUE(Aborted(fd)) << claim;
  }
  EXPECT_NE(m_view.screen.find("[0]データ異常\r\n"), std::string::npos);
  int fd = Connect();
  Associate(fd);
  EXPECT_EQ(Store(fd, 1, DataSet("S", "1", "1")), tidewell::kStatusSuccess);
}

TEST_F(ServiceThreads, SpareBuffersStayFewAndGoWhenTheAssociationsClose) {
  // Each request with its data set in one PDU, another association
  // connected: written aside, and the buffer comes back as a spare.
  const int a = Connect(0x0A000001);
  const int b = Connect(0x0A000002);
  Associate(a);
  Associate(b);
  for (uint16_t id = 1; id <= 6; ++id) {
    Send(id % 2 ? a : b, PackedStore(id, DataSet("K", "1", std::to_string(id), 200000)));
    EXPECT_EQ(ReadStatus(id % 2 ? a : b), tidewell::kStatusSuccess) << id;
    EXPECT_LE(m_service.SpareBuffers(), 2u) << "no more than associations are connected";
  }
  m_service.Shutdown();  // the writes under way come back first
  EXPECT_EQ(Stored().size(), 6u);
  EXPECT_EQ(m_service.SpareBuffers(), 0u) << "nothing is kept once every association is closed";
  EXPECT_EQ(m_service.HeldBytes(), 0);
}

}  // namespace
