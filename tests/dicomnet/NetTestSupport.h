// Helpers of the connection and association tests: a loopback socket pair,
// a raw peer socket with a bounded receive, a replaceable clock and a hash.
// (No <chrono> here: these tests build with the CP932 execution character
// set, which cannot encode what that header holds.)
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "receiver/dicomnet/NetClock.h"

namespace nettest {

using Bytes = std::vector<unsigned char>;

inline Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// FNV-1a over a running stream of bytes.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void Add(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

// A receive on the raw peer gives up after this many seconds, so a test that
// waits for bytes that never come fails instead of hanging.
inline void SetReceiveTimeout(plat::Socket s, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Exactly n bytes from the raw socket, or fewer when it ends or times out.
inline Bytes ReadBytes(plat::Socket s, size_t n) {
  Bytes out(n);
  size_t got = 0;
  while (got < n) {
    int r = plat::Receive(s, out.data() + got, static_cast<int>(n - got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

inline bool SendAll(plat::Socket s, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    int r = plat::Send(s, p, static_cast<int>(n > 1 << 20 ? 1 << 20 : n));
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A listener on 127.0.0.1 (free port); Connect makes a raw client and the
// accepted end of it.
struct Loopback {
  plat::Socket listener = plat::CreateTcpSocket();
  uint16_t port = 0;
  Loopback() {
    EXPECT_TRUE(plat::BindAndListen(listener, plat::kLoopbackAddress, 0, 10));
    port = plat::LocalPort(listener);
  }
  ~Loopback() { plat::CloseSocket(listener); }
  // The raw peer socket; *accepted receives the other end.
  plat::Socket Connect(plat::Socket* accepted) {
    plat::Socket c = plat::CreateTcpSocket();
    EXPECT_TRUE(plat::ConnectTimed(c, {plat::kLoopbackAddress, port}, 2000));
    *accepted = plat::Accept(listener, nullptr);
    SetReceiveTimeout(c, 10);
    return c;
  }
};

// A clock that only moves when told to or when slept on. A sleep advances
// the tick by its milliseconds, yields a little real time so other threads
// run, and is counted by length.
class FakeClock : public dicomnet::NetClock {
 public:
  FakeClock() { dicomnet::SetNetClockForTesting(this); }
  ~FakeClock() override { dicomnet::SetNetClockForTesting(nullptr); }
  uint32_t Tick() override { return m_tick.load(); }
  int64_t Seconds() override { return m_seconds.load(); }
  void Sleep(uint32_t ms) override {
    m_tick += ms;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_sleeps[ms];
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  void SetTick(uint32_t t) { m_tick = t; }
  void AdvanceSeconds(int64_t s) { m_seconds += s; }
  int Sleeps(uint32_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps[ms];
  }

 private:
  std::atomic<uint32_t> m_tick{1000};
  std::atomic<int64_t> m_seconds{1700000000};
  std::mutex m_mutex;
  std::map<uint32_t, int> m_sleeps;
};

}  // namespace nettest
