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
  void Enter() { m_mutex.lock(); }
  void Leave() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Enters the section at construction and leaves it at destruction. A guard
// belongs to the thread that made it.
class SectionLock {
 public:
  explicit SectionLock(CriticalSection* section) : m_section(section) { Relock(); }
  ~SectionLock() { Unlock(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  // Leaves the section if this guard holds it.
  void Unlock() {
    if (m_section != nullptr && m_held) m_section->Leave();
    m_held = false;
  }
  // Enters the section if this guard does not hold it.
  void Relock() {
    if (m_section != nullptr && !m_held) {
      m_section->Enter();
      m_held = true;
    }
  }
  // Leaves the current section if held and binds another one, not entered.
  void Rebind(CriticalSection* section) {
    Unlock();
    m_section = section;
  }
  bool IsHeld() const { return m_held; }

 private:
  CriticalSection* m_section = nullptr;
  bool m_held = false;
};

}  // namespace dicomnet
