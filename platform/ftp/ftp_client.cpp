/*
 * Reads files from an FTP server through libcurl, giving the caller a pull interface over a
 * library that pushes data. ConnectFtp checks its arguments, sets up one easy handle inside one
 * multi handle and logs in with an empty transfer; OpenFile then points the same pair at a file.
 * While a file is open, Read calls Pump, Pump calls Step, and libcurl calls back into WriteToFile,
 * which fills the file's pending buffer. Connection and file share the easy handle, so a file has
 * to be closed before the next one is opened and before its connection goes away.
 */
#include "platform/ftp/ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// The first limit covers setting up the connection, the second the wait for the server's reply to
// a command. Neither limits the length of a whole transfer.
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kResponseTimeoutSeconds = 30;
// A transfer that receives nothing for this long has failed.
constexpr long kStallSeconds = 60;

// The library's global start-up runs once per process. The result is kept so that sessions created
// later see the same outcome without starting it again.
std::once_flag g_curlInit;
CURLcode g_curlInitResult = CURLE_OK;

// Control bytes would end an FTP command early and start another one.
bool HasControlBytes(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool ValidHostChar(char c, bool bracketed) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
      c == '-' || c == '_')
    return true;
  return bracketed && c == ':';
}

// "host", "host:port", "[v6]" or "[v6]:port" into the URL authority.
bool ParseServer(const std::string& server, uint16_t port, std::string& authority,
                 std::string& error) {
  std::string host;
  std::string portText;
  bool bracketed = false;
  if (!server.empty() && server[0] == '[') {
    size_t close = server.find(']');
    if (close == std::string::npos) {
      error = "invalid FTP server name";
      return false;
    }
    host = server.substr(1, close - 1);
    bracketed = true;
    // Whatever follows the bracket must begin with a colon, so "[::1]x" is refused.
    if (close + 1 < server.size()) {
      if (server[close + 1] != ':') {
        error = "invalid FTP server name";
        return false;
      }
      portText = server.substr(close + 2);
    }
  } else {
    size_t colon = server.find(':');
    host = server.substr(0, colon);
    if (colon != std::string::npos) portText = server.substr(colon + 1);
  }
  if (host.empty()) {
    error = "no FTP server given";
    return false;
  }
  for (char c : host) {
    if (!ValidHostChar(c, bracketed)) {
      error = "invalid FTP server name";
      return false;
    }
  }
  unsigned long p = port == 0 ? 21 : port;
  // An empty port text, as in "host:", falls back to the argument.
  if (!portText.empty()) {
    // Five digits at most keep stoul from overflowing or throwing; values from 65536 to 99999 get
    // through here and are caught by the range check below.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
      error = "invalid FTP port in server name";
      return false;
    }
    p = std::stoul(portText);
  }
  if (p == 0 || p > 65535) {
    error = "invalid FTP port";
    return false;
  }
  authority = (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(p);
  return true;
}

// Percent-encodes a path byte by byte; a leading "/" names the server's root.
std::string EscapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && i > 0);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

struct FtpConnection::Impl {
  // The multi handle owns the pool of live connections, so the login outlasts a single transfer as
  // long as this handle exists.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string authority;
  std::string user;
  std::string password;
  // libcurl keeps a pointer to this buffer. Impl lives on the heap and is passed on by unique_ptr,
  // so the address stays the same when ownership moves.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool attached = false;

