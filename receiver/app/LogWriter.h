// The receiver's log files: time-stamped lines appended to daily, numbered
// UTF-16LE files "<folder>Tidewell_YYYYMMDD_NNNNN.log" (local date), each
// line also sent to the debugger output. A file gets a byte-order mark when
// it is new; a new number starts at the first line after a file has grown
// past 2,000,000 bytes, and every day starts again at 00001. No file stays
// open between lines, so other programs may read the logs at any time.
//
// Messages are written unchanged (percent signs too): callers that log
// values from a peer clean them first.
#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "platform/sys/time.h"

namespace tidewell {

class LogWriter {
 public:
  static constexpr long kRolloverBytes = 2000000;
  static constexpr int kMaxProbe = 9999;

  // Log type 1 (the receiver's): numbered files folder + "Tidewell_...";
  // the folder ends with a backslash. Any other type names numbered files
  // after the folder itself and daily files under "..\log\". Takes the
  // character type of the user's locale (LC_CTYPE only: numbers keep the C
  // locale) and announces itself on the debugger output.
  LogWriter(int logType, std::u16string folder);

  // Appends one line: time prefix, level label, the message, CR LF.
  // Levels: 0 "[DEBUG] ", 1 "[INFO] ", 2 "[ERROR] ", 4 "[WARNING] "; 3
  // the short time prefix without a label.
  void Write(int level, std::u16string_view message);
  // The same with a printf format (UTF-8, numbers in the C locale).
  void Write(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The same line, appended only to the daily file of the third base path
  // (none for log type 1).
  void WriteDaily(int level, std::u16string_view message);

  static std::u16string LevelLabel(int level);
  int GetLogType() const { return m_log_type; }
  // The numbered file the last line went to ("" before any line).
  const std::u16string& LastPath() const { return m_last_path; }
  // The numbered file a line written now would go to.
  std::u16string ChooseFile(const plat::SystemTime& now) const;

  // The bytes one line adds to a file: UTF-16LE, each LF as CR LF unless a
  // CR precedes it.
  static std::string EncodeLine(std::u16string_view line);

 private:
  std::u16string FormatLine(int level, std::u16string_view message, const plat::SystemTime& now) const;

  std::u16string m_folder;
  std::u16string m_base_path;
  std::u16string m_second_base_path;
  int m_log_type;
  int m_flag = 0;
  std::u16string m_third_base_path;
  std::u16string m_spare;
  // Lines come from the service's thread and from its writer threads.
  std::mutex m_mutex;
  std::u16string m_last_path;
};

// "YYYY/MM/DD hh:mm:ss.mmm : " and "MM/DD hh:mm:ss : " of a local time.
std::u16string FormatLongTimePrefix(const plat::SystemTime& t);
std::u16string FormatShortTimePrefix(const plat::SystemTime& t);
std::u16string FormatLongTimePrefix();
std::u16string FormatShortTimePrefix();

// Text to the debugger output: a printf format (UTF-8), or a finished text.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrint(std::u16string_view text);

// Appends the encoded line to a file opened with OpenFileShared, with a
// byte-order mark first when the file is empty. False when it cannot.
bool AppendLogLine(const std::u16string& path, std::u16string_view line);

}  // namespace tidewell
