#include "core/StringHelper.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "platform/sys/codepage.h"

std::string FormatString(const char* format, ...) {
  char local[512];
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(local, sizeof local, format, ap);
  va_end(ap);
  if (n >= 0 && n < static_cast<int>(sizeof local)) {
    va_end(ap2);
    return std::string(local, static_cast<size_t>(n));
  }
  if (n < 0) {
    va_end(ap2);
    throw std::runtime_error(format);
  }
  std::string result(static_cast<size_t>(n), '\0');
  int m = std::vsnprintf(result.data(), result.size() + 1, format, ap2);
  va_end(ap2);
  if (m < 0) throw std::runtime_error(format);
  result.resize(static_cast<size_t>(m));
  return result;
}

std::string FormatFixed(double value, int decimals, int width) {
  // to_chars never looks at the locale and rounds as printf does.
  if (decimals < 0) decimals = 0;
  if (decimals > 100) decimals = 100;
  char buf[512];  // the largest double has 309 digits before the point
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  if (width > 0 && text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

std::string ReplaceString(std::string text, std::string pattern, std::string replacement) {
  if (pattern.empty()) return text;
  std::string::size_type pos = 0;
  while ((pos = text.find(pattern, pos)) != std::string::npos) {
    text.replace(pos, pattern.size(), replacement);
    pos += replacement.size();
  }
  return text;
}

namespace {
// Length of the trimmed character at i (0 when it is not one).
size_t TrimmedCharLength(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0x20 || c == 0x09) return 1;
  if (c == 0x81 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x40) return 2;
  return 0;
}
size_t CharLength(const std::string& s, size_t i) {
  if (plat::IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) return 2;
  return 1;
}
}  // namespace

std::string TrimString(std::string text) {
  // Forward scan only: a trail byte may look like a blank's byte.
  size_t first = std::string::npos;
  size_t lastEnd = 0;
  for (size_t i = 0; i < text.size();) {
    size_t t = TrimmedCharLength(text, i);
    if (t > 0) {
      i += t;
      continue;
    }
    size_t n = CharLength(text, i);
    if (first == std::string::npos) first = i;
    lastEnd = i + n;
    i += n;
  }
  if (first == std::string::npos) return std::string();
  return text.substr(first, lastEnd - first);
}

std::vector<std::string> SplitString(std::string text, std::string delimiter) {
  std::vector<std::string> pieces;
  if (delimiter.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  // Forward scan by characters: a delimiter counts only where a character
  // starts, so the trail byte 0x5C of "表" is never taken for "\".
  size_t pos = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, delimiter.size(), delimiter) == 0) {
      if (i > pos) pieces.push_back(text.substr(pos, i - pos));
      i += delimiter.size();
      pos = i;
    } else {
      i += CharLength(text, i);
    }
  }
  if (i > pos) pieces.push_back(text.substr(pos));
  return pieces;
}

int CompareNoCase(std::string first, std::string second) {
  auto fold = [](unsigned char c) -> unsigned char {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  // Forward scan by characters of the first text: the second byte of a
  // two-byte character is compared as it is, never folded, so kanji such as
  // 0x89 0x41 and 0x89 0x61 stay different. Where the two texts agree so
  // far, a lead byte in one is a lead byte in the other.
  size_t n = first.size() < second.size() ? first.size() : second.size();
  bool trail = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(first[i]);
    unsigned char cb = static_cast<unsigned char>(second[i]);
    unsigned char a = trail ? ca : fold(ca);
    unsigned char b = trail ? cb : fold(cb);
    if (a != b) return a < b ? -1 : 1;
    trail = !trail && plat::IsSjisLeadByte(ca) && i + 1 < first.size();
  }
  if (first.size() == second.size()) return 0;
  return first.size() < second.size() ? -1 : 1;
}

int64_t RoundHalfAwayFromZero(double value) {
  double r = value >= 0.0 ? value + 0.5 : value - 0.5;
  // Out-of-range and NaN values are pinned so the conversion stays defined.
  if (!(r == r)) return 0;
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}
