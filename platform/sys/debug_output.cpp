/*
 * Passes each text to the installed sink or, without one, to the target named by the environment.
 * The sink is both replaced and run under one mutex.
 */
#include "platform/sys/debug_output.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/sys/codepage.h"

namespace plat {
namespace {

std::mutex g_sinkMutex;
DebugOutputSink g_sink;
bool g_sinkSet = false;

void DefaultSink(std::string_view text) {
  // Looked up once, on the first text that gets here; later changes to the variable have no
  // effect.
  static const char* target = std::getenv("QUINTARA_DEBUG_OUTPUT");
  if (target == nullptr || *target == '\0') return;
  std::string utf8 = Cp932ToUtf8(text);
  if (std::strcmp(target, "stderr") == 0) {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
    return;
  }
  if (FILE* f = std::fopen(target, "ab")) {
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fclose(f);
  }
}

}  // namespace

void OutputDebugString(const char* text) {
  if (text == nullptr) return;
  std::string_view view(text);
  // Held while the sink runs, so texts from several threads do not mix. A sink must not call back
  // into this function, as the mutex is not recursive.
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  if (g_sinkSet) {
    g_sink(view);
  } else {
    DefaultSink(view);
  }
}

void SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  // Tested before the move, which leaves sink unspecified.
  g_sinkSet = static_cast<bool>(sink);
  g_sink = std::move(sink);
}

bool IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      // Skips the 10 characters of "TracerPid:"; the number is 0 when nothing traces the process.
      return std::atoi(line.c_str() + 10) != 0;
    }
  }
  return false;
}

void DebugBreak() {
  if (IsDebuggerPresent()) std::raise(SIGTRAP);
}

}  // namespace plat
