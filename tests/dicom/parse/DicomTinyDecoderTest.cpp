/*
 * Walks data sets built by DicomWriter with DicomTinyDecoder and checks which element addresses
 * end up in the map. The top-level walk has to step over sequences, private elements and fragments
 * and go on correctly behind them, which the tests show by finding a later element such as Rows or
 * Pixel Data. From the recorded addresses the decoder then lists items, decodes single items with
 * their nested elements, and splits Pixel Data into frames or fragments. Addresses point into the
 * walked buffer, so the buffer has to live as long as the map. The last test looks up the
 * dictionary that supplies VRs where the file has none.
 */
#include "dicom/parse/DicomTinyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomValueHelper.h"
#include "tests/support/DicomWriter.h"
#include "tests/support/LogCapture.h"

namespace {

// The walked bytes in a heap block of exactly their size, so that any read
// past the end is caught by the address sanitizer.
struct Walked {
  explicit Walked(const std::string& bytes) : data(bytes.begin(), bytes.end()) {
    count = decoder.DecodeDataSet(data.data(), data.size(), map);
  }
  std::vector<uint8_t> data;
  DicomTinyDecoder decoder;
  TagAddressMap map;
  int count = 0;
  // An absent element gives a marker text, so it cannot be mistaken for an element with an empty
  // value.
  std::string Text(uint32_t tag) const {
    const TagAddress* a = map.Find(tag);
    return a == nullptr ? "<absent>" : GetDicomText(a->value, a->length);
  }
};

// Since 7 is odd, the first 256 bytes all differ (0, 7, 14, 21 and so on), and a value taken from
// a wrong offset does not compare equal.
std::string Pixels(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7);
  return s;
}

// A small CT-like data set in any encoding.
DicomWriter CtDataSet(DicomWriter::Encoding e) {
  DicomWriter w(e);
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage)
      .Text(0x0008, 0x0060, "CS", "CT")
      .Text(0x0010, 0x0010, "PN", "Yamada^Taro")
      .UInt16(0x0028, 0x0010, 4)
      .UInt16(0x0028, 0x0011, 3)
      .UInt16(0x0028, 0x0100, 16)
      .PixelData(Pixels(24));
  return w;
}

// The first three fields choose how the file is written, the last three are what the decoder must
// report after the walk.
struct EncodingCase {
  DicomWriter::Encoding encoding;
  bool preamble;
  bool meta;
  int code;
  bool explicitVR;
  bool bigEndian;
};

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, WalksEveryUncompressedEncoding) {
  const EncodingCase& c = GetParam();
  DicomWriter w = CtDataSet(c.encoding);
  Walked walk(w.File(c.preamble, c.meta));
  // These fields describe the data set and not the meta group: an implicit VR file ends with
  // explicitVR false although its meta group is written in explicit VR.
  EXPECT_EQ(walk.decoder.transferSyntaxCode, c.code);
  EXPECT_EQ(walk.decoder.explicitVR, c.explicitVR);
  EXPECT_EQ(walk.decoder.bigEndian, c.bigEndian);
  EXPECT_FALSE(walk.decoder.encapsulated);
  const TagAddress* rows = walk.map.Find(kTagRows);
  ASSERT_NE(rows, nullptr);
  // A wrong byte order would show here: the big endian bytes 00 04 read as little endian give
  // 1024.
  EXPECT_EQ(walk.decoder.ReadUInt16(*rows), 4);
  EXPECT_EQ(walk.Text(DicomTag(0x0010, 0x0010)), "Yamada^Taro");
  EXPECT_EQ(walk.Text(DicomTag(0x0008, 0x0060)), "CT");
  const TagAddress* pixel = walk.map.Find(kTagPixelData);
  ASSERT_NE(pixel, nullptr);
  EXPECT_EQ(pixel->length, 24u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixel->value), 24), Pixels(24));
  // The offset counts from the first byte of the file, preamble included, to the element's tag and
  // not to its value.
  EXPECT_EQ(pixel->element - walk.data.data(), pixel->offset);
  if (c.meta) {
    const TagAddress* ts = walk.map.Find(kTagTransferSyntaxUid);
    ASSERT_NE(ts, nullptr);
    const TagAddress* gl = walk.map.Find(DicomTag(0x0002, 0x0000));
    ASSERT_NE(gl, nullptr);
    // The first meta element follows the 128 preamble bytes and the four bytes "DICM", hence 132.
    EXPECT_EQ(gl->offset, c.preamble ? 132 : 0);
    EXPECT_EQ(gl->length, 0u);  // a group length is recorded without its value
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, EncodingTest,
    ::testing::Values(
        EncodingCase{DicomWriter::kExplicitLittle, true, true, 2, true, false},
        EncodingCase{DicomWriter::kImplicitLittle, true, true, 0, false, false},
        EncodingCase{DicomWriter::kExplicitBig, true, true, 3, true, true},
        // Without preamble: the group length's "UL" shows explicit VR.
        EncodingCase{DicomWriter::kExplicitLittle, false, true, 2, true, false},
        EncodingCase{DicomWriter::kImplicitLittle, false, true, 0, false, false},
        EncodingCase{DicomWriter::kExplicitBig, false, true, 3, true, true},
        // A raw data set: implicit VR unless it starts with (0008,0005) or (0008,0008) CS.
        EncodingCase{DicomWriter::kImplicitLittle, false, false, 0, false, false}));

