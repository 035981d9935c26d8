// A count of bytes held against a limit, shared by threads: an
// association's received data against its own budget and, through its
// parent, against the one of the whole process.
#pragma once
#include <atomic>
#include <cstdint>

namespace dicomnet {

class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t limit, MemoryBudget* parent = nullptr) : limit_(limit), parent_(parent) {}
  // Both only while nothing is taken or given.
  void SetLimit(int64_t limit) { limit_ = limit; }
  void SetParent(MemoryBudget* parent) { parent_ = parent; }
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes n bytes here and from the parent; false, and nothing taken, when
  // either would go above its limit.
  bool Take(int64_t n);
  // Gives back n bytes taken here, to the parent too.
  void Give(int64_t n);
  // Bytes taken here that stay taken from the parent alone (a data set
  // leaving the association for a store still under way).
  void PassToParent(int64_t n) { used_ -= n; }
  int64_t Used() const { return used_.load(); }
  int64_t Limit() const { return limit_; }
  MemoryBudget* Parent() const { return parent_; }

 private:
  std::atomic<int64_t> used_{0};
  int64_t limit_;
  MemoryBudget* parent_;
};

}  // namespace dicomnet
