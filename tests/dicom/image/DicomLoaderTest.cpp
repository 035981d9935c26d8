/*
 * Builds small DICOM files in memory, decodes them with DicomLoader and checks the pixels, value
 * ranges, attributes, log lines and statuses that result. Most tests fill an ImageSpec, which
 * MakeImage turns into file bytes and Decode hands to a new loader; layouts the spec cannot
 * express are written straight through DicomWriter. A LogCapture has to exist before the decode
 * whose lines are checked. The later tests feed refused, short, corrupted and truncated input, and
 * the file tests read through a temporary directory and an FTP server.
 */
#include "dicom/image/DicomLoader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "tests/platform/ftp/FtpTestServer.h"
#include "tests/support/DicomWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempTree.h"

namespace {

// A small image file made element by element.
struct ImageSpec {
  DicomWriter::Encoding encoding = DicomWriter::kExplicitLittle;
  const char* photometric = "MONOCHROME2";
  int columns = 4;
  int rows = 2;
  int frames = 0;  // 0: no Number of Frames element
  int bitsAllocated = 16;
  int bitsStored = 12;
  // 0 means unsigned samples, 1 two's complement samples whose sign bit is the top one of the bits
  // stored.
  int pixelRepresentation = 0;
  const char* slope = "1";
  // The negative default sends unsigned data to signed 16-bit output; tests that want unsigned
  // output set "0".
  const char* intercept = "-1024";  // null: element left out
  // Must hold columns x rows x frames values, 8 for the default size, unless the test wants a
  // short file.
  std::vector<uint32_t> samples;    // stored values, frames one after another
  // Runs after the rescale elements are written. It also serves to write what the fields cannot,
  // such as a frame count of 0.
  std::function<void(DicomWriter&)> extra;  // more elements before the pixel data
  bool metaHeader = true;
  std::string transferSyntax;  // overrides the encoding's UID
  // Null leaves the element out, which the loader must refuse.
  const char* sopClass = DicomWriter::kCtImageStorage;
};

// Needed wherever a test packs 16-bit words itself, as for pixels, LUT descriptors and palette
// data, because U16 has to be told the byte order.
bool IsBig(DicomWriter::Encoding e) {
  return e == DicomWriter::kExplicitBig || e == DicomWriter::kImplicitBig;
}

// Samples of 16 bits follow the file's byte order; for any other depth just the low byte is kept.
// Bits above the bits stored are written as given, so tests can check that the loader masks them.
std::string PixelBytes(const ImageSpec& s) {
  std::string bytes;
  for (uint32_t v : s.samples) {
    if (s.bitsAllocated == 16)
      bytes += DicomWriter::U16(static_cast<uint16_t>(v), IsBig(s.encoding));
    else
      bytes += static_cast<char>(v & 0xFF);
  }
  return bytes;
}

// Writes the elements in a fixed order with the pixel data last. The fields are not checked
// against each other, which lets tests describe impossible images.
std::string MakeImage(const ImageSpec& s) {
  DicomWriter w(s.encoding);
  if (s.sopClass != nullptr) w.Text(0x0008, 0x0016, "UI", s.sopClass);
  w.Text(0x0008, 0x0060, "CS", "CT");
  // The trailing blanks are there for the test that expects them to be cut from the name.
  w.Text(0x0010, 0x0010, "PN", "DOE^JOHN  ");
  // The head first, supine position decides the sign of the display centre checked in
  // PositionAndOrientationNeedTheirFullValueCount.
  w.Text(0x0018, 0x5100, "CS", "HFS");
  w.UInt16(0x0028, 0x0002, std::strcmp(s.photometric, "RGB") == 0 ? 3 : 1);
  w.Text(0x0028, 0x0004, "CS", s.photometric);
  // Only positive counts are written, so 0 means an absent element and not a file that claims no
  // frames.
  if (s.frames > 0) w.Text(0x0028, 0x0008, "IS", std::to_string(s.frames));
  w.UInt16(0x0028, 0x0010, static_cast<uint16_t>(s.rows));
  w.UInt16(0x0028, 0x0011, static_cast<uint16_t>(s.columns));
  w.UInt16(0x0028, 0x0100, static_cast<uint16_t>(s.bitsAllocated));
  w.UInt16(0x0028, 0x0101, static_cast<uint16_t>(s.bitsStored));
  // The high bit is the top bit of the value, 11 for 12 bits stored. For 0 bits stored the cast
  // turns -1 into 65535, which the refusal test lets through.
  w.UInt16(0x0028, 0x0102, static_cast<uint16_t>(s.bitsStored - 1));
  w.UInt16(0x0028, 0x0103, static_cast<uint16_t>(s.pixelRepresentation));
  if (s.intercept != nullptr) w.Text(0x0028, 0x1052, "DS", s.intercept);
  if (s.slope != nullptr) w.Text(0x0028, 0x1053, "DS", s.slope);
  if (s.extra) s.extra(w);
  w.PixelData(PixelBytes(s), s.bitsAllocated == 16 ? "OW" : "OB");
  return w.File(true, s.metaHeader, s.sopClass ? s.sopClass : "", s.transferSyntax);
}

// Each call uses its own loader, so no status carries over from an earlier decode. An empty string
// is passed on as a length of 0, which the truncation test uses as its first cut.
bool Decode(const std::string& file, RawImage& image) {
  // An exact-size heap copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(file.begin(), file.end());
  DicomLoader loader;
  return loader.DecodeDicomData(&image, bytes.data(), static_cast<int>(bytes.size()));
}

// The block is read as int16_t without a check, so the image must be Int16. The element count
// spans all frames, so planes follow one another in the result.
std::vector<int> Int16Pixels(const RawImage& image) {
  std::vector<int> out;
  const int64_t n = image.GetElementCount();
  const auto* p = reinterpret_cast<const int16_t*>(image.GetData());
  for (int64_t i = 0; i < n; ++i) out.push_back(p[i]);
  return out;
}

// Widening to int lets signed and unsigned results share one type of expected list, with 0xFFFF
// showing as 65535.
std::vector<int> UInt16Pixels(const RawImage& image) {
  std::vector<int> out;
  const int64_t n = image.GetElementCount();
  const auto* p = reinterpret_cast<const uint16_t*>(image.GetData());
  for (int64_t i = 0; i < n; ++i) out.push_back(p[i]);
  return out;
}

// --- grey decoding in every uncompressed encoding -----------------------------

class DicomLoaderEncodingTest : public ::testing::TestWithParam<DicomWriter::Encoding> {};

TEST_P(DicomLoaderEncodingTest, CtImageTwelveBitsWithNegativeIntercept) {
  ImageSpec s;
  s.encoding = GetParam();
  // 0xF000 | 100 sets the four bits above the 12 stored. Masked it is 100 again, and 100 - 1024
  // gives -924.
  s.samples = {0, 1024, 4095, 2000, 0xF000 | 100, 1, 1023, 1025};
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(image.GetPixelType(), PixelType::Int16);
  EXPECT_EQ(image.GetFrameType(), 2);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.GetDepth(), 1);
  // The bits above bits stored are ignored; 0 stays 0 in signed output.
  EXPECT_EQ(Int16Pixels(image), (std::vector<int>{-1024, 0, 3071, 976, -924, -1023, -1, 1}));
  // The range is taken after the rescale: stored 0 and 4095 become -1024 and 3071.
  EXPECT_EQ(image.GetMinPixelValue(), -1024);
  EXPECT_EQ(image.GetMaxPixelValue(), 3071);
  // The codes are 0 for implicit little, 2 for explicit little and 3 for explicit big endian.
  EXPECT_EQ(image.m_transferSyntaxCode, static_cast<int>(GetParam() == DicomWriter::kImplicitLittle
                                                             ? 0
                                                             : GetParam() == DicomWriter::kExplicitLittle ? 2 : 3));
  // The index found for CT Image Storage; images that were never decoded keep -1, as the file
  // tests show.
  EXPECT_EQ(image.m_sopClassIndex, 10);
  EXPECT_EQ(image.m_bitsStored, 12);
  EXPECT_EQ(image.m_rescaleIntercept, -1024.0);
  EXPECT_EQ(image.GetPatientName(), "DOE^JOHN");  // trailing blanks cut
  EXPECT_EQ(image.m_modality, "CT");
}

