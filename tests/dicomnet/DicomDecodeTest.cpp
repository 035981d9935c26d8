// The data-set decoder on byte fixtures: its tolerant rules, big endian,
// nested items, bounded reads and bounded nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DicomBytes.h"
#include "receiver/dicomnet/DicomCodec.h"

using fixture::Bytes;
using fixture::DecodeText;
using dicomnet::kUndefinedLength;

namespace {

// A meta group naming a transfer syntax, little endian explicit as always.
Bytes Meta(const std::string& ts) {
  Bytes m;
  m.Ex(0x0002, 0x0010, "UI", ts);
  return m;
}

}  // namespace

// DecodeText turns the bytes of a row into one line of text, so a wrong tag, VR, length, value or
// nesting fails the same string comparison. In that text "--" marks an element without a VR, -1 an
// undefined length, and brackets hold the items. A sequence reads -1 even when its encoded length
// was defined.
TEST(DicomDecode, Table) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // The length of 8 must be given: the value starts with a zero byte, where a plain C string would
  // end.
  const std::string fd = std::string("\x00\x00\x00\x00\x00\x00\x02\xC0", 8);  // -2.25 little endian
  // An element counts as explicit when two capital letters follow its tag. The implicit "Doe^J "
  // has its length there instead, 06 00 00 00, and so is read as implicit. Tags must not fall
  // within one data set, an equal tag replaces the earlier one, and each item starts its order
  // afresh. Defined lengths count bytes: in the row with Item(10), the element header of 8 and the
  // value "12" make 10, and the item header brings the sequence to 18.
  const std::vector<Row> rows = {
      {"empty stream", "", ""},
      {"explicit and implicit mixed",
       Bytes().Ex(0x0008, 0x0060, "CS", "CT").Im(0x0010, 0x0010, "Doe^J ").b,
       "(0008,0060) CS 2 'CT' (0010,0010) -- 6 'Doe^J '"},
      {"same tag twice: the later one", Bytes().Ex(0x0008, 0x0060, "CS", "CT").Ex(0x0008, 0x0060, "CS", "MR").b,
       "(0008,0060) CS 2 'MR'"},
      {"odd length kept", Bytes().Ex(0x0010, 0x0020, "LO", "abc").b, "(0010,0020) LO 3 'abc'"},
      // Implicit length 16705 is 41 41 00 00: two capitals, so explicit "AA" of length 0.
      {"implicit length of two capitals", Bytes().Im(0x0010, 0x0010, "", 16705).Im(0x0010, 0x0020, "ID").b,
       "(0010,0010) AA 0 (0010,0020) -- 2 'ID'"},
      {"group lower than before", Bytes().Ex(0x0010, 0x0010, "PN", "AB").Ex(0x0008, 0x0060, "CS", "CT").b, "FAIL"},
      {"element lower than before", Bytes().Ex(0x0010, 0x0020, "LO", "AB").Ex(0x0010, 0x0010, "PN", "CD").b,
       "FAIL"},
      {"value beyond the end", Bytes().Ex(0x0008, 0x0060, "CS", "CT", 4).b, "FAIL"},
      {"ends inside a header", Bytes().Ex(0x0008, 0x0060, "CS", "CT").Raw("\x10\x00\x10").b, "FAIL"},
      {"ends after a tag", Bytes().Ex(0x0008, 0x0060, "CS", "CT").U16(0x0010).U16(0x0010).b, "FAIL"},
      {"top-level item tag is an ordinary element", Bytes().Im(0xFFFE, 0xE000, "abcd").b,
       "(fffe,e000) -- 4 'abcd'"},
      {"sequence with items, each restarting the tag order",
       Bytes()
           .SeqStart(0x0008, 0x1140)
           .Item()
           .Ex(0x0008, 0x1155, "UI", "1.2")
           .ItemEnd()
           .Item()
           .Ex(0x0008, 0x1150, "UI", "3.4")
           .ItemEnd()
           .SeqEnd()
           .Ex(0x0010, 0x0010, "PN", "AB")
           .b,
       "(0008,1140) SQ -1 [(0008,1155) UI 3 '1.2'|(0008,1150) UI 3 '3.4'] (0010,0010) PN 2 'AB'"},
      {"item tags restart the order within an item",
       Bytes().SeqStart(0x0008, 0x1140).Item().Ex(0x0008, 0x1155, "UI", "12").Ex(0x0008, 0x1150, "UI", "34").b,
       "FAIL"},
      {"sequence delimiter at once: one empty item",
       Bytes().SeqStart(0x0008, 0x1140).SeqEnd().Ex(0x0010, 0x0010, "PN", "AB").b,
       "(0008,1140) SQ -1 [] (0010,0010) PN 2 'AB'"},
      {"defined length 0: one empty item", Bytes().Ex(0x0008, 0x1140, "SQ", "").Ex(0x0010, 0x0010, "PN", "AB").b,
       "(0008,1140) SQ -1 [] (0010,0010) PN 2 'AB'"},
      {"defined-length sequence and item, in place",
       Bytes()
           .Ex(0x0008, 0x1140, "SQ", Bytes().Item(10).Ex(0x0008, 0x1155, "UI", "12").b)
           .Ex(0x0010, 0x0010, "PN", "AB")
           .b,
       "(0008,1140) SQ -1 [(0008,1155) UI 2 '12'] (0010,0010) PN 2 'AB'"},
      {"defined-length sequence longer than the input", Bytes().Ex(0x0008, 0x1140, "SQ", "", 100).b, "FAIL"},
      {"implicit defined length is never a sequence",
       Bytes().Im(0x0008, 0x1140, Bytes().Item(8).Im(0x0008, 0x1155, "", 0).b).b,
       "(0008,1140) -- 16 feff00e0080000000800551100000000"},
      {"implicit undefined length is a sequence",
       Bytes().SeqStart(0x0008, 0x1140, false).Item().Im(0x0008, 0x1155, "12").ItemEnd().SeqEnd().b,
       "(0008,1140) -- -1 [(0008,1155) -- 2 '12']"},
      {"missing sequence delimiter at the end", Bytes().SeqStart(0x0008, 0x1140).Item().Ex(0x0008, 0x1155, "UI", "12").b,
       "(0008,1140) SQ -1 [(0008,1155) UI 2 '12']"},
      {"top level ends after encapsulated pixel data",
       Bytes()
           .Ex(0x0028, 0x0010, "US", std::string("\x04\x00", 2))
           .Ex(0x7FE0, 0x0010, "OB", "", kUndefinedLength)
           .Item(0)
           .Item(4)
           .Raw("abcd")
           .SeqEnd()
           .Ex(0xFFFC, 0xFFFC, "OB", "zz")
           .b,
       "(0028,0010) US 2 0400 (7fe0,0010) OB -1 [(fffe,e000) -- 0|(fffe,e000) -- 4 'abcd']"},
      {"encapsulated pixel data inside an item ends only the pixel element",
       Bytes()
           .SeqStart(0x0088, 0x0200)
           .Item()
           .Ex(0x0028, 0x0010, "US", std::string("\x02\x00", 2))
           .Ex(0x7FE0, 0x0010, "OB", "", kUndefinedLength)
           .Item(0)
           .Item(2)
           .Raw("ic")
           .SeqEnd()
           .ItemEnd()
           .SeqEnd()
           .Ex(0x7FE0, 0x0010, "OB", "", kUndefinedLength)
           .Item(0)
           .Item(2)
           .Raw("px")
           .SeqEnd()
           .b,
       "(0088,0200) SQ -1 [(0028,0010) US 2 0200 (7fe0,0010) OB -1 [(fffe,e000) -- 0|(fffe,e000) -- 2 'ic']] "
       "(7fe0,0010) OB -1 [(fffe,e000) -- 0|(fffe,e000) -- 2 'px']"},
      {"fragment longer than the input",
       Bytes().Ex(0x7FE0, 0x0010, "OB", "", kUndefinedLength).Item(0).Item(9).Raw("abcd").b, "FAIL"},
      {"32-bit lengths of the newer VRs",
       Bytes()
           .Ex(0x0018, 0x9219, "OD", std::string(8, '\x01'))
           .Ex(0x0018, 0x9220, "OF", std::string(4, '\x02'))
           .Ex(0x0018, 0x9221, "OL", std::string(4, '\x03'))
           .Ex(0x0018, 0x9222, "OV", std::string(8, '\x04'))
           .Ex(0x0018, 0x9223, "SV", std::string(8, '\x05'))
           .Ex(0x0018, 0x9224, "UC", "uc")
           .Ex(0x0018, 0x9225, "UR", "ur")
           .Ex(0x0018, 0x9226, "UV", std::string(8, '\x06'))
           .Ex(0x0020, 0x0010, "SH", "12")
           .b,
       "(0018,9219) OD 8 0101010101010101 (0018,9220) OF 4 02020202 (0018,9221) OL 4 03030303 "
       "(0018,9222) OV 8 0404040404040404 (0018,9223) SV 8 0505050505050505 (0018,9224) UC 2 'uc' "
       "(0018,9225) UR 2 'ur' (0018,9226) UV 8 0606060606060606 (0020,0010) SH 2 '12'"},
      {"big endian after the meta group",
       [&] {
         Bytes b = Meta("1.2.840.10008.1.2.2");
         // The meta group is already encoded at this point and stays little endian; the flag
         // affects only what is appended from here on. The decoder has to make the same switch
         // itself where group 0002 ends, from the transfer syntax value it has just read.
         b.big = true;
         // The flag turns only tags and lengths; Ex appends values as given, so the literals are
         // big endian by hand. In the expected text the single US, SS, UL and FD values come out
         // little endian, 00 04 as 0400 and 00 00 01 00 as 00010000, while the pair of US values
         // and the OB bytes keep their stream order.
         b.Ex(0x0008, 0x0060, "CS", "CT")
             .Ex(0x0028, 0x0010, "US", std::string("\x00\x04", 2))
             .Ex(0x0028, 0x0034, "US", std::string("\x00\x01\x00\x02", 4))
             .Ex(0x0028, 0x1052, "FD", std::string("\xC0\x02\x00\x00\x00\x00\x00\x00", 8))
             .Ex(0x0028, 0x1053, "SS", std::string("\xFF\xFE", 2))
             .Ex(0x0028, 0x1054, "OB", std::string("\x01\x02", 2))
             .SeqStart(0x0040, 0x0260)
             .Item()
             .Ex(0x0008, 0x0100, "UL", std::string("\x00\x00\x01\x00", 4))
             .ItemEnd()
             .SeqEnd();
         return b.b;
       }(),
       "(0002,0010) UI 19 '1.2.840.10008.1.2.2' (0008,0060) CS 2 'CT' (0028,0010) US 2 0400 "
       "(0028,0034) US 4 00010002 (0028,1052) FD 8 " + [&] {
         std::string h;
         for (unsigned char c : fd) {
           char x[3];
           std::snprintf(x, sizeof x, "%02x", c);
           h += x;
         }
         return h;
       }() + " (0028,1053) SS 2 feff (0028,1054) OB 2 0102 (0040,0260) SQ -1 [(0008,0100) UL 4 00010000]"},
      {"a transfer syntax the table does not know keeps little endian",
       Meta("1.2.3").Ex(0x0008, 0x0060, "CS", "CT").Ex(0x0028, 0x0010, "US", std::string("\x04\x00", 2)).b,
       "(0002,0010) UI 5 '1.2.3' (0008,0060) CS 2 'CT' (0028,0010) US 2 0400"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DecodeText(r.bytes), r.expected) << r.name;
  }
}

