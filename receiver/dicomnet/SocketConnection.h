// One connected TCP socket with a send and a receive queue and two worker
// threads: the receiver thread moves what arrives into the receive queue,
// the sender thread moves what the owner queued onto the socket. The owner
// never blocks on the network; it learns of new data (code 1), of the end of
// the peer's stream (code 4) and of expired deadline timers (code 7) from
// events the threads post to its queue.
//
// Events are posted only while a notification target and message are set.
// Close clears them first, so a local close posts nothing and a peer close
// exactly one code 4. Every event carries the connection's generation (new
// at each Attach), so an event of an earlier use of a reused object can be
// told apart and dropped.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/socket.h"
#include "platform/sys/event_queue.h"
#include "receiver/dicomnet/BlockQueue.h"

namespace dicomnet {

class SocketConnection {
 public:
  enum : uint32_t { kCodeData = 1, kCodeClosed = 4, kCodeDeadline = 7 };
  static constexpr int kTimers = 10;
  // Producers sleep 50 ms once above this many queued bytes.
  static constexpr int32_t kSlowDownBytes = 10485760;
  // The receiver thread stops reading while more than this waits for the
  // owner: TCP then slows the peer down and memory stays bounded.
  static constexpr int32_t kReceiveQueueLimit = 33554432;
  // After bytes the derived class took whole, the receiver thread looks
  // for more this long before it sleeps.
  static constexpr int kSpinMicroseconds = 200;

  // direction 0 sent, 1 received; runs with the connection's lock held.
  using TrafficCallback = void (*)(int direction, const unsigned char* bytes, int32_t count,
                                   uint64_t user, SocketConnection* connection);

  // Adopts a valid socket as Attach does (name "server").
  explicit SocketConnection(plat::Socket socket = plat::kInvalidSocket, uint32_t message = 0,
                            plat::PostTarget window = {});
  // Idle, then Connect when an address text is given.
  SocketConnection(const char* address, uint32_t message, plat::PostTarget window, int port);
  virtual ~SocketConnection();
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  // Adopts the socket (closing a different current one first) and starts the
  // sender and then the receiver thread. Nothing happens when the connection
  // is then not connected.
  void Attach(plat::Socket socket, uint32_t message, plat::PostTarget window, const char* name);
  // "host[:port]" (at most 1,023 characters): a positive port after the colon
  // replaces `port`; an empty host means this computer. Connects within
  // 2,000 ms and attaches as "client".
  bool Connect(const char* address, uint32_t message, plat::PostTarget window, int port);
  // Shuts the socket down, waits for both threads and only then closes the
  // descriptor. The queues keep their content. Safe when nothing is open;
  // never called from the connection's own threads.
  void Close();
  bool IsConnected() const;
  // True once the receiver thread saw the end of the peer's stream (or a
  // receive error): nothing more will arrive on this attachment.
  bool PeerClosed() const;

  // 1 when queued, 0 when not connected (or the send queue cannot take n more).
  int Send(const void* bytes, int32_t n);
  // Send, but only while the connection still serves the attachment given
  // (Generation()): for a thread that answers after the owner may have
  // closed or reused the connection. Any thread may send.
  int SendFor(uint64_t generation, const void* bytes, int32_t n);
  // Bytes taken from the receive queue (0 when not connected or none).
  int32_t Receive(void* out, int32_t n);
  int32_t ReceiveQueued() const;
  // Reading in place: the oldest received bytes where they lie in the
  // receive queue (n of them, possibly fewer than are queued; null for
  // none), valid until SkipReceived, Receive or a clear; SkipReceived(n)
  // then takes them as Receive would, without a copy.
  const unsigned char* PeekReceived(int32_t* n) const;
  int32_t SkipReceived(int32_t n);
  // True while bytes wait in the send queue or in the sender thread.
  bool SendPending() const;
  void ClearSendQueue();
  void ClearReceiveQueue();