TEST_P(DicomLoaderEncodingTest, MultiFrameFillsOnePlanePerFrame) {
  ImageSpec s;
  s.encoding = GetParam();
  s.columns = 2;
  s.rows = 1;
  s.frames = 3;
  s.intercept = "0";
  // Both extremes, 7 and 4000, are in the third frame. A range taken from the first frame alone
  // would be 50 to 100.
  s.samples = {100, 50, 20, 30, 4000, 7};
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(image.m_numberOfFrames, 3);
  EXPECT_EQ(image.GetDepth(), 3);
  EXPECT_EQ(UInt16Pixels(image), (std::vector<int>{100, 50, 20, 30, 4000, 7}));
  EXPECT_EQ(image.GetMinPixelValue(), 7);
  EXPECT_EQ(image.GetMaxPixelValue(), 4000);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DicomLoaderEncodingTest,
                         ::testing::Values(DicomWriter::kImplicitLittle,
                                           DicomWriter::kExplicitLittle,
                                           DicomWriter::kExplicitBig),
                         [](const auto& info) {
                           switch (info.param) {
                             case DicomWriter::kImplicitLittle: return std::string("ImplicitLittle");
                             case DicomWriter::kExplicitLittle: return std::string("ExplicitLittle");
                             // Any other encoding falls in here, so one added to the list above
                             // needs its own case: GoogleTest does not accept two instances with
                             // the same name.
                             default: return std::string("ExplicitBig");
                           }
                         });

// One row of stored values with the rescale to apply, and the output expected from it.
struct GreyCase {
  const char* name;
  int bitsAllocated, bitsStored, pixelRepresentation;
  const char* slope;
  const char* intercept;
  // The number of stored values is also the image's width.
  std::vector<uint32_t> stored;
  // Expected output type, not the type of the stored data: unsigned data can go to signed output.
  bool isSigned;
  std::vector<int> expected;
  int minimum, maximum;
};

class DicomLoaderGreyTest : public ::testing::TestWithParam<GreyCase> {};

TEST_P(DicomLoaderGreyTest, MapsStoredValues) {
  const GreyCase& c = GetParam();
  ImageSpec s;
  s.columns = static_cast<int>(c.stored.size());
  s.rows = 1;
  s.bitsAllocated = c.bitsAllocated;
  s.bitsStored = c.bitsStored;
  s.pixelRepresentation = c.pixelRepresentation;
  s.slope = c.slope;
  s.intercept = c.intercept;
  s.samples = c.stored;
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(image.GetPixelType(), c.isSigned ? PixelType::Int16 : PixelType::UInt16);
  // Frame type 2 goes with Int16 and 3 with UInt16.
  EXPECT_EQ(image.GetFrameType(), c.isSigned ? 2 : 3);
  EXPECT_EQ(c.isSigned ? Int16Pixels(image) : UInt16Pixels(image), c.expected);
  EXPECT_EQ(image.GetMinPixelValue(), c.minimum);
  EXPECT_EQ(image.GetMaxPixelValue(), c.maximum);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DicomLoaderGreyTest,
    ::testing::Values(
        // Unsigned output never holds 0: 0 is the display's outside value.
        GreyCase{"UnsignedZeroBecomesOne", 16, 12, 0, "1", "0", {0, 4095, 1}, false,
                 {1, 4095, 1}, 1, 4095},
        GreyCase{"Signed16", 16, 16, 1, "1", "0", {0x8000, 0xFFFF, 0x7FFF, 0}, true,
                 {-32767, -1, 32767, 0}, -32767, 32767},
        // Sign extension from bit 11; the upper four bits are ignored.
        GreyCase{"Signed12", 16, 12, 1, "1", "0", {0x0FFF, 0x0800, 0xF7FF, 0x0001}, true,
                 {-1, -2048, 2047, 1}, -2048, 2047},
        GreyCase{"SlopeAndIntercept", 16, 16, 0, "2.5", "-10", {0, 4, 5, 1000}, true,
                 {-10, 0, 2, 2490}, -10, 2490},
        // Truncation toward zero, also for negative results.
        GreyCase{"TruncatesTowardZero", 16, 16, 0, "0.5", "-0.75", {0, 1, 3}, true, {0, 0, 0},
                 0, 0},
        GreyCase{"NoRescaleAttributes", 16, 16, 0, nullptr, nullptr, {7, 65535}, false,
                 {7, 65535}, 7, 65535},
        // An empty value is no value: the slope stays 1.
        GreyCase{"EmptyRescaleSlope", 16, 12, 0, "", "-1024", {0, 1024, 1100}, true,
                 {-1024, 0, 76}, -1024, 76},
        // Unsigned data on the signed output stays unsigned before the rescale.
        GreyCase{"UnsignedSixteenBitsNegativeIntercept", 16, 16, 0, "1", "-32768",
                 {40000, 0, 32768}, true, {7232, -32767, 0}, -32767, 7232},
        GreyCase{"EightBitMonochrome", 8, 8, 0, "1", "0", {0, 255, 17}, false, {1, 255, 17}, 1,
                 255},
        GreyCase{"EightBitSigned", 8, 8, 1, "1", "0", {0x80, 0xFF, 0x7F}, true, {-128, -1, 127},
                 -128, 127},
        // 7 bits stored in a byte: mask 0x7F, sign bit 0x40; the top bit is
        // not part of the value.
        GreyCase{"EightBitSevenStoredSigned", 8, 7, 1, "1", "0", {0x7F, 0x85, 0x3F, 0x40, 0xC0},
                 true, {-1, 5, 63, -64, -64}, -64, 63},
        GreyCase{"EightBitFourStoredUnsigned", 8, 4, 0, "1", "0", {0xF7, 0x0F, 0x10}, false,
                 {7, 15, 1}, 1, 15},
        // A slope that is no usable number counts as absent: slope 1.
        GreyCase{"UnreadableRescaleSlope", 16, 12, 0, "abc", "-1024", {0, 1024, 1100}, true,
                 {-1024, 0, 76}, -1024, 76},
        GreyCase{"NanRescaleSlope", 16, 12, 0, "NaN", "-1024", {0, 1024}, true, {-1024, 0}, -1024,
                 0},
        GreyCase{"OverflowingRescaleSlope", 16, 12, 0, "1e400", "-1024", {0, 1024}, true,
                 {-1024, 0}, -1024, 0},
        GreyCase{"ZeroRescaleSlope", 16, 12, 0, "0", "-1024", {0, 1024}, true, {-1024, 0}, -1024,
                 0},
        GreyCase{"EightBitUnsignedNegativeIntercept", 8, 8, 0, "1", "-100", {200, 0}, true,
                 {100, -100}, -100, 100},
        GreyCase{"NegativeSlope", 16, 16, 0, "-1", "0", {5, 0}, true, {-5, 0}, -5, 0},
        // Integral rescales beyond 16 bits wrap exactly as the double product does.
        GreyCase{"IntegralRescaleWraps", 16, 16, 0, "3", "-40000", {0, 20000}, true,
                 {25536, 20000}, 20000, 25536},
        // A rescale beyond 16 bits keeps the low 16 bits and never overflows.
        GreyCase{"HugeRescaleWraps", 16, 16, 0, "1e12", "0", {0, 3}, false, {1, 12288}, 1,
                 12288}),
    [](const auto& info) { return std::string(info.param.name); });

// The three texts fail differently: one is no number, one would flatten each pixel to the
// intercept, and one overflows a double. All of them must still load.
TEST(DicomLoaderTest, UnusableRescaleSlopeIsNamedInAWarning) {
  for (const char* slope : {"abc", "0", "1e400"}) {
    ImageSpec s;
    s.slope = slope;
    s.samples = std::vector<uint32_t>(8, 1024);
    LogCapture log;
    RawImage image;
    ASSERT_TRUE(Decode(MakeImage(s), image)) << slope;
    EXPECT_EQ(image.m_rescaleSlope, 1.0) << slope;
    // The warning quotes the slope as it stands in the file, so the expected line is built from
    // the same text.
    EXPECT_TRUE(log.Contains(std::string("[WARNING] DicomLoader::DecodeDicomSummary : Rescale "
                                         "Slope \"") + slope + "\" is not a usable number"))
        << slope << ": " << log.Last();
  }
}

