// Listens on a TCP port on an accept thread and posts code 0 for each
// accepted socket (value: the socket; the event carries the socket's own
// peer address), which the owner must adopt or close. Transient accept
// failures are survived; code 4 says the listening socket failed for good.
// Close clears the target first, so an orderly close posts nothing.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/net/socket.h"
#include "platform/sys/event_queue.h"

namespace dicomnet {

class SocketListener {
 public:
  enum : uint32_t { kCodeAccepted = 0, kCodeEnded = 4 };

  SocketListener(int port = 0, uint32_t message = 0, plat::PostTarget window = {},
                 int backlog = 10);
  ~SocketListener();
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  // Binds every local IPv4 address (or the one chosen with SetBindAddress)
  // on the port; port 0 lets the system choose (see Port).
  bool Listen(int port, uint32_t message, plat::PostTarget window, int backlog = 10);
  void Close();
  void SetNotify(uint32_t message, plat::PostTarget window);
  // Dotted form of the most recently accepted peer; nothing without a buffer.
  void PeerAddress(char* out, size_t capacity) const;
  bool IsListening() const;

  // The address the next Listen binds (host order); any address by default.
  void SetBindAddress(uint32_t address) { m_bind_address = address; }
  // The port listened on.
  uint16_t Port() const;

 private:
  void AcceptThread();
  bool ListeningLocked() const { return m_socket != plat::kInvalidSocket && m_state != 1; }

  int m_state = 0;
  plat::Socket m_socket = plat::kInvalidSocket;
  std::thread m_thread;
  plat::SocketAddress m_peer;
  plat::PostTarget m_window;
  uint32_t m_message = 0;
  uint32_t m_bind_address = plat::kAnyAddress;
  uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_closing;
};

}  // namespace dicomnet