TEST(DicomWalk, RawExplicitDataSetDetectedByItsFirstElement) {
  DicomWriter w(DicomWriter::kExplicitLittle);
  // Character set as CS in the first element is one of the two openings that mark a raw data set
  // as explicit VR.
  w.Text(0x0008, 0x0005, "CS", "ISO_IR 100");
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage).UInt16(0x0028, 0x0010, 7);
  Walked walk(w.File(false, false));
  EXPECT_TRUE(walk.decoder.explicitVR);
  ASSERT_NE(walk.map.Find(kTagRows), nullptr);
  EXPECT_EQ(walk.decoder.ReadUInt16(*walk.map.Find(kTagRows)), 7);

  // Starting with (0008,0016) it is read as implicit VR: nonsense, but bounded.
  DicomWriter x(DicomWriter::kExplicitLittle);
  // In implicit VR the four bytes behind the tag are the length. The bytes "UI" and the two-byte
  // length 26 then read as 0x001A4955, about 1.7 million, far past the end, so Rows is never
  // reached.
  x.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage).UInt16(0x0028, 0x0010, 7);
  Walked nonsense(x.File(false, false));
  EXPECT_FALSE(nonsense.decoder.explicitVR);
  EXPECT_EQ(nonsense.map.Find(kTagRows), nullptr);
}

TEST(DicomWalk, PreambleOnlyWithDicmAt128) {
  std::string file = CtDataSet(DicomWriter::kExplicitLittle).File();
  Walked good(file);
  EXPECT_NE(good.map.Find(kTagPixelData), nullptr);
  std::string other = file;
  // One changed byte of "DICM" is enough for the preamble not to be recognised.
  other[128] = 'X';
  Walked bad(other);  // walked from byte 0: the zero preamble reads as (0000,0000)
  ASSERT_NE(bad.map.Find(DicomTag(0, 0)), nullptr);
  EXPECT_EQ(bad.map.Find(DicomTag(0, 0))->offset, 0);
  EXPECT_EQ(good.map.Find(DicomTag(0, 0)), nullptr);
  // 131 bytes are one short of a preamble with its mark. The zeros can only read as (0000,0000)
  // again and again, and a tag is recorded once.
  Walked tiny(std::string(131, '\0') );
  EXPECT_LE(tiny.count, 1);
  Walked empty(std::string{});
  EXPECT_EQ(empty.count, 0);
}

TEST(DicomWalk, TransferSyntaxSettings) {
  // Both compressed syntaxes turn on encapsulated, but their elements are still walked as explicit
  // VR little endian.
  struct Case {
    std::string uid;
    int code;
    bool encapsulated;
  } cases[] = {
      {"1.2.840.10008.1.2.4.50", 4, true},
      {"1.2.840.10008.1.2.5", 22, true},
      {"1.2.3.4", 2, false},  // unknown: explicit VR little endian
  };
  for (const auto& c : cases) {
    DicomWriter w(DicomWriter::kExplicitLittle);
    w.UInt16(0x0028, 0x0010, 1);
    Walked walk(w.File(true, true, DicomWriter::kCtImageStorage, c.uid));
    EXPECT_EQ(walk.decoder.transferSyntaxCode, c.code) << c.uid;
    EXPECT_EQ(walk.decoder.encapsulated, c.encapsulated);
    EXPECT_TRUE(walk.decoder.explicitVR);
  }
}

