// Reading an image file from an FTP server: `FtpSession` holds one logged-in
// connection, `FtpController` reads one remote file whole into its buffer
// through it, synchronously or on a worker thread, like `FileController`
// does for local files.
//
// The password of a location is used to log in and is never logged or shown.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/image/BufferAllocator.h"
#include "core/PathInfo.h"

namespace plat {
class InternetSession;
class FtpConnection;
}  // namespace plat

class FtpController;

// The completion of an asynchronous read, called on the worker thread while
// the load state is still 0, 1 or 2; 2 (or 3) means success.
class IFtpControllerNotify {
 public:
  virtual ~IFtpControllerNotify() = default;
  // key: the value given to AsyncLoadFile; user: always null.
  virtual void FtpControllerNotifyLoadDone(int32_t key, FtpController* controller, void* user) = 0;
};

class FtpSession {
 public:
  FtpSession();
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Connects and logs in (default FTP port, or "host:port", passive mode).
  // False when already connected (the first connection stays) or when the
  // connection or login fails (then nothing stays open).
  bool Connect(const std::string& server, const std::string& user, const std::string& password);
  // Closes the connection and the session.
  void Disconnect();

  bool IsConnected() const { return m_session != nullptr && m_connection != nullptr; }
  bool HasInternetSession() const { return m_session != nullptr; }
  bool HasConnection() const { return m_connection != nullptr; }
  plat::FtpConnection* GetConnection() const { return m_connection.get(); }
  const std::string& GetServer() const { return m_server; }
  const std::string& GetUser() const { return m_user; }
  // Why the last Connect or read failed (never holds the password).
  const std::string& GetErrorText() const { return m_error; }
  void SetErrorText(const std::string& text) { m_error = text; }

 private:
  std::unique_ptr<plat::InternetSession> m_session;
  std::unique_ptr<plat::FtpConnection> m_connection;
  std::string m_server;
  std::string m_user;
  std::string m_password;
  std::string m_error;
};

class FtpController : public PathInfo, public BufferAllocator {
 public:
  enum : int32_t {
    kStateStarted = 0,   // a read has started (or the controller is new)
    kStateWorking = 1,   // the remote file is open and being read
    kStateComplete = 2,  // every byte was received
    kStateSucceeded = 3, // final
    kStateFailed = 4,    // final
  };
  static constexpr int32_t kBufferStep = 1024 * 1024;

  // Without a session the controller cannot read.
  FtpController();
  explicit FtpController(FtpSession* session);
  ~FtpController() override;

  // Reads the remote file (folder and file name, such as "/images/a.dcm")
  // on the calling thread; true when every byte arrived. The location
  // becomes that path, of the FTP kind. False at once, state unchanged,
  // without a connected session.
  bool LoadFile(const std::string& remotePath);

  // Starts a worker thread that reads the location's file (GetFullPath) and
  // then calls the notification; true when the thread started. The
  // controller and its session must live until the state is final (3 or 4).
  bool AsyncLoadFile(int32_t key, const PathInfo& location);

  // The worker thread's part of AsyncLoadFile. Sizes below 1 mean 1 MiB.
  void AsyncLoadFileBody(int32_t key, PathInfo location, void* user, int32_t initialSize,
                         int32_t step);

  // Gives the owned buffer a width of n bytes (n below 1 counts as 1),
  // keeping the block uncleared when it is large enough, else a new
  // zero-filled block. Null when the controller does not own its buffer.
  uint8_t* ResizeBuffer(int n);

  void SetNotify(IFtpControllerNotify* notify) { m_notify = notify; }
  IFtpControllerNotify* GetNotify() const { return m_notify; }
  int32_t GetLoadState() const { return m_load_state.load(); }
  FtpSession* GetSession() const { return m_session; }

 private:
  bool Connected() const { return m_session != nullptr && m_session->IsConnected(); }
  // Receives the open file into the buffer, growing it by step; sets state 2
  // at the end of the file.
  void Receive(void* file, int32_t step);
  // Grows the buffer to n bytes, keeping the first `keep` bytes.
  bool Grow(int64_t n, int64_t keep);

  IFtpControllerNotify* m_notify = nullptr;
  std::atomic<int32_t> m_load_state{kStateStarted};
  FtpSession* m_session = nullptr;
};
