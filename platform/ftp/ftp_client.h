// FTP reading for the program: an internet session, a logged-in connection
// to one server, and a remote file opened for binary reading and read in
// pieces. Our own layer over libcurl.
//
// Every failure is a result (null or -1) with a clear error text. The error
// texts name the server and the path, never the password.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class FtpConnection;
class FtpFile;

// One internet session of the program (the agent name is sent nowhere for
// FTP; it is kept for the error texts).
class InternetSession {
 public:
  explicit InternetSession(std::string agent);
  ~InternetSession();
  InternetSession(const InternetSession&) = delete;
  InternetSession& operator=(const InternetSession&) = delete;

  // False when the network library could not be started (error in *error).
  bool IsOpen() const { return m_open; }

  // Connects and logs in (passive mode). server may carry a port as
  // "host:port" ("[v6addr]:port"); port 0 and no port in server mean 21.
  // Null on failure: unreachable server, refused login, bad arguments.
  std::unique_ptr<FtpConnection> ConnectFtp(const std::string& server, const std::string& user,
                                            const std::string& password, uint16_t port,
                                            std::string* error);

 private:
  std::string m_agent;
  bool m_open = false;
};

// One logged-in connection; serves one open file at a time.
class FtpConnection {
 public:
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // Opens a remote file for binary reading; path begins with "/" (from the
  // server's root) or is relative to the login folder. Null when the file
  // cannot be opened (missing, not allowed) or a file is open already.
  std::unique_ptr<FtpFile> OpenFile(const std::string& path, std::string* error);

  const std::string& Server() const { return m_host; }

 private:
  friend class InternetSession;
  friend class FtpFile;
  struct Impl;
  FtpConnection(std::unique_ptr<Impl> impl, std::string host);
  std::unique_ptr<Impl> m_impl;
  std::string m_host;
  bool m_file_open = false;
};

// A remote file being received. Must be closed (or destroyed) before its
// connection.
class FtpFile {
 public:
  ~FtpFile();
  FtpFile(const FtpFile&) = delete;
  FtpFile& operator=(const FtpFile&) = delete;

  // Up to size bytes into buffer: the count (> 0), 0 at the end of the file,
  // -1 on a transfer error (see Error()).
  int64_t Read(void* buffer, size_t size);
  // Ends the transfer (a transfer not read to its end is aborted).
  void Close();
  const std::string& Error() const { return m_error; }

 private:
  friend class FtpConnection;
  explicit FtpFile(FtpConnection* connection, std::string path);
  // Runs the transfer until data is pending or it has ended.
  bool Pump();
  FtpConnection* m_connection;
  std::string m_path;
  std::string m_pending;  // received, not yet read
  size_t m_pending_pos = 0;
  bool m_done = false;
  bool m_failed = false;
  bool m_closed = false;
  std::string m_error;
};

}  // namespace plat