TEST(DicomLoaderTest, MonochromeOneDecodesLikeMonochromeTwo) {
  ImageSpec s;
  s.samples = {0, 1, 2, 3, 4, 5, 6, 7};
  RawImage two, one;
  ASSERT_TRUE(Decode(MakeImage(s), two));
  // The stored values are not inverted for MONOCHROME1; the photometric code is what tells the two
  // images apart.
  s.photometric = "MONOCHROME1";
  ASSERT_TRUE(Decode(MakeImage(s), one));
  EXPECT_EQ(one.m_photometricCode, 0);
  EXPECT_EQ(two.m_photometricCode, 1);
  EXPECT_EQ(Int16Pixels(one), Int16Pixels(two));
}

// Unsigned output normally turns 0 into 1, but here 0 is the padding value and must stay 0. Taking
// it into the range would pull the minimum below 20.
TEST(DicomLoaderTest, PaddingPixelsKeepTheirValueAndStayOutOfTheRange) {
  ImageSpec s;
  s.columns = 4;
  s.rows = 1;
  s.intercept = "0";
  s.samples = {0, 100, 50, 20};
  // Pixel Padding Value of 0, equal to the first sample.
  s.extra = [](DicomWriter& w) { w.UInt16(0x0028, 0x0120, 0); };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(UInt16Pixels(image), (std::vector<int>{0, 100, 50, 20}));
  EXPECT_EQ(image.GetMinPixelValue(), 20);
  EXPECT_EQ(image.GetMaxPixelValue(), 100);
  EXPECT_EQ(image.GetPixelPaddingValue(), 0);
}

TEST(DicomLoaderTest, SignedPaddingMatchesTheStoredBitPattern) {
  // A signed CT image padded with -2000 (stored 0xF830).
  ImageSpec s;
  s.columns = 3;
  s.rows = 1;
  s.bitsStored = 16;
  s.pixelRepresentation = 1;
  // 0xF830 is 63536, or -2000 as a signed word.
  s.samples = {0xF830, 1024, 0};
  s.extra = [](DicomWriter& w) { w.UInt16(0x0028, 0x0120, 0xF830, "SS"); };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  // Padding is stored without the rescale: -2000 stays -2000 rather than becoming -3024, while
  // 1024 and 0 become 0 and -1024.
  EXPECT_EQ(Int16Pixels(image), (std::vector<int>{-2000, 0, -1024}));
  EXPECT_EQ(image.GetMinPixelValue(), -1024);
  EXPECT_EQ(image.GetMaxPixelValue(), 0);
}

// With each pixel equal to the padding, the range keeps its starting limits. A minimum above the
// maximum therefore means that no range is known, and users of the range must expect it.
TEST(DicomLoaderTest, AllPaddingLeavesTheRangeUnknown) {
  ImageSpec s;
  s.columns = 2;
  s.rows = 1;
  s.intercept = "0";
  s.samples = {9, 9};
  s.extra = [](DicomWriter& w) { w.UInt16(0x0028, 0x0120, 9); };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(image.GetMinPixelValue(), INT_MAX);
  EXPECT_EQ(image.GetMaxPixelValue(), INT_MIN);
}

// Writes one LUT item with 16-bit entries into a sequence, 0x3000 for the modality LUT and 0x3010
// for the VOI LUT. The count is written as given and not taken from the data, so tests can claim
// more entries than they supply.
void WriteLut(DicomWriter& w, uint16_t sequenceElement, uint16_t count, uint16_t first,
              uint16_t bits, const std::vector<uint16_t>& data, bool bigEndian,
              const char* explanation = "LUT") {
  w.BeginSequence(0x0028, sequenceElement).BeginItem();
  // The descriptor is three words: number of entries, first stored value mapped, bits per entry. A
  // signed first value is passed as its bit pattern, such as 0xFFFE for -2.
  std::string descriptor = DicomWriter::U16(count, bigEndian) + DicomWriter::U16(first, bigEndian) +
                           DicomWriter::U16(bits, bigEndian);
  w.Element(0x0028, 0x3002, "US", descriptor);
  w.Text(0x0028, 0x3003, "LO", explanation);
  std::string bytes;
  for (uint16_t v : data) bytes += DicomWriter::U16(v, bigEndian);
  w.Element(0x0028, 0x3006, "OW", bytes);
  w.EndItem().EndSequence();
}

// The entry is the stored value minus 100, held within the table: 50 falls below and takes the
// first entry, 500 lies above and takes the last. Both byte orders are tried because descriptor
// and entries are words.
TEST(DicomLoaderTest, ModalityLutMapsStoredValues) {
  for (auto encoding : {DicomWriter::kExplicitLittle, DicomWriter::kExplicitBig}) {
    ImageSpec s;
    s.encoding = encoding;
    s.columns = 5;
    s.rows = 1;
    s.intercept = "0";
    s.samples = {50, 100, 101, 102, 500};
    s.extra = [&](DicomWriter& w) { WriteLut(w, 0x3000, 3, 100, 16, {10, 20, 30}, IsBig(encoding)); };
    RawImage image;
    ASSERT_TRUE(Decode(MakeImage(s), image));
    ASSERT_EQ(image.m_modalityLutList.size(), 1u);
    EXPECT_EQ(image.m_modalityLutList[0]->m_name, "LUT");
    EXPECT_EQ(image.m_modalityLutList[0]->m_entryCount, 3);
    EXPECT_EQ(image.m_modalityLutList[0]->m_dataCount, 3);
    EXPECT_EQ(UInt16Pixels(image), (std::vector<int>{10, 10, 20, 30, 30}));
    // Without a VOI LUT the index stays at -1, meaning none.
    EXPECT_EQ(image.m_voiLutIndex, -1);
  }
}

TEST(DicomLoaderTest, SignedModalityLutComparesSignedValues) {
  // 12-bit signed data and a LUT for the stored values -2 .. 1: stored
  // values are sign-extended before they are compared with the first mapped
  // value (-2, stored as 0xFFFE), so -1 finds entry 1, not the last entry.
  ImageSpec s;
  s.columns = 6;
  s.rows = 1;
  s.pixelRepresentation = 1;
  s.intercept = "0";
  // As 12-bit signed values these are -2, -1, 0, 1, 2047 and -2048. The first four find entries 0
  // to 3, 2047 takes the last entry and -2048 the first.
  s.samples = {0xFFE, 0xFFF, 0x000, 0x001, 0x7FF, 0x800};
  s.extra = [](DicomWriter& w) {
    // The entries 0xFF9C and 0xFFCE are -100 and -50 as signed words.
    WriteLut(w, 0x3000, 4, 0xFFFE, 16, {0xFF9C, 0xFFCE, 50, 100}, false);
  };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  ASSERT_EQ(image.m_modalityLutList.size(), 1u);
  EXPECT_EQ(image.m_modalityLutList[0]->m_signed, 1);
  EXPECT_EQ(Int16Pixels(image), (std::vector<int>{-100, -50, 50, 100, 100, -100}));
  EXPECT_EQ(image.GetMinPixelValue(), -100);
  EXPECT_EQ(image.GetMaxPixelValue(), 100);
}

TEST(DicomLoaderTest, ModalityLutEntriesAreSignExtendedOnEverySignedOutput) {
  // Unsigned 12-bit data goes to the signed output because of the negative
  // intercept; the LUT entries are still extended from bit 11.
  ImageSpec s;
  s.columns = 3;
  s.rows = 1;
  s.intercept = "-1";
  s.samples = {0, 1, 2};
  // Bit 11 is set in 0x0FFF and 0x0800, so they become -1 and -2048, while 5 stays as it is. The
  // LUT replaces the rescale: the intercept of -1 is not added, or the last pixel would be 4.
  s.extra = [](DicomWriter& w) { WriteLut(w, 0x3000, 3, 0, 16, {0x0FFF, 0x0800, 5}, false); };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(image.GetPixelType(), PixelType::Int16);
  EXPECT_EQ(Int16Pixels(image), (std::vector<int>{-1, -2048, 5}));
  EXPECT_EQ(image.GetMinPixelValue(), -2048);
  EXPECT_EQ(image.GetMaxPixelValue(), 5);
}

