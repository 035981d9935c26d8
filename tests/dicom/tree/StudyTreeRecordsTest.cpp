/*
 * Checks the values that study, series and image records derive from their own fields, without a
 * tree manager or any file. Most tests walk a table of cases and build fresh records for each row,
 * so that no state carries over. The centre positions are read only after
 * UpdateImageCenterPosition has run, which works from the geometry and patient position set before
 * it.
 */
#include <gtest/gtest.h>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"

TEST(StudyTreeRecordTest, StudyModalityFallsBackToItsSeries) {
  // The first series modality that is neither empty nor OT is taken. OT is used only when nothing
  // better exists, and a study without series gives empty text.
  struct Case {
    std::vector<const char*> seriesModalities;
    const char* expected;
  } cases[] = {
      {{"OT", "", "CT"}, "CT"},
      {{"OT", ""}, "OT"},
      {{}, ""},
      {{"", "MR", "CT"}, "MR"},
  };
  for (const Case& c : cases) {
    DicomStudyInfo study;
    int n = 0;
    // The counter yields the UIDs "0", "1" and "2". With equal UIDs the create call would return
    // the earlier series instead of adding one.
    for (const char* m : c.seriesModalities) study.m_series.CreateDicomSeriesInfo(std::to_string(n++))->Modality = m;
    EXPECT_EQ(study.GetModality(), c.expected);
    // No series in the table has PT, so this answer can only come from the study.
    study.Modality = "PT";  // the study's own modality wins
    EXPECT_EQ(study.GetModality(), "PT");
  }
}

TEST(StudyTreeRecordTest, DateAndTimeTextsFillOnlyTheirPart) {
  // A part that is missing, too short or not numeric becomes 0 rather than keeping its old value.
  // In "2024x501" the month text "x5" fails and gives 0, while the day "01" is still read. The
  // fraction in "130456.789" is dropped, and the last field keeps its 45.
  struct Case {
    bool date;
    const char* text;
    DateTimeFields expected;
  } cases[] = {
      {true, "20240501", {2024, 5, 1, 10, 2, 3, 45}},
      {true, "202405", {2024, 5, 0, 10, 2, 3, 45}},
      {true, "2024", {2024, 0, 0, 10, 2, 3, 45}},
      {true, "202", {0, 0, 0, 10, 2, 3, 45}},
      {true, "2024x501", {2024, 0, 1, 10, 2, 3, 45}},
      {false, "13", {1999, 12, 31, 13, 0, 0, 45}},
      {false, "1304", {1999, 12, 31, 13, 4, 0, 45}},
      {false, "130456.789", {1999, 12, 31, 13, 4, 56, 45}},
      {false, "", {1999, 12, 31, 0, 0, 0, 45}},
  };
  for (const Case& c : cases) {
    DicomStudyInfo study;
    DicomSeriesInfo series;
    // No field starts at 0, so a part that was cleared differs from one that was left alone.
    const PackedDateTime start = PackDateTime({1999, 12, 31, 10, 2, 3, 45});
    study.StudyDateTime = start;
    series.SeriesDateTime = start;
    if (c.date) {
      study.SetStudyDate(c.text);
      series.SetSeriesDate(c.text);
    } else {
      study.SetStudyTime(c.text);
      series.SetSeriesTime(c.text);
    }
    EXPECT_EQ(study.StudyDateTime, PackDateTime(c.expected)) << c.text;
    EXPECT_EQ(series.SeriesDateTime, PackDateTime(c.expected)) << c.text;
  }
  DicomStudyInfo study;
  study.SetStudyDate("20240501");
  study.SetStudyTime("090807");
  EXPECT_EQ(study.GetStudyDateText(), "2024/05/01");
  EXPECT_EQ(study.GetStudyTimeText(), "09:08:07");
  // A date that was never set is still printed at full width, with zeros.
  EXPECT_EQ(study.GetRegistrationDateText(), "0000/00/00");
}

