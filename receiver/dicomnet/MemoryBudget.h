// A count of bytes held against a limit, shared by threads: an
// association's received data against its own budget and, through its
// parent, against the one of the whole process.
#pragma once
#include <atomic>
#include <cstdint>

namespace dicomnet {

class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t limit, MemoryBudget* parent = nullptr) : m_limit(limit), m_parent(parent) {}
  // Both only while nothing is taken or given.
  void SetLimit(int64_t limit) { m_limit = limit; }
  void SetParent(MemoryBudget* parent) { m_parent = parent; }
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes n bytes here and from the parent; false, and nothing taken, when
  // either would go above its limit.
  bool Take(int64_t n);
  // Gives back n bytes taken here, to the parent too.
  void Give(int64_t n);
  // Bytes taken here that stay taken from the parent alone (a data set
  // leaving the association for a store still under way).
  void PassToParent(int64_t n) { m_used -= n; }
  int64_t Used() const { return m_used.load(); }
  int64_t Limit() const { return m_limit; }
  MemoryBudget* Parent() const { return m_parent; }

 private:
  std::atomic<int64_t> m_used{0};
  int64_t m_limit;
  MemoryBudget* m_parent;
};

}  // namespace dicomnet
