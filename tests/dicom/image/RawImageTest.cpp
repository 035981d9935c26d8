/*
 * Checks the image model without reading a file: tests fill a RawImage by setters or public
 * fields, then read back what it derives. Geometry goes from position, orientation and pixel
 * spacing through UpdateImageCenterPosition into two stored centres, and the table height
 * correction is added when the display centre is read. Further tests cover the default window,
 * texts, growing lists and lookup tables. The last ones check that a copy shares no storage and
 * that deletion through a base class releases what the image owns.
 */
#include "dicom/image/RawImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// EXPECT_DOUBLE_EQ allows a few units in the last place, which calculated coordinates may need.
void ExpectTriple(const double* actual, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(actual[0], x);
  EXPECT_DOUBLE_EQ(actual[1], y);
  EXPECT_DOUBLE_EQ(actual[2], z);
}

// Fills the unsigned array, the one GetDataAt then reads. Both counts are taken before the move,
// since the vector may be empty afterwards.
std::unique_ptr<RawImageLut> MakeLut(const char* name, std::vector<uint16_t> data) {
  auto lut = std::make_unique<RawImageLut>();
  lut->m_name = name;
  lut->m_entryCount = static_cast<int>(data.size());
  lut->m_dataCount = static_cast<int>(data.size());
  lut->m_unsignedData = std::move(data);
  return lut;
}

TEST(RawImageTest, NewImageHoldsTheDocumentedDefaults) {
  RawImage image;
  // Starting at -1 proves that the zeros below were written by the getter.
  int columns = -1, rows = -1;
  image.GetImageSize(columns, rows);
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(rows, 0);
  double orientation[6];
  image.GetImageOrientation(orientation);
  // The default column direction is (0, -1, 0), so rows run towards negative y until an
  // orientation is set.
  const double expected[6] = {1, 0, 0, 0, -1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(orientation[i], expected[i]) << i;
  EXPECT_EQ(image.GetPixelSizeAt(0), 1.0);
  EXPECT_EQ(image.GetPixelSizeAt(1), 1.0);
  EXPECT_EQ(image.GetPixelAspectRatioAt(0), 1);
  EXPECT_EQ(image.GetPixelAspectRatioAt(1), 1);
  EXPECT_EQ(image.GetPixelAspectRatioValue(), 1.0);
  EXPECT_EQ(image.GetPatientSex(), -1);
  EXPECT_EQ(image.GetScanningSequenceCount(), 1);
  // A new image already has one window entry, so index 0 is valid; its width 0 means that no
  // window has been given.
  ASSERT_EQ(image.m_windowList.size(), 1u);
  EXPECT_TRUE(image.m_windowList[0]->m_explanation.empty());
  EXPECT_EQ(image.m_windowList[0]->m_center, 0.0);
  EXPECT_EQ(image.m_windowList[0]->m_width, 0.0);
  EXPECT_EQ(image.m_currentWindowIndex, 0);
  EXPECT_EQ(image.m_voiLutIndex, -1);
  EXPECT_EQ(image.m_rescaleSlope, 1.0);
  EXPECT_EQ(image.m_numberOfFrames, 1);
  EXPECT_EQ(image.m_sopClassIndex, -1);
  EXPECT_EQ(image.m_transferSyntaxCode, -1);
  EXPECT_EQ(image.GetPixelType(), PixelType::None);
  EXPECT_EQ(image.GetFrameType(), 1);
  // The range starts inverted, minimum above maximum, so the first pixel value compared with it
  // replaces both ends.
  EXPECT_EQ(image.GetMinPixelValue(), INT_MAX);
  EXPECT_EQ(image.GetMaxPixelValue(), INT_MIN);
  EXPECT_EQ(image.GetPixelPaddingValue(), INT_MAX);
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_EQ(image.GetRawImageId(), 0);
}

// The two sizes differ so that swapped outputs would show.
TEST(RawImageTest, ImageSizeIsColumnsThenRows) {
  RawImage image;
  image.m_columns = 512;
  image.m_rows = 256;
  int columns = 0, rows = 0;
  image.GetImageSize(columns, rows);
  EXPECT_EQ(columns, 512);
  EXPECT_EQ(rows, 256);
}

TEST(RawImageTest, TransformPointAppliesMatrixAndFlushesNoise) {
  // Each row holds three factors and then a shift: x is 2*1 + 1 = 3 and y is 3*1 - 1 = 2. The
  // third result is the bare shift 1e-8, which becomes exactly 0.
  const double matrix[3][4] = {{2, 0, 0, 1}, {0, 3, 0, -1}, {0, 0, 1, 1e-8}};
  auto p = TransformPoint(matrix, {1.0, 1.0, 0.0});
  EXPECT_EQ(p[0], 3.0);
  EXPECT_EQ(p[1], 2.0);
  EXPECT_EQ(p[2], 0.0);  // 1e-8 lies within 2^-23 of zero
  // 2^-23 itself is still noise; just above it is kept.
  const double edge[3][4] = {{0, 0, 0, 1.1920928955078125e-7}, {0, 0, 0, -1.2e-7}, {0, 0, 0, 0}};
  // With zero factors the result is the shift column itself, which puts the limit under test
  // without rounding from a product.
  p = TransformPoint(edge, {0, 0, 0});
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], -1.2e-7);
}