  // The easy handle must leave the multi handle before either is cleaned up, hence the order here.
  // Null checks let this run on an Impl whose set-up stopped half-way.
  ~Impl() {
    Detach();
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    std::fill(password.begin(), password.end(), '\0');
  }
  void Attach() {
    // Clears the text of the previous transfer, which Describe would otherwise report for a new
    // failure that sets none.
    errorBuffer[0] = '\0';
    curl_multi_add_handle(multi, easy);
    attached = true;
  }
  // May be called repeatedly: the flag makes a second call do nothing.
  void Detach() {
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
  }
  // One step of the transfer; true when it has ended (result in *code).
  bool Step(CURLcode* code, int waitMs) {
    int running = 0;
    // Does whatever work is possible without blocking. Received data reaches WriteToFile during
    // this call, before the end of the transfer is looked for.
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      *code = CURLE_FAILED_INIT;
      return true;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        *code = msg->data.result;
        return true;
      }
    }
    // Waits after the check for completion, so a finished transfer is reported without delay. Pump
    // passes 0 because it must look at the pending data before it decides to wait.
    if (waitMs > 0) curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    return false;
  }
  // A clear text for a failed step, without the password.
  std::string Describe(CURLcode code, const std::string& what) const {
    std::string detail = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    if (!password.empty()) {
      for (size_t at; (at = detail.find(password)) != std::string::npos;) detail.replace(at, password.size(), "***");
    }
    std::string reason;
    switch (code) {
      case CURLE_LOGIN_DENIED: reason = "login refused for user " + user; break;
      case CURLE_COULDNT_RESOLVE_HOST: reason = "server name not found"; break;
      case CURLE_COULDNT_CONNECT: reason = "cannot connect"; break;
      case CURLE_OPERATION_TIMEDOUT: reason = "timed out"; break;
      case CURLE_REMOTE_FILE_NOT_FOUND: reason = "file not found"; break;
      case CURLE_REMOTE_ACCESS_DENIED: reason = "access denied"; break;
      default: reason = "transfer failed"; break;
    }
    // Gives, for example, "FTP host:21: /pub/a.txt: file not found (...)", with libcurl's own
    // detail in the brackets.
    return "FTP " + authority + ": " + what + ": " + reason + " (" + detail + ")";
  }
};

InternetSession::InternetSession(std::string agent) : m_agent(std::move(agent)) {
  std::call_once(g_curlInit, [] { g_curlInitResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_open = g_curlInitResult == CURLE_OK;
}

InternetSession::~InternetSession() = default;

std::unique_ptr<FtpConnection> InternetSession::ConnectFtp(const std::string& server,
                                                           const std::string& user,
                                                           const std::string& password,
                                                           uint16_t port, std::string* error) {
  std::string dummy;
  std::string& err = error != nullptr ? *error : dummy;
  err.clear();
  if (!m_open) {
    err = "the network library could not be started";
    return nullptr;
  }
  // Owned from the start, so each early return below releases whatever handles exist by then.
  auto impl = std::make_unique<FtpConnection::Impl>();
  if (!ParseServer(server, port, impl->authority, err)) return nullptr;
  if (HasControlBytes(user) || HasControlBytes(password)) {
    err = "FTP " + impl->authority + ": user name or password holds control characters";
    return nullptr;
  }
  impl->user = user;
  impl->password = password;
  impl->multi = curl_multi_init();
  impl->easy = curl_easy_init();
  if (impl->multi == nullptr || impl->easy == nullptr) {
    err = "FTP " + impl->authority + ": out of memory";
    return nullptr;
  }
  CURL* e = impl->easy;
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl->errorBuffer);
  curl_easy_setopt(e, CURLOPT_USERNAME, impl->user.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, impl->password.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
  // Together with the next option this ends a transfer that stays below one byte per second for
  // kStallSeconds; it is reported as timed out.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Names the file by its full path in one command instead of changing folders first, so the
  // server's current folder does not shift between files.
  curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);  // binary
  // Passive mode is libcurl's default (no CURLOPT_FTPPORT).
  // Log in without transferring anything.
  std::string url = "ftp://" + impl->authority + "/";
  // libcurl copies string options, so the local url need not outlive the transfer.
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  impl->Attach();
  CURLcode code = CURLE_OK;
  while (!impl->Step(&code, 1000)) {
  }
  // Taking the easy handle out leaves the idle, logged-in connection in the multi handle's pool,
  // where OpenFile's transfer can pick it up.
  impl->Detach();
  if (code != CURLE_OK) {
    err = impl->Describe(code, "connect");
    return nullptr;
  }
  // Copied before the call below, since impl is moved from there.
  std::string host = impl->authority;
  return std::unique_ptr<FtpConnection>(new FtpConnection(std::move(impl), std::move(host)));
}

FtpConnection::FtpConnection(std::unique_ptr<Impl> impl, std::string host)
    : m_impl(std::move(impl)), m_host(std::move(host)) {}

FtpConnection::~FtpConnection() = default;

namespace {

// Called by libcurl from inside Step. Returning less than the full count would make libcurl abort
// the transfer as a write error.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* pending = static_cast<std::string*>(user);
  pending->append(data, size * count);
  return size * count;
}

}  // namespace

