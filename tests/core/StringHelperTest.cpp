#include "core/StringHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

TEST(FormatString, ShortAndLongTextsComeOutWhole) {
  EXPECT_EQ(FormatString("%d-%s", 7, "a"), "7-a");
  for (size_t n : {510u, 511u, 512u, 513u, 5000u}) {
    std::string s(n, 'z');
    EXPECT_EQ(FormatString("%s", s.c_str()), s) << n;
  }
}

TEST(FormatString, FailedFormattingThrowsWithTheFormatAsMessage) {
  // A wide character the C locale cannot write makes the formatter fail.
  try {
    FormatString("%ls", L"\u3042");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "%ls");
  }
}

TEST(FormatFixed, ZeroAtTheShownPrecisionHasNoSign) {
  const double tiny = 4.9406564584124654e-324;  // the smallest double
  struct Case {
    double value;
    int decimals, width;
    const char* text;
  } cases[] = {
      {-0.0, 3, 0, "0.000"},       {-0.0004, 3, 0, "0.000"},   {-0.0005000001, 3, 0, "-0.001"},
      {-tiny, 3, 0, "0.000"},      {-0.004, 2, 0, "0.00"},     {-0.005000001, 2, 0, "-0.01"},
      {-0.4, 0, 0, "0"},           {-0.5, 0, 0, "0"},          {-1.5, 0, 0, "-2"},
      {-0.04, 1, 0, "0.0"},        {0.0, 3, 0, "0.000"},       {-60.0, 3, 0, "-60.000"},
      {256.0, 3, 0, "256.000"},    {2.0005, 3, 0, nullptr},    {1.0005, 3, 0, nullptr},  // null: as printf writes it
      {-0.0, 3, 8, "   0.000"},    {-12.5, 3, 8, " -12.500"},  {123456.0, 3, 8, "123456.000"},
      {-0.00001, 6, 0, "-0.000010"}, {1e300, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    char printed[400];
    std::snprintf(printed, sizeof printed, "%*.*f", c.width, c.decimals, c.value);
    const std::string expected = c.text != nullptr ? c.text : printed;
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width), expected) << c.value << " " << c.decimals;
  }
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 3), "nan");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::infinity(), 3), "-inf");
}

TEST(ReplaceString, Cases) {
  EXPECT_EQ(ReplaceString("abc", "x", "y"), "abc");
  EXPECT_EQ(ReplaceString("C:/a/b", "/", "\\"), "C:\\a\\b");
  EXPECT_EQ(ReplaceString("Image.tbl.$tmp", ".$tmp", ""), "Image.tbl");
  // Search resumes after the inserted replacement: no endless loop.
  EXPECT_EQ(ReplaceString("aa", "a", "aa"), "aaaa");
}

TEST(TrimString, ShiftJisAware) {
  EXPECT_EQ(TrimString(" \t\x81\x40 "), "");
  EXPECT_EQ(TrimString(""), "");
  EXPECT_EQ(TrimString("\x81\x40 abc\t\x81\x40"), "abc");
  // "＠" is 0x81 0x97; "ã@" -like names: a character whose trail byte is 0x40
  // (here 0x83 0x40, katakana small a) stays whole at the end.
  EXPECT_EQ(TrimString(" \x83\x40"), "\x83\x40");
  // A single-byte 0x40 at an end stays.
  EXPECT_EQ(TrimString("@ "), "@");
  // A trail byte 0x5C or 0x7C is never mistaken for anything.
  EXPECT_EQ(TrimString("\x95\x5C "), "\x95\x5C");
  EXPECT_EQ(TrimString("\t\x83\x7C"), "\x83\x7C");
  // 0x81 0x40 across a character boundary (katakana 0x83 0x81, then "@") is no
  // full-width blank: only a forward scan sees that.
  EXPECT_EQ(TrimString("\x83\x81\x40\x81\x40"), "\x83\x81\x40");
}

TEST(SplitString, Cases) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitString("", "\\"), V{});
  EXPECT_EQ(SplitString("\\\\\\", "\\"), V{});
  EXPECT_EQ(SplitString("\\a\\\\b\\", "\\"), (V{"a", "b"}));
  EXPECT_EQ(SplitString("C:\\data\\a.dcm", "\\"), (V{"C:", "data", "a.dcm"}));
  EXPECT_EQ(SplitString("ab::cd", "::"), (V{"ab", "cd"}));
}

TEST(SplitString, TrailBytesAreNeverDelimiters) {
  // "表" is 0x95 0x5C, "ソ" 0x83 0x5C, "ポ" 0x83 0x7C.
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitString("C:\\data\\\x95\x5C\\\x83\x5C\x83\x5C.dcm", "\\"),
            (V{"C:", "data", "\x95\x5C", "\x83\x5C\x83\x5C.dcm"}));
  EXPECT_EQ(SplitString("a|\x83\x7C|\x83\x7C", "|"), (V{"a", "\x83\x7C", "\x83\x7C"}));
  // A two-byte delimiter is found only where a character starts.
  EXPECT_EQ(SplitString("\x83\x5C\x5C\x5C" "b", "\\\\"), (V{"\x83\x5C", "b"}));
}

TEST(CompareNoCase, Cases) {
  EXPECT_EQ(CompareNoCase("dicomdir", "DICOMDIR"), 0);
  EXPECT_LT(CompareNoCase("HF", "HFS"), 0);
  EXPECT_GT(CompareNoCase("HFS", "HF"), 0);
  EXPECT_EQ(CompareNoCase("FFS", "hfs"), -1);
  // Bytes compare as unsigned.
  EXPECT_GT(CompareNoCase("\x90", "a"), 0);
  // Trail bytes that are letters are not folded: 0x89 0x41 and 0x89 0x61 are
  // two kanji; letters after a two-byte character still fold.
  EXPECT_NE(CompareNoCase("\x89\x41", "\x89\x61"), 0);
  EXPECT_LT(CompareNoCase("\x89\x41", "\x89\x61"), 0);
  EXPECT_EQ(CompareNoCase("\x89\x41x", "\x89\x41X"), 0);
  EXPECT_EQ(CompareNoCase("\x83\x5C" "dicomdir", "\x83\x5C" "DICOMDIR"), 0);
}

TEST(RoundHalfAwayFromZero, Table) {
  struct { double in; int64_t out; } cases[] = {
      {0.5, 1}, {-0.5, -1}, {1.4999, 1}, {2.5, 3}, {-2.5, -3}, {-0.4, 0}, {0.0, 0},
      {1e300, INT64_MAX}, {-1e300, INT64_MIN},
  };
  for (auto c : cases) EXPECT_EQ(RoundHalfAwayFromZero(c.in), c.out) << c.in;
}

}  // namespace
