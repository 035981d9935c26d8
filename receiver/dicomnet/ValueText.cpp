/*
 * Turns raw element bytes into display text, and answers lookups of UIDs and tags from
 * dictionaries read out of tab-separated files. Both Load methods send their file through
 * ForEachLine, which splits each chunk and hands the columns to a lambda that fills the map;
 * Lookup then copies an entry out. Load does not clear the map, so a second file adds to the first
 * and entries already present win.
 */
#include "receiver/dicomnet/ValueText.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/path_boundary.h"
#include "receiver/dicomnet/ByteOrder.h"
#include "receiver/dicomnet/DicomDataSet.h"
#include "receiver/dicomnet/TextHelper.h"

namespace dicomnet {
namespace {

constexpr uint32_t kMaxHexBytes = 2040;
constexpr uint32_t kEllipsisAbove = 4040;
constexpr int kLineChunk = 1024;  // 1,023 bytes and the ending zero

bool IsTextVr(uint16_t vr) {
  switch (vr) {
    case VrCode("UI"): case VrCode("AE"): case VrCode("CS"): case VrCode("LO"): case VrCode("LT"):
    case VrCode("PN"): case VrCode("SH"): case VrCode("ST"): case VrCode("UT"): case VrCode("DA"):
    case VrCode("DT"): case VrCode("TM"): case VrCode("DS"): case VrCode("IS"): case VrCode("AS"):
      return true;
    default:
      return false;
  }
}

// "%f" whatever the process locale says.
std::string Fixed(double v) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, so finite values fit.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::FILE* OpenText(const std::string& path) { return std::fopen(plat::ToSystemPath(path).c_str(), "rb"); }

// Reads lines in chunks of at most 1,023 bytes and splits each at tabs.
template <typename F>
void ForEachLine(std::FILE* f, F onColumns) {
  // A longer line arrives as several chunks, and each is split and handed on as if it were a line
  // of its own.
  char chunk[kLineChunk];
  std::vector<std::string> columns;
  while (std::fgets(chunk, sizeof chunk, f) != nullptr) {
    Split(std::string(chunk), "\t", columns, false);
    onColumns(columns);
  }
}

// The hexadecimal number at text[at], up to the first other character.
uint32_t HexAt(const std::string& text, size_t at) {
  // Stays 0 when at lies past the end or on a character that is no hex digit. An "x" ends the
  // number as well: the group of "(60xx,3000)" reads as 0x60.
  uint32_t v = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

}  // namespace

std::string FormatElementValue(const unsigned char* bytes, uint32_t length, uint16_t vrCode,
                               const std::string& vrText) {
  if (length < 1 || length > kMaxFormattedLength || bytes == nullptr) return {};
  uint16_t vr = vrCode;
  if (vr == 0) {
    if (vrText.size() != 2) return {};
    // The first letter goes into the high byte, so "US" gives 0x5553. This must agree with VrCode,
    // whose values the cases below use.
    vr = static_cast<uint16_t>((static_cast<unsigned char>(vrText[0]) << 8) | static_cast<unsigned char>(vrText[1]));
  }
  char buf[32];
  if (IsTextVr(vr)) {
    const char* p = reinterpret_cast<const char*>(bytes);
    // A value need not contain a zero byte, so the search for one is bounded by length.
    std::string text(p, strnlen(p, length));
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
      --end;
    }
    text.resize(end);
    return text;
  }
  switch (vr) {
    case VrCode("US"):
      if (length < 2) return {};
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(LoadUInt16(bytes)));
      return buf;
    case VrCode("UL"):
      if (length < 4) return {};
      std::snprintf(buf, sizeof buf, "%u", LoadUInt32(bytes));
      return buf;
    case VrCode("FL"):
      if (length < 4) return {};
      return Fixed(LoadFloat32(bytes));
    case VrCode("FD"):
      if (length < 8) return {};
      return Fixed(LoadFloat64(bytes));
    case VrCode("OB"):
    case VrCode("OW"): {
      static const char kHex[] = "0123456789abcdef";
      // A value of 3,000 bytes shows 4,080 digits and no dots; one of 4,050 bytes shows the same
      // number of digits followed by "...".
      const uint32_t n = length < kMaxHexBytes ? length : kMaxHexBytes;
      std::string text;
      text.reserve(2 * n + 3);
      for (uint32_t i = 0; i < n; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
      }
      if (length > kEllipsisAbove) text += "...";
      return text;
    }
    default:
      return {};
  }
}

