/*
 * Keeps a process-wide budget of simulated start failures, shared by every MemberThread
 * instantiation.
 */
#include "core/MemberThread.h"

#include <atomic>

namespace {
std::atomic<int> g_failingStarts{0};
}

void FailMemberThreadStartsForTesting(int count) { g_failingStarts.store(count); }

bool TakeMemberThreadStartFailure() {
  int pending = g_failingStarts.load();
  while (pending > 0) {
    // A lost race reloads pending, so no failure is consumed twice.
    if (g_failingStarts.compare_exchange_weak(pending, pending - 1)) {
      return true;
    }
  }
  return false;
}
