/*
 * Queues events in order for other threads to take, either by waiting on the condition variable or
 * by watching an eventfd. Every change to the queue is made under the mutex and followed by
 * SyncFdLocked before the lock is released, so the descriptor's state cannot drift from the
 * queue's.
 */
#include "platform/sys/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace plat {

EventQueue::EventQueue() { m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

EventQueue::~EventQueue() {
  if (m_fd >= 0) ::close(m_fd);
}

// The fd's counter is non-zero exactly while events are queued: one write
// when the queue becomes non-empty, one read when it becomes empty.
void EventQueue::SyncFdLocked() {
  if (m_fd < 0) return;
  bool want = !m_events.empty();
  // Only a change between empty and non-empty touches the descriptor: posting three events costs
  // one write, and taking them one read, at the last.
  if (want == m_fd_signalled) return;
  if (want) {
    uint64_t one = 1;
    ssize_t n;
    do {
      n = ::write(m_fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
  } else {
    uint64_t value = 0;
    ssize_t n;
    do {
      n = ::read(m_fd, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
  }
  m_fd_signalled = want;
}

bool EventQueue::Post(const Event& event) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    SyncFdLocked();
  }
  // Notified after unlocking, so the woken thread does not run straight into a held mutex.
  m_cond.notify_one();
  // Without a descriptor the event is still queued and Wait still works; false tells the caller
  // only that there is no fd to watch.
  return m_fd >= 0;
}

bool EventQueue::Post(PostTarget target, uint32_t message, uint32_t code, intptr_t value,
                      uint64_t generation) {
  if (!target) return false;
  Event e;
  e.target = target.id;
  e.message = message;
  e.code = code;
  e.value = value;
  e.generation = generation;
  target.queue->Post(e);
  return true;
}

bool EventQueue::Take(Event* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_events.empty()) return false;
  *out = m_events.front();
  m_events.pop_front();
  SyncFdLocked();
  return true;
}

bool EventQueue::Wait(Event* out, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_events.empty() && timeoutMs > 0) {
    // The predicate is rechecked after each wake-up, so a spurious one, or an event already taken
    // by another thread, resumes the wait for the time left.
    m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                   [this] { return !m_events.empty(); });
  }
  if (m_events.empty()) return false;
  *out = m_events.front();
  m_events.pop_front();
  SyncFdLocked();
  return true;
}

size_t EventQueue::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events.size();
}

// Keeps the earliest of equal events and drops later ones, leaving the order of the rest as it
// was. Equal means the same value and generation; the message may differ within first to last.
// Values 5, 7, 5 of one generation become 5, 7 and the result is 1.
int EventQueue::Coalesce(uintptr_t target, uint32_t first, uint32_t last) {
  std::lock_guard<std::mutex> lock(m_mutex);
  struct Seen {
    intptr_t value;
    uint64_t generation;
  };
  std::vector<Seen> seen;
  int dropped = 0;
  for (auto it = m_events.begin(); it != m_events.end();) {
    // Events with another code are kept, even when they repeat.
    if (it->target != target || it->message < first || it->message > last || it->code != 1) {
      ++it;
      continue;
    }
    bool duplicate = false;
    for (const Seen& s : seen) {
      if (s.value == it->value && s.generation == it->generation) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      it = m_events.erase(it);
      ++dropped;
    } else {
      seen.push_back(Seen{it->value, it->generation});
      ++it;
    }
  }
  SyncFdLocked();
  return dropped;
}

int EventQueue::DropTarget(uintptr_t target) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int dropped = 0;
  for (auto it = m_events.begin(); it != m_events.end();) {
    if (it->target == target) {
      it = m_events.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  // Removing the last events must also lower the descriptor, or a watcher would wake to an empty
  // queue.
  SyncFdLocked();
  return dropped;
}

}  // namespace plat
