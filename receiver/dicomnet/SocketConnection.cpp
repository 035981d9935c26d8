#include "receiver/dicomnet/SocketConnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "receiver/dicomnet/NetClock.h"

namespace dicomnet {
namespace {

std::atomic<uint64_t> g_generation{0};

constexpr int kConnectTimeoutMs = 2000;
// A receive that found nothing to read (not an end of stream).
constexpr int32_t kNothingYet = -2;
constexpr size_t kMaxAddressText = 1023;

}  // namespace

SocketConnection::SocketConnection(plat::Socket socket, uint32_t message, plat::PostTarget window) {
  if (socket != plat::kInvalidSocket) Attach(socket, message, window, "server");
}

SocketConnection::SocketConnection(const char* address, uint32_t message, plat::PostTarget window,
                                   int port) {
  if (address != nullptr) Connect(address, message, window, port);
}

SocketConnection::~SocketConnection() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_traffic = nullptr;
    m_traffic_user = 0;
  }
  Close();
}

void SocketConnection::Attach(plat::Socket socket, uint32_t message, plat::PostTarget window,
                              const char* name) {
  if (socket != plat::kInvalidSocket) {
    bool same;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      same = socket == m_socket;
    }
    if (!same) {
      Close();
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      m_socket = socket;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!ConnectedLocked()) return;
  std::strncpy(m_name, name != nullptr ? name : "", sizeof m_name - 1);
  m_name[sizeof m_name - 1] = '\0';
  m_message = message;
  m_window = window;
  // Attaching the socket that already runs only changes the target.
  if (m_sender.joinable() || m_receiver.joinable()) return;
  m_generation = ++g_generation;
  m_peer_closed = false;
  m_send_broken = false;
  m_in_flight = 0;
  m_sender = std::thread(&SocketConnection::SenderThread, this);
  m_receiver = std::thread(&SocketConnection::ReceiverThread, this);
}

bool SocketConnection::ParseAddress(const char* address, int port, std::string* host,
                                    int* portOut) {
  if (address == nullptr) address = "";
  size_t len = std::strlen(address);
  if (len > kMaxAddressText) return false;
  std::string text(address, len);
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    long value = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (value > 0) port = value > 65535 ? -1 : static_cast<int>(value);
    text.resize(colon);
  }
  if (port <= 0 || port > 65535) return false;
  if (text.empty()) text = plat::GetHostName();
  if (text.empty()) return false;
  *host = text;
  *portOut = port;
  return true;
}

bool SocketConnection::Connect(const char* address, uint32_t message, plat::PostTarget window,
                               int port) {
  std::string host;
  if (!ParseAddress(address, port, &host, &port)) return false;
  uint32_t ip = 0;
  if (!plat::ResolveIpv4(host, &ip)) return false;
  Close();
  plat::Socket s = plat::CreateTcpSocket();
  if (s == plat::kInvalidSocket) return false;
  if (!plat::ConnectTimed(s, plat::SocketAddress{ip, static_cast<uint16_t>(port)},
                          kConnectTimeoutMs)) {
    plat::CloseSocket(s);
    Close();
    return false;
  }
  Attach(s, message, window, "client");
  return true;
}

void SocketConnection::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_message = 0;
    m_window = plat::PostTarget{};
    if (m_socket != plat::kInvalidSocket) {
      m_state = 1;
      // A close would not wake a receive blocked in the receiver thread; a
      // shutdown does, and the descriptor stays ours until both threads end.
      plat::ShutdownBoth(m_socket);
    }
  }
  m_wake.notify_all();
  if (m_sender.joinable()) m_sender.join();
  if (m_receiver.joinable()) m_receiver.join();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_socket != plat::kInvalidSocket) plat::CloseSocket(m_socket);
  m_socket = plat::kInvalidSocket;
  m_state = 0;
}

bool SocketConnection::IsConnected() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return ConnectedLocked();
}

bool SocketConnection::PeerClosed() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_peer_closed;
}

uint64_t SocketConnection::Generation() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_generation;
}

void SocketConnection::PostLocked(uint32_t code, intptr_t value) {
  if (!m_window || m_message == 0) return;
  plat::Event e;
  e.target = m_window.id;
  e.message = m_message;
  e.code = code;
  e.value = value;
  e.generation = m_generation;
  m_window.queue->Post(e);
}

int SocketConnection::Send(const void* bytes, int32_t n) {
  bool slow;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!ConnectedLocked()) return 0;
    slow = m_send_queue.Size() > kSlowDownBytes;
  }
  if (slow) GetNetClock().Sleep(50);
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  return SendLocked(bytes, n, lock);
}

void SocketConnection::WakeReceiver() { m_wake_receiver.Raise(); }

