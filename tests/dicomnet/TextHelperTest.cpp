// Narrow-text helpers on ASCII and CP932 texts (this file is compiled with
// a CP932 execution character set, so Japanese literals are CP932 bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/dicomnet/TextHelper.h"

using dicomnet::ReplaceAll;
using dicomnet::Split;
using dicomnet::Trim;
using Tokens = std::vector<std::string>;

namespace {
Tokens SplitAll(const std::string& text, const std::string& delim, bool escape) {
  Tokens out{"stale"};
  const int n = Split(text, delim, out, escape);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}
}  // namespace

TEST(TextHelper, SplitTable) {
  // "ソ" is 83 5C (trail byte "\"), "ポ" is 83 7C (trail byte "|").
  ASSERT_EQ(std::string("ソ"), "\x83\x5C");
  ASSERT_EQ(std::string("ポ"), "\x83\x7C");
  struct Row {
    std::string text, delim;
    bool escape;
    Tokens tokens;
  };
  const Row rows[] = {
      {"a/b/c", "/", false, {"a", "b", "c"}},
      {"a\\/b/c", "/", true, {"a/b", "c"}},
      {"a\\/b/c", "/", false, {"a\\", "b", "c"}},
      {"", "/", false, {""}},
      {"a/", "/", false, {"a", ""}},
      {"/a//b", "/", true, {"", "a", "", "b"}},
      {"k::v::", "::", false, {"k", "v", ""}},
      {"abc", "", false, {"abc"}},
      // A trail byte is never a delimiter of its own ...
      {"ポ|a|ポ", "|", false, {"ポ", "a", "ポ"}},
      {"ソ\\x\\", "\\", false, {"ソ", "x", ""}},
      // ... but with escapes the raw byte before a delimiter counts, even a trail byte.
      {"ソ/x", "/", true, {"ソ/x"}},
      {"ソ/x", "/", false, {"ソ", "x"}},
      {"受信\t表示\t\n", "\t", false, {"受信", "表示", "\n"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(SplitAll(r.text, r.delim, r.escape), r.tokens);
  }
}

TEST(TextHelper, ReplaceAllDoesNotRescanAndSkipsTrailBytes) {
  struct Row {
    std::string text, pattern, replacement, result;
  };
  const Row rows[] = {
      {"aa", "a", "aa", "aaaa"},
      {"x\\/y\\/", "\\/", "/", "x/y/"},
      {"ソ/", "\\/", "/", "ソ/"},  // 83 5C 2F: the 5C belongs to the character
      {"ポ||", "||", "|", "ポ|"},
      {"abc", "d", "e", "abc"},
      {"abc", "", "zz", "abc"},
  };
  for (const Row& r : rows) {
    std::string t = r.text;
    EXPECT_EQ(ReplaceAll(t, r.pattern, r.replacement), r.result) << r.text;
    EXPECT_EQ(t, r.result);
  }
}

TEST(TextHelper, TrimTable) {
  const std::pair<std::string, std::string> rows[] = {
      {"\t x y \r\n", "x y"},
      {"   ", ""},
      {std::string("\0ab\0", 4), "ab"},
      {"", ""},
      {" 受信 ", "受信"},
      {"ポ\n", "ポ"},
  };
  for (const auto& [in, out] : rows) {
    std::string t = in;
    EXPECT_EQ(Trim(t), out);
  }
}

TEST(TextHelper, WideAndNarrowConversions) {
  using dicomnet::ToNarrow;
  using dicomnet::ToWide;
  EXPECT_EQ(ToWide("受信 100%"), u"受信 100%");
  EXPECT_EQ(ToNarrow(u"受信 100%"), "受信 100%");
  EXPECT_EQ(ToWide("ソ表\\"), u"ソ表\\");
  EXPECT_EQ(ToWide(std::string("ab\0cd", 5)), u"ab") << "up to the first NUL";
  EXPECT_EQ(ToNarrow(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(ToWide(""), u"");
  // Invalid input is substituted as the system conversion does.
  EXPECT_EQ(ToWide("a\x83"), u"a\uFFFD");
  EXPECT_EQ(ToNarrow(u"a\u20ACb"), "a?b");
  EXPECT_EQ(ToNarrow(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
  EXPECT_EQ(ToWide("\xE5\x8F\x97", dicomnet::kCodePageUtf8), u"受");
  EXPECT_EQ(ToNarrow(u"受", dicomnet::kCodePageUtf8), "\xE5\x8F\x97");
  EXPECT_EQ(ToWide("abc", 1252), u"") << "a code page the library does not know";
}