// The entries of a LUT item by its bits per entry and the image's pixel
// representation: bytes (sign-extended for signed images), words masked to
// the bits per entry (sign-extended from their top bit), and the low byte
// only of the 16-bit entries of a VOI LUT on an 8-bit image.
TEST(DicomLoaderTest, LutEntriesFollowTheirBitsPerEntryAndSign) {
  // The data is raw bytes, because some cases have one byte per entry and others a word. The
  // entries listed are what GetDataAt must return.
  struct Case {
    const char* name;
    uint16_t sequence;
    int pixelRepresentation, bitsAllocated;
    uint16_t bits;
    std::string data;
    std::vector<int> entries;
  };
  // Packs little endian, matching the default encoding of ImageSpec.
  auto words = [](std::vector<uint16_t> values) {
    std::string bytes;
    for (uint16_t v : values) bytes += DicomWriter::U16(v, false);
    return bytes;
  };
  // In TwelveBitsSigned, 0xF7FF is masked to 0x7FF, whose bit 11 is clear, so it is 2047. In
  // VoiOnEightBitsSigned, 0x12F0 keeps its low byte 0xF0, which is -16. The byte strings carry an
  // explicit length because they contain a zero byte.
  const Case cases[] = {
      {"BytesUnsigned", 0x3000, 0, 16, 8, std::string("\x80\x7F\x01\x00", 4), {128, 127, 1}},
      {"BytesSigned", 0x3000, 1, 16, 8, std::string("\x80\x7F\x01\x00", 4), {-128, 127, 1}},
      {"TwelveBitsUnsigned", 0x3000, 0, 16, 12, words({0xF123, 0x0FFF, 0x0800}), {0x123, 0xFFF, 0x800}},
      {"TwelveBitsSigned", 0x3000, 1, 16, 12, words({0x0800, 0x07FF, 0xF7FF}), {-2048, 2047, 2047}},
      {"VoiOnEightBitsUnsigned", 0x3010, 0, 8, 16, words({0x1234, 0x00FF}), {0x34, 0xFF}},
      {"VoiOnEightBitsSigned", 0x3010, 1, 8, 16, words({0x12F0, 0x1270}), {-16, 0x70}},
      // Only VOI LUTs are cut to bytes.
      {"ModalityOnEightBits", 0x3000, 0, 8, 16, words({0x1234}), {0x1234}},
  };
  for (const Case& c : cases) {
    ImageSpec s;
    s.bitsAllocated = c.bitsAllocated;
    s.bitsStored = c.bitsAllocated == 8 ? 8 : 12;
    s.pixelRepresentation = c.pixelRepresentation;
    s.samples = std::vector<uint32_t>(8, 1);
    s.extra = [&](DicomWriter& w) {
      // The count comes from the expected entries, so the fourth byte in the two byte cases is
      // only filler that makes the length even.
      const uint16_t count = static_cast<uint16_t>(c.entries.size());
      // WriteLut is of no use here, since it writes words and the byte cases need their data
      // untouched.
      w.BeginSequence(0x0028, c.sequence).BeginItem();
      w.Element(0x0028, 0x3002, "US",
                DicomWriter::U16(count, false) + DicomWriter::U16(0, false) + DicomWriter::U16(c.bits, false));
      w.Element(0x0028, 0x3006, "OW", c.data);
      w.EndItem().EndSequence();
    };
    RawImage image;
    ASSERT_TRUE(Decode(MakeImage(s), image)) << c.name;
    const RawImageLutList& list = c.sequence == 0x3000 ? image.m_modalityLutList : image.m_voiLutList;
    ASSERT_EQ(list.size(), 1u) << c.name;
    const RawImageLut& lut = *list[0];
    EXPECT_EQ(lut.m_signed, c.pixelRepresentation) << c.name;
    EXPECT_EQ(lut.m_dataCount, static_cast<int>(c.entries.size())) << c.name;
    // The signed store is filled only for signed images.
    EXPECT_EQ(lut.m_signedData.empty(), c.pixelRepresentation == 0) << c.name;
    std::vector<int> entries;
    // GetDataAt reads the entries of signed and unsigned tables alike, so the test need not know
    // which store holds them.
    for (int k = 0; k < lut.m_dataCount; ++k) entries.push_back(lut.GetDataAt(k));
    EXPECT_EQ(entries, c.entries) << c.name;
  }
}

// A VOI LUT is kept for display and gets index 0, the first in the list, where an image without
// one has -1.
TEST(DicomLoaderTest, VoiLutSetsItsIndex) {
  ImageSpec s;
  s.samples = std::vector<uint32_t>(8, 5);
  s.extra = [](DicomWriter& w) { WriteLut(w, 0x3010, 2, 0, 16, {100, 200}, false, "VOI"); };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  ASSERT_EQ(image.m_voiLutList.size(), 1u);
  EXPECT_EQ(image.m_voiLutIndex, 0);
  EXPECT_EQ(image.m_voiLutList[0]->GetDataAt(1), 200);
}

TEST(DicomLoaderTest, WindowsSpacingAndIdentity) {
  ImageSpec s;
  s.samples = std::vector<uint32_t>(8, 5);
  // A backslash separates the values of one element, so the sequence, centre and explanation texts
  // each hold two values and the width just one.
  s.extra = [](DicomWriter& w) {
    w.Text(0x0008, 0x0020, "DA", "20240501");
    w.Text(0x0008, 0x0030, "TM", "101530.5");
    w.Text(0x0010, 0x0040, "CS", "F");
    w.Text(0x0018, 0x0020, "CS", "SE\\IR");
    w.Text(0x0018, 0x0050, "DS", "5.0");
    w.Text(0x0018, 0x0060, "DS", "120");
    w.Text(0x0018, 0x0088, "DS", "1.25");
    w.Text(0x0018, 0x1151, "IS", "200");
    w.Text(0x0020, 0x0011, "IS", "3");
    w.Text(0x0020, 0x0013, "IS", "17");
    w.Text(0x0028, 0x1050, "DS", "40\\300");
    w.Text(0x0028, 0x1051, "DS", "400");
    w.Text(0x0028, 0x1055, "LO", "ABDOMEN\\BONE");
  };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  // There is one window per centre. The second centre has no width of its own and gets 0, while
  // its explanation is still matched by position.
  ASSERT_EQ(image.m_windowList.size(), 2u);
  EXPECT_EQ(image.m_windowList[0]->m_center, 40);
  EXPECT_EQ(image.m_windowList[0]->m_width, 400);
  EXPECT_EQ(image.m_windowList[0]->m_explanation, "ABDOMEN");
  EXPECT_EQ(image.m_windowList[1]->m_center, 300);
  EXPECT_EQ(image.m_windowList[1]->m_width, 0);
  EXPECT_EQ(image.m_windowList[1]->m_explanation, "BONE");
  EXPECT_EQ(image.GetSpacingBetweenSlices(), 1.25);
  EXPECT_EQ(image.GetSpacingBetweenSlices2(), 1.25);
  EXPECT_EQ(image.GetStudyDateText(), "2024/05/01");
  // The fraction of a second is dropped from the time text.
  EXPECT_EQ(image.GetStudyTimeText(), "10:15:30");
  // "F" maps to 1; an absent value gives -1, as the test of defaults shows.
  EXPECT_EQ(image.GetPatientSex(), 1);
  EXPECT_EQ(image.GetScanningSequenceCount(), 2);
  EXPECT_EQ(image.GetScanningSequence(1), "IR");
  EXPECT_EQ(image.GetSliceThickness(), 5.0);
  EXPECT_EQ(image.GetKvp(), 120.0);
  EXPECT_EQ(image.GetXRayTubeCurrent(), 200);
  EXPECT_EQ(image.GetSeriesNumber(), 3);
  EXPECT_EQ(image.GetInstanceNumber(), 17);
}

// Any of the three input elements can be missing; the expected pixel size and field of view show
// which source wins.
struct GeometryCase {
  const char* name;
  const char* spacing;   // null: absent
  const char* diameter;  // null: absent
  const char* aspect;    // null: absent
  double sizeX, sizeY, fovX, fovY;
};

class DicomLoaderGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(DicomLoaderGeometryTest, PixelSizeAndFieldOfView) {
  const GeometryCase& c = GetParam();
  ImageSpec s;
  s.columns = 512;
  s.rows = 512;
  // The full 512 x 512 samples are needed because a short frame would fail the decode before the
  // geometry could be checked.
  s.samples = std::vector<uint32_t>(512 * 512, 1);
  s.extra = [&](DicomWriter& w) {
    if (c.diameter) w.Text(0x0018, 0x1100, "DS", c.diameter);
    if (c.spacing) w.Text(0x0028, 0x0030, "DS", c.spacing);
    if (c.aspect) w.Text(0x0028, 0x0034, "IS", c.aspect);
  };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_DOUBLE_EQ(image.GetPixelSizeAt(0), c.sizeX);
  EXPECT_DOUBLE_EQ(image.GetPixelSizeAt(1), c.sizeY);
  EXPECT_DOUBLE_EQ(image.GetFieldOfViewAt(0), c.fovX);
  EXPECT_DOUBLE_EQ(image.GetFieldOfViewAt(1), c.fovY);
}