// One patient position and the display centre it must give. The plain centre is not listed because
// it is the same for each position.
struct CenterCase {
  const char* position;
  double displayX, displayY;
};

class RawImageCenterTest : public ::testing::TestWithParam<CenterCase> {};

// The centre lies (512 - 1) / 2 = 255.5 pixels from the first pixel's centre: -128 + 255.5 * 0.5 =
// -0.25 on both axes. The display centre is the same point with one sign turned: y for the supine
// positions, x for the others. The z value passes through unchanged.
TEST_P(RawImageCenterTest, CentreAndDisplayCentreFollowPatientPosition) {
  RawImage image;
  image.m_columns = 512;
  image.m_rows = 512;
  const double spacing[2] = {0.5, 0.5};
  image.SetPixelSpacing(spacing);
  const double position[3] = {-128, -128, 10};
  image.SetImagePosition(position);
  const double orientation[6] = {1, 0, 0, 0, 1, 0};
  image.SetImageOrientation(orientation);
  image.SetPatientPosition(GetParam().position);
  // Comes after the setters, because the centres are calculated here from the geometry as it
  // stands.
  image.UpdateImageCenterPosition();
  double center[3], display[3];
  image.GetImageCenterPosition(center);
  image.GetDisplayCenterPosition(display);
  ExpectTriple(center, -0.25, -0.25, 10);
  ExpectTriple(display, GetParam().displayX, GetParam().displayY, 10);
}

// "ffs" shows that case is ignored. An empty position takes the same path as a prone one.
INSTANTIATE_TEST_SUITE_P(Positions, RawImageCenterTest,
                         ::testing::Values(CenterCase{"HFS", -0.25, 0.25},
                                           CenterCase{"ffs", -0.25, 0.25},
                                           CenterCase{"FFP", 0.25, -0.25},
                                           CenterCase{"", 0.25, -0.25}));

// With spacing 0 the offset to the middle vanishes and the centre equals the position. Had the
// pixel size been used, x would be -100 + 255.5 * 0.7 = 78.85.
TEST(RawImageTest, CentreUsesPixelSpacingNotPixelSize) {
  RawImage image;
  image.m_columns = 512;
  image.m_rows = 512;
  const double size[2] = {0.7, 0.7};
  image.SetPixelSize(size);  // spacing stays (0, 0)
  const double position[3] = {-100, 50, 3};
  image.SetImagePosition(position);
  image.UpdateImageCenterPosition();
  double center[3];
  image.GetImageCenterPosition(center);
  ExpectTriple(center, -100, 50, 3);
}

// A derived image that answers with its own geometry gets its own centre.
class ShiftedImage : public RawImage {
 public:
  // The stored position is never set to these numbers, so they can reach the centre through this
  // override alone.
  void GetImagePosition(double position[3]) const override {
    position[0] = 10;
    position[1] = 20;
    position[2] = 30;
  }
};

TEST(RawImageTest, CentreReadsGeometryThroughVirtualGetters) {
  ShiftedImage image;
  // A single pixel has its centre at offset (1 - 1) / 2 = 0, so the result is the position itself,
  // whatever the spacing.
  image.m_columns = 1;
  image.m_rows = 1;
  image.UpdateImageCenterPosition();
  EXPECT_EQ(image.GetImageCenterPositionAt(0), 10);
  EXPECT_EQ(image.GetImageCenterPositionAt(1), 20);
  EXPECT_EQ(image.GetImageCenterPositionAt(2), 30);
}

