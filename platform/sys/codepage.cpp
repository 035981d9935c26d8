#include "platform/sys/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

// Bytes of the UTF-8 sequence that starts with b (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

// Bytes of the UTF-8 character iconv refused at p: its lead byte and the
// continuation bytes that follow it, so a character the target lacks goes
// whole while the bytes after a broken sequence are still converted.
size_t RefusedUtf8Length(const char* p, size_t left) {
  const size_t want = Utf8SequenceLength(static_cast<unsigned char>(p[0]));
  size_t n = 1;
  while (n < want && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Converts with iconv; an invalid or unconvertible input sequence is replaced
// by `subst` (already in the target encoding) and dropped: `skip` input bytes,
// or one UTF-8 character.

std::string Convert(const char* to, const char* from, const char* in, size_t inLen,
                    std::string_view subst, size_t skip) {
  const bool fromUtf8 = std::strcmp(from, "UTF-8") == 0;
  std::string out;
  if (inLen == 0) return out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  out.reserve(inLen * 2 + 8);
  char buf[1024];
  char* inp = const_cast<char*>(in);
  size_t inLeft = inLen;
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buf, outp - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence at the end): substitute and skip.
      out.append(subst);
      size_t n = fromUtf8 ? RefusedUtf8Length(inp, inLeft) : skip;
      if (n > inLeft) n = inLeft;
      inp += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outp = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  out.append(buf, outp - buf);
  iconv_close(cd);
  return out;
}

std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string s(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return s;
}

std::string ToUtf16Bytes(std::u16string_view s) {
  std::string bytes(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return bytes;
}

const char kUtf8Replacement[] = "\xEF\xBF\xBD";
const char kUtf16Replacement[] = "\xFD\xFF";

}  // namespace

std::string Cp932ToUtf8(std::string_view s) {
  return Convert("UTF-8", "CP932", s.data(), s.size(), kUtf8Replacement, 1);
}

std::string Utf8ToCp932(std::string_view s) {
  return Convert("CP932", "UTF-8", s.data(), s.size(), "?", 1);
}

std::u16string Cp932ToUtf16(std::string_view s) {
  return FromUtf16Bytes(Convert("UTF-16LE", "CP932", s.data(), s.size(),
                                std::string_view(kUtf16Replacement, 2), 1));
}

std::string Utf16ToCp932(std::u16string_view s) {
  std::string bytes = ToUtf16Bytes(s);
  return Convert("CP932", "UTF-16LE", bytes.data(), bytes.size(), "?", 2);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  return FromUtf16Bytes(Convert("UTF-16LE", "UTF-8", s.data(), s.size(),
                                std::string_view(kUtf16Replacement, 2), 1));
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string bytes = ToUtf16Bytes(s);
  return Convert("UTF-8", "UTF-16LE", bytes.data(), bytes.size(), kUtf8Replacement, 2);
}

}  // namespace plat
