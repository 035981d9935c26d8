/*
 * Reserves bytes without a lock, first here and then up the parent chain, undoing its own share
 * when a parent refuses.
 */
#include "receiver/dicomnet/MemoryBudget.h"

namespace dicomnet {

bool MemoryBudget::Take(int64_t n) {
  if (n <= 0) return true;
  int64_t used = m_used.load();
  do {
    // Subtracting from the limit keeps a huge n from overflowing a sum.
    if (n > m_limit - used) return false;
  } while (!m_used.compare_exchange_weak(used, used + n));
  if (m_parent != nullptr && !m_parent->Take(n)) {
    m_used -= n;
    return false;
  }
  return true;
}

void MemoryBudget::Give(int64_t n) {
  if (n <= 0) return;
  m_used -= n;
  if (m_parent != nullptr) m_parent->Give(n);
}

}  // namespace dicomnet