// A diameter of 257 over 512 pixels gives 0.501953125, close enough to the spacing of 0.5 to
// replace it. A diameter of 400 would give 0.78125, too far off, so the spacing stays but the
// field of view is still 400. Without a diameter the field is size times pixel count, 2 x 512 =
// 1024 for the aspect ratio case. A spacing that is refused gives size 1, even when a diameter is
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, DicomLoaderGeometryTest,
    ::testing::Values(
        GeometryCase{"SpacingAndDiameter", "0.5\\0.5", "256", nullptr, 0.5, 0.5, 256, 256},
        GeometryCase{"DiameterRefinesSpacing", "0.5\\0.5", "257", nullptr, 0.501953125,
                     0.501953125, 257, 257},
        GeometryCase{"DiameterFarFromSpacing", "0.5\\0.5", "400", nullptr, 0.5, 0.5, 400, 400},
        GeometryCase{"NothingGiven", nullptr, nullptr, nullptr, 1, 1, 512, 512},
        GeometryCase{"AspectRatio", nullptr, nullptr, "2\\1", 2, 1, 1024, 512},
        GeometryCase{"ThreeSpacingValuesIgnored", "0.5\\0.5\\0.5", nullptr, nullptr, 1, 1, 512,
                     512},
        GeometryCase{"SpacingOnly", "0.7\\0.6", nullptr, nullptr, 0.7, 0.6, 358.4, 307.2},
        // A spacing that is not positive counts as absent, as 0 does.
        GeometryCase{"NegativeSpacing", "-0.5\\-0.5", nullptr, nullptr, 1, 1, 512, 512},
        GeometryCase{"OneAxisNegative", "0.5\\-0.5", nullptr, nullptr, 1, 1, 512, 512},
        GeometryCase{"NegativeSpacingWithDiameter", "-0.5\\-0.5", "256", nullptr, 1, 1, 256,
                     256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DicomLoaderTest, PositionAndOrientationNeedTheirFullValueCount) {
  ImageSpec s;
  s.samples = std::vector<uint32_t>(8, 5);
  s.extra = [](DicomWriter& w) {
    // Two of three position values and five of six orientation values: short lists are ignored as
    // a whole, not used in part.
    w.Text(0x0020, 0x0032, "DS", "1\\2");
    w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1");
  };
  RawImage image;
  ASSERT_TRUE(Decode(MakeImage(s), image));
  EXPECT_EQ(image.GetImagePositionAt(0), 0.0);
  // The fifth value in the short list is 1, so reading the default of -1 here shows that nothing
  // was taken from it.
  EXPECT_EQ(image.GetImageOrientationAt(1, 1), -1.0);

  s.extra = [](DicomWriter& w) {
    w.Text(0x0020, 0x0032, "DS", "-128\\-128\\10");
    w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
  };
  s.columns = 4;
  s.rows = 2;
  // A new image, so nothing from the first decode can stand in for a value that was not read.
  RawImage placed;
  ASSERT_TRUE(Decode(MakeImage(s), placed));
  // The position is that of the first pixel's centre, so the image centre lies (4 - 1) / 2 x 0.5 =
  // 0.75 further in x and (2 - 1) / 2 x 0.5 = 0.25 further in y.
  EXPECT_DOUBLE_EQ(placed.GetImageCenterPositionAt(0), -128 + 0.75);
  EXPECT_DOUBLE_EQ(placed.GetImageCenterPositionAt(1), -128 + 0.25);
  // The display's y runs the other way here: -(-128 + 0.25) is 128 - 0.25.
  EXPECT_DOUBLE_EQ(placed.GetDisplayCenterPositionAt(1), 128 - 0.25);  // supine
}

TEST(DicomLoaderTest, MissingOptionalAttributesKeepTheirDefaults) {
  // Only what a decodable image needs; no meta header, implicit VR.
  DicomWriter w(DicomWriter::kImplicitLittle);
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.UInt16(0x0028, 0x0010, 1).UInt16(0x0028, 0x0011, 2);
  w.UInt16(0x0028, 0x0100, 16).UInt16(0x0028, 0x0101, 16);
  w.PixelData(std::string("\x05\x00\x06\x00", 4));
  RawImage image;
  // DataSet gives the bare elements, so the loader has to cope with a file that starts directly
  // with a tag.
  ASSERT_TRUE(Decode(w.DataSet(), image));
  EXPECT_EQ(image.m_transferSyntaxCode, 0);
  EXPECT_EQ(image.m_rescaleSlope, 1.0);
  EXPECT_EQ(image.m_rescaleIntercept, 0.0);
  EXPECT_EQ(image.m_numberOfFrames, 1);
  // No 16-bit sample can equal INT_MAX, so without the element no pixel counts as padding.
  EXPECT_EQ(image.GetPixelPaddingValue(), INT_MAX);
  EXPECT_EQ(image.GetPixelSizeAt(0), 1.0);
  // With no spacing the pixel size is 1, so the field of view equals the 2 columns and 1 row.
  EXPECT_EQ(image.GetFieldOfViewAt(0), 2.0);
  EXPECT_EQ(image.GetFieldOfViewAt(1), 1.0);
  // One window is present even though the file names none.
  EXPECT_EQ(image.m_windowList.size(), 1u);
  EXPECT_EQ(image.GetPatientName(), "");
  EXPECT_EQ(image.GetPatientSex(), -1);
  EXPECT_EQ(UInt16Pixels(image), (std::vector<int>{5, 6}));
}

TEST(DicomLoaderTest, TransferSyntaxWithoutMetaHeaderComesFromTheWalk) {
  // An explicit VR data set without meta header is recognised by its first
  // element, (0008,0005) CS.
  DicomWriter w(DicomWriter::kExplicitLittle);
  w.Text(0x0008, 0x0005, "CS", "ISO_IR 100");
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.UInt16(0x0028, 0x0010, 1).UInt16(0x0028, 0x0011, 1);
  w.UInt16(0x0028, 0x0100, 16).UInt16(0x0028, 0x0101, 16);
  w.PixelData(std::string("\x05\x00", 2));
  RawImage image;
  ASSERT_TRUE(Decode(w.File(false, false), image));
  // The same code as for explicit little endian files that do have a meta header.
  EXPECT_EQ(image.m_transferSyntaxCode, 2);
}

// --- colour -------------------------------------------------------------------

TEST(DicomLoaderTest, RgbPixelsBecomeBlueGreenRed) {
  // Planar 0 stores red, green and blue pixel by pixel; planar 1 stores both reds, then both
  // greens, then both blues. The two layouts must give identical output.
  for (int planar : {0, 1}) {
    DicomWriter w(DicomWriter::kExplicitLittle);
    w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");  // secondary capture
    w.UInt16(0x0028, 0x0002, 3);
    w.Text(0x0028, 0x0004, "CS", "RGB");
    w.UInt16(0x0028, 0x0006, static_cast<uint16_t>(planar));
    w.UInt16(0x0028, 0x0010, 1).UInt16(0x0028, 0x0011, 2);
    w.UInt16(0x0028, 0x0100, 8).UInt16(0x0028, 0x0101, 8);
    // Pixel 0 is (10, 20, 30), pixel 1 (40, 50, 60).
    w.PixelData(planar == 0 ? std::string("\x0a\x14\x1e\x28\x32\x3c", 6)
                            : std::string("\x0a\x28\x14\x32\x1e\x3c", 6),
                "OB");
    RawImage image;
    ASSERT_TRUE(Decode(w.File(), image)) << planar;
    EXPECT_EQ(image.GetPixelType(), PixelType::Rgb24);
    EXPECT_EQ(image.GetFrameType(), kFrameTypeRgb24);
    const uint8_t expected[6] = {30, 20, 10, 60, 50, 40};
    EXPECT_EQ(std::memcmp(image.GetData(), expected, 6), 0) << planar;
    // No value range is computed for colour, so the minimum stays at its starting limit.
    EXPECT_EQ(image.GetMinPixelValue(), INT_MAX);
  }
}

// Colour 1, 2 or 3 is added to the tag, giving red, green and blue their own descriptor and data
// elements. The entries are 16-bit words, of which the image uses the high byte.
void WritePalette(DicomWriter& w, uint16_t colour, uint16_t count, uint16_t first,
                  const std::vector<uint16_t>& words, bool bigEndian) {
  std::string descriptor = DicomWriter::U16(count, bigEndian) + DicomWriter::U16(first, bigEndian) +
                           DicomWriter::U16(16, bigEndian);
  w.Element(0x0028, static_cast<uint16_t>(0x1100 + colour), "US", descriptor);
  std::string data;
  for (uint16_t v : words) data += DicomWriter::U16(v, bigEndian);
  w.Element(0x0028, static_cast<uint16_t>(0x1200 + colour), "OW", data);
}

// Makes one row with one pixel per index. Leaving out red gives an incomplete palette for the
// failure test.
std::string MakePaletteImage(DicomWriter::Encoding encoding, int bitsAllocated, bool withRed,
                             const std::vector<uint16_t>& indexes) {
  const bool big = IsBig(encoding);
  DicomWriter w(encoding);
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
  w.UInt16(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "PALETTE COLOR");
  w.UInt16(0x0028, 0x0010, 1).UInt16(0x0028, 0x0011, static_cast<uint16_t>(indexes.size()));
  w.UInt16(0x0028, 0x0100, static_cast<uint16_t>(bitsAllocated));
  w.UInt16(0x0028, 0x0101, static_cast<uint16_t>(bitsAllocated));
  // Entries 10..12 map to red 0x11, 0x22, 0x33 (high bytes of 16-bit words).
  if (withRed) WritePalette(w, 1, 3, 10, {0x1100, 0x2200, 0x3300}, big);
  WritePalette(w, 2, 3, 10, {0x4400, 0x5500, 0x6600}, big);
  WritePalette(w, 3, 3, 10, {0x7700, 0x8800, 0x9900}, big);
  std::string pixels;
  for (uint16_t i : indexes)
    pixels += bitsAllocated == 16 ? DicomWriter::U16(i, big) : std::string(1, static_cast<char>(i));
  // The value representation follows the sample size: words for 16-bit indexes, bytes for 8-bit
  // ones.
  w.PixelData(pixels, bitsAllocated == 16 ? "OW" : "OB");
  return w.File();
}

TEST(DicomLoaderTest, PaletteColourLooksUpEveryIndex) {
  for (auto encoding : {DicomWriter::kExplicitLittle, DicomWriter::kExplicitBig,
                        DicomWriter::kImplicitLittle}) {
    for (int bits : {8, 16}) {
      RawImage image;
      // Indexes 3 and 200 lie outside the mapped 10 to 12. Output is blue, green, red, so index 11
      // gives 0x88, 0x55, 0x22.
      ASSERT_TRUE(Decode(MakePaletteImage(encoding, bits, true, {3, 10, 11, 12, 200}), image))
          << encoding << " " << bits;
      ASSERT_EQ(image.m_paletteList.size(), 3u);
      EXPECT_EQ(image.GetPalette("red")->m_entryCount, 3);
      // Below the first mapped value: the first entry; above the last: the last.
      const uint8_t expected[15] = {0x77, 0x44, 0x11, 0x77, 0x44, 0x11, 0x88, 0x55, 0x22,
                                    0x99, 0x66, 0x33, 0x99, 0x66, 0x33};
      EXPECT_EQ(std::memcmp(image.GetData(), expected, 15), 0) << encoding << " " << bits;
    }
  }
}

TEST(DicomLoaderTest, PaletteWithoutRedFails) {
  LogCapture log;
  RawImage image;
  EXPECT_FALSE(Decode(MakePaletteImage(DicomWriter::kExplicitLittle, 8, false, {10}), image));
  // The failure is logged where the palette is used and again by the outer call, which shows that
  // it is passed up and not swallowed.
  EXPECT_TRUE(log.Contains("[ERROR] DicomLoader::DecodeUnencapsulatedPalette8 "));
  EXPECT_TRUE(log.Contains("[ERROR] DicomLoader::DecodeDicomData "));
}

// The descriptor claims 256 entries but 300 bytes hold only 150 words, so the table is cut to 150.
// This differs from modality and VOI LUTs, where short data fails the load.
TEST(DicomLoaderTest, PaletteDataShorterThanItsDescriptorIsCut) {
  DicomWriter w(DicomWriter::kExplicitLittle);
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
  w.Element(0x0028, 0x1101, "US", DicomWriter::U16(256, false) + DicomWriter::U16(0, false) +
                                       DicomWriter::U16(16, false));
  w.Element(0x0028, 0x1201, "OW", std::string(300, '\x01'));
  RawImage image;
  DicomLoader loader;
  TagAddressMap map;
  DicomTinyDecoder decoder;
  const std::string file = w.File();
  ASSERT_GT(decoder.DecodeDataSet(reinterpret_cast<const uint8_t*>(file.data()), file.size(), map), 0);
  // The summary step is called directly because this file has no image and no pixel data, so
  // DecodeDicomData could not succeed on it.
  ASSERT_TRUE(loader.DecodeDicomSummary(&image, decoder, map));
  ASSERT_EQ(image.m_paletteList.size(), 1u);
  EXPECT_EQ(image.m_paletteList[0]->m_entryCount, 150);
  EXPECT_EQ(image.m_paletteList[0]->m_dataCount, 150);
  // Each word is 0x0101, and the entry keeps one byte of it.
  EXPECT_EQ(image.m_paletteList[0]->GetDataAt(149), 1);
}

// --- refusals -----------------------------------------------------------------

TEST(DicomLoaderTest, RefusedFilesLogWhyAndSayItInTheStatus) {
  using Status = DicomDecodeStatus;
  // Builds a complete image whose only oddity is its bit depth; it serves the refusal cases and
  // the good file at the end.
  auto withBits = [](int allocated, int stored) {
    ImageSpec s;
    s.bitsAllocated = allocated;
    s.bitsStored = stored;
    s.samples = std::vector<uint32_t>(8, 1);
    return MakeImage(s);
  };
  // The line is a part of the expected log text, and the status is what the caller can ask for
  // after the failure.
  struct Case {
    const char* name;
    std::function<std::string()> make;
    const char* line;
    Status status;
  };
  const Case cases[] = {
      {"NoSopClass",
       [] {
         ImageSpec s;
         s.sopClass = nullptr;
         s.samples = std::vector<uint32_t>(8, 1);
         return MakeImage(s);
       },
       "[ERROR] DicomLoader::DecodeDicomSummary ", Status::kSopClassMissing},
      {"UnknownSopClass",
       [] {
         ImageSpec s;
         s.sopClass = "1.2.3.4";
         s.samples = std::vector<uint32_t>(8, 1);
         return MakeImage(s);
       },
       "[ERROR] DicomLoader::DecodeDicomSummary ", Status::kSopClassUnknown},
      {"YbrFull",
       [] {
         ImageSpec s;
         s.photometric = "YBR_FULL";
         s.samples = std::vector<uint32_t>(8, 1);
         return MakeImage(s);
       },
       "[ERROR] DicomLoader::DecodePixelData :", Status::kUnsupportedPhotometric},
      {"NoPixelData",
       [] {
         DicomWriter w;
         // The file has its class and photometric interpretation, so the missing pixel data is
         // what stops it.
         w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
         w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
         return w.File();
       },
       "[ERROR] DicomLoader::DecodeDicomData ", Status::kNoPixelData},
      {"NotDicom", [] { return std::string(1, 'x'); }, "[ERROR] DicomLoader::DecodeDicomData ",
       Status::kNotDicom},
      // A bit depth whose mask shift wraps would make every pixel the
      // intercept in a load that looks good.
      {"BitsStoredAboveAllocated", [&] { return withBits(16, 20); },
       "DecodeUnencapsulatedMonochrome16 : bits stored 20 of 16 allocated",
       Status::kInvalidBitDepth},
      {"BitsStoredZero", [&] { return withBits(16, 0); },
       "DecodeUnencapsulatedMonochrome16 : bits stored 0 of 16 allocated",
       Status::kInvalidBitDepth},
      {"EightBitsNineStored", [&] { return withBits(8, 9); },
       "DecodeUnencapsulatedMonochrome8 : bits stored 9 of 8 allocated", Status::kInvalidBitDepth},
      {"Deflated",
       [] {
         ImageSpec s;
         s.samples = std::vector<uint32_t>(8, 1);
         // Only the transfer syntax UID is changed; the data set is written plainly, so the
         // refusal has to come from the UID.
         s.transferSyntax = "1.2.840.10008.1.2.1.99";
         return MakeImage(s);
       },
       "[ERROR] DicomLoader::DecodeDicomData : deflated transfer syntax is not supported",
       Status::kDeflated},
      {"ShortFrame",
       [] {
         ImageSpec s;
         // Seven samples are 14 bytes where a 4 x 2 frame of 16-bit values needs 16.
         s.samples = std::vector<uint32_t>(7, 1);
         return MakeImage(s);
       },
       "frame 0 is truncated", Status::kTruncated},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a line logged by an earlier case cannot satisfy this one.
    LogCapture log;
    RawImage image;
    const std::string file = c.make();
    std::vector<uint8_t> bytes(file.begin(), file.end());
    // The Decode helper hides its loader, and the status has to be read from the loader that
    // failed.
    DicomLoader loader;
    EXPECT_FALSE(loader.DecodeDicomData(&image, bytes.data(), static_cast<int>(bytes.size())))
        << c.name;
    EXPECT_TRUE(log.Contains(c.line)) << c.name << ": " << log.Last();
    EXPECT_EQ(loader.GetStatus(), c.status) << c.name << ": " << GetDicomDecodeStatusText(loader.GetStatus());
  }
  // A success clears the status of an earlier failure.
  DicomLoader loader;
  const std::string bad = withBits(16, 20), good = withBits(16, 12);
  std::vector<uint8_t> badBytes(bad.begin(), bad.end()), goodBytes(good.begin(), good.end());
  RawImage first, second;
  EXPECT_FALSE(loader.DecodeDicomData(&first, badBytes.data(), static_cast<int>(badBytes.size())));
  EXPECT_TRUE(loader.DecodeDicomData(&second, goodBytes.data(), static_cast<int>(goodBytes.size())));
  EXPECT_EQ(loader.GetStatus(), Status::kOk);
}

TEST(DicomLoaderTest, CompressedPixelDataIsRefusedAfterTheAttributes) {
  DicomWriter w(DicomWriter::kExplicitLittle);
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.UInt16(0x0028, 0x0010, 512).UInt16(0x0028, 0x0011, 512);
  w.UInt16(0x0028, 0x0100, 16).UInt16(0x0028, 0x0101, 12);
  w.Text(0x0028, 0x1052, "DS", "-1024");
  // 600000 bytes are more than the 524288 that a 512 x 512 frame of 16-bit values needs, so a
  // check for short data would not stop the fragments from being read as pixels.
  w.EncapsulatedPixelData({std::string(600000, '\x55')});
  // First a JPEG syntax, then explicit little endian, which does not announce the compression.
  for (const std::string ts : {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.1"}) {
    // Also fragments under an uncompressed transfer syntax are never read as pixels.
    LogCapture log;
    RawImage image;
    EXPECT_FALSE(Decode(w.File(true, true, DicomWriter::kCtImageStorage, ts), image)) << ts;
    EXPECT_EQ(image.m_rows, 512) << ts;  // the attributes were decoded
    EXPECT_EQ(image.m_rescaleIntercept, -1024.0) << ts;
    // The refusal must come before a pixel block is allocated.
    EXPECT_EQ(image.GetData(), nullptr) << ts;
    EXPECT_TRUE(log.Contains("[ERROR] DicomLoader::DecodeDicomData ")) << ts;
  }
  RawImage jpeg;
  // The result is not checked, as the loop above has already shown that this file is refused; only
  // the code set along the way matters.
  Decode(w.File(true, true, DicomWriter::kCtImageStorage, "1.2.840.10008.1.2.4.50"), jpeg);
  EXPECT_EQ(jpeg.m_transferSyntaxCode, 4);
}

// --- malformed sizes and lengths fail cleanly ---------------------------------

TEST(DicomLoaderTest, ImageLargerThanOneBlockIsRefusedBeforeAllocating) {
  // 65535 x 65535 x 2 bytes is 8.6 GB: refused by the 64-bit size check, not
  // wrapped into a small block.
  DicomWriter w;
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", "1");
  w.UInt16(0x0028, 0x0010, 65535).UInt16(0x0028, 0x0011, 65535);
  w.UInt16(0x0028, 0x0100, 16).UInt16(0x0028, 0x0101, 16);
  // The data is far too short as well, yet the log must name the size, so that check cannot depend
  // on the data length.
  w.PixelData(std::string(64, '\0'));
  LogCapture log;
  RawImage image;
  EXPECT_FALSE(Decode(w.File(), image));
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_TRUE(log.Contains("image too large"));

  // Many frames of a modest size overflow as well.
  DicomWriter frames;
  frames.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  frames.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  // Each frame takes 524288 bytes, so this many frames come to about 1.1e15 bytes, although a
  // single frame is small.
  frames.Text(0x0028, 0x0008, "IS", "2147483647");
  frames.UInt16(0x0028, 0x0010, 512).UInt16(0x0028, 0x0011, 512);
  frames.UInt16(0x0028, 0x0100, 16).UInt16(0x0028, 0x0101, 16);
  frames.PixelData(std::string(64, '\0'));
  RawImage many;
  EXPECT_FALSE(Decode(frames.File(), many));
  EXPECT_EQ(many.GetData(), nullptr);
}

TEST(DicomLoaderTest, MissingOrShortFramesFail) {
  struct Case {
    const char* name;
    // 0 leaves the element out, and -1 asks for a file that states 0 frames.
    int frames;
    size_t sampleCount;
  };
  // LastFrameShort lacks a single sample; FramesMissing holds two complete frames of the three it
  // claims. Neither may yield a partly filled image.
  const Case cases[] = {
      {"SingleFrameShort", 0, 7},   // 4 x 2 needs 8 samples
      {"LastFrameShort", 3, 23},    // 3 frames need 24
      {"FramesMissing", 3, 16},
      {"ZeroFrames", -1, 8},        // Number of Frames 0
  };
  for (const auto& c : cases) {
    ImageSpec s;
    s.frames = c.frames;
    s.samples = std::vector<uint32_t>(c.sampleCount, 1);
    // ImageSpec writes no count for 0, so the element is added through the extra hook.
    if (c.frames < 0) {
      s.frames = 0;
      s.extra = [](DicomWriter& w) { w.Text(0x0028, 0x0008, "IS", "0"); };
    }
    LogCapture log;
    RawImage image;
    EXPECT_FALSE(Decode(MakeImage(s), image)) << c.name;
    EXPECT_TRUE(log.Contains("[ERROR] DicomLoader::DecodeDicomData ")) << c.name;
  }
}

// A modality or VOI table with fewer entries than its descriptor claims must fail the whole load,
// since stored values could otherwise look up entries that are not there.
TEST(DicomLoaderTest, LookupTablesShorterThanTheyClaimFail) {
  struct Case {
    const char* name;
    uint16_t sequence;
    uint16_t count;
    std::vector<uint16_t> data;
    // Writes one descriptor word instead of three, leaving out the first mapped value and the bits
    // per entry.
    bool shortDescriptor;
  };
  const Case cases[] = {
      {"ModalityDataShort", 0x3000, 4, {1, 2, 3}, false},
      {"ModalityAllEntries", 0x3000, 0, {1, 2}, false},  // 0 claims 65536 entries
      {"VoiDataShort", 0x3010, 3, {1}, false},
      {"DescriptorShort", 0x3000, 2, {1, 2}, true},
  };
  for (const auto& c : cases) {
    ImageSpec s;
    s.samples = std::vector<uint32_t>(8, 1);
    s.extra = [&](DicomWriter& w) {
      if (c.shortDescriptor) {
        w.BeginSequence(0x0028, c.sequence).BeginItem();
        w.Element(0x0028, 0x3002, "US", DicomWriter::U16(c.count, false));
        w.Element(0x0028, 0x3006, "OW", std::string(4, '\x01'));
        w.EndItem().EndSequence();
      } else {
        WriteLut(w, c.sequence, c.count, 0, 16, c.data, false);
      }
    };
    LogCapture log;
    RawImage image;
    EXPECT_FALSE(Decode(MakeImage(s), image)) << c.name;
    // The error comes from the summary step, which reads the tables before any pixel is decoded.
    EXPECT_TRUE(log.Contains("[ERROR] DicomLoader::DecodeDicomSummary :")) << c.name;
  }
}

TEST(DicomLoaderTest, ValuesTooShortForTheirTypeAreNotRead) {
  // A one-byte Rows value is not a US value: it is treated as absent and the
  // image (without rows) fails at the pixel step instead of reading past it.
  DicomWriter w;
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Element(0x0028, 0x0010, "US", std::string(1, '\x02'), -1);
  w.UInt16(0x0028, 0x0011, 4);
  w.UInt16(0x0028, 0x0100, 16).UInt16(0x0028, 0x0101, 16);
  w.PixelData(std::string(16, '\x01'));
  RawImage image;
  EXPECT_FALSE(Decode(w.File(), image));
  // Rows keeps its default of 0 and does not pick up the 2 from the single byte.
  EXPECT_EQ(image.m_rows, 0);
}

// Corrupted bytes anywhere in a file never make the decode read outside the
// file or misbehave (run under the sanitizers); the outcome is only true or
// false.
TEST(DicomLoaderTest, CorruptedFilesNeverCrash) {
  std::vector<std::string> files;
  for (auto encoding : {DicomWriter::kImplicitLittle, DicomWriter::kExplicitBig}) {
    // Each encoding supplies a grey image with a LUT and a palette image, so damage can hit
    // lengths, descriptors, sequences and both pixel paths.
    ImageSpec s;
    s.encoding = encoding;
    s.columns = 3;
    s.rows = 2;
    s.frames = 2;
    s.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    s.extra = [&](DicomWriter& w) {
      w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
      w.Text(0x0028, 0x1050, "DS", "40\\300");
      WriteLut(w, 0x3000, 3, 2, 16, {10, 20, 30}, IsBig(encoding));
    };
    files.push_back(MakeImage(s));
    files.push_back(MakePaletteImage(encoding, 16, true, {10, 11, 12}));
  }
  LogCapture log;
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  uint32_t seed = 7;
  // A linear congruential generator; unsigned arithmetic wraps modulo 2^32, which is well defined.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const std::string& original : files) {
    for (int round = 0; round < 1500; ++round) {
      std::string file = original;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int c = 0; c < changes; ++c) {
        // The first 132 bytes are the preamble and the DICM mark. Leaving them intact keeps each
        // file recognisable, so the damage reaches the parser behind them.
        const size_t at = 132 + next() % (file.size() - 132);
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        file[at] = static_cast<char>(next() >> 24);
      }
      RawImage image;
      // The result is ignored, since a changed pixel or text byte can still leave a valid file.
      Decode(file, image);
    }
  }
  SUCCEED();
}