int SocketConnection::SendFor(uint64_t generation, const void* bytes, int32_t n) {
  // No slowing down here: the caller answers one request at a time.
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  if (generation != m_generation) return 0;
  return SendLocked(bytes, n, lock);
}

int SocketConnection::SendLocked(const void* bytes, int32_t n, std::unique_lock<std::recursive_mutex>& lock) {
  if (!ConnectedLocked()) return 0;
  if (m_traffic != nullptr) m_traffic(0, static_cast<const unsigned char*>(bytes), n, m_traffic_user, this);
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // With nothing ahead of them the bytes go out at once, as far as the
  // socket takes them without waiting: handing a short answer to the
  // sender thread would cost a wake-up on the way of every response.
  if (n > 0 && !m_send_broken && m_send_queue.Size() == 0 && m_in_flight == 0) {
    const int sent = plat::TrySend(m_socket, p, n);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) m_send_broken = true;
    if (sent > 0) {
      p += sent;
      n -= sent;
    }
    if (n == 0) return 1;
  }
  // Queued under the connection's lock, so the sender cannot miss the wake-up.
  // A queue that would reach 2 GiB refuses the bytes: not queued, not 1.
  if (n > 0 && m_send_queue.Write(p, n) != n) return 0;
  lock.unlock();
  m_wake.notify_all();
  return 1;
}

int32_t SocketConnection::Receive(void* out, int32_t n) {
  int32_t got;
  bool held;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!ConnectedLocked()) return 0;
    // Only a receiver thread held back by a full queue waits for a read;
    // waking the sender thread for every read cost a context switch each.
    held = m_receive_queue.Size() > kReceiveQueueLimit;
    got = m_receive_queue.Read(out, n);
    if (m_traffic != nullptr) {
      m_traffic(1, static_cast<const unsigned char*>(out), got, m_traffic_user, this);
    }
  }
  if (got > 0 && held) m_wake.notify_all();
  return got;
}

const unsigned char* SocketConnection::PeekReceived(int32_t* n) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  *n = 0;
  if (!ConnectedLocked()) return nullptr;
  return m_receive_queue.Peek(n);
}

int32_t SocketConnection::SkipReceived(int32_t n) {
  int32_t got;
  bool held;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!ConnectedLocked()) return 0;
    held = m_receive_queue.Size() > kReceiveQueueLimit;
    int32_t contiguous = 0;
    const unsigned char* p = m_receive_queue.Peek(&contiguous);
    if (m_traffic != nullptr && p != nullptr) m_traffic(1, p, std::min(n, contiguous), m_traffic_user, this);
    got = m_receive_queue.Skip(n);
  }
  if (got > 0 && held) m_wake.notify_all();
  return got;
}

bool SocketConnection::CopyReceived(void* out, int32_t offset, int32_t n) const {
  return m_receive_queue.Copy(out, offset, n);
}

int32_t SocketConnection::ReceiveQueued() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return ConnectedLocked() ? m_receive_queue.Size() : 0;
}

bool SocketConnection::SendPending() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Bytes the sender thread took but the socket has not accepted yet count
  // as pending: a drained queue alone does not mean they went out.
  return ConnectedLocked() && (m_send_queue.Size() > 0 || m_in_flight > 0);
}

void SocketConnection::ClearSendQueue() { m_send_queue.Clear(); }
void SocketConnection::ClearReceiveQueue() { m_receive_queue.Clear(); }

void SocketConnection::StartTick(int index) {
  if (index < 0 || index >= kTimers) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_ticks[index] = GetNetClock().Tick();
}

uint32_t SocketConnection::ElapsedTicks(int index) const {
  if (index < 0 || index >= kTimers) return 0;
  uint32_t start;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    start = m_ticks[index];
  }
  uint32_t now = GetNetClock().Tick();
  return now >= start ? now - start : 0xFFFFFFFFu - start + now;
}

void SocketConnection::SetDeadline(int index, int seconds, int32_t value) {
  if (index < 0 || index >= kTimers) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_deadlines[index].at = GetNetClock().Seconds() + seconds;
    m_deadlines[index].value = value;
  }
  m_wake.notify_all();
}

void SocketConnection::CancelDeadline(int index) {
  if (index < 0 || index >= kTimers) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_deadlines[index].at = 0;
}

void SocketConnection::SetNotify(uint32_t message, plat::PostTarget window) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_message = message;
  m_window = window;
}

void SocketConnection::SetTrafficCallback(TrafficCallback callback, uint64_t user) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_traffic = callback;
  m_traffic_user = user;
}

int SocketConnection::CoalesceNotifications(plat::PostTarget window, uint32_t first,
                                            uint32_t last) {
  if (!window) return 0;
  return window.queue->Coalesce(window.id, first, last);
}

