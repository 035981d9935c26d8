// A seam for tests: make accept, receive or send fail with a chosen errno.
// A loopback socket never fails on its own with ECONNABORTED or EMFILE, so
// the paths that survive such failures are provoked here. Process-wide and
// guarded by a mutex; with no rule installed the check is one atomic load.
#pragma once

namespace plat {

enum class NetOp : int { kAccept, kReceive, kSend, kCount };

// The next `count` calls of `op` fail with errno `err`, after `skip`
// matching calls have been let through. Several rules may be installed; the
// first armed one of the operation fires.
void InjectNetFault(NetOp op, int err, int count = 1, int skip = 0);
// Removes every rule and resets the hit counters.
void ClearNetFaults();
// How many calls of `op` failed by injection since the last clear.
int InjectedNetFaultHits(NetOp op);

class ScopedNetFaults {
 public:
  ScopedNetFaults() { ClearNetFaults(); }
  ~ScopedNetFaults() { ClearNetFaults(); }
  ScopedNetFaults(const ScopedNetFaults&) = delete;
  ScopedNetFaults& operator=(const ScopedNetFaults&) = delete;
};

// For the socket calls of platform/net: true (errno set) when this call must fail.
bool TakeNetFault(NetOp op);

}  // namespace plat
