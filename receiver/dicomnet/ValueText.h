// Display texts of element values, and the UID and tag dictionaries that can
// be loaded from tab-separated text files.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace dicomnet {

constexpr uint32_t kMaxFormattedLength = 4095;

// The display text of one value by its VR, given as a code (the text then
// empty) or as two letters (the code then 0):
//   UI AE CS LO LT PN SH ST UT DA DT TM DS IS AS: the bytes up to the first
//     zero byte, trailing blanks, tabs, CR and LF removed;
//   US, UL: the first number, little endian, in decimal; FL, FD: the first
//     number with "%f" in the C locale; a value shorter than one number
//     gives the empty text;
//   OB, OW: two lower-case hex digits a byte for at most 2,040 bytes, "..."
//     after them only when the length exceeds 4,040;
//   any other VR, and a length below 1 or above 4,095: the empty text.
std::string FormatElementValue(const unsigned char* bytes, uint32_t length, uint16_t vrCode,
                               const std::string& vrText = {});
// The same text in a new zero-terminated buffer the caller releases with free().
char* FormatElementValueCopy(const unsigned char* bytes, uint32_t length, uint16_t vrCode,
                             const std::string& vrText = {});

struct UidDictionaryEntry {
  std::string uid;
  std::string texts[5];  // columns 2 to 6, empty when the line has fewer
};

// Lines of at least three tab-separated columns; the first line of a UID wins.
class UidDictionary {
 public:
  // 1 when the file (a Windows-form CP932 path) could be opened.
  int Load(const std::string& path);
  int Lookup(UidDictionaryEntry& out, const std::string& uid) const;
  size_t Size() const { return m_entries.size(); }

 private:
  std::map<std::string, UidDictionaryEntry> m_entries;
};

struct TagDictionaryEntry {
  uint32_t group = 0;
  uint32_t element = 0;
  std::string texts[3];  // columns 2 to 4
};

// Lines of at least four tab-separated columns, the first a tag "(gggg,eeee)";
// one holding "x" is a pattern of repeating groups. The first line of a tag
// or pattern wins. Lines are read in chunks of at most 1,023 bytes and the
// line feed stays at the end of the last column.
class TagDictionary {
 public:
  int Load(const std::string& path);
  // The tag's entry, else the first pattern (in ascending text order) that
  // the upper-case "(GGGG,EEEE)" of the tag matches with its x positions.
  int Lookup(TagDictionaryEntry& out, uint16_t group, uint16_t element) const;
  size_t Size() const { return m_tags.size() + m_patterns.size(); }

 private:
  std::map<uint32_t, TagDictionaryEntry> m_tags;
  std::map<std::string, TagDictionaryEntry> m_patterns;
};

}  // namespace dicomnet
