// The data-set model and the encoder: golden bytes, group lengths, the
// item modes, flattening, and decode(encode(x)) round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DicomBytes.h"
#include "receiver/dicomnet/DicomCodec.h"

using namespace dicomnet;
using fixture::Bytes;
using fixture::Describe;

namespace {

// Data sets are built by hand, run through EncodeDataSet by Encoded, and checked either against
// raw bytes or against the text that fixture::DecodeText makes of them. Item, Text and Sequence
// nest into one another to form the input, and the expected side is written out independently of
// the encoder. The stream kind picks the byte order, kFixed for little endian and kNetwork for big
// endian. Results travel as std::string with an explicit size, so NUL bytes in lengths and padding
// survive the comparison. The first test covers the model itself, whose ordering and copying the
// encoding tests build on.
std::string Encoded(const DicomDataSet& set, int mode, bool little = true) {
  ByteStream s(0, little ? ByteStream::Kind::kFixed : ByteStream::Kind::kNetwork);
  EncodeDataSet(s, set, -1, mode);
  return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.Size()));
}

// Elements go in one by one, so of two with the same tag the later one wins. An empty list gives
// an empty item, which the round trip below needs.
DicomDataSet Item(std::initializer_list<DicomElement> elements) {
  DicomDataSet d;
  for (const DicomElement& e : elements) d.Insert(e);
  return d;
}

// The final false selects NUL padding: "1.2" becomes the four bytes 31 2e 32 00. With true, as for
// the patient name in the first test, the pad is a blank.
DicomElement Text(uint16_t g, uint16_t e, const char* vr, const std::string& text) {
  return DicomElement(g, e, VrCode({vr[0], vr[1], '\0'}), text, false);
}

// The undefined length makes the encoder close the sequence and its items with delimiters;
// DecodeText shows it as -1.
DicomElement Sequence(uint16_t g, uint16_t e, std::vector<DicomDataSet> items) {
  DicomElement s(g, e, kVrSQ, kUndefinedLength, nullptr);
  s.AppendItems(items);
  return s;
}

}  // namespace

TEST(DicomModel, ElementsAndSetsAreValuesWithCursors) {
  DicomElement pn(0x0010, 0x0010, VrCode("PN"), std::string("Doe"), true);
  EXPECT_EQ(pn.Length(), 4u);
  EXPECT_EQ(std::string(pn.Value().begin(), pn.Value().end()), "Doe ");
  // The text ends at its first NUL, so "junk" is dropped before "Doe" is padded to four bytes.
  pn.SetTextNulPadded(0x0010, 0x0010, VrCode("PN"), std::string("Doe\0junk", 8));
  EXPECT_EQ(std::string(pn.Value().begin(), pn.Value().end()), std::string("Doe\0", 4));
  pn.SetTextBlankPadded(0x0010, 0x0010, VrCode("LT"), std::string(5000, 'a'));
  EXPECT_EQ(pn.Length(), 4094u) << "texts are cut at 4,094 bytes";
  // The VR sets the width of the value, not the setter's name: US gives two bytes, low byte first.
  EXPECT_EQ(DicomElement::UInt8(0x0028, 0x0002, kVrUS, 3).Value(), (std::vector<unsigned char>{3, 0}));
  EXPECT_EQ(DicomElement::UInt32(0x0000, 0x0000, kVrUL, 0x01020304).Value(),
            (std::vector<unsigned char>{4, 3, 2, 1}));

  DicomDataSet set;
  set.Insert(Text(0x0010, 0x0020, "LO", "ID1"));
  set.Insert(Text(0x0008, 0x0060, "CS", "CT"));
  set.Insert(Text(0x0010, 0x0020, "LO", "ID2"));  // replaces
  EXPECT_EQ(set.Count(), 2);
  // The tag and value given here are placeholders; the first successful Find overwrites them.
  DicomElement out = DicomElement::UInt16(1, 1, kVrUS, 1);
  EXPECT_EQ(set.Find(out, 0x0010, 0x0020), 1);
  EXPECT_EQ(out.Text(), "ID2") << "NUL padding is not part of the text";
  EXPECT_EQ(set.Find(out, 0x0010, 0x0030), 0);
  EXPECT_EQ(out.Tag(), 0u) << "the output is cleared";
  // Iteration follows the tag, not the order of insertion: (0008,0060) went in second and comes
  // out first.
  ASSERT_EQ(set.First(out), 1);
  EXPECT_EQ(out.Tag(), TagOf(0x0008, 0x0060));
  ASSERT_EQ(set.Next(out), 1);
  EXPECT_EQ(out.Tag(), TagOf(0x0010, 0x0020));
  EXPECT_EQ(set.Next(out), 0);
  // Indexes start at 0 and run in tag order. GetAt still answers after Next has reached the end.
  EXPECT_EQ(set.GetAt(1, out), 1);
  EXPECT_EQ(out.Tag(), TagOf(0x0010, 0x0020));
  EXPECT_EQ(set.GetAt(2, out), 0);
  EXPECT_EQ(set.GetAt(-1, out), 0);

  // Item 0 is a copy of set with two elements; SetItem then appends item 1 with one element.
  DicomElement seq = Sequence(0x0008, 0x1140, {set});
  seq.SetItem(Item({Text(0x0008, 0x1150, "UI", "1.2")}));
  DicomElement copy = seq;
  seq.MutableItems()[0].Remove(0x0008, 0x0060);
  DicomDataSet item;
  ASSERT_EQ(copy.FirstItem(item), 1);
  EXPECT_EQ(item.Count(), 2) << "copies are deep";
  // NextItem goes on from the cursor that FirstItem placed, so these calls must stay in this
  // order. Stepping past the last item returns 0 and also clears the output.
  ASSERT_EQ(copy.NextItem(item), 1);
  EXPECT_EQ(item.Count(), 1);
  EXPECT_EQ(copy.NextItem(item), 0);
  EXPECT_TRUE(item.Empty());
  EXPECT_EQ(copy.GetItem(1, item), 1);
  EXPECT_EQ(copy.GetItem(2, item), 0);
  EXPECT_EQ(copy.HasItems(), 1);
  // Removing this tag from the sequence's item did not touch set, so the first Remove still finds
  // it and the second does not.
  EXPECT_EQ(set.Remove(0x0008, 0x0060), 1);
  EXPECT_EQ(set.Remove(0x0008, 0x0060), 0);
}