TEST(StudyTreeRecordTest, ImageTypeTextAndLocalizer) {
  DicomImageInfo image;
  EXPECT_EQ(image.GetImageTypeText(), "");
  image.ImageType = {"DERIVED", "SECONDARY", "AXIAL"};
  EXPECT_EQ(image.GetImageTypeText(), "DERIVED\\SECONDARY\\AXIAL");
  // Only the third value decides, and its case is ignored. Two values that both read LOCALIZER are
  // not enough.
  EXPECT_FALSE(image.IsLocalizer());
  image.ImageType = {"DERIVED", "SECONDARY", "localizer"};
  EXPECT_TRUE(image.IsLocalizer());
  image.ImageType = {"LOCALIZER", "LOCALIZER"};
  EXPECT_FALSE(image.IsLocalizer());
  image.SopClassIndex = 10;
  image.TransferSyntaxCode = 2;
  EXPECT_EQ(image.GetSopClassUid(), "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(image.GetTransferSyntaxUid(), "1.2.840.10008.1.2.1");
  // An index of -1 stands for no known class and gives empty text.
  image.SopClassIndex = -1;
  EXPECT_EQ(image.GetSopClassUid(), "");
}

TEST(StudyTreeRecordTest, CentrePositionsFollowGeometryAndPatientPosition) {
  // The centre lies half of (count - 1) pixels from the first one: for 512 columns, -250 + 255.5 *
  // 0.5 = -122.25. The display position flips the sign of y for HFS and FFS and of x for HFP, and
  // the case of the position text does not matter.
  struct Case {
    int rows, columns;
    const char* position;
    double centre[3];
    double display[3];
  } cases[] = {
      {512, 512, "HFS", {-122.25, -122.25, 10}, {-122.25, 122.25, 10}},
      {512, 512, "ffs", {-122.25, -122.25, 10}, {-122.25, 122.25, 10}},
      {512, 512, "HFP", {-122.25, -122.25, 10}, {122.25, -122.25, 10}},
      // 256 rows, 512 columns: column index 255.5 along the row direction,
      // row index 127.5 along the column direction.
      {256, 512, "HFS", {-250 + 255.5 * 0.5, -250 + 127.5 * 0.5, 10}, {-250 + 255.5 * 0.5, 250 - 127.5 * 0.5, 10}},
      // The centre exactly on an axis comes out as exact zero.
      {501, 501, "HFS", {0, 0, 10}, {0, 0, 10}},
  };
  for (const Case& c : cases) {
    DicomImageInfo image;
    image.Rows = c.rows;
    image.Columns = c.columns;
    image.PixelSpacing[0] = 0.5;
    image.PixelSpacing[1] = 0.5;
    // With 501 pixels the centre is 250 steps of 0.5 away, which is 125 and cancels this origin
    // exactly.
    const double origin = c.rows == 501 ? -125.0 : -250.0;
    image.ImagePositionPatient[0] = origin;
    image.ImagePositionPatient[1] = origin;
    image.ImagePositionPatient[2] = 10;
    // Rows run along +x and columns along +y, so each index moves just one coordinate.
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    std::copy(identity, identity + 6, image.ImageOrientationPatient);
    image.PatientPosition = c.position;
    image.UpdateImageCenterPosition();
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(image.GetImageCenterPositionAt(i), c.centre[i]) << c.position << " " << i;
      EXPECT_DOUBLE_EQ(image.GetDisplayCenterPositionAt(i), c.display[i]) << c.position << " " << i;
    }
    double x, y, z;
    image.GetDisplayCenterPosition(x, y, z);
    EXPECT_EQ(x, c.display[0]);
    EXPECT_EQ(y, c.display[1]);
  }
}

// Spacing value 1 scales the row direction, value 2 the column direction.
TEST(StudyTreeRecordTest, CentreUsesEachSpacingValueForItsOwnDirection) {
  DicomImageInfo image;
  // Five columns put the centre at column index 2 and three rows put it at row index 1. That gives
  // 2 * 2 = 4 along +y and 1 * 10 = 10 along -z.
  image.Rows = 3;
  image.Columns = 5;
  image.PixelSpacing[0] = 2.0;
  image.PixelSpacing[1] = 10.0;
  const double orientation[6] = {0, 1, 0, 0, 0, -1};  // rows along +y, columns along -z
  std::copy(orientation, orientation + 6, image.ImageOrientationPatient);
  image.PatientPosition = "HFS";
  image.UpdateImageCenterPosition();
  EXPECT_DOUBLE_EQ(image.GetImageCenterPositionAt(0), 0.0);
  EXPECT_DOUBLE_EQ(image.GetImageCenterPositionAt(1), 2.0 * 2.0);
  EXPECT_DOUBLE_EQ(image.GetImageCenterPositionAt(2), -10.0 * 1.0);
}