TEST(DicomDecode, ValueOffsetsCarryTheBaseAtEveryLevel) {
  // The two sequences cover both ways of ending one, by delimiter and by length. The base of 1000
  // is simply added, so the value at 84 is reported as 1084 although it lies inside an item.
  const std::string bytes = Bytes()
                                .Ex(0x0008, 0x0060, "CS", "CT")                              // value at 8
                                .SeqStart(0x0008, 0x1140)                                    // 10..21
                                .Item()                                                      // 22..29
                                .Ex(0x0008, 0x1155, "UI", "12")                              // value at 38
                                .ItemEnd()
                                .SeqEnd()
                                .Ex(0x0008, 0x1150, "SQ", Bytes().Item(10).Ex(0x0008, 0x0100, "SH", "ab").b)
                                .b;
  // (0008,1150) starts at 56: header 12, item 8, element header 8 -> value at 84.
  EXPECT_EQ(DecodeText(bytes, true, 1000),
            "(0008,0060) CS 2@1008 'CT' (0008,1140) SQ -1 [(0008,1155) UI 2@1038 '12'] "
            "(0008,1150) SQ -1 [(0008,0100) SH 2@1084 'ab']");
  // Decoding from a read position leaves it at the end.
  dicomnet::ByteStream s = fixture::StreamOf("xx" + bytes);
  // Offsets count from the start of the stream, not from the read position: the 2 bytes skipped
  // and the 8-byte header put the first value at 10.
  s.Seek(2, 0);
  std::vector<dicomnet::DicomDataSet> out;
  ASSERT_EQ(dicomnet::DecodeDataSet(out, s, 1, -1, 0), 1);
  EXPECT_EQ(out[0].Get(0x0008, 0x0060)->ValueOffset(), 10u);
  EXPECT_TRUE(s.AtEnd());
}

