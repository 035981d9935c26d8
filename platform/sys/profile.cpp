#include "platform/sys/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/file.h"
#include "platform/sys/file_internal.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"

namespace plat {
namespace {

// One read-modify-write at a time in this process; across processes the
// writers' lock beside the file does the same.
std::mutex g_write_mutex;

constexpr std::string_view kLineEnd = "\r\n";

size_t CharLen(std::string_view s, size_t i) {
  return IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Position of the first character ch (never a trail byte), or npos.
size_t FindChar(std::string_view s, char ch) {
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
    if (s[i] == ch) return i;
  }
  return std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks and tabs are never the second byte of a two-byte character, so the
// ends can be trimmed from either side.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view StripQuotes(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s.remove_prefix(1);
    s.remove_suffix(1);
  }
  return s;
}

// Equal ignoring the case of ASCII letters; two-byte characters compare
// exactly, so a trail byte that happens to be a letter is never folded.
bool EqualNames(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](unsigned char c) -> unsigned char {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size();) {
    size_t n = CharLen(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    i += n;
  }
  return true;
}

struct Line {
  enum Kind { kOther, kSection, kKey };
  std::string_view text;  // without its line end
  std::string_view full;  // with its line end (none for a last line without one)
  Kind kind = kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes stripped
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t next = nl == std::string_view::npos ? content.size() : nl + 1;
    Line line;
    line.full = content.substr(pos, next - pos);
    line.text = line.full;
    if (!line.text.empty() && line.text.back() == '\n') line.text.remove_suffix(1);
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    std::string_view t = Trim(line.text);
    if (!t.empty() && t.front() == '[') {
      std::string_view inner = t.substr(1);
      size_t close = FindChar(inner, ']');
      if (close != std::string_view::npos) inner = inner.substr(0, close);
      line.kind = Line::kSection;
      line.name = Trim(inner);
    } else {
      size_t eq = FindChar(t, '=');
      if (eq != std::string_view::npos) {
        line.kind = Line::kKey;
        line.name = Trim(t.substr(0, eq));
        line.value = StripQuotes(Trim(t.substr(eq + 1)));
      }
    }
    lines.push_back(line);
    pos = next;
  }
  return lines;
}

constexpr size_t kNone = static_cast<size_t>(-1);

// Index of the first section header with that name.
size_t FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::kSection && EqualNames(lines[i].name, name)) return i;
  }
  return kNone;
}

// One past the last line of the section that starts at header.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
  return i;
}

size_t FindKey(const std::vector<Line>& lines, size_t header, std::string_view key) {
  size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == Line::kKey && EqualNames(lines[i].name, key)) return i;
  }
  return kNone;
}

enum class ReadResult { kRead, kMissing, kFailed };

ReadResult ReadWholeFile(const std::string& path, std::string* content) {
  content->clear();
  File file;
  if (!file.OpenRead(path)) {
    uint32_t e = GetLastError();
    return (e == kErrorFileNotFound || e == kErrorPathNotFound) ? ReadResult::kMissing
                                                                : ReadResult::kFailed;
  }
  uint64_t size = 0;
  if (!file.GetSize(&size)) return ReadResult::kFailed;
  if (size > static_cast<uint64_t>(INT32_MAX)) {
    SetLastError(kErrorNotEnoughMemory);
    return ReadResult::kFailed;
  }
  content->resize(static_cast<size_t>(size));
  size_t done = 0;
  if (!file.Read(content->data(), content->size(), &done)) return ReadResult::kFailed;
  content->resize(done);
  file.Close();
  return ReadResult::kRead;
}