std::unique_ptr<FtpFile> FtpConnection::OpenFile(const std::string& path, std::string* error) {
  std::string dummy;
  std::string& err = error != nullptr ? *error : dummy;
  err.clear();
  if (m_file_open) {
    err = "FTP " + m_host + ": another file is open on this connection";
    return nullptr;
  }
  if (path.empty() || path == "/" || HasControlBytes(path)) {
    err = "FTP " + m_host + ": invalid remote path";
    return nullptr;
  }
  std::unique_ptr<FtpFile> file(new FtpFile(this, path));
  CURL* e = m_impl->easy;
  std::string url = "ftp://" + m_impl->authority + "/" + EscapePath(path);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteToFile);
  // Points into the FtpFile object, which stays at its heap address while the unique_ptr is handed
  // to the caller. Close removes the pointer again.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &file->m_pending);
  m_impl->Attach();
  // Set before the first Pump so that Close on the failure path undoes both this and the
  // attachment.
  m_file_open = true;
  // The file is open once its first bytes arrived or the (empty) transfer ended.
  if (!file->Pump() || (file->m_failed)) {
    err = file->m_error;
    file->Close();
    return nullptr;
  }
  return file;
}

FtpFile::FtpFile(FtpConnection* connection, std::string path)
    : m_connection(connection), m_path(std::move(path)) {}

// After an explicit Close this does not touch the connection any more.
FtpFile::~FtpFile() { Close(); }

bool FtpFile::Pump() {
  if (m_closed) return false;
  // Runs while every received byte has been read and the transfer goes on. The buffer is emptied
  // before each step, so it holds what one step delivered and not the whole file.
  while (!m_done && m_pending_pos >= m_pending.size()) {
    m_pending.clear();
    m_pending_pos = 0;
    CURLcode code = CURLE_OK;
    if (m_connection->m_impl->Step(&code, 0)) {
      m_done = true;
      if (code != CURLE_OK) {
        m_failed = true;
        m_error = m_connection->m_impl->Describe(code, m_path);
      }
      break;
    }
    // Blocks for at most a second, and just when the step brought nothing; otherwise the loop
    // condition ends the loop at once.
    if (m_pending.empty()) {
      curl_multi_poll(m_connection->m_impl->multi, nullptr, 0, 1000, nullptr);
    }
  }
  return true;
}

// May return fewer bytes than asked for, since it hands out what is pending instead of waiting to
// fill the buffer. Callers loop until 0 or -1. A request for 0 bytes also returns 0 and says
// nothing about the end.
int64_t FtpFile::Read(void* buffer, size_t size) {
  if (m_closed) {
    m_error = "FTP " + m_connection->m_host + ": " + m_path + ": file is closed";
    return -1;
  }
  if (size == 0) return 0;
  if (m_pending_pos >= m_pending.size()) Pump();
  if (m_pending_pos < m_pending.size()) {
    size_t n = std::min(size, m_pending.size() - m_pending_pos);
    std::memcpy(buffer, m_pending.data() + m_pending_pos, n);
    m_pending_pos += n;
    return static_cast<int64_t>(n);
  }
  // Reached once the pending bytes are used up, so data that arrived before a failure is delivered
  // first and the error follows on the next call.
  return m_failed ? -1 : 0;
}

void FtpFile::Close() {
  if (m_closed) return;
  m_closed = true;
  m_connection->m_impl->Detach();
  // The easy handle outlives this file, so it must not keep the address of m_pending. OpenFile
  // sets a new one before it attaches.
  curl_easy_setopt(m_connection->m_impl->easy, CURLOPT_WRITEDATA, nullptr);
  m_connection->m_file_open = false;
  m_pending.clear();
  m_pending_pos = 0;
}

}  // namespace plat