TEST(DicomWalk, SequencesAndPrivateElements) {
  // The tags are deliberately not in ascending order below: the walk takes elements as they come
  // and needs no sorting.
  for (auto e : {DicomWriter::kExplicitLittle, DicomWriter::kImplicitLittle, DicomWriter::kExplicitBig}) {
    DicomWriter w(e);
    w.Text(0x0008, 0x0060, "CS", "CT");
    w.Text(0x0009, 0x0010, "LO", "PRIVATE CREATOR");
    // Defined length: recorded, nothing inside it.
    w.BeginSequence(0x0008, 0x1140, false).BeginItem(false).Text(0x0008, 0x1150, "UI", "1.2.3")
        .EndItem().EndSequence();
    // Undefined length: recorded; items, nested elements and delimiter not.
    w.BeginSequence(0x0008, 0x1110).BeginItem().Text(0x0008, 0x1155, "UI", "1.2.4")
        .UInt16(0x0028, 0x0010, 99).EndItem().BeginItem(false).Text(0x0010, 0x0020, "LO", "X")
        .EndItem().EndSequence();
    w.UInt16(0x0028, 0x0010, 5);
    w.Text(0x0008, 0x0060, "CS", "MR");  // a second occurrence is not recorded
    Walked walk(w.File());
    EXPECT_EQ(walk.Text(DicomTag(0x0008, 0x0060)), "CT");
    // Elements of an odd group are private and are stepped over without being recorded.
    EXPECT_EQ(walk.map.Find(DicomTag(0x0009, 0x0010)), nullptr);
    EXPECT_EQ(walk.map.Find(DicomTag(0x0008, 0x1150)), nullptr);
    EXPECT_EQ(walk.map.Find(DicomTag(0x0008, 0x1155)), nullptr);
    EXPECT_EQ(walk.map.Find(DicomTag(0x0010, 0x0020)), nullptr);
    EXPECT_EQ(walk.map.Find(kTagItem), nullptr);
    EXPECT_EQ(walk.map.Find(kTagSequenceDelimitation), nullptr);
    const TagAddress* ref = walk.map.Find(DicomTag(0x0008, 0x1110));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->length, kUndefinedLength);
    // In implicit VR the file carries no VR, so SQ has to come from the dictionary.
    EXPECT_EQ(ref->vr, kVrSQ);
    ASSERT_NE(walk.map.Find(DicomTag(0x0008, 0x1140)), nullptr);
    ASSERT_NE(walk.map.Find(kTagRows), nullptr);
    // The value is 5 and not 99: Rows inside the item must not take the place of Rows at the top
    // level, although it comes first.
    EXPECT_EQ(walk.decoder.ReadUInt16(*walk.map.Find(kTagRows)), 5);

    // Items of both sequences, and one item decoded with its nested elements.
    TagAddressList items;
    EXPECT_TRUE(walk.decoder.FindItemAddressList(walk.map, DicomTag(0x0008, 0x1110), items));
    // One item has an undefined and one a defined length, and both are listed.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].length, kUndefinedLength);
    TagAddressMap itemMap;
    // Either output may be null; here only the map is filled.
    walk.decoder.DecodeItem(nullptr, &itemMap, items[0]);
    ASSERT_NE(itemMap.Find(kTagRows), nullptr);
    EXPECT_EQ(walk.decoder.ReadUInt16(*itemMap.Find(kTagRows)), 99);
    // Unlike the top-level walk, decoding an item also records the item's own tag.
    EXPECT_NE(itemMap.Find(kTagItem), nullptr);
    TagAddressList defined;
    // The return value is the number of items found, here the single one of defined length.
    EXPECT_EQ(walk.decoder.GetItemAddressList(*walk.map.Find(DicomTag(0x0008, 0x1140)), defined), 1);
  }
}