// --- reading the file --------------------------------------------------------

class DicomLoaderFileTest : public ::testing::Test {
 protected:
  // Saves one valid image that the local and the FTP test both read; a failed save ends the test
  // before its body runs.
  void SetUp() override {
    m_dir = m_temp.Root();
    ImageSpec s;
    s.samples = {0, 1024, 4095, 2000, 1, 2, 3, 4};
    ASSERT_TRUE(DicomWriter::Save(m_dir + "/ct.dcm", MakeImage(s)));
  }
  TempTree m_temp;
  std::string m_dir;
};

TEST_F(DicomLoaderFileTest, LocalFileIsReadAndDecoded) {
  LogCapture log;
  RawImage image;
  DicomLoader loader;
  ASSERT_TRUE(loader.LoadImageFile(&image, PathInfo(m_dir + "/ct.dcm")));
  // The third sample is 4095, and 4095 - 1024 is 3071.
  EXPECT_EQ(Int16Pixels(image)[2], 3071);
  EXPECT_TRUE(log.Contains("called DicomLoader::LoadImageFile : file_path= "));
  EXPECT_TRUE(log.Contains("return DicomLoader::LoadImageFile : result= 1 :"));

  // A missing file fails without decoding, and without the return line.
  log.Clear();
  RawImage missing;
  EXPECT_FALSE(loader.LoadImageFile(&missing, PathInfo(m_dir + "/missing.dcm")));
  EXPECT_FALSE(log.Contains("return DicomLoader::LoadImageFile"));
  // The index still has its initial -1, so the decoder never touched the image.
  EXPECT_EQ(missing.m_sopClassIndex, -1);
}