char* FormatElementValueCopy(const unsigned char* bytes, uint32_t length, uint16_t vrCode,
                             const std::string& vrText) {
  const std::string text = FormatElementValue(bytes, length, vrCode, vrText);
  // The extra byte holds the ending zero, so an empty text still gives a valid one-byte buffer.
  // The result is null when malloc fails.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

int UidDictionary::Load(const std::string& path) {
  std::FILE* f = OpenText(path);
  if (f == nullptr) return 0;
  ForEachLine(f, [this](const std::vector<std::string>& columns) {
    if (columns.size() < 3 || m_entries.count(columns[0]) != 0) return;
    UidDictionaryEntry entry;
    entry.uid = columns[0];
    // Column 2 goes to texts[0] and column 6 to texts[4]; further columns are dropped.
    for (size_t i = 1; i < 6 && i < columns.size(); ++i) entry.texts[i - 1] = columns[i];
    m_entries.emplace(columns[0], std::move(entry));
  });
  std::fclose(f);
  return 1;
}

int UidDictionary::Lookup(UidDictionaryEntry& out, const std::string& uid) const {
  // out is left untouched when the UID is not found.
  auto it = m_entries.find(uid);
  if (it == m_entries.end()) return 0;
  out = it->second;
  return 1;
}

int TagDictionary::Load(const std::string& path) {
  std::FILE* f = OpenText(path);
  if (f == nullptr) return 0;
  ForEachLine(f, [this](const std::vector<std::string>& columns) {
    if (columns.size() < 4) return;
    const std::string& tag = columns[0];
    TagDictionaryEntry entry;
    // In "(0010,0020)" the group digits start at index 1 and the element digits at index 6; the
    // comma and the closing bracket end the two numbers.
    entry.group = HexAt(tag, 1);
    entry.element = HexAt(tag, 6);
    for (int i = 0; i < 3; ++i) entry.texts[i] = columns[static_cast<size_t>(i) + 1];
    if (tag.find('x') != std::string::npos) {
      // Patterns are keyed by their text, since group and element hold just the digits before an
      // "x". emplace leaves an existing key alone.
      m_patterns.emplace(tag, std::move(entry));
    } else {
      // The key must equal what TagOf builds in Lookup: group 0x0010 and element 0x0020 give
      // 0x00100020.
      m_tags.emplace(entry.group * 65536u + entry.element, std::move(entry));
    }
  });
  std::fclose(f);
  return 1;
}

int TagDictionary::Lookup(TagDictionaryEntry& out, uint16_t group, uint16_t element) const {
  // The exact tag is tried first, so a pattern cannot hide an entry of its own.
  auto it = m_tags.find(TagOf(group, element));
  if (it != m_tags.end()) {
    out = it->second;
    return 1;
  }
  char formatted[16];
  std::snprintf(formatted, sizeof formatted, "(%04X,%04X)", group, element);
  for (const auto& [key, entry] : m_patterns) {
    // The loop below indexes 11 characters of both texts, so a key of another length has to be
    // passed over.
    if (key.size() != 11) continue;
    // For tag 6002,3000 and key "(60xx,3000)" the text "(6002,3000)" becomes "(60xx,3000)" and
    // matches.
    std::string masked = formatted;
    for (size_t i = 0; i < 11; ++i) {
      if (key[i] == 'x') masked[i] = 'x';
    }
    if (masked == key) {
      out = entry;
      return 1;
    }
  }
  return 0;
}

}  // namespace dicomnet
