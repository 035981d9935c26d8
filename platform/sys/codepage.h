// Text conversion at the program's edges. Inside, the main application keeps
// CP932 (Shift-JIS) bytes; the file system speaks UTF-8 and the window layer
// UTF-16. Invalid input is substituted, never fatal.
#pragma once
#include <string>
#include <string_view>

namespace plat {

std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
std::u16string Cp932ToUtf16(std::string_view cp932);
std::string Utf16ToCp932(std::u16string_view utf16);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when byte b starts a two-byte Shift-JIS character.
inline bool IsSjisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// True when byte b can be the second byte of a two-byte Shift-JIS character.
inline bool IsSjisTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// True when the text, read forwards, holds a lead byte that no valid trail
// byte follows (also a lead byte at the very end). A reader that pairs
// every lead byte with the next byte would swallow what follows it.
inline bool HasLoneSjisLeadByte(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(text[i]))) continue;
    if (i + 1 == text.size() || !IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))) return true;
    ++i;
  }
  return false;
}

}  // namespace plat
