// Narrow-text helpers of the receiver library. Narrow text is CP932 (the
// system code page the receiver was made for): the lead-byte tests below use
// the CP932 table whatever the process locale says, and scan forwards only,
// so a trail byte 0x5C ("\") or 0x7C ("|") is never taken for itself.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dicomnet {

// Code pages understood by ToWide and ToNarrow.
enum : int {
  kCodePageAnsi = 0,       // the system code page: CP932
  kCodePageOem = 1,        // CP932 too
  kCodePageThreadAnsi = 3, // CP932 too
  kCodePageCp932 = 932,
  kCodePageUtf8 = 65001,
};

// True when b starts a two-byte character of CP932.
bool IsLeadByte(unsigned char b);

// Narrow text in a code page to UTF-16, up to the first NUL. Invalid bytes
// become U+FFFD. An unknown code page gives an empty text.
std::u16string ToWide(std::string_view narrow, int codePage = kCodePageAnsi);
// UTF-16 to narrow text in a code page, up to the first NUL. A character the
// code page lacks (or a lone surrogate) becomes "?".
std::string ToNarrow(std::u16string_view wide, int codePage = kCodePageAnsi);

// Removes leading and trailing CR, LF, tab, NUL and blank, in place.
std::string& Trim(std::string& text);

// Splits text at every occurrence of delimiter into out and returns the
// number of tokens. With escape set a delimiter right after a backslash byte
// does not split (the raw byte counts, even when it is the trail byte of a
// two-byte character), and every backslash-delimiter pair in a token becomes
// the delimiter. An empty text gives one empty token, as does an empty delimiter.
int Split(const std::string& text, const std::string& delimiter, std::vector<std::string>& out,
          bool escape);

// Replaces every occurrence of pattern, left to right, without scanning the
// inserted replacement again. An empty pattern changes nothing.
std::string& ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace dicomnet