  // Tick timers 0-9 (other indexes ignored; elapsed 0 for them).
  void StartTick(int index);
  uint32_t ElapsedTicks(int index) const;
  // Deadline timers 0-9: expire `seconds` from now and post code 7 with
  // (value & 0xFFFF) << 16 | index, once; checked once a second.
  void SetDeadline(int index, int seconds, int32_t value);
  void CancelDeadline(int index);

  void SetNotify(uint32_t message, plat::PostTarget window);
  void SetTrafficCallback(TrafficCallback callback, uint64_t user);
  int32_t GetSendChunk() const { return m_send_chunk; }
  void SetSendChunk(int32_t n) { m_send_chunk = n > 0 ? n : 4096; }
  int32_t GetReceiveChunk() const { return m_receive_chunk; }
  // Set before Attach.
  void SetReceiveChunk(int32_t n) { m_receive_chunk = n > 0 ? n : 4096; }
  const char* Name() const { return m_name; }
  // The attachment this object serves now; events carry it.
  uint64_t Generation() const;

  // Drops repeated code-1 events of one connection (same object and
  // generation) for the window with a message in first..last; everything
  // else keeps its place. Returns the count dropped.
  static int CoalesceNotifications(plat::PostTarget window, uint32_t first, uint32_t last);

  // Splits a Connect address text; false when it is too long, the port ends
  // up 0 or outside 1-65535. An empty host becomes this computer's name.
  static bool ParseAddress(const char* address, int port, std::string* host, int* portOut);

 protected:
  // Runs on the receiver thread each time bytes were queued, before the
  // owner is told (no lock held): a derived class may take whole units
  // from the front of the queue here, and return true when the owner has
  // nothing to do with what is left (it is then not told). Threads are
  // stopped before the derived part of the object goes.
  virtual bool OnBytesQueued() { return false; }
  // Copies n received bytes from `offset` after the oldest one, taking
  // nothing; false when fewer are queued.
  bool CopyReceived(void* out, int32_t offset, int32_t n) const;
  // Has the receiver thread call OnBytesQueued soon (then tell the owner
  // unless it returns true) though nothing new arrives.
  void WakeReceiver();


 private:
  bool ConnectedLocked() const { return m_socket != plat::kInvalidSocket && m_state != 1; }
  void PostLocked(uint32_t code, intptr_t value);
  // The bytes out at once or queued; lock holds the connection's lock
  // (released before the sender thread is woken).
  int SendLocked(const void* bytes, int32_t n, std::unique_lock<std::recursive_mutex>& lock);
  void ReceiverThread();
  void SenderThread();

  int m_state = 0;
  BlockQueue m_receive_queue;
  BlockQueue m_send_queue;
  std::thread m_sender;
  std::thread m_receiver;
  plat::PostTarget m_window;
  uint32_t m_message = 0;
  uint32_t m_ticks[kTimers] = {};
  struct Deadline {
    int64_t at = 0;
    int32_t value = 0;
  } m_deadlines[kTimers];
  mutable std::recursive_mutex m_mutex;
  // Wakes the sender (bytes queued, a deadline set, closing) and the receiver
  // waiting for room in the receive queue.
  std::condition_variable_any m_wake;
  TrafficCallback m_traffic = nullptr;
  uint64_t m_traffic_user = 0;
  int32_t m_send_chunk = 4096;
  int32_t m_receive_chunk = 4096;
  plat::Socket m_socket = plat::kInvalidSocket;
  char m_name[10] = {};
  uint64_t m_generation = 0;
  bool m_peer_closed = false;
  int32_t m_in_flight = 0;  // taken from the send queue, not yet accepted by the socket
  plat::WakeSignal m_wake_receiver;
  // After EPIPE or ECONNRESET nothing more can be sent; the sender thread
  // only keeps the deadline timers until the owner closes.
  bool m_send_broken = false;
};

}  // namespace dicomnet
