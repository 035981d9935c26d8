/*
 * Converts narrow text to and from UTF-16, and trims, splits and replaces within narrow text.
 * Split and ReplaceAll walk forwards and step two bytes over a lead byte, so a trail byte is not
 * tested as the start of a match. Split passes every finished token through ReplaceAll to resolve
 * its escapes. Nothing is kept between calls.
 */
#include "receiver/dicomnet/TextHelper.h"

#include <cstring>

#include "platform/sys/codepage.h"

namespace dicomnet {
namespace {

bool IsCp932(int codePage) {
  return codePage == kCodePageAnsi || codePage == kCodePageOem || codePage == kCodePageThreadAnsi ||
         codePage == kCodePageCp932;
}

bool IsTrimmed(char c) { return c == '\r' || c == '\n' || c == '\t' || c == '\0' || c == ' '; }

// i must not exceed text.size(), or the unsigned subtraction wraps; both callers test i <
// text.size() first.
bool MatchAt(const std::string& text, size_t i, const std::string& pattern) {
  return text.size() - i >= pattern.size() && std::memcmp(text.data() + i, pattern.data(), pattern.size()) == 0;
}

}  // namespace

bool IsLeadByte(unsigned char b) { return plat::IsSjisLeadByte(b); }

std::u16string ToWide(std::string_view narrow, int codePage) {
  narrow = narrow.substr(0, narrow.find('\0'));
  if (IsCp932(codePage)) return plat::Cp932ToUtf16(narrow);
  if (codePage == kCodePageUtf8) return plat::Utf8ToUtf16(narrow);
  return {};
}

std::string ToNarrow(std::u16string_view wide, int codePage) {
  wide = wide.substr(0, wide.find(u'\0'));
  if (IsCp932(codePage)) return plat::Utf16ToCp932(wide);
  if (codePage == kCodePageUtf8) return plat::Utf16ToUtf8(wide);
  return {};
}

std::string& Trim(std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && IsTrimmed(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  return text;
}

int Split(const std::string& text, const std::string& delimiter, std::vector<std::string>& out,
          bool escape) {
  out.clear();
  if (delimiter.empty()) {
    out.push_back(text);
    return 1;
  }
  const std::string escaped = "\\" + delimiter;
  auto take = [&](size_t from, size_t to) {
    std::string token = text.substr(from, to - from);
    ReplaceAll(token, escaped, delimiter);
    out.push_back(std::move(token));
  };
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (MatchAt(text, i, delimiter)) {
      // The test for i == 0 comes first because text[i - 1] does not exist there. With escape set
      // and "," as delimiter, "a\,b" stays one token, which take then turns into "a,b".
      if (i == 0 || !escape || text[i - 1] != '\\') {
        take(start, i);
        i += delimiter.size();
        start = i;
        continue;
      }
      ++i;
      continue;
    }
    // A lead byte at the very end moves i to size() + 1, which still ends the loop.
    i += IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  }
  // After a trailing delimiter start equals text.size(), so "a,b," gives a third, empty token.
  take(start, text.size() > start ? text.size() : start);
  return static_cast<int>(out.size());
}

std::string& ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  size_t i = 0;
  while (i < text.size()) {
    if (MatchAt(text, i, pattern)) {
      text.replace(i, pattern.size(), replacement);
      i += replacement.size();
      continue;
    }
    i += IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  }
  return text;
}

}  // namespace dicomnet