TEST(DicomDecode, ValuesAboveTheKeptSizeAreCheckedButNotCopied) {
  auto decode = [](const std::string& bytes, uint32_t keep) {
    dicomnet::ByteStream s = fixture::StreamOf(bytes);
    std::vector<dicomnet::DicomDataSet> out;
    if (!dicomnet::DecodeDataSet(out, s, 1, -1, 0, keep)) return std::string("FAIL");
    return fixture::Describe(out[0], true);
  };
  // The UI value takes bytes 8 to 11, the sequence header 12 to 23 and the item header 24 to 31,
  // so the 12-byte OB header puts its value at 44. Its 6 bytes and two delimiters of 8 end at 66,
  // and another 12-byte header puts the OW value at 78.
  const std::string set = Bytes()
                              .Ex(0x0008, 0x0018, "UI", "1.23")
                              .SeqStart(0x0008, 0x1140)
                              .Item()
                              .Ex(0x0008, 0x1155, "OB", std::string(6, 'q'))
                              .ItemEnd()
                              .SeqEnd()
                              .Ex(0x7FE0, 0x0010, "OW", std::string(8, 'p'))
                              .b;
  // Tag, VR, length and offset stay; the bytes of the long values do not,
  // in sequences too.
  EXPECT_EQ(decode(set, 4),
            "(0008,0018) UI 4@8 '1.23' (0008,1140) SQ -1 [(0008,1155) OB 6@44] (7fe0,0010) OW 8@78");
  EXPECT_EQ(decode(set, 8), fixture::DecodeText(set, true)) << "a value of exactly the size is kept";
  // A long value that runs past the end fails as before: not copied is not unchecked.
  EXPECT_EQ(decode(set.substr(0, set.size() - 1), 4), "FAIL");
  // Encapsulated fragments too.
  const std::string encapsulated =
      Bytes().U16(0x7FE0).U16(0x0010).Raw("OB").U16(0).U32(kUndefinedLength).Item(0).Item(6).Raw("abcdef").SeqEnd().b;
  // The element header takes 12 bytes and each item header 8, so the empty item's value is at 20
  // and the second one's at 28.
  EXPECT_EQ(decode(encapsulated, 4), "(7fe0,0010) OB -1 [(fffe,e000) -- 0@20|(fffe,e000) -- 6@28]");
}

