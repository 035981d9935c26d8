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

// Opening a converter costs more than converting a short text (file names,
// screen lines are converted many times a file), so each thread keeps the
// ones it opened; a kept converter is reset before every use.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (Entry& e : m_entries) {
      if (e.cd != kNone) iconv_close(e.cd);
    }
  }
  iconv_t Get(const char* to, const char* from) {
    for (Entry& e : m_entries) {
      if (e.to != nullptr && std::strcmp(e.to, to) == 0 && std::strcmp(e.from, from) == 0) return e.cd;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == kNone) return cd;
    for (Entry& e : m_entries) {
      if (e.to == nullptr) {
        e = Entry{to, from, cd};
        return cd;
      }
    }
    // Only the six fixed pairs below ever come here; a seventh is not kept.
    return cd;
  }
  bool Kept(iconv_t cd) const {
    for (const Entry& e : m_entries) {
      if (e.cd == cd) return true;
    }
    return false;
  }

  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  // The names are literals: they outlive every thread.
  struct Entry {
    const char* to = nullptr;
    const char* from = nullptr;
    iconv_t cd = kNone;
  };
  Entry m_entries[6];
};

thread_local ConverterCache t_converters;

std::string Convert(const char* to, const char* from, const char* in, size_t inLen,
                    std::string_view subst, size_t skip) {
  const bool fromUtf8 = std::strcmp(from, "UTF-8") == 0;
  std::string out;
  if (inLen == 0) return out;
  iconv_t cd = t_converters.Get(to, from);
  if (cd == ConverterCache::kNone) return out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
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
  if (!t_converters.Kept(cd)) iconv_close(cd);
  return out;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsAscii(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// ASCII is the same in CP932 and UTF-8 (0x5C and 0x7E included), and one
// code unit in UTF-16: most texts (UIDs, numbers, paths) need no converter.
std::u16string WidenAscii(std::string_view s) { return std::u16string(s.begin(), s.end()); }
std::string NarrowAscii(std::u16string_view s) {
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(s[i]);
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
  if (IsAscii(s)) return std::string(s);
  return Convert("UTF-8", "CP932", s.data(), s.size(), kUtf8Replacement, 1);
}

std::string Utf8ToCp932(std::string_view s) {
  if (IsAscii(s)) return std::string(s);
  return Convert("CP932", "UTF-8", s.data(), s.size(), "?", 1);
}

std::u16string Cp932ToUtf16(std::string_view s) {
  if (IsAscii(s)) return WidenAscii(s);
  return FromUtf16Bytes(Convert("UTF-16LE", "CP932", s.data(), s.size(),
                                std::string_view(kUtf16Replacement, 2), 1));
}

std::string Utf16ToCp932(std::u16string_view s) {
  if (IsAscii(s)) return NarrowAscii(s);
  std::string bytes = ToUtf16Bytes(s);
  return Convert("CP932", "UTF-16LE", bytes.data(), bytes.size(), "?", 2);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  if (IsAscii(s)) return WidenAscii(s);
  return FromUtf16Bytes(Convert("UTF-16LE", "UTF-8", s.data(), s.size(),
                                std::string_view(kUtf16Replacement, 2), 1));
}

std::string Utf16ToUtf8(std::u16string_view s) {
  if (IsAscii(s)) return NarrowAscii(s);
  std::string bytes = ToUtf16Bytes(s);
  return Convert("UTF-8", "UTF-16LE", bytes.data(), bytes.size(), kUtf8Replacement, 2);
}

}  // namespace plat
