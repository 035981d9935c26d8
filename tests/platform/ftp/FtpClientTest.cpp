/*
 * Drives the FTP client against a real server on loopback, started for each fixture test on a
 * temporary folder. A session gives a connection, the connection opens a file, and the file is
 * read in pieces until Read() returns 0. A refused step returns nullptr and puts its reason into
 * the error string. A connection carries one file at a time, so a file must be closed or destroyed
 * before the next OpenFile().
 */
#include "platform/ftp/ftp_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/platform/ftp/FtpTestServer.h"
#include "tests/support/TempTree.h"

namespace {

// m_temp is declared before m_server, and TearDown() stops the server first, so the folder exists
// for as long as it is served.
class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_temp.Root();
    mkdir((m_root + "/images").c_str(), 0755);
    m_content.resize(300000);
    // i * 31 alone would repeat its low byte every 256 bytes; the shifted part makes neighbouring
    // blocks differ, so lost or swapped pieces show. Byte 1 is 31, byte 257 is 30.
    for (size_t i = 0; i < m_content.size(); ++i) m_content[i] = static_cast<char>((i * 31) ^ (i >> 8));
    std::ofstream(m_root + "/images/a.dcm", std::ios::binary) << m_content;
    std::ofstream(m_root + "/empty.dcm", std::ios::binary);
    m_server = std::make_unique<FtpTestServer>(m_root, "tech", "s3cret-pw");
    // A fatal failure in SetUp() skips the test body, so no test runs against a missing server.
    ASSERT_TRUE(m_server->Started()) << "the FTP test server did not start: " << m_server->Why();
  }
  void TearDown() override { m_server.reset(); }

  // Read() may return less than a full piece, so just the n bytes received are added. A negative n
  // is an error: it fails the test and ends the loop with what came so far.
  std::string ReadAll(plat::FtpFile& file, size_t piece) {
    std::string got;
    std::string buf(piece, '\0');
    for (;;) {
      int64_t n = file.Read(buf.data(), buf.size());
      if (n <= 0) {
        EXPECT_EQ(n, 0) << file.Error();
        break;
      }
      got.append(buf.data(), static_cast<size_t>(n));
    }
    return got;
  }

  TempTree m_temp;
  std::string m_root;
  std::string m_content;
  std::unique_ptr<FtpTestServer> m_server;
};

TEST_F(FtpClientTest, ReadsRemoteFilesInPieces) {
  plat::InternetSession session("Quintara");
  std::string error;
  auto connection = session.ConnectFtp(m_server->Server(), "tech", "s3cret-pw", 0, &error);
  ASSERT_NE(connection, nullptr) << error;
  // Two files through one connection, absolute and relative paths.
  for (const char* path : {"/images/a.dcm", "images/a.dcm"}) {
    auto file = connection->OpenFile(path, &error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(ReadAll(*file, 4096), m_content);
    file->Close();
  }
  auto empty = connection->OpenFile("/empty.dcm", &error);
  ASSERT_NE(empty, nullptr) << error;
  EXPECT_EQ(ReadAll(*empty, 100), "");
  empty->Close();
  // A file closed before its end aborts the transfer; the connection goes on.
  auto part = connection->OpenFile("/images/a.dcm", &error);
  ASSERT_NE(part, nullptr) << error;
  char b[10];
  EXPECT_GT(part->Read(b, sizeof b), 0);
  // Destroyed without Close(), with at least 299990 bytes unread. The full comparison below shows
  // that none of them leak into the next transfer.
  part.reset();
  auto again = connection->OpenFile("/images/a.dcm", &error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(ReadAll(*again, 65536), m_content);
}

TEST_F(FtpClientTest, FailuresAreResultsWithoutThePassword) {
  plat::InternetSession session("Quintara");
  std::string error;
  EXPECT_EQ(session.ConnectFtp(m_server->Server(), "tech", "wrong-pw", 0, &error), nullptr);
  EXPECT_NE(error.find("login refused"), std::string::npos) << error;
  EXPECT_EQ(error.find("wrong-pw"), std::string::npos) << error;

  auto connection = session.ConnectFtp(m_server->Server(), "tech", "s3cret-pw", 0, &error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_EQ(connection->OpenFile("/images/missing.dcm", &error), nullptr);
  EXPECT_NE(error.find("missing.dcm"), std::string::npos) << error;
  EXPECT_EQ(error.find("s3cret-pw"), std::string::npos) << error;
  // A path with a line break would smuggle in a second FTP command.
  EXPECT_EQ(connection->OpenFile("/a.dcm\r\nDELE x", &error), nullptr);
  // Still usable after the failures.
  auto file = connection->OpenFile("/images/a.dcm", &error);
  ASSERT_NE(file, nullptr) << error;
  // The file opened above is still open here, and it is released before the server names are
  // tried.
  EXPECT_EQ(connection->OpenFile("/empty.dcm", &error), nullptr);  // one file at a time
  file.reset();

  for (const char* server : {"", "host/evil", "user@host", "127.0.0.1:99999"}) {
    EXPECT_EQ(session.ConnectFtp(server, "tech", "s3cret-pw", 0, &error), nullptr) << server;
    EXPECT_FALSE(error.empty());
  }
}

// Uses no fixture, so it runs without the Python server.
TEST(FtpClient, UnreachableServer) {
  plat::InternetSession session("Quintara");
  std::string error;
  // Port 1 on loopback: nothing listens there.
  EXPECT_EQ(session.ConnectFtp("127.0.0.1:1", "u", "p", 0, &error), nullptr);
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
