/*
 * Keeps a list of failure rules that TakeNetFault consults in order of installation, using up
 * their skip and count as calls come in. Spent rules stay in the list, passed over, until
 * ClearNetFaults.
 */
#include "platform/net/fault_injection.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

namespace plat {
namespace {

struct Rule {
  NetOp op;
  int err;
  int count;
  int skip;
};

std::mutex g_mutex;
std::vector<Rule> g_rules;
int g_hits[static_cast<int>(NetOp::kCount)] = {};
std::atomic<bool> g_armed{false};

}  // namespace

void InjectNetFault(NetOp op, int err, int count, int skip) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_rules.push_back(Rule{op, err, count, skip});
  g_armed.store(true);
}

void ClearNetFaults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_rules.clear();
  for (int& h : g_hits) h = 0;
  g_armed.store(false);
}

int InjectedNetFaultHits(NetOp op) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hits[static_cast<int>(op)];
}

bool TakeNetFault(NetOp op) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Rule& r : g_rules) {
    if (r.op != op || r.count <= 0) continue;
    // A skipping rule ends the search, so later rules do not see this call. With skip 2 and count
    // 1, two calls pass and the third fails.
    if (r.skip > 0) {
      --r.skip;
      return false;
    }
    --r.count;
    ++g_hits[static_cast<int>(op)];
    errno = r.err;
    return true;
  }
  return false;
}

}  // namespace plat