// Copies text cut to size - 1 bytes at a character boundary and a zero.
uint32_t CopyCut(std::string_view text, char* buffer, uint32_t size) {
  size_t room = size - 1;
  size_t n = text.size();
  if (n > room) {
    size_t i = 0;
    while (i < room) {
      size_t step = CharLen(text, i);
      if (i + step > room) break;
      i += step;
    }
    n = i;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A list of zero-ended names and a final zero; cut with two zeros at the end.
uint32_t CopyList(const std::vector<std::string_view>& names, char* buffer, uint32_t size) {
  std::string list;
  for (std::string_view n : names) {
    list.append(n);
    list.push_back('\0');
  }
  list.push_back('\0');
  if (list.size() <= size) {
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<uint32_t>(list.size() - 1);
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  size_t room = size - 2;
  // Walk the names so the cut never splits a two-byte character.
  size_t i = 0;
  while (i < room) {
    size_t step = list[i] == '\0' ? 1 : CharLen(list, i);
    if (i + step > room) break;
    i += step;
  }
  std::memcpy(buffer, list.data(), i);
  std::memset(buffer + i, 0, size - i);
  return size - 2;
}

void AddUnique(std::vector<std::string_view>* names, std::string_view name) {
  for (std::string_view n : *names) {
    if (EqualNames(n, name)) return;
  }
  names->push_back(name);
}

// The value of key in section; false when the file, section or key is missing.
bool FindValue(const std::string& content, const char* section, const char* key,
               std::string* value) {
  std::vector<Line> lines = SplitLines(content);
  size_t s = FindSection(lines, section);
  if (s == kNone) return false;
  size_t k = FindKey(lines, s, key);
  if (k == kNone) return false;
  value->assign(lines[k].value);
  return true;
}

bool ReadValue(const char* section, const char* key, const std::string& path, std::string* value) {
  if (!section || !key) return false;
  std::string content;
  if (ReadWholeFile(path, &content) != ReadResult::kRead) return false;
  return FindValue(content, section, key, value);
}

bool HasLineEnd(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

// The lock beside a settings file ("<path>.$lock") that serialises its
// writers across processes, held from the read to the replace. The file is
// there only while a writer holds it: the holder deletes it before letting
// go, and a writer that was waiting on the deleted file takes the lock
// again on the one that stands under the name now.
class WriterLock {
 public:
  WriterLock() = default;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() {
    if (m_fd < 0) return;
    ::unlink(m_sys.c_str());
    ::close(m_fd);
  }

  // Waits for the lock. False (last error set) when the lock file cannot be
  // made: a missing or read-only folder, or something else under its name.
  bool Take(const std::string& path) {
    if (!internal::SystemPathOf(path + ".$lock", &m_sys)) return false;
    for (;;) {
      // Read-only is enough for the lock, so a lock file another user left
      // (a killed installer run by root) does not stop the writers.
      int fd = internal::Open(m_sys, O_RDONLY | O_CREAT | O_NOFOLLOW, 0666);
      if (fd < 0) return internal::Fail();
      int r;
      do {
        r = ::flock(fd, LOCK_EX);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return internal::Fail();
      }
      struct stat held, named;
      if (::fstat(fd, &held) == 0 && ::lstat(m_sys.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        m_fd = fd;
        return true;
      }
      ::close(fd);
    }
  }

 private:
  int m_fd = -1;
  std::string m_sys;
};

// Deletes the temporary files that earlier writers of the file left
// ("<name>.$tmp" and "<name>.$tmp<pid>" beside it): those that no writer
// holds locked, and links, which no writer makes. Folders are left alone.
void DeleteStaleTemporaries(const std::string& sysPath) {
  const size_t slash = sysPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : sysPath.substr(0, slash == 0 ? 1 : slash);
  const std::string prefix = sysPath.substr(slash == std::string::npos ? 0 : slash + 1) + ".$tmp";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    if (rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string full = folder + "/" + std::string(name);
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) stale.push_back(full);
      continue;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      stale.push_back(full);
    }
    ::close(fd);
  }
  ::closedir(dir);
  for (const std::string& f : stale) ::unlink(f.c_str());
}

// Writes content to a temporary file of this writer's own beside path
// ("<path>.$tmp<pid>", never through a link or a file someone left there)
// and puts it in place of path. The caller holds the writers' lock; the
// temporary file is held locked too until it is in place, so no other
// writer ever takes it for stale.
bool WriteThroughTemporary(const std::string& path, const std::string& content) {
  const std::string suffix = ".$tmp" + std::to_string(::getpid());
  const std::string tmp = path + suffix;
  std::string sys;
  if (!internal::SystemPathOf(tmp, &sys)) return false;
  if (sys.ends_with(suffix)) DeleteStaleTemporaries(sys.substr(0, sys.size() - suffix.size()));
  int fd = internal::Open(sys, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return internal::Fail();
  // A second descriptor holds the lock while the first is closed (and its
  // close checked) before the replace.
  int held = ::open(sys.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (held >= 0) ::flock(held, LOCK_EX | LOCK_NB);
  size_t done = 0;
  bool ok = internal::WriteAll(fd, content.data(), content.size(), sys, &done);
  int err = errno;
  if (internal::Close(fd, sys) < 0 && ok) {
    ok = false;
    err = errno;
  }
  uint32_t code = 0;
  if (ok) {
    if (ReplaceFile(tmp, path)) {
      if (held >= 0) ::close(held);
      return true;
    }
    code = GetLastError();
  } else {
    code = SetLastErrorFromFailure(err);
  }
  DeleteFile(tmp);
  if (held >= 0) ::close(held);
  SetLastError(code);
  return false;
}

std::string JoinLines(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const std::string& path) {
  if (size == 0 || !buffer) return 0;
  std::string content;
  bool read = ReadWholeFile(path, &content) == ReadResult::kRead;
  if (!section || !key) {
    std::vector<std::string_view> names;
    std::vector<Line> lines = read ? SplitLines(content) : std::vector<Line>{};
    if (!section) {
      for (const Line& l : lines) {
        if (l.kind == Line::kSection) AddUnique(&names, l.name);
      }
    } else {
      size_t s = FindSection(lines, section);
      if (s != kNone) {
        size_t end = SectionEnd(lines, s);
        for (size_t i = s + 1; i < end; ++i) {
          if (lines[i].kind == Line::kKey) AddUnique(&names, lines[i].name);
        }
      }
    }
    if (names.empty()) {
      // Only the closing zeros; the list form always ends with two.
      buffer[0] = '\0';
      if (size > 1) buffer[1] = '\0';
      return 0;
    }
    return CopyList(names, buffer, size);
  }
  std::string value;
  if (!read || !FindValue(content, section, key, &value)) {
    value = defaultValue ? defaultValue : "";
  }
  return CopyCut(value, buffer, size);
}

std::string GetPrivateProfileString(const char* section, const char* key,
                                    const char* defaultValue, size_t bufferSize,
                                    const std::string& path) {
  if (bufferSize == 0) return std::string();
  uint32_t size = bufferSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bufferSize);
  std::string buffer(size, '\0');
  uint32_t n = GetPrivateProfileString(section, key, defaultValue, buffer.data(), size, path);
  if (section && key) {
    buffer.resize(n);
  } else {
    buffer.resize(n + 1 <= size ? n + 1 : n);
  }
  return buffer;
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const std::string& path) {
  std::string value;
  if (!ReadValue(section, key, path, &value) || value.empty()) return defaultValue;
  size_t i = 0;
  bool negative = false;
  if (value[i] == '-' || value[i] == '+') {
    negative = value[i] == '-';
    ++i;
  }
  uint32_t result = 0;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    for (i += 2; i < value.size(); ++i) {
      char c = value[i];
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        break;
      }
      result = result * 16u + d;
    }
  } else {
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
      result = result * 10u + static_cast<uint32_t>(value[i] - '0');
    }
  }
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

bool GetPrivateProfileStruct(const char* section, const char* key, void* data, uint32_t size,
                             const std::string& path) {
  std::string value;
  if (!ReadValue(section, key, path, &value)) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  if (value.size() != 2 * static_cast<uint64_t>(size) + 2) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> bytes(static_cast<size_t>(size) + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    int hi = hex(value[2 * i]);
    int lo = hex(value[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  unsigned sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum += bytes[i];
  if (static_cast<unsigned char>(sum & 0xFF) != bytes[size]) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (size > 0) std::memcpy(data, bytes.data(), size);
  return true;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path) {
  // A name with a lead byte that no trail byte follows would pair with the
  // "]" or "=" written after it and never be found again.
  if (!section || HasLineEnd(section) || FindChar(section, ']') != std::string_view::npos ||
      HasLoneSjisLeadByte(section) ||
      (key && (HasLineEnd(key) || FindChar(key, '=') != std::string_view::npos ||
               Trim(key).starts_with('[') || HasLoneSjisLeadByte(key))) ||
      (value && HasLineEnd(value))) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_write_mutex);
  WriterLock writers;
  if (!writers.Take(path)) {
    // Without a folder there is no file either, so nothing to delete.
    const uint32_t e = GetLastError();
    return (e == kErrorFileNotFound || e == kErrorPathNotFound) && (!key || !value);
  }
  std::string content;
  switch (ReadWholeFile(path, &content)) {
    case ReadResult::kFailed:
      return false;
    case ReadResult::kMissing:
      if (!key || !value) return true;  // nothing to delete
      content.clear();
      break;
    case ReadResult::kRead:
      break;
  }
  std::vector<Line> lines = SplitLines(content);
  std::vector<std::string> out;
  out.reserve(lines.size() + 3);
  for (const Line& l : lines) out.emplace_back(l.full);
  // A last line without its line end gets one before a line follows it.
  auto ensureEnded = [&](size_t i) {
    if (!out[i].empty() && out[i].back() == '\n') return;
    if (!out[i].empty() && out[i].back() == '\r') {
      out[i] += '\n';
    } else {
      out[i] += kLineEnd;
    }
  };
  size_t s = FindSection(lines, section);
  if (s == kNone) {
    if (!key || !value) return true;
    std::string added;
    if (!lines.empty()) {
      ensureEnded(lines.size() - 1);
      if (!Trim(lines.back().text).empty()) added += kLineEnd;
    }
    added += "[" + std::string(section) + "]" + std::string(kLineEnd);
    added += std::string(key) + "=" + value + std::string(kLineEnd);
    out.push_back(added);
    return WriteThroughTemporary(path, JoinLines(out));
  }
  size_t end = SectionEnd(lines, s);
  if (!key) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(s),
              out.begin() + static_cast<std::ptrdiff_t>(end));
    return WriteThroughTemporary(path, JoinLines(out));
  }
  size_t k = FindKey(lines, s, key);
  if (!value) {
    if (k == kNone) return true;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(k));
    return WriteThroughTemporary(path, JoinLines(out));
  }
  if (k != kNone) {
    out[k] = std::string(lines[k].name) + "=" + value + std::string(kLineEnd);
    return WriteThroughTemporary(path, JoinLines(out));
  }
  size_t after = s;
  for (size_t i = s + 1; i < end; ++i) {
    if (lines[i].kind == Line::kKey) after = i;
  }
  ensureEnded(after);
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(after) + 1,
             std::string(key) + "=" + value + std::string(kLineEnd));
  return WriteThroughTemporary(path, JoinLines(out));
}

bool WritePrivateProfileStruct(const char* section, const char* key, const void* data,
                               uint32_t size, const std::string& path) {
  if (!data) return WritePrivateProfileString(section, key, nullptr, path);
  static const char kDigits[] = "0123456789ABCDEF";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  text.reserve(2 * static_cast<size_t>(size) + 2);
  unsigned sum = 0;
  for (uint32_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
    sum += bytes[i];
  }
  text.push_back(kDigits[(sum >> 4) & 0x0F]);
  text.push_back(kDigits[sum & 0x0F]);
  return WritePrivateProfileString(section, key, text.c_str(), path);
}

}  // namespace plat
