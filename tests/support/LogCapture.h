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
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(s);
    });
  }
  ~LogCapture() {
    plat::SetDebugOutputSink({});
    plat::SetLocalTimeSourceForTesting({});
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::string Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.empty() ? std::string() : lines_.back();
  }
  // True when some line contains the text.
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
