// The main application's locks: a re-entrant critical section owned by every
// shared container, and a scoped guard over it.
#pragma once
#include <mutex>

class CriticalSection {
 public:
  CriticalSection() = default;
  virtual ~CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { m_mutex.lock(); }
  bool TryEnter() { return m_mutex.try_lock(); }
  void Leave() { m_mutex.unlock(); }

 private:
  // A thread that holds the section may enter it again; each entry is left once.
  std::recursive_mutex m_mutex;
};

class SerializeLock {
 public:
  // With lock false nothing is entered: the block runs under a lock that the
  // caller already holds.
  SerializeLock(CriticalSection* section, bool lock) : m_section(section) {
    if (lock && m_section != nullptr) {
      m_section->Enter();
      m_held = true;
    }
  }
  virtual ~SerializeLock() { Unlock(); }
  SerializeLock(const SerializeLock&) = delete;
  SerializeLock& operator=(const SerializeLock&) = delete;

  // Releases early; the destructor then does nothing more.
  void Unlock() {
    if (m_section != nullptr && m_held) {
      m_section->Leave();
      m_held = false;
    }
  }

  bool IsHeld() const { return m_held; }

 private:
  CriticalSection* m_section = nullptr;
  bool m_held = false;
};