TEST(DicomDecode, PixelFragmentsAsItems) {
  // A stray tag with a length of 7 stands between the fragments. That length must not be followed:
  // skipping 7 bytes would swallow most of the next item header, and "z" would be lost.
  dicomnet::ByteStream s = fixture::StreamOf(Bytes().Item(4).Raw(std::string(4, '\0')).Item(3).Raw("abc").U16(0x0001).U16(0x0002).U32(7).Item(1).Raw("z").SeqEnd().Raw("rest").b);
  std::vector<dicomnet::DicomDataSet> items;
  ASSERT_EQ(dicomnet::DecodePixelFragments(items, s, 0), 1);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(fixture::Describe(items[0]), "(fffe,e000) -- 4 00000000");
  EXPECT_EQ(fixture::Describe(items[1]), "(fffe,e000) -- 3 'abc'");
  EXPECT_EQ(fixture::Describe(items[2]), "(fffe,e000) -- 1 'z'") << "another tag: only its header is passed";
  // The delimiter has been consumed and nothing after it, so a caller can go on reading at
  // whatever follows the fragments.
  EXPECT_EQ(s.Remaining(), 4);
}

namespace {

std::string Nested(int levels, bool definedLength) {
  if (definedLength) {
    std::string inner = Bytes().Ex(0x0010, 0x0010, "PN", "AB").b;
    // Lengths have to be known before they are written, so this form grows from the inside out.
    // The first item holds 10 bytes and its sequence 18, which makes 30 with the sequence header;
    // each level adds 20 bytes.
    for (int i = 0; i < levels; ++i) inner = Bytes().Ex(0x0008, 0x1140, "SQ", Bytes().Item(static_cast<uint32_t>(inner.size())).b + inner).b;
    return inner;
  }
  Bytes b;
  for (int i = 0; i < levels; ++i) b.SeqStart(0x0008, 0x1140).Item();
  b.Ex(0x0010, 0x0010, "PN", "AB");
  for (int i = 0; i < levels; ++i) b.ItemEnd().SeqEnd();
  return b.b;
}

}  // namespace

