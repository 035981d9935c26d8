/*
 * Accepts TCP connections on a thread of its own and hands each one to the owner as a posted
 * event. Listen binds the socket and starts the thread; Close marks the state, shuts the socket
 * down, joins the thread and only then closes the descriptor. Socket, state and notification
 * target are shared under one mutex, which the thread releases while it blocks in accept. Close
 * clears the target first, so a local close posts no end event.
 */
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
  // Port 0 leaves the object idle here, whereas a direct Listen call takes it.
  if (port != 0 && message != 0 && window) Listen(port, message, window, backlog);
}

SocketListener::~SocketListener() { Close(); }

bool SocketListener::Listen(int port, uint32_t message, plat::PostTarget window, int backlog) {
  // Comes before the lock: Close takes the same mutex, which is not re-entrant.
  Close();
  if (port < 0 || port > 65535) return false;
  plat::Socket s = plat::CreateTcpSocket();
  if (s == plat::kInvalidSocket) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_socket = s;
  if (!plat::BindAndListen(s, m_bind_address, static_cast<uint16_t>(port), backlog)) {
    plat::CloseSocket(s);
    m_socket = plat::kInvalidSocket;
    return false;
  }
  // With port 0 the system picks a free port, so the number is read back from the socket.
  m_port = plat::LocalPort(s);
  m_message = message;
  m_window = window;
  // The new thread waits for the mutex held here, so it starts with the fields complete.
  m_thread = std::thread(&SocketListener::AcceptThread, this);
  return true;
}

void SocketListener::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_message = 0;
    m_window = plat::PostTarget{};
    if (ListeningLocked()) {
      m_state = 1;
      // Closing the descriptor would not wake the blocked accept; shutting it
      // down does, and the descriptor is closed only after the thread ended.
      plat::ShutdownBoth(m_socket);
    }
  }
  m_closing.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_socket != plat::kInvalidSocket) plat::CloseSocket(m_socket);
  m_socket = plat::kInvalidSocket;
  m_state = 0;
}

void SocketListener::SetNotify(uint32_t message, plat::PostTarget window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_message = message;
  m_window = window;
}

void SocketListener::PeerAddress(char* out, size_t capacity) const {
  if (out == nullptr || capacity == 0) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    text = plat::FormatDottedAddress(m_peer.address);
  }
  std::strncpy(out, text.c_str(), capacity - 1);
  out[capacity - 1] = '\0';
}

bool SocketListener::IsListening() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ListeningLocked();
}

uint16_t SocketListener::Port() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_port;
}

void SocketListener::AcceptThread() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // This copy stays valid without the lock, because Close joins the thread before it closes the
  // descriptor.
  const plat::Socket listening = m_socket;
  for (;;) {
    if (!ListeningLocked()) break;
    lock.unlock();
    plat::SocketAddress peer;
    plat::Socket s = plat::Accept(listening, &peer);
    // Saved at once, since taking the lock could change errno.
    int err = errno;
    lock.lock();
    if (s != plat::kInvalidSocket) {
      if (!ListeningLocked() || !m_window || m_message == 0) {
        // Nobody will adopt it.
        plat::CloseSocket(s);
        continue;
      }
      m_peer = peer;
      plat::Event e;
      e.target = m_window.id;
      e.message = m_message;
      e.code = kCodeAccepted;
      // The descriptor travels in the event; from here on this class no longer closes it.
      e.value = s;
      e.peerAddress = peer.address;
      e.peerPort = peer.port;
      m_window.queue->Post(e);
      continue;
    }
    if (!ListeningLocked()) break;
    if (RetryAtOnce(err)) continue;
    if (RetryLater(err)) {
      // The wait gives up the mutex, so Close can get in and cut the pause short.
      m_closing.wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  // Reached with a target still set when accept failed for a reason not worth retrying.
  if (m_window && m_message != 0) {
    plat::Event e;
    e.target = m_window.id;
    e.message = m_message;
    e.code = kCodeEnded;
    e.value = reinterpret_cast<intptr_t>(this);
    m_window.queue->Post(e);
  }
}

}  // namespace dicomnet