TEST_F(DicomLoaderFileTest, FtpFileIsReadFromItsServer) {
  // The server shares the fixture's directory, so the path "/ct.dcm" names the file saved in
  // SetUp.
  FtpTestServer server(m_dir, "quintara", "secret");
  ASSERT_TRUE(server.Started()) << "the FTP test server did not start: " << server.Why();
  PathInfo location;
  location.SetFtpFilePath("/ct.dcm");
  location.SetServer(server.Server());
  location.SetUser("quintara");
  location.SetPassword("secret");
  RawImage image;
  DicomLoader loader;
  ASSERT_TRUE(loader.LoadImageFile(&image, location));
  EXPECT_EQ(Int16Pixels(image)[1], 0);

  location.SetPassword("wrong");
  RawImage refused;
  EXPECT_FALSE(loader.LoadImageFile(&refused, location));
  // The right password is restored so that the next failure can only come from the missing file.
  location.SetPassword("secret");
  location.SetFtpFilePath("/missing.dcm");
  EXPECT_FALSE(loader.LoadImageFile(&refused, location));
  // Two failed loads used this image, and neither the login failure nor the missing file changed
  // it.
  EXPECT_EQ(refused.m_sopClassIndex, -1);
}

// Every cut of a well-formed file fails, and no cut reads outside the bytes
// it was given (run under AddressSanitizer).
TEST(DicomLoaderTest, EveryTruncationFailsCleanly) {
  // Pairs a name with the file's bytes so that a failure message can tell which layout and cut
  // went wrong.
  std::vector<std::pair<std::string, std::string>> files;
  for (auto encoding : {DicomWriter::kImplicitLittle, DicomWriter::kExplicitLittle,
                        DicomWriter::kExplicitBig}) {
    ImageSpec s;
    s.encoding = encoding;
    s.columns = 3;
    s.rows = 2;
    s.frames = 2;
    s.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Adds both kinds of LUT, two windows and a spacing, so cuts fall inside nested sequences,
    // multi-valued texts and tables as well as in the pixel data.
    s.extra = [&](DicomWriter& w) {
      w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
      w.Text(0x0028, 0x1050, "DS", "40\\300");
      w.Text(0x0028, 0x1051, "DS", "400\\1500");
      WriteLut(w, 0x3000, 3, 2, 16, {10, 20, 30}, IsBig(encoding));
      WriteLut(w, 0x3010, 2, 0, 16, {1, 2}, IsBig(encoding));
    };
    files.emplace_back("grey" + std::to_string(encoding), MakeImage(s));
    files.emplace_back("palette" + std::to_string(encoding),
                       MakePaletteImage(encoding, 16, true, {10, 11, 12}));
  }
  {
    // A minimal RGB file without samples per pixel or planar configuration; the whole file must
    // still decode.
    DicomWriter w;
    w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    w.Text(0x0028, 0x0004, "CS", "RGB");
    w.UInt16(0x0028, 0x0010, 1).UInt16(0x0028, 0x0011, 2);
    w.UInt16(0x0028, 0x0100, 8).UInt16(0x0028, 0x0101, 8);
    w.PixelData(std::string("\x0a\x14\x1e\x28\x32\x3c", 6), "OB");
    files.emplace_back("rgb", w.File());
  }
  LogCapture log;  // keeps the many error lines out of the test output
  for (const auto& [name, file] : files) {
    RawImage whole;
    // The uncut file has to load first, otherwise failing cuts would prove nothing.
    ASSERT_TRUE(Decode(file, whole)) << name;
    // Runs from an empty input up to the file less its last byte. Pixel data is written last, so
    // even the longest cut takes something from it.
    for (size_t length = 0; length < file.size(); ++length) {
      RawImage image;
      EXPECT_FALSE(Decode(file.substr(0, length), image)) << name << " cut at " << length;
    }
  }
}

}  // namespace