TEST(DicomDecode, NestingIsBoundedAtSixtyFourLevels) {
  for (bool defined : {false, true}) {
    SCOPED_TRACE(defined ? "defined lengths" : "undefined lengths");
    EXPECT_NE(DecodeText(Nested(64, defined)), "FAIL");
    EXPECT_EQ(DecodeText(Nested(65, defined)), "FAIL");
  }
  // A peer's 10,000 nested empty sequences fail cleanly instead of
  // exhausting the stack.
  Bytes deep;
  // Nothing is closed here, and about 200,000 bytes of input are enough for 10,000 levels: 12 for
  // a sequence header and 8 for an item header each.
  for (int i = 0; i < 10000; ++i) deep.SeqStart(0x0008, 0x1140).Item();
  EXPECT_EQ(DecodeText(deep.b), "FAIL");
}

TEST(DicomDecode, EveryCutOfAFixtureFailsOrSucceedsWithinItsBytes) {
  Bytes b = Meta("1.2.840.10008.1.2.1");
  b.Ex(0x0008, 0x0060, "CS", "CT")
      .SeqStart(0x0008, 0x1140)
      .Item()
      .Ex(0x0008, 0x1155, "UI", "1.2.3")
      .Ex(0x0018, 0x9220, "OF", "abcd")
      .ItemEnd()
      .SeqEnd()
      .Ex(0x0008, 0x1150, "SQ", Bytes().Item(10).Ex(0x0008, 0x0100, "SH", "ab").b)
      .Im(0x0010, 0x0010, "Doe")
      .Ex(0x7FE0, 0x0010, "OB", "", kUndefinedLength)
      .Item(0)
      .Item(4)
      .Raw("pix!")
      .SeqEnd();
  int failures = 0;
  // The cuts include 0 and the full size. A cut between two elements can leave a valid shorter
  // data set, so not each one has to fail, and the loop only counts.
  for (size_t cut = 0; cut <= b.size(); ++cut) {
    // The stream's buffer ends at the cut, so AddressSanitizer sees any read past it.
    if (DecodeText(b.b.substr(0, cut)) == "FAIL") ++failures;
  }
  EXPECT_NE(DecodeText(b.b), "FAIL");
  EXPECT_GT(failures, 0);
}