// The correction is subtracted from y on reading: 2 - 120 = -118, while x and z stay. Both the
// array getter and the indexed getter must apply it.
TEST(RawImageTest, TableHeightCorrectionShiftsOnlyTheDisplayGetters) {
  RawImage image;
  const double display[3] = {1, 2, 3};
  image.SetDisplayCenterPosition(display);
  image.SetTableHeight(120);
  image.SetTableHeightCorrection(true);
  double out[3];
  image.GetDisplayCenterPosition(out);
  ExpectTriple(out, 1, -118, 3);
  EXPECT_EQ(image.GetDisplayCenterPositionAt(0), 1);
  EXPECT_EQ(image.GetDisplayCenterPositionAt(1), -118);
  // Reports the switch as 1.0, not the height of 120.
  EXPECT_EQ(image.GetTableHeightCorrection(), 1.0);
  image.SetTableHeightCorrection(false);
  image.GetDisplayCenterPosition(out);
  ExpectTriple(out, 1, 2, 3);  // the stored values never changed
}

// Input and expected result of one window reset: firstCenter and firstWidth are in the entry
// beforehand, center and width must be there afterwards. The name becomes part of the test's name,
// so it may hold letters and digits but no spaces.
struct WindowCase {
  const char* name;
  int bitsAllocated;
  int pixelRepresentation;
  int minimum, maximum;
  double firstCenter, firstWidth;
  double center, width;
};

class RawImageDefaultWindowTest : public ::testing::TestWithParam<WindowCase> {};

