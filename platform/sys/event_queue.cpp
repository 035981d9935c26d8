#include "platform/sys/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace plat {

EventQueue::EventQueue() { fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

EventQueue::~EventQueue() {
  if (fd_ >= 0) ::close(fd_);
}

// The fd's counter is non-zero exactly while events are queued: one write
// when the queue becomes non-empty, one read when it becomes empty.
void EventQueue::SyncFdLocked() {
  if (fd_ < 0) return;
  bool want = !events_.empty();
  if (want == fdSignalled_) return;
  if (want) {
    uint64_t one = 1;
    ssize_t n;
    do {
      n = ::write(fd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
  } else {
    uint64_t value = 0;
    ssize_t n;
    do {
      n = ::read(fd_, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
  }
  fdSignalled_ = want;
}

bool EventQueue::Post(const Event& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    SyncFdLocked();
  }
  cond_.notify_one();
  return fd_ >= 0;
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return false;
  *out = events_.front();
  events_.pop_front();
  SyncFdLocked();
  return true;
}

bool EventQueue::Wait(Event* out, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (events_.empty() && timeoutMs > 0) {
    cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                   [this] { return !events_.empty(); });
  }
  if (events_.empty()) return false;
  *out = events_.front();
  events_.pop_front();
  SyncFdLocked();
  return true;
}

size_t EventQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

int EventQueue::Coalesce(uintptr_t target, uint32_t first, uint32_t last) {
  std::lock_guard<std::mutex> lock(mutex_);
  struct Seen {
    intptr_t value;
    uint64_t generation;
  };
  std::vector<Seen> seen;
  int dropped = 0;
  for (auto it = events_.begin(); it != events_.end();) {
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
      it = events_.erase(it);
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
  std::lock_guard<std::mutex> lock(mutex_);
  int dropped = 0;
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->target == target) {
      it = events_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  SyncFdLocked();
  return dropped;
}

}  // namespace plat
