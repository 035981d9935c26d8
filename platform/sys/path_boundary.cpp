/*
 * Converts paths and names between the program's CP932 form and the system's UTF-8 form. Pure
 * ASCII text skips the code page conversion, as its bytes are the same in both.
 */
#include "platform/sys/path_boundary.h"

#include "platform/sys/codepage.h"

namespace plat {
namespace {

bool IsAscii(std::string_view s) {
  // The bytes are read as unsigned because a signed char would never reach 0x80.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ToSystemName(std::string_view cp932Name) {
  return IsAscii(cp932Name) ? std::string(cp932Name) : Cp932ToUtf8(cp932Name);
}

std::string FromSystemName(std::string_view utf8Name) {
  return IsAscii(utf8Name) ? std::string(utf8Name) : Utf8ToCp932(utf8Name);
}

std::string ToSystemPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    path.remove_prefix(2);
    if (path.empty()) return ".";
  }
  std::string s;
  s.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // Copies both bytes of a character together; a lead byte that ends the path has no partner and
    // is copied alone.
    if (IsSjisLeadByte(c) && i + 1 < path.size()) {
      s += path[i];
      s += path[++i];
    } else if (c == '\\') {
      s += '/';
    } else {
      s += path[i];
    }
  }
  // Conversion comes last, since the lead byte test above works on CP932 bytes only.
  return ToSystemName(s);
}

std::string FromSystemPath(std::string_view systemPath) {
  // "/" (0x2F) is never the second byte of a Shift-JIS character, so a plain
  // byte replacement after the conversion is exact.
  std::string s = FromSystemName(systemPath);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace plat
