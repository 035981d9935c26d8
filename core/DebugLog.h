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

// Call-site helpers: the file is the base name of the calling source file.
#define DEBUG_LOG(tag, name, ...) WriteDebugLog(tag, name, __FILE_NAME__, __LINE__, ##__VA_ARGS__)
#define LASTERROR_LOG(name, code, ...) \
  WriteLastErrorLog("[LASTERROR]", name, __FILE_NAME__, __LINE__, code, ##__VA_ARGS__)
