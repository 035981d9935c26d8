// Captures the debugger output and pins the clock while a test runs, so log
// lines can be compared byte for byte.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/debug_output.h"
#include "platform/sys/time.h"

class LogCapture {
 public:
  // Lines carry the time stamp "2024/05/01 10:02:03.045".
  static constexpr const char* kStamp = "2024/05/01 10:02:03.045";

  LogCapture() {
    plat::SetLocalTimeSourceForTesting([] {
      plat::SystemTime t;
      t.year = 2024; t.month = 5; t.day = 1; t.hour = 10; t.minute = 2; t.second = 3;
      t.milliseconds = 45;
      return t;
    });
    plat::SetDebugOutputSink([this](std::string_view s) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.emplace_back(s);
    });
  }
  ~LogCapture() {
    plat::SetDebugOutputSink({});
    plat::SetLocalTimeSourceForTesting({});
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  std::string Last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.empty() ? std::string() : m_lines.back();
  }
  // True when some line contains the text.
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& l : m_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};