TEST(DicomEncode, GoldenBytesWithTheMetaGroupLengthRecomputed) {
  DicomDataSet set;
  // The stored 0 must come out as 40 (hex 28): 14 bytes for the version element plus 8 + 18 for
  // the padded UID. The length element does not count itself.
  set.Insert(DicomElement::UInt32(0x0002, 0x0000, kVrUL, 0));
  const unsigned char version[2] = {0, 1};
  set.Insert(DicomElement(0x0002, 0x0001, kVrOB, 2, version));
  set.Insert(Text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2"));
  set.Insert(Text(0x0008, 0x0016, "UI", "1.2"));
  set.Insert(Sequence(0x0008, 0x1140, {Item({Text(0x0008, 0x1150, "UI", "12")})}));
  Bytes want;
  // The literals contain NULs, so each needs its explicit length. Group 0002 is written with VRs,
  // the groups after it without.
  want.Raw(std::string("\x02\x00\x00\x00UL\x04\x00\x28\x00\x00\x00", 12))
      .Raw(std::string("\x02\x00\x01\x00OB\x00\x00\x02\x00\x00\x00\x00\x01", 14))
      .Raw(std::string("\x02\x00\x10\x00UI\x12\x00", 8) + std::string("1.2.840.10008.1.2\0", 18))
      .Im(0x0008, 0x0016, std::string("1.2\0", 4))
      .SeqStart(0x0008, 0x1140, false)
      .Item()
      .Im(0x0008, 0x1150, "12")
      .ItemEnd()
      .SeqEnd();
  EXPECT_EQ(Encoded(set, kEncodePlain), want.b);

  // With group 0002 alone nothing closes it: the stored length is kept.
  DicomDataSet metaOnly = set;
  metaOnly.Remove(0x0008, 0x0016);
  metaOnly.Remove(0x0008, 0x1140);
  // The value of the first element starts at byte 8, after four bytes of tag, two of VR and two of
  // length.
  EXPECT_EQ(Encoded(metaOnly, kEncodePlain).substr(8, 4), std::string(4, '\0'));
}

TEST(DicomEncode, GroupLengthAndItemModes) {
  DicomDataSet set;
  set.Insert(DicomElement::UInt32(0x0002, 0x0000, kVrUL, 0));
  set.Insert(Text(0x0002, 0x0010, "UI", "1.2"));
  // 99 is deliberately not the true length, so the rows show whether a mode keeps, drops or
  // recomputes it.
  set.Insert(DicomElement::UInt32(0x0008, 0x0000, kVrUL, 99));
  set.Insert(Text(0x0008, 0x0060, "CS", "CT"));
  set.Insert(Sequence(0x0008, 0x1140, {Item({Text(0x0008, 0x1150, "UI", "12")})}));
  set.Insert(Text(0x0010, 0x0010, "PN", "AB"));
  struct Row {
    int mode;
    std::string expected;
  };
  // The meta length is 12 (0c) in every row, 8 bytes of header plus the 4 of "1.2" with its NUL.
  // The modes below change the later groups.
  const std::string meta = "(0002,0000) UL 4 0c000000 (0002,0010) UI 4 312e3200 ";
  // 99 prints as 63000000 and passes through the plain and no-items modes unchanged, even where
  // the sequence is left out. The recomputed 52 prints as 34000000; its terms are the CS element,
  // the sequence header, the item header, the nested UID and the two delimiters.
  const Row rows[] = {
      {kEncodePlain, meta + "(0008,0000) -- 4 63000000 (0008,0060) -- 2 'CT' (0008,1140) -- -1 [(0008,1150) -- 2 '12'] (0010,0010) -- 2 'AB'"},
      {kEncodeNoGroupLengths, meta + "(0008,0060) -- 2 'CT' (0008,1140) -- -1 [(0008,1150) -- 2 '12'] (0010,0010) -- 2 'AB'"},
      // Group 0008 after its length: 10 + 8 + 8 + 10 + 8 + 8 bytes.
      {kEncodeGroupLengths, meta + "(0008,0000) -- 4 34000000 (0008,0060) -- 2 'CT' (0008,1140) -- -1 [(0008,1150) -- 2 '12'] (0010,0010) -- 2 'AB'"},
      {kEncodeNoItems, meta + "(0008,0000) -- 4 63000000 (0008,0060) -- 2 'CT' (0010,0010) -- 2 'AB'"},
  };
  for (const Row& r : rows) {
    const std::string bytes = Encoded(set, r.mode);
    EXPECT_EQ(fixture::DecodeText(bytes), r.expected) << r.mode;
  }
}

// Flattening lifts nested elements to the top level and drops the sequences around them. Each tag
// then appears once, in tag order. Walking the set in order, (0008,0060) meets CT then MR, and
// (0008,1150) meets a1 then b2 two levels down; the mode decides which of the pair stays.
TEST(DicomEncode, FlatteningKeepsTheFirstOrTheLastOccurrence) {
  DicomDataSet set;
  set.Insert(Text(0x0008, 0x0060, "CS", "CT"));
  set.Insert(Sequence(0x0008, 0x1140,
                      {Item({Text(0x0008, 0x0060, "CS", "MR"), Text(0x0008, 0x1150, "UI", "a1")}),
                       Item({Sequence(0x0040, 0x0260, {Item({Text(0x0008, 0x1150, "UI", "b2")})})})}));
  EXPECT_EQ(fixture::DecodeText(Encoded(set, kEncodeFlattenFirst)), "(0008,0060) -- 2 'CT' (0008,1150) -- 2 'a1'");
  EXPECT_EQ(fixture::DecodeText(Encoded(set, kEncodeFlattenLast)), "(0008,0060) -- 2 'MR' (0008,1150) -- 2 'b2'");
}

TEST(DicomEncode, DecodeOfEncodeGivesTheSameModel) {
  DicomDataSet set;
  set.Insert(Text(0x0008, 0x0060, "CS", "CT"));
  set.Insert(Sequence(0x0008, 0x1140,
                      {Item({Text(0x0008, 0x1150, "UI", "1.2"), Sequence(0x0040, 0x0260, {Item({}), Item({Text(0x0008, 0x0100, "SH", "X")})})}),
                       Item({Text(0x0008, 0x1155, "UI", "3.4")})}));
  // 512 is hex 0200, so its value prints as 0002, low byte first. The same text is expected after
  // a big endian round trip.
  set.Insert(DicomElement::UInt16(0x0028, 0x0010, kVrNone, 512));
  DicomElement pixels(0x7FE0, 0x0010, kVrNone, kUndefinedLength, nullptr);
  const unsigned char frag[6] = {1, 2, 3, 4, 5, 6};
  // Each fragment of the pixel data is an item holding a single (fffe,e000) element. The first has
  // no bytes, to prove that an empty fragment is not lost.
  pixels.SetItem(Item({DicomElement(0xFFFE, 0xE000, kVrNone, 0, nullptr)}));
  pixels.SetItem(Item({DicomElement(0xFFFE, 0xE000, kVrNone, 6, frag)}));
  set.Insert(pixels);
  // The model without VRs (the encoder writes implicit VR outside group 0002).
  const std::string want =
      "(0008,0060) -- 2 'CT' (0008,1140) -- -1 [(0008,1150) -- 4 312e3200 (0040,0260) -- -1 [|(0008,0100) -- 2 5800]"
      "|(0008,1155) -- 4 332e3400] (0028,0010) -- 2 0002 (7fe0,0010) -- -1 [(fffe,e000) -- 0|(fffe,e000) -- 6 010203040506]";
  for (bool little : {true, false}) {
    const std::string bytes = Encoded(set, kEncodePlain, little);
    std::string got = fixture::DecodeText(bytes, false, 0, little);
    EXPECT_EQ(got.substr(0, 5), "(0008") << little;
    // Element VRs set by the text setters are written implicitly: compare without them.
    for (const char* vr : {" CS ", " UI ", " SH "}) {
      // Both strings are four characters long, so nothing shifts, and each pass removes one match
      // until none is left.
      for (size_t at; (at = got.find(vr)) != std::string::npos;) got.replace(at, 4, " -- ");
    }
    EXPECT_EQ(got, want) << (little ? "little endian" : "big endian");
  }
}
