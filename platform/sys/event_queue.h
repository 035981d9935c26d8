// A thread's message queue: what worker threads post to their owner in place
// of window messages. Any thread posts; the owner takes the events in the
// order they were posted, waits for one with a time limit, or watches the
// queue's eventfd from another loop (a window program's event loop). The fd
// is readable exactly while events are queued.
//
// A PostTarget stands for a window: the queue of the thread that owns it and
// an id that tells the owner's windows (connections, listener) apart.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace plat {

class EventQueue;

struct PostTarget {
  EventQueue* queue = nullptr;
  uintptr_t id = 0;
  explicit operator bool() const { return queue != nullptr; }
  bool operator==(const PostTarget&) const = default;
};

struct Event {
  uintptr_t target = 0;   // PostTarget::id
  uint32_t message = 0;   // chosen by the owner
  uint32_t code = 0;      // what happened
  intptr_t value = 0;     // the object concerned (or a socket, or a timer value)
  // Attachment counter of the connection that posted: an event of an earlier
  // use of a reused connection object is recognised and dropped.
  uint64_t generation = 0;
  // For an accepted socket: the peer's IPv4 address and port (host order).
  uint32_t peerAddress = 0;
  uint16_t peerPort = 0;
};

class EventQueue {
 public:
  EventQueue();
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Appends an event; false only when the queue has no eventfd (it still
  // queues then: waiting works without it).
  bool Post(const Event& event);
  // Posts to a target; nothing when the target is empty.
  static bool Post(PostTarget target, uint32_t message, uint32_t code, intptr_t value,
                   uint64_t generation = 0);

  // Takes the oldest event; false when none is queued.
  bool Take(Event* out);
  // Takes the oldest event, waiting up to timeoutMs for one (0: no wait).
  bool Wait(Event* out, uint32_t timeoutMs);
  size_t Size() const;

  // Readable while events are queued; -1 when eventfd could not be created.
  int Fd() const { return m_fd; }

  // Drops, among the events for `target` with a message in first..last, every
  // code-1 event whose value and generation equal those of an earlier kept
  // code-1 event. Everything else stays where it is. Returns the count dropped.
  int Coalesce(uintptr_t target, uint32_t first, uint32_t last);
  // Drops every event for `target`; returns the count.
  int DropTarget(uintptr_t target);

 private:
  void SyncFdLocked();

  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Event> m_events;
  int m_fd = -1;
  bool m_fd_signalled = false;
};

}  // namespace plat
