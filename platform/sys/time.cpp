/*
 * Reads the wall clock and the steady clock and sleeps for the caller; a replaceable source behind
 * a mutex can stand in for the wall clock alone, so tick counts and Sleep stay real under a pinned
 * time.
 */
#include "platform/sys/time.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace plat {
namespace {
std::mutex g_timeMutex;
std::function<SystemTime()> g_source;
}  // namespace

SystemTime GetLocalTime() {
  {
    std::lock_guard<std::mutex> lock(g_timeMutex);
    // The source runs with the mutex held, so it must not call GetLocalTime or the setter itself.
    if (g_source) return g_source();
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tmv;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tmv);
  SystemTime st;
  st.year = tmv.tm_year + 1900;
  st.month = tmv.tm_mon + 1;
  st.dayOfWeek = tmv.tm_wday;
  st.day = tmv.tm_mday;
  st.hour = tmv.tm_hour;
  st.minute = tmv.tm_min;
  st.second = tmv.tm_sec;
  st.milliseconds = static_cast<int>(tv.tv_usec / 1000);
  return st;
}

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetLocalTimeSourceForTesting(std::function<SystemTime()> source) {
  std::lock_guard<std::mutex> lock(g_timeMutex);
  g_source = std::move(source);
}

}  // namespace plat