// A DICOMDIR-like record: an item with a nested undefined-length sequence is
// decoded completely, the elements behind the nested sequence included.
TEST(DicomWalk, DecodeItemWithNestedSequence) {
  // The nested sequence and its item of undefined and of defined length:
  // both are entered.
  for (bool undefined : {true, false}) {
    // The first record holds a type, a nested sequence and a file ID behind it. The second record
    // follows so that decoding too far would be noticed.
    DicomWriter w(DicomWriter::kExplicitLittle);
    w.BeginSequence(0x0004, 0x1220).BeginItem()
        .Text(0x0004, 0x1430, "CS", "IMAGE")
        .BeginSequence(0x0008, 0x1140, undefined).BeginItem(undefined)
        .Text(0x0008, 0x1150, "UI", "1.2").EndItem().EndSequence()
        .Text(0x0004, 0x1500, "CS", "IMAGES\\A.DCM")
        .EndItem()
        .BeginItem().Text(0x0004, 0x1430, "CS", "SERIES").EndItem()
        .EndSequence();
    Walked walk(w.File(true, true, kMediaStorageDirectoryUid));
    TagAddressList records;
    ASSERT_TRUE(walk.decoder.FindItemAddressList(walk.map, DicomTag(0x0004, 0x1220), records));
    ASSERT_EQ(records.size(), 2u);
    TagAddressList list;
    TagAddressMap map;
    int n = walk.decoder.DecodeItem(&list, &map, records[0]);
    // The count returned is that of the listed addresses, nested ones included.
    EXPECT_EQ(n, static_cast<int>(list.size()));
    ASSERT_NE(map.Find(DicomTag(0x0004, 0x1500)), nullptr);
    std::vector<std::string> parts;
    const TagAddress* file = map.Find(DicomTag(0x0004, 0x1500));
    // The backslash separates values in DICOM, so the file ID IMAGES\A.DCM comes back as two parts
    // of a path.
    SplitDicomValues(parts, file->value, file->length);
    EXPECT_EQ(parts, (std::vector<std::string>{"IMAGES", "A.DCM"}));
    // DecodeItem puts the elements of all levels into one map, so the element from inside the
    // nested sequence is found next to those of the record.
    ASSERT_NE(map.Find(DicomTag(0x0008, 0x1150)), nullptr) << undefined;
    EXPECT_EQ(walk.Text(DicomTag(0x0008, 0x1150)), "<absent>");  // never at the top level
    const TagAddress* type = map.Find(DicomTag(0x0004, 0x1430));
    EXPECT_EQ(GetDicomText(type->value, type->length), "IMAGE");
    // The second record is not part of the first.
    for (const auto& a : list) EXPECT_LT(a.offset, records[1].offset);
  }
}

// OD, OL, OV, SV, UC, UR, UV (and UT, OF, UN) carry a 4-byte length; the
// walk continues correctly behind them.
TEST(DicomWalk, LongLengthFormVrs) {
  for (const char* vr : {"OD", "OL", "OV", "SV", "UC", "UR", "UV", "UT", "OF", "UN", "OB"}) {
    // In the long form two reserved bytes stand between the VR and the length. Reading a two-byte
    // length there would give 0, and the walk would continue inside the value.
    for (auto e : {DicomWriter::kExplicitLittle, DicomWriter::kExplicitBig}) {
      DicomWriter w(e);
      std::string value(0x0102, 'a');  // 258 bytes: a 2-byte reading would be wrong
      w.Element(0x0018, 0x9999, vr, value);
      w.UInt16(0x0028, 0x0010, 42);
      Walked walk(w.File());
      const TagAddress* a = walk.map.Find(DicomTag(0x0018, 0x9999));
      ASSERT_NE(a, nullptr) << vr;
      EXPECT_EQ(a->length, 258u) << vr;
      // Four bytes of tag, two of VR, two reserved and four of length make 12.
      EXPECT_EQ(a->value - a->element, 12) << vr;
      // Rows is found only if the walk moved on by exactly 12 + 258 bytes.
      ASSERT_NE(walk.map.Find(kTagRows), nullptr) << vr;
      EXPECT_EQ(walk.decoder.ReadUInt16(*walk.map.Find(kTagRows)), 42) << vr;
    }
  }
}

TEST(DicomWalk, EmptyValues) {
  DicomWriter w(DicomWriter::kExplicitLittle);
  // An element without a value is still recorded, with length 0, and its 8-byte header is all that
  // is stepped over.
  w.Element(0x0010, 0x0010, "PN", "").Element(0x0008, 0x0016, "UI", "")
      .Text(0x0020, 0x0013, "IS", "7");
  Walked walk(w.File());
  const TagAddress* name = walk.map.Find(DicomTag(0x0010, 0x0010));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->length, 0u);
  EXPECT_EQ(GetDicomText(name->value, name->length), "");
  const TagAddress* sop = walk.map.Find(kTagSopClassUid);
  ASSERT_NE(sop, nullptr);
  // An empty UID matches no class, even though the element exists.
  EXPECT_EQ(GetSopClassIndex(sop->value, sop->length), -1);
  const TagAddress* number = walk.map.Find(DicomTag(0x0020, 0x0013));
  EXPECT_EQ(ParseDicomIntegerString(number->value, number->length), 7);
}

