#include "receiver/dicomnet/MemoryBudget.h"

namespace dicomnet {

bool MemoryBudget::Take(int64_t n) {
  if (n <= 0) return true;
  int64_t used = used_.load();
  do {
    if (n > limit_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + n));
  if (parent_ != nullptr && !parent_->Take(n)) {
    used_ -= n;
    return false;
  }
  return true;
}

void MemoryBudget::Give(int64_t n) {
  if (n <= 0) return;
  used_ -= n;
  if (parent_ != nullptr) parent_->Give(n);
}

}  // namespace dicomnet
