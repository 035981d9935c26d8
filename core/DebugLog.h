// The main application's trace: one line per call to the debugger output.
// Lines are built on the stack (4095 bytes used of 4096), never on the heap.
#pragma once
#include <cstdint>

#define QUINTARA_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// tag, name ("Class::Method"), file (base name of the source file), line,
// then an optional printf format (null or empty: no message).
void WriteDebugLog(const char* tag, const char* name, const char* file, int line,
                   const char* format = nullptr, ...) QUINTARA_PRINTF(5, 6);

// As WriteDebugLog with an operating-system error code and its text. On return
// the thread's last error is the given code again.
void WriteLastErrorLog(const char* tag, const char* name, const char* file, int line,
                       uint32_t errorCode, const char* format = nullptr, ...) QUINTARA_PRINTF(6, 7);

// Error box offering to break into the debugger; returns the button pressed.
int ShowAssertMessage(const char* text, const char* file, int line,
                      const char* format = nullptr, ...) QUINTARA_PRINTF(4, 5);

// A bare time-stamped message.
void WriteDebugString(const char* format, ...) QUINTARA_PRINTF(1, 2);

// The source file a log line names is fixed by the file itself, once, in
// place of the blank line after its includes:
//
//   #include "core/DebugLog.h"
//   QUINTARA_LOG_SOURCE("DicomLoader.cpp");
//
// so that moving, renaming or splitting a file never changes the lines the
// program writes. A file that has not named itself falls back to its
// compiled base name.
#define QUINTARA_LOG_SOURCE(text)                                                 \
  namespace {                                                                     \
  [[maybe_unused]] constexpr const char* QuintaraLogSource(int) { return text; }  \
  }                                                                               \
  static_assert(true, "")

// The fallback: an int argument prefers the file's own overload when there
// is one.
constexpr const char* QuintaraLogSource(long) { return nullptr; }
constexpr const char* QuintaraLogSourceOr(const char* named, const char* compiled) {
  return named != nullptr ? named : compiled;
}

// Call-site helpers.
#define DEBUG_LOG(tag, name, ...)                                                              \
  WriteDebugLog(tag, name, QuintaraLogSourceOr(QuintaraLogSource(0), __FILE_NAME__), __LINE__, \
                ##__VA_ARGS__)
#define LASTERROR_LOG(name, code, ...)                                                        \
  WriteLastErrorLog("[LASTERROR]", name,                                                      \
                    QuintaraLogSourceOr(QuintaraLogSource(0), __FILE_NAME__), __LINE__, code, \
                    ##__VA_ARGS__)
