/*
 * Builds small tag maps in memory and checks how the reader turns raw element bytes into numbers,
 * lists and texts. The Elements helper owns the bytes and the map points into them, so it has to
 * outlive the reader used on it. Reads that fill a target return false and leave it unchanged when
 * the value is absent, blank, too short or of undefined length. The tests therefore preset each
 * target and look at it again after a failed read.
 */
#include "dicom/parse/DicomElementReader.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

// A map over values held by the test: each entry points into its own string.
class Elements {
 public:
  // The default length stands for "use the real size of the value", which leaves kUndefinedLength
  // free to be passed as a length of its own.
  Elements& Add(uint32_t tag, std::string value, uint32_t length = 0xFFFFFFFEu) {
    m_values.push_back(std::move(value));
    TagAddress a;
    a.tag = tag;
    // Taken from the stored string, not from the argument: a short string keeps its characters
    // inside the object, so its address counts.
    a.value = reinterpret_cast<const uint8_t*>(m_values.back().data());
    a.length = length == 0xFFFFFFFEu ? static_cast<uint32_t>(m_values.back().size()) : length;
    m_map.Insert(a);
    return *this;
  }
  // Leaves value and length as a new TagAddress has them, which gives a tag that is present but
  // has no bytes.
  Elements& AddNoValue(uint32_t tag) {
    TagAddress a;
    a.tag = tag;
    m_map.Insert(a);
    return *this;
  }
  const TagAddressMap& Map() const { return m_map; }

 private:
  std::deque<std::string> m_values;  // never moves a string: the pointers stay valid
  TagAddressMap m_map;
};

TEST(DicomElementReader, NumbersCountAsAbsentWhenTheyHoldNoNumber) {
  Elements e;
  // The blank cases are spaces, an empty text, and a zero byte followed by a space. The last needs
  // its explicit length, or the literal would end at once.
  e.Add(kTagRescaleSlope, "2.5 ").Add(kTagRescaleIntercept, "  ").Add(kTagWindowCenter, "")
      .Add(kTagSeriesNumber, "12").Add(kTagInstanceNumber, std::string("\0 ", 2))
      .Add(kTagNumberOfFrames, "3", kUndefinedLength).AddNoValue(kTagSliceThickness);
  const DicomElementReader r(e.Map(), false);
  double d = -1;
  int i = -1;
  EXPECT_TRUE(r.ReadDs(kTagRescaleSlope, d));
  EXPECT_EQ(d, 2.5);
  d = -1;
  // Four ways to have no number: blank, empty, present without a value, and a tag that was never
  // added.
  for (uint32_t tag : {kTagRescaleIntercept, kTagWindowCenter, kTagSliceThickness, kTagKvp}) {
    EXPECT_FALSE(r.ReadDs(tag, d)) << std::hex << tag;
    EXPECT_EQ(d, -1);  // the target keeps its default
  }
  EXPECT_TRUE(r.ReadIs(kTagSeriesNumber, i));
  EXPECT_EQ(i, 12);
  i = -1;
  EXPECT_FALSE(r.ReadIs(kTagInstanceNumber, i));
  EXPECT_FALSE(r.ReadIs(kTagNumberOfFrames, i));  // undefined length: no value
  EXPECT_EQ(i, -1);
  EXPECT_TRUE(IsBlankDicomValue(*e.Map().Find(kTagInstanceNumber)));
  EXPECT_FALSE(IsBlankDicomValue(*e.Map().Find(kTagSeriesNumber)));
}

TEST(DicomElementReader, BinaryValuesInTheFilesByteOrderAndNeverPastTheValue) {
  Elements e;
  e.Add(kTagRows, std::string("\x02\x01", 2)).Add(kTagColumns, std::string("\x05", 1))
      .Add(kTagFirstRecordOffset, std::string("\x01\x02\x03\x04", 4));
  // Two readers over the same map, differing in byte order alone: the bytes 02 01 are 0x0102 for
  // the first and 0x0201 for the second.
  const DicomElementReader little(e.Map(), false), big(e.Map(), true);
  int us = 0;
  uint32_t ul = 0;
  EXPECT_TRUE(little.ReadUs(kTagRows, us));
  EXPECT_EQ(us, 0x0102);
  EXPECT_TRUE(big.ReadUs(kTagRows, us));
  EXPECT_EQ(us, 0x0201);
  us = 7;
  EXPECT_FALSE(little.ReadUs(kTagColumns, us));  // one byte is no US
  EXPECT_EQ(us, 7);
  EXPECT_TRUE(little.ReadUnsigned(kTagFirstRecordOffset, 4, ul));
  EXPECT_EQ(ul, 0x04030201u);
  EXPECT_TRUE(big.ReadUnsigned(kTagFirstRecordOffset, 4, ul));
  EXPECT_EQ(ul, 0x01020304u);
  // Four bytes are asked of a two-byte value, so the read is refused instead of running on into
  // whatever follows.
  EXPECT_FALSE(little.ReadUnsigned(kTagRows, 4, ul));
}

TEST(DicomElementReader, DecimalListsNeedTheirExactCount) {
  Elements e;
  e.Add(kTagPixelSpacing, "0.5\\0.25").Add(kTagImagePositionPatient, "1\\2")
      .Add(kTagImageOrientationPatient, "1\\0\\0\\0\\1\\0");
  const DicomElementReader r(e.Map(), false);
  double v[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(r.ReadDsList(kTagPixelSpacing, 2, v));
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(v[1], 0.25);
  // Two numbers where three are needed. A partial write would have put 1 into v[0]; the 0.5 is
  // left from the read before.
  EXPECT_FALSE(r.ReadDsList(kTagImagePositionPatient, 3, v));
  EXPECT_EQ(v[0], 0.5);  // untouched
  EXPECT_TRUE(r.ReadDsList(kTagImageOrientationPatient, 6, v));
  EXPECT_EQ(v[4], 1.0);
}

// ReadText cuts to 511 bytes and reports absence by its result. Text returns the whole value and
// gives an empty string for a missing tag, so its caller cannot tell missing from empty. Trailing
// spaces are dropped by ReadText and TrimmedBytes alike.
TEST(DicomElementReader, TextsAsTheImageAndTheTreeKeepThem) {
  Elements e;
  // 601 bytes, with a different last letter to prove that Text keeps the end.
  e.Add(kTagPatientName, "DOE^JOHN  ").Add(kTagStudyDescription, std::string(600, 'a') + "b")
      .Add(kTagModality, "CT", kUndefinedLength);
  const DicomElementReader r(e.Map(), false);
  std::string text = "kept";
  EXPECT_TRUE(r.ReadText(kTagPatientName, text));
  EXPECT_EQ(text, "DOE^JOHN");
  EXPECT_TRUE(r.ReadText(kTagStudyDescription, text));
  EXPECT_EQ(text, std::string(511, 'a'));  // the image keeps 511 bytes
  EXPECT_EQ(r.Text(kTagStudyDescription), std::string(600, 'a') + "b");  // the tree the whole value
  text = "kept";
  EXPECT_FALSE(r.ReadText(kTagModality, text));
  EXPECT_FALSE(r.ReadText(kTagStationName, text));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(r.Text(kTagStationName), "");
  EXPECT_EQ(r.TrimmedBytes(kTagPatientName), "DOE^JOHN");
}

}  // namespace