TEST(DicomDecode, SkipMetaGroupStopsAtTheFirstOtherGroup) {
  const std::string data = Bytes().Ex(0x0008, 0x0060, "CS", "CT").b;
  Bytes withMeta;
  // The group length says 0x1C, 28 bytes, but 41 follow it in this group. Skipping by that number
  // would stop at 40; the expected stop is 53, the 12 + 14 + 27 bytes of the three elements, so
  // the skip has to go by the tags.
  withMeta.Ex(0x0002, 0x0000, "UL", std::string("\x1C\x00\x00\x00", 4))
      .Ex(0x0002, 0x0001, "OB", std::string("\x00\x01", 2))
      .Ex(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.2");
  // The stream is set to big endian, yet the meta group is little endian: SkipMetaGroup has to
  // switch the stream before reading, and leaves it little endian on return.
  dicomnet::ByteStream s = fixture::StreamOf(withMeta.b + data, false);
  dicomnet::SkipMetaGroup(s);
  EXPECT_EQ(s.ReadPosition(), static_cast<int32_t>(withMeta.size()));
  EXPECT_EQ(s.GetLittleEndian(), 1);
  dicomnet::ByteStream none = fixture::StreamOf(data);
  dicomnet::SkipMetaGroup(none);
  // A tag has to be read before its group is known, so the position must be back at 0 when the
  // first one is foreign.
  EXPECT_EQ(none.ReadPosition(), 0);
  // Fifteen bytes are the first element of 12 and 3 bytes of the next tag; an incomplete header
  // ends the skip at the end of the stream.
  dicomnet::ByteStream cut = fixture::StreamOf(withMeta.b.substr(0, 15));
  dicomnet::SkipMetaGroup(cut);
  EXPECT_TRUE(cut.AtEnd());
}

TEST(DicomDecode, TransferSyntaxTableComparesExactly) {
  int implicitVr = -1, little = -1;
  EXPECT_EQ(dicomnet::LookupTransferSyntax("1.2.840.10008.1.2", &implicitVr, &little), 1);
  EXPECT_EQ(implicitVr, 1);
  EXPECT_EQ(little, 1);
  EXPECT_EQ(dicomnet::LookupTransferSyntax("1.2.840.10008.1.2.2", &implicitVr, &little), 1);
  EXPECT_EQ(implicitVr, 0);
  EXPECT_EQ(little, 0);
  for (const char* uid : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.50",
                          "1.2.840.10008.1.2.4.66", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.81"}) {
    EXPECT_EQ(dicomnet::LookupTransferSyntax(uid), 1) << uid;
  }
  // A trailing space, a different last digit, or a longer value that begins with a known one is
  // enough to miss: there is no trimming and no prefix match.
  for (const char* uid : {"1.2.840.10008.1.2 ", "1.2.840.10008.1.2.4.67", "1.2.840.10008.1.2.4.90",
                          "1.2.840.10008.1.2.1.99", ""}) {
    EXPECT_EQ(dicomnet::LookupTransferSyntax(uid), 0) << uid;
  }
}
