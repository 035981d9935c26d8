/*
 * Gives the connection layer its clock through one atomic pointer, which starts at the system
 * clock and can be switched while threads read it.
 */
#include "receiver/dicomnet/NetClock.h"

#include <atomic>
#include <ctime>

#include "platform/sys/time.h"

namespace dicomnet {
namespace {

class SystemClock : public NetClock {
 public:
  // Keeps the low 32 bits, so intervals must be taken by unsigned subtraction.
  uint32_t Tick() override { return static_cast<uint32_t>(plat::GetTickCount64()); }
  int64_t Seconds() override { return static_cast<int64_t>(std::time(nullptr)); }
  void Sleep(uint32_t milliseconds) override { plat::Sleep(milliseconds); }
};

SystemClock g_system;
std::atomic<NetClock*> g_clock{&g_system};

}  // namespace

NetClock& GetNetClock() { return *g_clock.load(); }

void SetNetClockForTesting(NetClock* clock) { g_clock.store(clock != nullptr ? clock : &g_system); }

}  // namespace dicomnet
