#include "receiver/dicomnet/SocketListener.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace dicomnet {
namespace {

// Failures of one connection (it was aborted before we took it, or the
// network had a hiccup): the next accept may well succeed.
bool RetryAtOnce(int err) {
  switch (err) {
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Out of descriptors or memory: retrying at once would spin; in 100 ms some
// may have been freed.
bool RetryLater(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

}  // namespace

SocketListener::SocketListener(int port, uint32_t message, plat::PostTarget window, int backlog) {
  if (port != 0 && message != 0 && window) Listen(port, message, window, backlog);
}

SocketListener::~SocketListener() { Close(); }

bool SocketListener::Listen(int port, uint32_t message, plat::PostTarget window, int backlog) {
  Close();
  if (port < 0 || port > 65535) return false;
  plat::Socket s = plat::CreateTcpSocket();
  if (s == plat::kInvalidSocket) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  socket_ = s;
  if (!plat::BindAndListen(s, bindAddress_, static_cast<uint16_t>(port), backlog)) {
    plat::CloseSocket(s);
    socket_ = plat::kInvalidSocket;
    return false;
  }
  port_ = plat::LocalPort(s);
  message_ = message;
  window_ = window;
  thread_ = std::thread(&SocketListener::AcceptThread, this);
  return true;
}

void SocketListener::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    message_ = 0;
    window_ = plat::PostTarget{};
    if (ListeningLocked()) {
      state_ = 1;
      // Closing the descriptor would not wake the blocked accept; shutting it
      // down does, and the descriptor is closed only after the thread ended.
      plat::ShutdownBoth(socket_);
    }
  }
  closing_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ != plat::kInvalidSocket) plat::CloseSocket(socket_);
  socket_ = plat::kInvalidSocket;
  state_ = 0;
}

void SocketListener::SetNotify(uint32_t message, plat::PostTarget window) {
  std::lock_guard<std::mutex> lock(mutex_);
  message_ = message;
  window_ = window;
}

void SocketListener::PeerAddress(char* out, size_t capacity) const {
  if (out == nullptr || capacity == 0) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text = plat::FormatDottedAddress(peer_.address);
  }
  std::strncpy(out, text.c_str(), capacity - 1);
  out[capacity - 1] = '\0';
}

bool SocketListener::IsListening() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ListeningLocked();
}

uint16_t SocketListener::Port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

void SocketListener::AcceptThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  const plat::Socket listening = socket_;
  for (;;) {
    if (!ListeningLocked()) break;
    lock.unlock();
    plat::SocketAddress peer;
    plat::Socket s = plat::Accept(listening, &peer);
    int err = errno;
    lock.lock();
    if (s != plat::kInvalidSocket) {
      if (!ListeningLocked() || !window_ || message_ == 0) {
        // Nobody will adopt it.
        plat::CloseSocket(s);
        continue;
      }
      peer_ = peer;
      plat::Event e;
      e.target = window_.id;
      e.message = message_;
      e.code = kCodeAccepted;
      e.value = s;
      e.peerAddress = peer.address;
      e.peerPort = peer.port;
      window_.queue->Post(e);
      continue;
    }
    if (!ListeningLocked()) break;
    if (RetryAtOnce(err)) continue;
    if (RetryLater(err)) {
      closing_.wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  if (window_ && message_ != 0) {
    plat::Event e;
    e.target = window_.id;
    e.message = message_;
    e.code = kCodeEnded;
    e.value = reinterpret_cast<intptr_t>(this);
    window_.queue->Post(e);
  }
}

}  // namespace dicomnet
