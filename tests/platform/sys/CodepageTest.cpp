#include "platform/sys/codepage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/sys/last_error.h"

namespace {

TEST(Codepage, RoundTripsJapaneseAndBackslash) {
  // "受入試験\" in CP932 and in UTF-8.
  const std::string cp932 = "\x8e\xf3\x93\xfc\x8e\x8e\x8c\xb1\x5c";
  const std::string utf8 = "\xe5\x8f\x97\xe5\x85\xa5\xe8\xa9\xa6\xe9\xa8\x93\\";
  EXPECT_EQ(plat::Cp932ToUtf8(cp932), utf8);
  EXPECT_EQ(plat::Utf8ToCp932(utf8), cp932);
  std::u16string u16 = plat::Cp932ToUtf16(cp932);
  EXPECT_EQ(u16, u"受入試験\\");
  EXPECT_EQ(plat::Utf16ToCp932(u16), cp932);
  EXPECT_EQ(plat::Utf16ToUtf8(plat::Utf8ToUtf16(utf8)), utf8);
}

TEST(Codepage, TrailByte5CStaysPartOfTheCharacter) {
  // "表" is 0x95 0x5C in CP932.
  EXPECT_EQ(plat::Cp932ToUtf8("\x95\x5C"), "\xe8\xa1\xa8");
}

TEST(Codepage, NecAndIbmExtensionsRoundTrip) {
  // The characters that make the code page CP932 rather than Shift-JIS:
  // circled digits and roman numerals (NEC row 13), IBM kanji, and 0x5C as
  // a backslash, not a yen sign. They appear in scanner and patient names.
  const struct {
    const char* cp932;
    const char* utf8;
  } rows[] = {
      {"\x87\x40", "\xe2\x91\xa0"},  // circled digit one
      {"\x87\x54", "\xe2\x85\xa0"},  // roman numeral one
      {"\x87\x82", "\xe2\x84\x96"},  // numero sign
      {"\xfa\x5c", "\xe7\xba\x8a"},  // an IBM kanji with a 0x5C trail byte
      {"\x5c", "\\"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(plat::Cp932ToUtf8(r.cp932), r.utf8) << r.utf8;
    EXPECT_EQ(plat::Utf8ToCp932(r.utf8), r.cp932) << r.utf8;
  }
}

TEST(Codepage, InvalidBytesAreSubstituted) {
  EXPECT_EQ(plat::Cp932ToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A lone lead byte at the end.
  EXPECT_EQ(plat::Cp932ToUtf8("a\x95"), "a\xEF\xBF\xBD");
  // A character CP932 does not have.
  EXPECT_EQ(plat::Utf8ToCp932("x\xF0\x9F\x98\x80y"), "x?y");
  EXPECT_EQ(plat::Utf8ToCp932(""), "");
  // A broken sequence loses only its own bytes, not the characters after it.
  EXPECT_EQ(plat::Utf8ToCp932("\xE3" "AB"), "?AB");
  EXPECT_EQ(plat::Utf8ToCp932("a\xF0\x9F" "b\xE8\xA1\xA8"), "a?b\x95\x5C");
  EXPECT_EQ(plat::Utf8ToUtf16("\xE3\x81" "x"), u"\uFFFDx");
}

TEST(LastError, MapsErrnoToWindowsClasses) {
  EXPECT_EQ(plat::ErrorFromErrno(ENOENT), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::ErrorFromErrno(ENOTDIR), plat::kErrorPathNotFound);
  EXPECT_EQ(plat::ErrorFromErrno(EACCES), plat::kErrorAccessDenied);
  EXPECT_EQ(plat::ErrorFromErrno(ENOSPC), plat::kErrorDiskFull);
  EXPECT_EQ(plat::SetLastErrorFromErrno(EEXIST), plat::kErrorAlreadyExists);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);
  // Per thread.
  std::thread([] { EXPECT_EQ(plat::GetLastError(), 0u); }).join();
}

}  // namespace
