/*
 * Builds each trace entry in a LineBuffer on the stack and hands it to the platform's debugger
 * output, or to a message box for asserts. The two log writers share one path: line break, time
 * stamp, tag and name, optional message, source position. The error variant puts the system error
 * code between message and position. A piece that does not fit is left out, while shorter ones
 * after it may still go in, so an overlong message need not cost the entry its file and line.
 */
#include "core/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/sys/debug_output.h"
#include "platform/sys/last_error.h"
#include "platform/sys/message_box.h"
#include "platform/sys/time.h"

namespace {

// One line in a fixed stack buffer. `kRoom` bytes may be used, the terminating
// zero included; a piece that does not fit whole is dropped.
class LineBuffer {
 public:
  static constexpr size_t kRoom = 4095;

  LineBuffer() { m_buf[0] = '\0'; }

  const char* c_str() const { return m_buf; }
  size_t Left() const { return kRoom - m_len; }

  // The attribute counts the implicit object as argument 1, so the format is 2 and its values
  // start at 3.
  void Append(const char* format, ...) QUINTARA_PRINTF(2, 3) {
    va_list ap;
    va_start(ap, format);
    AppendV(format, ap);
    va_end(ap);
  }

  // Appends a formatted piece, optionally led by a blank; the blank is dropped
  // together with a piece that does not fit.
  void AppendV(const char* format, va_list ap, bool leadingBlank = false) {
    size_t start = m_len;
    if (leadingBlank) {
      // Two bytes are the least that hold the blank and the terminating zero.
      if (Left() < 2) return;
      m_buf[m_len++] = ' ';
    }
    size_t left = Left();
    if (left == 0) return;
    int n = std::vsnprintf(m_buf + m_len, left, format, ap);
    // vsnprintf returns the length without the terminating zero, so n equal to left already means
    // truncation: with 10 bytes left, a 9-character text fits and a 10-character one does not.
    if (n < 0 || static_cast<size_t>(n) >= left) {
      m_len = start;  // dropped whole
      // vsnprintf may have left a truncated text here; the zero at the old end hides it again.
      m_buf[m_len] = '\0';
      return;
    }
    m_len += static_cast<size_t>(n);
  }

  // Appends literal text only when it fits with its terminating zero.
  void Literal(const char* text) {
    size_t n = std::strlen(text);
    if (n + 1 > Left()) return;
    std::memcpy(m_buf + m_len, text, n + 1);
    m_len += n;
  }

  void Separator() { Literal(" :"); }

  void TimeStamp() {
    plat::SystemTime t = plat::GetLocalTime();
    Append("%04d/%02d/%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
           t.second, t.milliseconds);
  }

  // Drops up to `count` trailing CR/LF characters, but never before `from`.
  void TrimLineBreaks(size_t from, int count) {
    // With from set to the length before a piece was added, a dropped piece leaves nothing to
    // trim, and earlier text keeps its line breaks.
    while (count-- > 0 && m_len > from && (m_buf[m_len - 1] == '\r' || m_buf[m_len - 1] == '\n')) {
      m_buf[--m_len] = '\0';
    }
  }

  size_t Length() const { return m_len; }

 private:
  char m_buf[4096];
  // Excludes the terminating zero and stays at or below kRoom - 1, so Left() is at least 1 between
  // calls and cannot wrap around.
  size_t m_len = 0;
};

bool Present(const char* s) { return s != nullptr && *s != '\0'; }

// Tag and name: returns whether the name was written (or anything at all).
struct Head {
  bool nameWritten = false;
  bool anything = false;
};

Head AppendHead(LineBuffer& line, const char* tag, const char* name) {
  Head h;
  if (Present(tag) && Present(name)) {
    line.Append(" %s %s", tag, name);
    h.nameWritten = true;
  } else if (Present(tag)) {
    line.Append(" %s", tag);
  } else if (Present(name)) {
    line.Append(" %s", name);
    h.nameWritten = true;
  }
  h.anything = Present(tag) || Present(name);
  return h;
}

// The separator only divides a name from its message. After a tag alone, or no head, the message
// follows with just a blank.
void AppendMessage(LineBuffer& line, bool afterName, const char* format, va_list ap) {
  if (afterName) line.Separator();
  line.AppendV(format, ap, true);
}

}  // namespace

void WriteDebugLog(const char* tag, const char* name, const char* file, int line,
                   const char* format, ...) {
  LineBuffer buf;
  buf.Literal("\n");
  buf.TimeStamp();
  Head head = AppendHead(buf, tag, name);
  if (Present(format)) {
    va_list ap;
    va_start(ap, format);
    AppendMessage(buf, head.nameWritten, format, ap);
    va_end(ap);
  }
  if (head.anything) buf.Separator();
  buf.Append(" %s(%d)", file ? file : "", line);
  plat::OutputDebugString(buf.c_str());
}

void WriteLastErrorLog(const char* tag, const char* name, const char* file, int line,
                       uint32_t errorCode, const char* format, ...) {
  LineBuffer buf;
  buf.Literal("\n");
  buf.TimeStamp();
  Head head = AppendHead(buf, tag, name);
  if (Present(format)) {
    va_list ap;
    va_start(ap, format);
    AppendMessage(buf, head.nameWritten, format, ap);
    va_end(ap);
  }
  bool withText = false;
  if (errorCode != 0) {
    std::string text = plat::FormatErrorMessage(errorCode);
    if (!text.empty()) {
      size_t before = buf.Length();
      buf.Append(" GetLastError= 0x%08x %s", errorCode, text.c_str());
      // System message texts can end in CR LF, which would split the entry before the source
      // position.
      buf.TrimLineBreaks(before, 2);
      withText = true;
    }
  }
  // Code 0 and codes without a text are logged as the bare number.
  if (!withText) buf.Append(" GetLastError= 0x%08x", errorCode);
  buf.Append(" : %s(%d)", file ? file : "", line);
  plat::OutputDebugString(buf.c_str());
  // Has to come last, since the platform calls above may change the thread's last error.
  plat::SetLastError(errorCode);
}

int ShowAssertMessage(const char* text, const char* file, int line, const char* format, ...) {
  LineBuffer buf;
  // Passed through "%s" so that a percent sign in the asserted text is not read as a format.
  buf.Append("%s", text ? text : "");
  if (Present(format)) {
    buf.Literal("\n");
    va_list ap;
    va_start(ap, format);
    buf.AppendV(format, ap);
    va_end(ap);
  }
  buf.Append("\nFile=%s, Line= %d", file ? file : "", line);
  buf.Append("\n\nDo you debug it?");
  int answer = plat::MessageBox(buf.c_str(), "Quintara", plat::kMbYesNo | plat::kMbIconError);
  // The break happens in this function, before the caller gets the answer.
  if (answer == plat::kIdYes) plat::DebugBreak();
  return answer;
}

void WriteDebugString(const char* format, ...) {
  LineBuffer buf;
  buf.Literal("\n");
  buf.TimeStamp();
  if (Present(format)) {
    va_list ap;
    va_start(ap, format);
    buf.AppendV(format, ap, true);
    va_end(ap);
  }
  plat::OutputDebugString(buf.c_str());
}
