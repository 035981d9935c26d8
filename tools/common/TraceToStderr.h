// Sends the warnings and errors of a command-line program's trace to standard
// error, so that a script running the program sees why a step failed without
// reading the trace log.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/sys/codepage.h"
#include "platform/sys/debug_output.h"

namespace tools {

// The trace is in CP932; the lines go out in UTF-8 with any leading line
// breaks dropped, one line each.
inline void TraceProblemsToStderr() {
  plat::SetDebugOutputSink([](std::string_view line) {
    if (line.find("[WARNING]") != std::string_view::npos || line.find("[ERROR]") != std::string_view::npos ||
        line.find("[LASTERROR]") != std::string_view::npos) {
      std::string text = plat::Cp932ToUtf8(std::string(line));
      while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  });
}

}  // namespace tools
