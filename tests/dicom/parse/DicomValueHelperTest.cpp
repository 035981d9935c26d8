/*
 * Checks the helpers that turn raw DICOM values, given as a pointer and a length, into codes,
 * numbers, texts and pixel words. Values need no terminator, may carry padding and may have a null
 * pointer, a zero length or the undefined length, so the tests feed each of these. The text
 * helpers convert JIS escape sequences to Shift-JIS before they trim or split. Several
 * expectations compare string literals with Shift-JIS bytes, so the literals have to be compiled
 * into that encoding. The last test covers releasing lookup tables.
 */
#include "dicom/parse/DicomValueHelper.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Taking int lets the tests write bytes above 0x7F, and the result may contain zero bytes.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Passes the full size, so a zero byte used as padding reaches the function as part of the value.
int Ts(const std::string& v) { return GetTransferSyntaxCode(v.data(), v.size()); }
int Sop(const std::string& v) { return GetSopClassIndex(v.data(), v.size()); }

TEST(DicomCodeTables, TransferSyntaxAndSopClassUidsWithTheirPads) {
  // The UID has 19 characters, and the explicit size 20 keeps the padding byte in the string.
  EXPECT_EQ(Ts(std::string("1.2.840.10008.1.2.1\0", 20)), 2);
  EXPECT_EQ(Ts(std::string("1.2.840.10008.1.2\0", 18)), 0);
  EXPECT_EQ(Ts("1.2.840.10008.1.2.1 "), -1);  // a blank pad matches nothing
  EXPECT_EQ(Ts("1.2.840.10008.1.2.2"), 3);
  EXPECT_EQ(Ts("1.2.840.10008.1.2.4.50"), 4);
  EXPECT_EQ(Ts("1.2.840.10008.1.2.4.91"), 27);
  EXPECT_EQ(Ts("1.2.840.10008.1.2.4.90"), 26);
  EXPECT_EQ(Ts("1.2.840.10008.1.2.99"), -1);
  EXPECT_EQ(GetTransferSyntaxCode(nullptr, 20), -1);
  EXPECT_EQ(GetTransferSyntaxCode("1.2.840.10008.1.2.1"), 2);  // a C string of the program

  EXPECT_EQ(Sop(std::string("1.2.840.10008.5.1.4.1.1.2\0", 26)), kSopClassCtImage);
  // This UID starts with the whole CT Image UID but is a class of its own, so a match on the
  // beginning alone would give the wrong index.
  EXPECT_EQ(Sop(std::string("1.2.840.10008.5.1.4.1.1.2.1\0", 28)), 11);
  EXPECT_EQ(Sop("1.2.840.10008.5.1.4.1.1.12.3"), 52);
  EXPECT_EQ(Sop("1.2.840.10008.5.1.4.45.1"), 112);
  EXPECT_EQ(GetSopClassUid(10), "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(GetSopClassUid(113), "");
  EXPECT_EQ(GetSopClassUid(-1), "");
  // Code 1 lies between two codes that have a UID and still gives an empty text, so callers have
  // to check the result even for codes in range.
  EXPECT_EQ(GetTransferSyntaxUid(1), "");
  EXPECT_EQ(GetTransferSyntaxUid(-1), "");
  EXPECT_EQ(GetTransferSyntaxUid(21), "1.2.840.10008.1.2.4.70");
  // Every index must survive the way to its UID and back. A UID entered twice in the table would
  // fail here, as one text can give only one index.
  for (int i = 0; i < kSopClassCount; ++i) {
    std::string uid = GetSopClassUid(i);
    EXPECT_EQ(Sop(uid + std::string(1, '\0')), i) << uid;
  }
}

// An empty value in the file is empty: it never reads on to a NUL that
// happens to follow in the buffer.
TEST(DicomCodeTables, EmptyValuesAreEmpty) {
  // The second text starts at 19 + 1 = 20 and the third at 20 + 11 + 1 = 32. Each would give a
  // valid code if it were read up to its zero byte.
  const char buffer[] = "1.2.840.10008.1.2.1\0MONOCHROME2\0M";
  EXPECT_EQ(GetTransferSyntaxCode(buffer, 0), -1);
  EXPECT_EQ(GetSopClassIndex(buffer, 0), -1);
  EXPECT_EQ(GetPhotometricCode(buffer + 20, 0), -1);
  EXPECT_EQ(GetPatientSexCode(buffer + 32, 0), -1);
  EXPECT_FALSE(MatchDicomUid(buffer, 0, "1.2.840.10008.1.2.1"));
  const char number[] = "512 ";
  EXPECT_EQ(ParseDicomIntegerString(number, 0), 0);
  EXPECT_EQ(ParseDicomDecimalString(number, 0), 0.0);
  EXPECT_EQ(GetDicomText(number, 0), "");
  // Filled beforehand, so the empty result shows that a terminator was written.
  char out[8] = "xxxxxxx";
  CopyDicomText(out, number, 0);
  EXPECT_STREQ(out, "");

  // The undefined length of a sequence counts no bytes: nothing is read
  // behind the (here 4-byte) block.
  const size_t undefined = 0xFFFFFFFFu;
  // The block has no zero byte, so a search for a terminator would run past it. Its text would
  // give a number if read, which the zeros below rule out.
  std::vector<char> block{'1', '.', '2', ' '};
  const char* v = block.data();
  EXPECT_EQ(GetTransferSyntaxCode(v, undefined), -1);
  EXPECT_EQ(GetSopClassIndex(v, undefined), -1);
  EXPECT_FALSE(MatchDicomUid(v, undefined, "1.2"));
  EXPECT_EQ(GetPhotometricCode(v, undefined), -1);
  EXPECT_EQ(GetPatientSexCode(v, undefined), -1);
  EXPECT_EQ(ParseDicomIntegerString(v, undefined), 0);
  EXPECT_EQ(ParseDicomDecimalString(v, undefined), 0.0);
  EXPECT_EQ(GetDicomText(v, undefined), "");
  std::vector<double> numbers;
  // A decimal list has at least one entry, so no text gives a single 0.0, whereas SplitDicomValues
  // adds nothing.
  EXPECT_EQ(ParseDicomDecimalList(numbers, v, undefined), 1);
  std::vector<std::string> pieces;
  EXPECT_EQ(SplitDicomValues(pieces, v, undefined), 0);
  std::string assigned = "old";
  AssignDicomString(assigned, v, undefined);
  EXPECT_EQ(assigned, "");
  CopyDicomText(out, v, undefined);
  EXPECT_STREQ(out, "");
}

TEST(DicomCodeTables, PhotometricAndSex) {
  // Blanks around the term and its case do not matter. YBR_FULL and YBR_FULL_422 must stay apart
  // although one begins with the other.
  struct Case {
    const char* value;
    int photometric;
  } cases[] = {
      {" MONOCHROME2 ", 1}, {"rgb", 3}, {"YBR_ICT", 11}, {"MONO", 0}, {"YBR_FULL_422", 8},
      {"YBR_FULL", 7},      {"   ", -1}, {"XYZ", -1},     {"PALETTE COLOR", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPhotometricCode(c.value, std::strlen(c.value)), c.photometric) << c.value;
  }
  EXPECT_EQ(GetPhotometricCode(nullptr, 4), -1);
  EXPECT_EQ(GetPatientSexCode("F ", 2), kSexFemale);
  EXPECT_EQ(GetPatientSexCode("m", 1), kSexMale);
  EXPECT_EQ(GetPatientSexCode("O", 1), kSexOther);
  // Only the single letter counts: a longer word is Other, while an empty or blank value is None.
  EXPECT_EQ(GetPatientSexCode("Male", 4), kSexOther);
  EXPECT_EQ(GetPatientSexCode("", 0), kSexNone);
  EXPECT_EQ(GetPatientSexCode("  ", 2), kSexNone);
}

TEST(DicomValueParsers, NumbersAndPieces) {
  EXPECT_EQ(ParseDicomIntegerString("512 ", 4), 512);
  EXPECT_EQ(ParseDicomIntegerString("  12 ", 5), 12);
  EXPECT_EQ(ParseDicomIntegerString("abc", 3), 0);
  EXPECT_EQ(ParseDicomIntegerString(nullptr, 3), 0);
  EXPECT_DOUBLE_EQ(ParseDicomDecimalString("-12.5", 5), -12.5);
  // Of several values separated by backslashes only the first is parsed.
  EXPECT_DOUBLE_EQ(ParseDicomDecimalString("1.5\\2.5", 7), 1.5);
  // Decimal numbers only: texts the C library would read as infinity, NaN
  // or a hexadecimal number give 0, like any text without leading digits,
  // and so do numbers beyond the double range.
  struct Ds {
    const char* text;
    double value;
  } decimals[] = {
      {" +3.", 3.0}, {".5", 0.5},    {"-.5e-1", -0.05}, {"1E2 ", 100.0}, {"2.5e", 2.5},
      {"7e+", 7.0},  {"NaN", 0.0},   {"inf", 0.0},      {"-INFINITY", 0.0}, {"0x10", 0.0},
      {"0x1p3", 0.0}, {".", 0.0},    {"-", 0.0},        {"1,5", 1.0},
      {"1e999", 0.0}, {"-1E400", 0.0}, {"1e-400", 0.0}, {"1.7e308", 1.7e308},
  };
  for (const auto& d : decimals) {
    EXPECT_DOUBLE_EQ(ParseDicomDecimalString(d.text, std::strlen(d.text)), d.value) << d.text;
  }
  // A value longer than the working buffer is cut, never written past it.
  std::string longValue(300, '7');
  // The exact number after the cut is left open. It only has to stay positive, so an overflow must
  // not wrap to a negative value or to 0.
  EXPECT_GT(ParseDicomIntegerString(longValue.data(), longValue.size()), 0);

  // A separator at the end adds a last value of 0.0, which SplitDicomValues would drop.
  struct Case {
    std::string value;
    std::vector<double> values;
  } cases[] = {
      {"0.5\\0.5", {0.5, 0.5}}, {"0.5", {0.5}}, {"0.5\\0.5\\", {0.5, 0.5, 0.0}}, {"", {0.0}},
  };
  for (const auto& c : cases) {
    std::vector<double> out;
    EXPECT_EQ(ParseDicomDecimalList(out, c.value.data(), c.value.size()),
              static_cast<int>(c.values.size()));
    EXPECT_EQ(out, c.values) << c.value;
  }
  std::vector<int> lengths{7};
  // Lengths are appended and the return value is the size of the whole list: the 7 that was there,
  // 1 for "1" and 0 for the empty end.
  EXPECT_EQ(GetDicomValueLengths(lengths, "1\\", 2), 3);
  EXPECT_EQ(lengths, (std::vector<int>{7, 1, 0}));
}

TEST(DicomValueParsers, SplitValues) {
  // An empty piece in the middle is kept, one at the end is dropped, and a zero byte used as
  // padding is removed.
  struct Case {
    std::string value;
    std::vector<std::string> pieces;
  } cases[] = {
      {"ORIGINAL\\PRIMARY\\AXIAL", {"ORIGINAL", "PRIMARY", "AXIAL"}},
      {"A\\\\B", {"A", "", "B"}},
      {"A\\", {"A"}},
      {std::string("AB\0", 3), {"AB"}},
      // "表" is 0x95 0x5C: its trail byte is no separator.
      {Bytes({0x95, 0x5C, '\\', 'B'}), {Bytes({0x95, 0x5C}), "B"}},
  };
  for (const auto& c : cases) {
    // The entry put in first shows that pieces are appended and that the count returned includes
    // what was there, hence the + 1 below.
    std::vector<std::string> out{"earlier"};
    EXPECT_EQ(SplitDicomValues(out, c.value.data(), c.value.size()),
              static_cast<int>(c.pieces.size()) + 1);
    out.erase(out.begin());
    EXPECT_EQ(out, c.pieces);
  }
  std::vector<int> lengths;
  std::string sj = Bytes({0x95, 0x5C, '\\', 'B'});
  GetDicomValueLengths(lengths, sj.data(), sj.size());
  // The lengths count bytes and not characters: the one kanji counts 2.
  EXPECT_EQ(lengths, (std::vector<int>{2, 1}));
}

TEST(DicomValueParsers, Texts) {
  char out[8];
  CopyDicomText(out, "  ", 2);
  // The two helpers differ for blanks only: CopyDicomText leaves one blank, AssignDicomString an
  // empty text.
  EXPECT_STREQ(out, " ");
  std::string s = "old";
  AssignDicomString(s, "  ", 2);
  EXPECT_EQ(s, "");
  AssignDicomString(s, "DERIVED ", 8);
  EXPECT_EQ(s, "DERIVED");
  EXPECT_EQ(GetDicomText("ABC ", 4), "ABC");
  // Long texts come back whole; there is no fixed limit at this size.
  std::string longText(2000, 'x');
  EXPECT_EQ(GetDicomText(longText.data(), longText.size()), longText);
}

struct JisCase {
  std::string jis;
  std::string sjis;
};

TEST(DicomJis, ConvertsToShiftJis) {
  // For an odd first byte the conversion is (a + 1) / 2 + 0x70 and b + 0x1F. So 3B 33 gives 0x1E +
  // 0x70 = 0x8E and 0x33 + 0x1F = 0x52.
  const JisCase cases[] = {
      // 山田 with opening and closing escapes, and without the closing one.
      {Bytes({0x1B, '$', 'B', 0x3B, 0x33, 0x45, 0x44, 0x1B, '(', 'B'}), Bytes({0x8E, 0x52, 0x93, 0x63})},
      {Bytes({0x1B, '$', 'B', 0x3B, 0x33, 0x45, 0x44}), Bytes({0x8E, 0x52, 0x93, 0x63})},
      // A kanji mode left open with one byte remaining drops that byte.
      {Bytes({0x1B, '$', 'B', 0x3B, 0x33, 0x45}), Bytes({0x8E, 0x52})},
      // ESC $ @ starts kanji too; ESC ) I is skipped without effect.
      {Bytes({0x1B, '$', '@', 0x3B, 0x33, 0x1B, '(', 'J', 'A'}), Bytes({0x8E, 0x52, 'A'})},
      {Bytes({'A', 0x1B, ')', 'I', 0xB1, 'B'}), Bytes({'A', 0xB1, 'B'})},
      // 表 (JIS 0x493D) becomes 0x95 0x5C.
      {Bytes({0x1B, '$', 'B', 0x49, 0x3D, 0x1B, '(', 'B'}), Bytes({0x95, 0x5C})},
      // Shift-JIS and ASCII pass unchanged.
      {Bytes({'Y', 'a', 0x95, 0x5C, 'd'}), Bytes({'Y', 'a', 0x95, 0x5C, 'd'})},
      // A cut escape sequence at the end is dropped.
      {Bytes({'A', 0x1B}), "A"},
  };
  for (const auto& c : cases) {
    // The result is never longer than the input, as two bytes become two and escapes vanish, so
    // one extra byte for the terminator is enough.
    std::vector<char> out(c.jis.size() + 1, 'x');
    ConvertJisToShiftJis(out.data(), c.jis.data(), c.jis.size());
    EXPECT_EQ(std::string(out.data()), c.sjis);
  }
  // The text helpers convert first.
  std::string name = Bytes({0x1B, '$', 'B', 0x3B, 0x33, 0x45, 0x44, 0x1B, '(', 'B', ' '});
  // The escapes are converted away and the blank behind them is trimmed, so the name ends with its
  // last kanji.
  EXPECT_EQ(GetDicomText(name.data(), name.size()), Bytes({0x8E, 0x52, 0x93, 0x63}));
}

// Every character of JIS X 0208 converts as the system's converter
// (ISO-2022-JP to CP932) converts it.
TEST(DicomJis, EveryKanjiAsTheSystemConverterHasIt) {
  iconv_t cd = iconv_open("CP932", "ISO-2022-JP");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int compared = 0;
  // Both bytes run over 94 values, so 94 x 94 = 8836 pairs are tried.
  for (int c = 0x21; c <= 0x7E; ++c) {
    for (int d = 0x21; d <= 0x7E; ++d) {
      std::string jis = Bytes({0x1B, '$', 'B', c, d, 0x1B, '(', 'B'});
      char expected[8];
      char* in = jis.data();
      size_t inLeft = jis.size();
      char* out = expected;
      size_t outLeft = sizeof expected;
      // Puts the converter back into its initial state, so that a failed conversion cannot leave
      // kanji mode on for the next character.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) continue;  // unassigned
      // The input has 3 + 2 + 3 = 8 bytes, plus one for the terminator.
      char ours[9];
      ConvertJisToShiftJis(ours, jis.data(), jis.size());
      EXPECT_EQ(std::string(ours), std::string(expected, out)) << std::hex << c << d;
      ++compared;
    }
  }
  iconv_close(cd);
  // Guards against a loop that passes because nearly every pair was skipped as unassigned.
  EXPECT_GT(compared, 6000);
}

TEST(DicomPersonName, SplitAndFormat) {
  std::vector<std::string> a, i, p;
  SplitPersonName(&a, &i, &p, "Yamada^Taro=山田^太郎=やまだ^たろう");
  // Each group is filled up to five components, so callers can index them without checking how
  // many the name has.
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(i.size(), 5u);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(a[0], "Yamada");
  EXPECT_EQ(i[1], "太郎");
  EXPECT_EQ(p[0], "やまだ");
  EXPECT_EQ(FormatPersonName("Yamada^Taro=山田^太郎=やまだ^たろう"), "山田 太郎");
  EXPECT_EQ(FormatPersonName("Family^Given"), "Family Given");
  // The empty component leaves no second blank between the names.
  EXPECT_EQ(FormatPersonName("Family^^Given"), "Family Given");
  // An empty ideographic group takes no position: the phonetic text moves up.
  std::vector<std::string> a2, i2, p2;
  SplitPersonName(&a2, &i2, &p2, "Family^Given==ファミリ^ギブン");
  EXPECT_EQ(i2[0], "ファミリ");
  EXPECT_EQ(p2[0], "");
  // The formatted name comes from the second group if it has text, which here is the phonetic text
  // that moved up.
  EXPECT_EQ(FormatPersonName("Family^Given==ファミリ^ギブン"), "ファミリ ギブン");
  // タ is 0x83 0x5E: its trail byte is no component separator.
  EXPECT_EQ(std::string("タ"), Bytes({0x83, 0x5E}));
  std::vector<std::string> a3;
  // Groups that are not wanted may be null. The trailing blank is trimmed from the last component.
  SplitPersonName(&a3, nullptr, nullptr, "タナカ^表 ");
  EXPECT_EQ(a3[0], "タナカ");
  EXPECT_EQ(a3[1], "表");
  EXPECT_EQ(FormatPersonName(""), "");
}

TEST(DicomWords, CopyAndMask) {
  // As little endian words these are 0x0FFF, 0x07FF and 0x3412.
  const unsigned char data[] = {0xFF, 0x0F, 0xFF, 0x07, 0x12, 0x34};
  int16_t out[3];
  CopyDicomWords(out, data, 3, false);
  EXPECT_EQ(out[2], 0x3412);
  CopyDicomWords(out, data, 3, true);
  EXPECT_EQ(out[2], 0x1234);
  // The masks describe 12-bit values: 0x0FFF keeps the low bits and 0x0800 is the sign. 0x0FFF has
  // the sign bit set and becomes -1, 0x07FF does not and stays 2047.
  CopyDicomMaskedWords(out, data, 2, false, 0xFFFF >> 4, 0x8000 >> 4);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 2047);
  // A sign mask of -1 means unsigned, so the same word stays 4095.
  CopyDicomMaskedWords(out, data, 2, false, 0xFFFF >> 4, -1);
  EXPECT_EQ(out[0], 0x0FFF);
}

}  // namespace

#include "dicom/image/DicomLutHelper.h"

namespace {

TEST(DicomLut, ReleaseAndClear) {
  RawImageLut lut;
  lut.m_name = "red";
  lut.m_dataCount = 2;
  lut.m_unsignedData = {1, 2};
  ReleaseRawImageLut(lut);
  EXPECT_EQ(lut.m_dataCount, 0);
  EXPECT_TRUE(lut.m_name.empty());
  EXPECT_FALSE(lut.HasData());
  RawImageLutList list;
  list.push_back(std::make_unique<RawImageLut>());
  list.push_back(std::make_unique<RawImageLut>());
  ClearRawImageLutList(list);
  EXPECT_TRUE(list.empty());
  // Clearing a vector keeps its capacity, so a capacity of 0 shows that the list's own memory was
  // released too.
  EXPECT_EQ(list.capacity(), 0u);
}

}  // namespace
