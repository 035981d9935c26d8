/*
 * Appends time-stamped text lines to UTF-16LE log files and echoes them to the debugger output.
 * Write takes one clock reading under the object's mutex, builds the line, lets ChooseFile probe
 * the disk for today's current number, and hands both to AppendLogLine, which opens, writes and
 * closes the file for that one line. The current number is not kept in memory: the files on disk
 * are the state, so a restarted process carries on where the last one stopped.
 */
#include "receiver/app/LogWriter.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/debug_output.h"
#include "receiver/app/FileHelpers.h"

namespace tidewell {
namespace {

// Widens byte by byte without decoding, so it suits 7-bit text only.
std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Formats in two passes: the first only measures, on a copy, because a va_list may be walked once.
// With "%d" and 42 the measure gives 2, the buffer gets 3 bytes for the ending zero, and 2 are
// returned. A format error (negative) or an empty result gives an empty string.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::u16string DateText(const plat::SystemTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  return Ascii(buf);
}

bool FileExists(const std::u16string& path) {
  struct stat st;
  return ::stat(SystemPathOf(path).c_str(), &st) == 0;
}

// A file that cannot be examined counts as 0 bytes, so ChooseFile stays on its number instead of
// moving on.
long long FileLength(const std::u16string& path) {
  struct stat st;
  return ::stat(SystemPathOf(path).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

std::u16string NumberedName(const std::u16string& base, const std::u16string& date, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "_%05d.log", n);
  return base + u"_" + date + Ascii(buf);
}

}  // namespace

std::u16string FormatLongTimePrefix(const plat::SystemTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d : ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.milliseconds);
  return Ascii(buf);
}

std::u16string FormatShortTimePrefix(const plat::SystemTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d:%02d : ", t.month, t.day, t.hour, t.minute, t.second);
  return Ascii(buf);
}

std::u16string FormatLongTimePrefix() { return FormatLongTimePrefix(plat::GetLocalTime()); }
std::u16string FormatShortTimePrefix() { return FormatShortTimePrefix(plat::GetLocalTime()); }

void DebugPrint(std::u16string_view text) { plat::OutputDebugString(plat::Utf16ToCp932(text).c_str()); }

void DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  DebugPrint(plat::Utf8ToUtf16(text));
}

LogWriter::LogWriter(int logType, std::u16string folder) : m_folder(std::move(folder)), m_log_type(logType) {
  // Only the character type follows the user: "%f" must keep its point.
  std::setlocale(LC_CTYPE, "");
  if (m_log_type == 1) {
    m_base_path = m_folder + u"Tidewell";
  } else {
    m_base_path = m_folder;
    m_second_base_path = u"..\\log\\";
    DebugPrint(std::u16string(u"\nLogTypeを指定してください。"));
  }
  DebugPrint("\nLogType%d: ", m_log_type);
  if (m_log_type == 1) DebugPrint(u"\nTidewell: " + m_base_path);
}

std::u16string LogWriter::LevelLabel(int level) {
  switch (level) {
    case 0: return u"[DEBUG] ";
    case 1: return u"[INFO] ";
    case 2: return u"[ERROR] ";
    case 4: return u"[WARNING] ";
    default: return u"";
  }
}

std::u16string LogWriter::FormatLine(int level, std::u16string_view message, const plat::SystemTime& now) const {
  std::u16string line = level == 3 ? FormatShortTimePrefix(now) : FormatLongTimePrefix(now);
  line += LevelLabel(level);
  line += message;
  line += u"\n";
  return line;
}

// Counts up from 1 to the first missing number, so a gap ends the search: with 00001, 00002 and
// 00004 on disk, 00002 is the current file. If that holds 2,000,001 bytes the answer is 00003; at
// exactly 2,000,000 it stays 00002.
std::u16string LogWriter::ChooseFile(const plat::SystemTime& now) const {
  if (m_base_path.empty()) return {};
  const std::u16string date = DateText(now);
  int n = 1;
  while (n <= kMaxProbe && FileExists(NumberedName(m_base_path, date, n))) ++n;
  // n is the first free number, or 10000 when 1 to 9,999 all exist; the
  // last file taken is n - 1, or 10000 itself once all others are used.
  int last = n <= kMaxProbe ? n - 1 : n;
  if (last < 1) return NumberedName(m_base_path, date, 1);
  if (FileLength(NumberedName(m_base_path, date, last)) > kRolloverBytes) ++last;
  return NumberedName(m_base_path, date, last);
}

std::string LogWriter::EncodeLine(std::u16string_view line) {
  std::string bytes;
  bytes.reserve(line.size() * 2 + 8);
  auto put = [&bytes](char16_t c) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  };
  for (size_t i = 0; i < line.size(); ++i) {
    // A bare LF becomes CR LF and an existing CR LF is left alone: "a" and LF give the bytes 61 00
    // 0D 00 0A 00.
    if (line[i] == u'\n' && (i == 0 || line[i - 1] != u'\r')) put(u'\r');
    put(line[i]);
  }
  return bytes;
}

bool AppendLogLine(const std::u16string& path, std::u16string_view line) {
  std::FILE* f = OpenFileShared(path, "atS, ccs=UTF-16LE");
  if (f == nullptr) return false;
  std::string bytes = LogWriter::EncodeLine(line);
  bool ok = true;
  // The mark goes in front of the same buffer, so that mark and line are passed on in one write.
  if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == 0) bytes.insert(0, "\xFF\xFE", 2);
  ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes the buffered bytes, so a failure here is a lost line too; it runs even after a
  // failed write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

void LogWriter::Write(int level, std::u16string_view message) {
  // Held from choosing the file to appending, so that two threads using this object cannot both
  // find a file empty and each write a mark.
  std::lock_guard<std::mutex> lock(m_mutex);
  // One reading of the clock: the line's time and its file's date agree.
  const plat::SystemTime now = plat::GetLocalTime();
  const std::u16string line = FormatLine(level, message, now);
  const std::u16string path = ChooseFile(now);
  if (!m_second_base_path.empty()) AppendLogLine(m_second_base_path + u"_" + DateText(now) + u".log", line);
  char type[16];
  std::snprintf(type, sizeof type, "%d", m_log_type);
  DebugPrint(u"\nLogType= " + Ascii(type) + u": " + path + u"\n");
  DebugPrint(line);
  if (path.empty()) return;
  // Set before the append, so LastPath names the chosen file even when the write fails.
  m_last_path = path;
  AppendLogLine(path, line);  // a line that cannot be written is lost
}

// Formats before any lock is taken: the other Write locks m_mutex itself, and one thread must not
// lock a std::mutex twice.
void LogWriter::Write(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Write(level, std::u16string_view(plat::Utf8ToUtf16(text)));
}

void LogWriter::WriteDaily(int level, std::u16string_view message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_third_base_path.empty()) return;
  const plat::SystemTime now = plat::GetLocalTime();
  AppendLogLine(m_third_base_path + u"_" + DateText(now) + u".log", FormatLine(level, message, now));
}

}  // namespace tidewell