void SocketConnection::ReceiverThread() {
  const int32_t chunk = m_receive_chunk;
  const intptr_t self = reinterpret_cast<intptr_t>(this);
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  bool spinNext = false;
  for (;;) {
    if (!ConnectedLocked()) return;
    // Above the limit the socket is left unread until the owner (or the
    // derived class, which may take from the queue here) catches up.
    while (ConnectedLocked() && m_receive_queue.Size() > kReceiveQueueLimit) {
      if (m_wake_receiver.Take()) {
        lock.unlock();
        const bool taken = OnBytesQueued();
        lock.lock();
        if (!taken) PostLocked(kCodeData, self);
        continue;
      }
      m_wake.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!ConnectedLocked()) return;
    plat::Socket s = m_socket;
    lock.unlock();
    // Waiting comes first and apart; the receive then never waits and puts
    // the bytes straight into the queue's free room (a copy fewer), while
    // the owner goes on reading what was queued before. A shutdown by Close
    // ends the wait; so does WakeReceiver, for what is queued already.
    int ready = 0;
    if (spinNext) {
      // A peer in the middle of a transfer sends again within microseconds,
      // and waking a thread that slept costs more than that (much more on
      // virtual machines): the socket is looked at again for a while first.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
      while ((ready = plat::WaitReadableOrSignal(s, m_wake_receiver, 0)) == 0 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
    if (ready == 0) ready = plat::WaitReadableOrSignal(s, m_wake_receiver, -1);
    spinNext = false;
    if ((ready & plat::kSignalRaised) != 0 && m_wake_receiver.Take()) {
      const bool taken = OnBytesQueued();
      lock.lock();
      if (!ConnectedLocked()) return;
      if (!taken) PostLocked(kCodeData, self);
      if ((ready & plat::kSocketReadable) == 0) continue;
      lock.unlock();
    }
    int32_t room = 0;
    unsigned char* at = m_receive_queue.Reserve(chunk, &room);
    int n = at != nullptr ? plat::TryReceive(s, at, room) : -1;
    // Nothing after all (a wake-up without data) is no end.
    if (n < 0 && at != nullptr && (errno == EAGAIN || errno == EWOULDBLOCK)) n = kNothingYet;
    m_receive_queue.Commit(n);
    const bool taken = n > 0 && OnBytesQueued();
    spinNext = taken;
    lock.lock();
    if (!ConnectedLocked()) return;  // closed locally: no event
    if (n == kNothingYet) continue;
    if (n <= 0) break;
    // Taken whole on this thread: nothing for the owner to wake up for.
    if (taken) continue;
    PostLocked(kCodeData, self);
    bool slow = m_receive_queue.Size() > kSlowDownBytes;
    lock.unlock();
    if (slow) {
      GetNetClock().Sleep(50);
    } else {
      std::this_thread::yield();
    }
    lock.lock();
  }
  m_peer_closed = true;
  PostLocked(kCodeClosed, self);
}

void SocketConnection::SenderThread() {
  std::vector<unsigned char> buffer(static_cast<size_t>(m_send_chunk));
  const int32_t chunk = static_cast<int32_t>(buffer.size());
  int32_t pending = 0;
  int64_t lastCheck = 0;
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  while (ConnectedLocked()) {
    bool anyDeadline = false;
    if (m_window && m_message != 0) {
      int64_t now = GetNetClock().Seconds();
      if (now > lastCheck) {
        for (int i = 0; i < kTimers; ++i) {
          Deadline& d = m_deadlines[i];
          if (d.at != 0 && d.at < now) {
            d.at = 0;
            PostLocked(kCodeDeadline,
                       static_cast<intptr_t>((static_cast<uint32_t>(d.value) & 0xFFFFu) << 16 |
                                             static_cast<uint32_t>(i)));
          }
        }
        lastCheck = now;
      }
    }
    for (const Deadline& d : m_deadlines) anyDeadline = anyDeadline || d.at != 0;
    if (!m_send_broken && pending < chunk && m_send_queue.Size() > 0) {
      pending += m_send_queue.Read(buffer.data() + pending, chunk - pending);
    }
    m_in_flight = pending;
    if (m_send_broken || pending == 0) {
      // Woken by Send, SetDeadline and Close; at least once a second while a
      // deadline is set.
      if (anyDeadline) {
        m_wake.wait_for(lock, std::chrono::seconds(1));
      } else {
        m_wake.wait(lock);
      }
      continue;
    }
    plat::Socket s = m_socket;
    lock.unlock();
    int n = plat::Send(s, buffer.data(), pending);
    int err = errno;
    lock.lock();
    if (n > 0) {
      pending -= n;
      m_in_flight = pending;
      if (pending > 0) std::memmove(buffer.data(), buffer.data() + n, static_cast<size_t>(pending));
    } else if (err == EPIPE || err == ECONNRESET) {
      m_send_broken = true;
    } else {
      // Offered again, but not in a tight loop.
      m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
}

}  // namespace dicomnet