// An undefined-length sequence the dictionary does not know (private, in
// implicit VR) or of VR UN is walked as a sequence: Pixel Data behind it is found.
TEST(DicomWalk, UnknownOrUnSequenceBeforePixelData) {
  {
    // Implicit VR has no VR in the file and the dictionary has no entry for the private tag, so
    // the undefined length is the only sign of a sequence.
    DicomWriter w(DicomWriter::kImplicitLittle);
    w.UInt16(0x0028, 0x0010, 2).Text(0x0029, 0x0010, "LO", "ACME 1.0");
    // A second unknown sequence is nested inside with an item of defined length, so both ways of
    // ending an item occur on the way to Pixel Data.
    w.BeginSequence(0x0029, 0x1010).BeginItem().Text(0x0029, 0x1011, "LO", "x")
        .BeginSequence(0x0029, 0x1012).BeginItem(false).UInt16(0x0029, 0x1013, 1).EndItem().EndSequence()
        .EndItem().EndSequence();
    w.UInt16(0x0028, 0x0011, 2).PixelData(Pixels(8));
    Walked walk(w.File());
    EXPECT_NE(walk.map.Find(kTagColumns), nullptr);
    ASSERT_NE(walk.map.Find(kTagPixelData), nullptr);
    EXPECT_EQ(walk.map.Find(kTagPixelData)->length, 8u);
  }
  {
    // Explicit VR UN of undefined length: its value is implicit VR little endian.
    for (auto e : {DicomWriter::kExplicitLittle, DicomWriter::kExplicitBig}) {
      // The content is built in implicit VR little endian whatever the outer encoding is, and is
      // then put in as raw bytes.
      DicomWriter inner(DicomWriter::kImplicitLittle);
      // The raw bytes at the end are the sequence delimiter (FFFE,E0DD) with length 0 in little
      // endian. They are written by hand because the sequence is opened by a bare header and not
      // by BeginSequence.
      inner.BeginItem().Text(0x0008, 0x1150, "UI", "1.2")
          .BeginSequence(0x0009, 0x1001).BeginItem().EndItem().EndSequence()
          .EndItem().Raw(std::string("\xFE\xFF\xDD\xE0\0\0\0\0", 8));
      DicomWriter w(e);
      w.UInt16(0x0028, 0x0010, 2);
      w.Header(0x0011, 0x1010, "UN", kUndefinedLength).Raw(inner.DataSet());
      w.UInt16(0x0028, 0x0011, 2).PixelData(Pixels(8));
      Walked walk(w.File());
      ASSERT_NE(walk.map.Find(kTagColumns), nullptr);
      // The value 2 shows that the walk went back to the outer byte order and VR form behind the
      // sequence; in big endian a wrong order would give 512.
      EXPECT_EQ(walk.decoder.ReadUInt16(*walk.map.Find(kTagColumns)), 2);
      ASSERT_NE(walk.map.Find(kTagPixelData), nullptr);
    }
  }
}

