// Local time with milliseconds, tick counts and sleeping.
#pragma once
#include <cstdint>
#include <functional>

namespace plat {

struct SystemTime {
  int year = 0;
  int month = 0;      // 1..12
  int dayOfWeek = 0;  // 0 = Sunday
  int day = 0;        // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

SystemTime GetLocalTime();
// Milliseconds since an arbitrary start, monotonic.
uint64_t GetTickCount64();
void Sleep(uint32_t milliseconds);

// Tests pin the clock; an empty function restores the real one.
void SetLocalTimeSourceForTesting(std::function<SystemTime()> source);

}  // namespace plat
