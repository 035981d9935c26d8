// The clock of the connection layer: the 32-bit millisecond tick of the tick
// timers (it wraps at 2^32), whole seconds since 1970 for the deadline
// timers, and sleeping. Tests replace it, so deadlines, the slow-down of a
// full queue and the waits for a PDU run without real waiting.
#pragma once
#include <cstdint>

namespace dicomnet {

class NetClock {
 public:
  virtual ~NetClock() = default;
  virtual uint32_t Tick() = 0;
  virtual int64_t Seconds() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// The clock in use (the system's unless a test replaced it).
NetClock& GetNetClock();
// Replaces the clock for every connection; null restores the system's. The
// clock must outlive every connection that runs while it is installed.
void SetNetClockForTesting(NetClock* clock);

}  // namespace dicomnet
