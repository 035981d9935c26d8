// The debugger output: where the main application's trace lines go.
// Off by default. The environment variable QUINTARA_DEBUG_OUTPUT sends it to
// standard error ("stderr") or appends it to a file (any other value: a path).
// Lines are CP932; the stderr and file sinks write them as UTF-8.
// Tests install a capturing sink, which receives the raw bytes.
#pragma once
#include <functional>
#include <string_view>

namespace plat {

using DebugOutputSink = std::function<void(std::string_view)>;

// Sends one text to the debugger output in one piece.
void OutputDebugString(const char* text);

// Replaces the sink (for tests); an empty function restores the default one
// chosen by the environment.
void SetDebugOutputSink(DebugOutputSink sink);

// True when a debugger (ptrace tracer) is attached to this process.
bool IsDebuggerPresent();
// Stops in the debugger when one is attached; does nothing otherwise.
void DebugBreak();

}  // namespace plat