TEST(DicomWalk, EncapsulatedPixelDataFragments) {
  for (bool definedLength : {false, true}) {
    DicomWriter w(DicomWriter::kExplicitLittle);
    w.UInt16(0x0028, 0x0010, 2);
    DicomWriter frags(DicomWriter::kExplicitLittle);
    frags.EncapsulatedPixelData({"abcd", "efghij"});
    // For the second pass the 12-byte element header in front and the 8-byte delimiter at the end
    // are cut off. What is left are the items: 8 bytes for the empty table, 8 + 4 and 8 + 6 for
    // the fragments, 34 in all.
    std::string px = frags.DataSet();
    if (definedLength) {
      // Written with a defined OB length (no delimiter): still fragments.
      std::string items = px.substr(12, px.size() - 12 - 8);
      w.Header(0x7FE0, 0x0010, "OB", static_cast<uint32_t>(items.size())).Raw(items);
    } else {
      w.Raw(px);
    }
    // Found again below, this element proves that the walk continued at the right place behind the
    // fragments.
    w.Element(0xFFFC, 0xFFFC, "OB", std::string(4, '\0'));  // trailing padding
    Walked walk(w.File(true, true, DicomWriter::kCtImageStorage, "1.2.840.10008.1.2.4.70"));
    const TagAddress* pixel = walk.map.Find(kTagPixelData);
    ASSERT_NE(pixel, nullptr);
    // Both forms are recorded with an undefined length, so later code needs to know only one form
    // of encapsulated data.
    EXPECT_EQ(pixel->length, kUndefinedLength);
    TagAddressList list;
    EXPECT_TRUE(walk.decoder.GetPixelDataAddressList(walk.map, list));
    // The first entry is the offset table, which is empty here; the two fragments follow in file
    // order.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].length, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[2].value), list[2].length), "efghij");
    EXPECT_EQ(list[1].vr, kVrOB);
    EXPECT_NE(walk.map.Find(DicomTag(0xFFFC, 0xFFFC)), nullptr);
  }
}

TEST(DicomWalk, FramesOfNativePixelData) {
  // One frame has 4 x 3 pixels of two bytes, so 24 bytes. With "3" the 72 bytes are cut into three
  // entries, with "5" only the three that fit are listed, and "0" lists none. One frame or no
  // frame count gives the whole 72 bytes as one entry, although a frame would need only 24.
  struct Case {
    const char* frames;  // null: absent
    size_t pixelBytes;
    size_t entries;
    size_t length;
  } cases[] = {
      {"3", 3 * 24, 3, 24}, {"1", 72, 1, 72}, {nullptr, 72, 1, 72}, {"0", 72, 0, 0},
      {"5", 3 * 24, 3, 24},  // frames past the value are not listed
      {"", 72, 1, 72}, {"  ", 72, 1, 72},  // an empty value counts as absent
  };
  for (const auto& c : cases) {
    for (auto e : {DicomWriter::kExplicitLittle, DicomWriter::kExplicitBig}) {
      DicomWriter w(e);
      if (c.frames != nullptr) w.Text(0x0028, 0x0008, "IS", c.frames);
      w.UInt16(0x0028, 0x0002, 1).UInt16(0x0028, 0x0010, 4).UInt16(0x0028, 0x0011, 3)
          .UInt16(0x0028, 0x0100, 16).PixelData(Pixels(c.pixelBytes));
      Walked walk(w.File());
      TagAddressList list;
      // The call succeeds even when the list stays empty: true says that Pixel Data was found, not
      // that there are frames.
      EXPECT_TRUE(walk.decoder.GetPixelDataAddressList(walk.map, list));
      ASSERT_EQ(list.size(), c.entries) << (c.frames ? c.frames : "absent");
      for (size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k].length, c.length);
        // Frames lie back to back: entry 2 of the first case starts 48 bytes into the value.
        EXPECT_EQ(list[k].value, walk.map.Find(kTagPixelData)->value + k * c.length);
      }
    }
  }
  // No frame size: an error line and the whole value as one entry.
  LogCapture log;
  DicomWriter w(DicomWriter::kExplicitLittle);
  // Rows, Columns and Bits Allocated are left out, so the frame size cannot be computed and the
  // two frames cannot be cut.
  w.Text(0x0028, 0x0008, "IS", "2").PixelData(Pixels(8));
  Walked walk(w.File());
  TagAddressList list;
  EXPECT_TRUE(walk.decoder.GetPixelDataAddressList(walk.map, list));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(log.Contains("[ERROR]"));
  EXPECT_TRUE(log.Contains("DicomTinyDecoder::GetPixelDataAddressList"));
  // Without Pixel Data in the map the call fails.
  TagAddressMap none;
  EXPECT_FALSE(walk.decoder.GetPixelDataAddressList(none, list));
}

// Checks that every recorded address lies inside the walked bytes.
void ExpectInside(const std::vector<uint8_t>& data, const TagAddress& a) {
  const uint8_t* begin = data.data();
  const uint8_t* end = begin + data.size();
  ASSERT_GE(a.element, begin);
  ASSERT_LT(a.element, end);
  if (a.value != nullptr && a.length != kUndefinedLength) {
    ASSERT_GE(a.value, begin);
    ASSERT_LE(a.value + a.length, end);
  }
}