// An 8-bit image without a window gets the full span of its type: width 256 around 128, or around
// 0 if signed. A 16-bit image takes its pixel range: -1000 to 3000 gives centre 1000 and width
// 4000. An existing first window survives if its width is usable; 0.5 is below 1, so 1 to 101
// gives centre 51 and width 100.
TEST_P(RawImageDefaultWindowTest, RewritesFirstEntry) {
  const WindowCase& c = GetParam();
  RawImage image;
  image.m_bitsAllocated = c.bitsAllocated;
  image.m_pixelRepresentation = c.pixelRepresentation;
  image.SetMinPixelValue(c.minimum);
  image.SetMaxPixelValue(c.maximum);
  image.EnsureWindowCount(2);
  image.m_windowList[0]->m_center = c.firstCenter;
  image.m_windowList[0]->m_width = c.firstWidth;
  image.m_windowList[0]->m_explanation = "WINDOW1";
  // Selects the second entry to show that the reset works on the first one regardless, and changes
  // neither the selection nor the list length.
  image.m_currentWindowIndex = 1;
  image.ResetDefaultWindow();
  EXPECT_EQ(image.m_windowList[0]->m_center, c.center);
  EXPECT_EQ(image.m_windowList[0]->m_width, c.width);
  // The explanation goes even when centre and width are kept, as in KeepsFirstWindow.
  EXPECT_TRUE(image.m_windowList[0]->m_explanation.empty());
  EXPECT_EQ(image.m_currentWindowIndex, 1);
  EXPECT_EQ(image.m_windowList.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawImageDefaultWindowTest,
    ::testing::Values(WindowCase{"Unsigned8", 8, 0, 0, 255, 0, 0, 128, 256},
                      WindowCase{"Signed8", 8, 1, -128, 127, 0, 0, 0, 256},
                      WindowCase{"RangeWhenNoWidth", 16, 1, -1000, 3000, 0, 0, 1000, 4000},
                      WindowCase{"KeepsFirstWindow", 16, 1, -1000, 3000, 40, 400, 40, 400},
                      WindowCase{"WidthBelowOneUsesRange", 16, 0, 1, 101, 40, 0.5, 51, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawImageTest, StudyDateAndTimeTexts) {
  RawImage image;
  EXPECT_EQ(image.GetStudyDateText(), "");
  EXPECT_EQ(image.GetStudyTimeText(), "");
  image.SetStudyDate("20240501");
  EXPECT_EQ(image.GetStudyDateText(), "2024/05/01");
  // The fraction of a second is dropped.
  image.SetStudyTime("101530.123");
  EXPECT_EQ(image.GetStudyTimeText(), "10:15:30");
  // A time that already has its colons must come back unchanged, not be cut again at fixed places.
  image.SetStudyTime("10:15:30");
  EXPECT_EQ(image.GetStudyTimeText(), "10:15:30");
  // Values too short for the form are returned as stored, never read past.
  image.SetStudyDate("2024");
  EXPECT_EQ(image.GetStudyDateText(), "2024");
  image.SetStudyTime("1015");
  EXPECT_EQ(image.GetStudyTimeText(), "1015");
  image.SetStudyTime("10:15");
  EXPECT_EQ(image.GetStudyTimeText(), "10:15");
}

// The whole text must match apart from case: "HFSX" begins like a supine position but is not one.
TEST(RawImageTest, SupinePositions) {
  const struct {
    const char* position;
    bool supine;
  } cases[] = {{"HFS", true}, {"ffs", true}, {"HFP", false}, {"", false}, {"HFSX", false}};
  for (const auto& c : cases) {
    // A fresh image for each case keeps an earlier position from carrying over.
    RawImage image;
    image.SetPatientPosition(c.position);
    EXPECT_EQ(image.IsSupinePosition(), c.supine) << c.position;
  }
}

TEST(RawImageTest, ScanningSequenceGrowsWithEmptyTexts) {
  RawImage image;
  // Index 2 stretches the list from its initial one entry to three, filling the gap with empty
  // texts. Writing to index 0 later replaces that entry and leaves the length alone.
  image.SetScanningSequence("SE", 2);
  ASSERT_EQ(image.GetScanningSequenceCount(), 3);
  EXPECT_EQ(image.GetScanningSequence(0), "");
  EXPECT_EQ(image.GetScanningSequence(1), "");
  EXPECT_EQ(image.GetScanningSequence(2), "SE");
  image.SetScanningSequence("IR", 0);
  EXPECT_EQ(image.GetScanningSequence(0), "IR");
  EXPECT_EQ(image.GetScanningSequenceCount(), 3);
}

// "re" is a prefix of the first entry and "Red" differs from it in case; neither may match.
// "green" stands second, so the search has to go past the first entry.
TEST(RawImageTest, PaletteLookupIsExactAndCaseSensitive) {
  RawImage image;
  image.m_paletteList.push_back(MakeLut("red", {1}));
  image.m_paletteList.push_back(MakeLut("green", {2}));
  EXPECT_EQ(image.GetPalette("Red"), nullptr);
  EXPECT_EQ(image.GetPalette("re"), nullptr);
  ASSERT_NE(image.GetPalette("green"), nullptr);
  EXPECT_EQ(image.GetPalette("green")->GetDataAt(0), 2);
}

// The argument is a lower bound. A smaller count must not drop entries, since m_currentWindowIndex
// may refer to one of them.
TEST(RawImageTest, WindowListOnlyGrows) {
  RawImage image;
  image.EnsureWindowCount(3);
  EXPECT_EQ(image.m_windowList.size(), 3u);
  image.EnsureWindowCount(1);
  EXPECT_EQ(image.m_windowList.size(), 3u);
}

// A table has three possible arrays, and the assignment takes over one. Here the byte array is
// empty, so the signed one is copied and the unsigned one stays behind. The descriptive fields are
// copied as they are.
TEST(RawImageLutTest, AssignmentCopiesFirstPresentArrayOnly) {
  RawImageLut source;
  source.m_name = "CT LUT";
  source.m_entryCount = 2;
  source.m_firstMappedValue = 7;
  source.m_bitsPerEntry = 16;
  source.m_signed = 1;
  source.m_dataCount = 2;
  source.m_signedData = {-5, 9};
  source.m_unsignedData = {1, 2, 3};  // behind the signed array: not copied
  RawImageLut target;
  target.m_byteData = {1, 2, 3};  // freed by the assignment
  target = source;
  EXPECT_EQ(target.m_name, "CT LUT");
  EXPECT_EQ(target.m_entryCount, 2);
  EXPECT_EQ(target.m_firstMappedValue, 7);
  EXPECT_EQ(target.m_bitsPerEntry, 16);
  EXPECT_EQ(target.m_signed, 1);
  EXPECT_EQ(target.m_dataCount, 2);
  EXPECT_TRUE(target.m_byteData.empty());
  EXPECT_EQ(target.m_signedData, (std::vector<int16_t>{-5, 9}));
  EXPECT_TRUE(target.m_unsignedData.empty());
  EXPECT_EQ(target.GetDataAt(0), -5);
  EXPECT_EQ(target.GetDataAt(2), 0);  // past the data: never read
  EXPECT_EQ(target.GetDataAt(-1), 0);
}

// Gives the source a value of each kind, plain fields, texts, lists, tables and pixels, copies it,
// and then changes the source to find storage that is still shared.
TEST(RawImageTest, CopyFromIsDeepAndLeavesThePaletteAlone) {
  RawImage source;
  source.m_columns = 2;
  source.m_rows = 1;
  source.m_numberOfFrames = 2;
  source.m_photometricCode = 2;
  source.m_bitsAllocated = 8;
  source.m_rescaleSlope = 2.5;
  source.m_sopClassIndex = 10;
  source.SetRawImageId(42);
  source.SetPatientName("DOE^JOHN");
  source.SetScanningSequence("SE", 1);
  source.SetTableHeight(120);
  source.SetTableHeightCorrection(true);
  source.EnsureWindowCount(2);
  source.m_windowList[1]->m_center = 40;
  source.m_windowList[1]->m_width = 400;
  source.m_currentWindowIndex = 1;
  source.m_modalityLutList.push_back(MakeLut("M", {10, 20}));
  source.m_voiLutList.push_back(MakeLut("V", {1}));
  source.m_voiLutIndex = 0;
  source.m_paletteList.push_back(MakeLut("red", {1}));
  // Two columns, one row, three bytes per pixel and two frames make 12 bytes, the length used by
  // the fill loop and the comparison below.
  ASSERT_NE(source.Allocate(kFrameTypeRgb24, 2, 1, 2), nullptr);
  for (int i = 0; i < 12; ++i) source.GetData()[i] = static_cast<uint8_t>(i + 1);
  source.SetMinPixelValue(-3);
  source.SetMaxPixelValue(9);
  source.SetPixelPaddingValue(7);

  RawImage target;
  // A name the source does not have tells an untouched palette from one that was replaced, emptied
  // or extended.
  target.m_paletteList.push_back(MakeLut("blue", {5}));
  target.CopyFrom(source);

  EXPECT_EQ(target.m_columns, 2);
  EXPECT_EQ(target.m_numberOfFrames, 2);
  EXPECT_EQ(target.m_rescaleSlope, 2.5);
  EXPECT_EQ(target.m_sopClassIndex, 10);
  EXPECT_EQ(target.GetRawImageId(), 42);
  EXPECT_EQ(target.GetPatientName(), "DOE^JOHN");
  EXPECT_EQ(target.GetScanningSequenceCount(), 2);
  EXPECT_EQ(target.GetTableHeightCorrection(), 1.0);
  ASSERT_EQ(target.m_windowList.size(), 2u);
  EXPECT_EQ(target.m_windowList[1]->m_width, 400);
  EXPECT_EQ(target.m_currentWindowIndex, 1);
  ASSERT_EQ(target.m_modalityLutList.size(), 1u);
  EXPECT_EQ(target.m_modalityLutList[0]->GetDataAt(1), 20);
  EXPECT_EQ(target.m_voiLutIndex, 0);
  EXPECT_EQ(target.GetPixelType(), PixelType::Rgb24);
  EXPECT_EQ(target.GetFrameType(), kFrameTypeRgb24);
  EXPECT_EQ(target.GetDepth(), 2);
  ASSERT_NE(target.GetData(), nullptr);
  // Equal bytes at a different address: the block was duplicated, not handed over.
  EXPECT_NE(target.GetData(), source.GetData());
  EXPECT_EQ(std::memcmp(target.GetData(), source.GetData(), 12), 0);
  EXPECT_EQ(target.GetMinPixelValue(), -3);
  EXPECT_EQ(target.GetMaxPixelValue(), 9);
  EXPECT_EQ(target.GetPixelPaddingValue(), 7);
  // The palette is the target's own.
  ASSERT_EQ(target.m_paletteList.size(), 1u);
  EXPECT_EQ(target.m_paletteList[0]->m_name, "blue");

  // Nothing is shared: changing the source leaves the copy as it was.
  source.m_modalityLutList[0]->m_unsignedData[1] = 99;
  source.m_windowList[1]->m_width = 1;
  // The first byte was filled with 1, so 200 appearing in the target would mean a shared block.
  source.GetData()[0] = 200;
  EXPECT_EQ(target.m_modalityLutList[0]->GetDataAt(1), 20);
  EXPECT_EQ(target.m_windowList[1]->m_width, 400);
  EXPECT_EQ(target.GetData()[0], 1);
}

TEST(RawImageTest, DeletingThroughEitherBaseFreesEverything) {
  // Run under AddressSanitizer: a leak of the block or a list entry fails.
  auto make = [] {
    // Returned as a raw pointer so that each smart pointer below can own the image through a
    // different base class.
    auto image = new RawImage;
    image->Allocate(2, 4, 4, 1);
    image->m_modalityLutList.push_back(MakeLut("M", {1, 2}));
    image->m_paletteList.push_back(MakeLut("red", {1}));
    image->EnsureWindowCount(3);
    return image;
  };
  // The default deleter calls delete on the base pointer. Without a virtual destructor in each
  // base that would be undefined behaviour, and the lists and the pixel block could be left
  // behind.
  std::unique_ptr<FrameBuffer> asFrame(make());
  std::unique_ptr<RawImageId> asId(make());
  SUCCEED();
}

}  // namespace
