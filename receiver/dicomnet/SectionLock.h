// The receiver library's locks: a re-entrant critical section owned by every
// stream, queue and connection, and a scope guard over it.
#pragma once
#include <mutex>

namespace dicomnet {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // A thread that holds the section may enter it again (an operation that
  // calls another one of the same object); each entry is left once.
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters the section at construction and leaves it at destruction. A guard
// belongs to the thread that made it.
class SectionLock {
 public:
  explicit SectionLock(CriticalSection* section) : section_(section) { Relock(); }
  ~SectionLock() { Unlock(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  // Leaves the section if this guard holds it.
  void Unlock() {
    if (section_ != nullptr && held_) section_->Leave();
    held_ = false;
  }
  // Enters the section if this guard does not hold it.
  void Relock() {
    if (section_ != nullptr && !held_) {
      section_->Enter();
      held_ = true;
    }
  }
  // Leaves the current section if held and binds another one, not entered.
  void Rebind(CriticalSection* section) {
    Unlock();
    section_ = section;
  }
  bool IsHeld() const { return held_; }

 private:
  CriticalSection* section_ = nullptr;
  bool held_ = false;
};

}  // namespace dicomnet