// Every prefix of a fixture is walked, listed and decoded without reading
// past its end; whatever is recorded lies inside it.
TEST(DicomWalk, TruncationSweep) {
  std::vector<std::string> fixtures;
  for (auto e : {DicomWriter::kExplicitLittle, DicomWriter::kImplicitLittle, DicomWriter::kExplicitBig}) {
    DicomWriter w(e);
    // Two frames of 2 x 2 pixels at two bytes are 16 bytes. Together with nested, private and
    // defined-length sequences, a cut can fall into each kind of structure.
    w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage).Text(0x0028, 0x0008, "IS", "2");
    w.BeginSequence(0x0008, 0x1110).BeginItem().Text(0x0008, 0x1155, "UI", "1.2")
        .BeginSequence(0x0008, 0x1140, false).BeginItem(false).Text(0x0008, 0x1150, "UI", "1.3")
        .EndItem().EndSequence().EndItem().EndSequence();
    w.BeginSequence(0x0029, 0x1010).BeginItem().EndItem().EndSequence();
    w.UInt16(0x0028, 0x0002, 1).UInt16(0x0028, 0x0010, 2).UInt16(0x0028, 0x0011, 2)
        .UInt16(0x0028, 0x0100, 16).PixelData(Pixels(16));
    fixtures.push_back(w.File());
  }
  DicomWriter enc(DicomWriter::kExplicitLittle);
  enc.UInt16(0x0028, 0x0010, 2).EncapsulatedPixelData({"abcd", "ef"});
  fixtures.push_back(enc.File(true, true, DicomWriter::kCtImageStorage, "1.2.840.10008.1.2.4.50"));

  for (const std::string& full : fixtures) {
    // The range includes the empty prefix and the complete file. Each prefix gets its own heap
    // block, so reading one byte too far leaves the allocation.
    for (size_t n = 0; n <= full.size(); ++n) {
      Walked walk(full.substr(0, n));
      for (const auto& [tag, a] : walk.map) {
        ExpectInside(walk.data, a);
        TagAddressList items;
        // Called for every recorded address, sequence or not, so the lister must also cope with
        // plain values.
        walk.decoder.GetItemAddressList(a, items);
        for (const auto& item : items) {
          ExpectInside(walk.data, item);
          TagAddressList nested;
          // Here only the list is filled and the map is null, the reverse of the call in
          // SequencesAndPrivateElements.
          walk.decoder.DecodeItem(&nested, nullptr, item);
          for (const auto& x : nested) ExpectInside(walk.data, x);
        }
      }
      TagAddressList frames;
      LogCapture quiet;
      walk.decoder.GetPixelDataAddressList(walk.map, frames);
      for (const auto& f : frames) ExpectInside(walk.data, f);
      // Only the complete file is required to yield Pixel Data; for a shorter one the addresses
      // just have to stay inside.
      if (n == full.size()) {
        EXPECT_NE(walk.map.Find(kTagPixelData), nullptr);
      }
    }
  }
}

TEST(DicomDictionary, KnowsSequencesAndContextCodes) {
  // Called before the first lookup, as the entries are searched in the table that it builds.
  BuildDicomDictionary();
  // Pixel Data may be OB or OW and (0028,0106) may be US or SS, depending on other elements. Their
  // entries therefore hold a lower-case code and not a real VR, and code that uses an entry's VR
  // has to expect that.
  struct Case {
    uint32_t tag;
    uint16_t vr;
  } cases[] = {
      {DicomTag(0x0008, 0x1140), kVrSQ},
      {DicomTag(0x0028, 0x0010), DicomVr('U', 'S')},
      {kTagPixelData, DicomVr('o', 'x')},
      {DicomTag(0x0028, 0x0106), DicomVr('x', 's')},
      {kTagItem, DicomVr('n', 'a')},
      {DicomTag(0x0004, 0x1220), kVrSQ},
      {DicomTag(0x0002, 0x0000), DicomVr('U', 'L')},
  };
  for (const auto& c : cases) {
    const DicomDictionaryEntry* e = FindDicomDictionaryEntry(c.tag);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->vr, c.vr);
  }
  EXPECT_EQ(FindDicomDictionaryEntry(DicomTag(0x0029, 0x1010)), nullptr);  // private
  EXPECT_EQ(FindDicomDictionaryEntry(DicomTag(0x0008, 0x0000)), nullptr);  // group length
}

}  // namespace
