// The measuring road of the controller on phantom files with known answers:
// files registered as an import does, the selection rules, the images loaded
// as planes, the ROIs placed, the engine run, values, rows and error numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "store/AppController.h"
#include "store/StudyTableHandler.h"
#include "store/TestInfoTableHandler.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/Phantom.h"

namespace {

using phantom::PhantomRecipe;

// Answers each question with the default the caller offers, so an analysis that asks something
// runs on without a user. The texts are kept for inspection.
class NoPrompt : public IUserPrompt {
 public:
  Answer Ask(const std::string& text, Buttons, Icon, Answer a) override {
    texts.push_back(text);
    return a;
  }
  std::vector<std::string> texts;
};

// Error as a fraction of the true value, so 0.05 means five percent. The truth must be positive,
// since it is the divisor and its sign is not removed.
double Relative(double measured, double truth) { return std::fabs(measured - truth) / truth; }

// Runs the controller on generated files. Register writes and imports the phantoms, Run selects
// and measures them, and the tests read values, ROIs and rows from the controller. The returned
// image pointers belong to the worklist, so changing such an image changes what the controller
// sees.
class AnalysisTest : public testing::Test {
 protected:
  void SetUp() override { c_.SetUserPrompt(&m_prompt); }

  // Writes the phantoms as files and registers them into the worklist.
  std::vector<DicomImageInfo*> Register(const std::vector<PhantomRecipe>& recipes) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < recipes.size(); ++i) {
      PhantomRecipe r = recipes[i];
      if (r.sopUid.empty()) r.sopUid = "2.25.999." + std::to_string(m_files);  // one record per file
      const std::string name = "img" + std::to_string(m_files++) + ".dcm";
      t_.File(name, phantom::MakeCtDicomFile(r));
      paths.push_back(t_.Win(name));
    }
    DicomTreeCreator creator;
    EXPECT_TRUE(creator.CreateDicomFileTree(paths, &c_.m_worklist));
    std::vector<DicomImageInfo*> images;
    // Looking the images up by path keeps them in the order of the recipes, whatever order the
    // tree holds them in. A file that was not registered gives a null entry and a test failure.
    for (const std::string& p : paths) images.push_back(Find(p));
    return images;
  }
  // Walks study, series and image and compares full paths as exact strings, so the caller must
  // pass the same form the import was given.
  DicomImageInfo* Find(const std::string& path) {
    for (int32_t i = 0; i < c_.m_worklist.GetDicomStudyInfoCount(); ++i) {
      DicomStudyInfo* st = c_.m_worklist.GetDicomStudyInfoByIndex(i);
      for (int32_t j = 0; j < st->m_series.GetCount(); ++j) {
        DicomSeriesInfo* se = st->m_series.GetByIndex(j);
        for (int32_t k = 0; k < se->m_images.GetCount(); ++k)
          if (se->m_images.GetByIndex(k)->GetFullPath() == path) return se->m_images.GetByIndex(k);
      }
    }
    ADD_FAILURE() << "not registered: " << path;
    return nullptr;
  }
  // Item on the images, through the selection rules, then the analysis.
  bool Run(int item, const std::vector<DicomImageInfo*>& images) {
    c_.m_test_item = item;
    std::vector<int32_t> ids;
    for (DicomImageInfo* im : images) ids.push_back(im->m_image_info_id);
    // Study and series ids come from the first image, so the list must not be empty and the images
    // must share one series. A refused selection is reported, yet the analysis still runs.
    EXPECT_TRUE(c_.CheckImage(images[0]->m_study_info_id, images[0]->m_series_info_id, ids));
    return c_.Analysis();
  }

  TempTree t_;
  AppController c_;
  NoPrompt m_prompt;
  int m_files = 0;
};

// A wire of spread 0.75 mm between pixels on 512 and 1024 matrices: the
// frequencies follow the pixel size of the matrix, and the sixteen turned
// profiles meet at the wire because the rectangle is centred on it.
TEST_F(AnalysisTest, WireMtfOnMatricesOfTwoSizes) {
  struct Case {
    int W;
    // Both matrices span the same 256 mm (512 x 0.5 and 1024 x 0.25), so only the sampling differs
    // between the cases.
    double ps, x, y;  // wire, mm from the centre
  } cases[] = {{512, 0.5, 0.25, -0.25}, {512, 0.5, 10.1, 7.3}, {1024, 0.25, 0.125, 0.125}, {1024, 0.25, -6.05, 3.1}};
  const double sigma = 0.75;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.W << " at " << k.x << ", " << k.y);
    PhantomRecipe r;
    r.columns = r.rows = k.W;
    r.pixelSize = k.ps;
    // The radius equals the full image width of 256 mm, which puts the edge of the disc outside
    // the picture and leaves the wire as the only structure.
    r.discRadius = k.W * k.ps;
    r.wires.push_back({k.x, k.y, sigma, 3000.0});
    const auto images = Register({r});
    ASSERT_TRUE(Run(6, images)) << c_.m_error_no;
    // A Gaussian of spread sigma has the MTF exp(-2 * pi^2 * sigma^2 * f^2). It falls to one half
    // at sqrt(ln 2 / (2 * pi^2)) / sigma = 0.187391 / sigma, about 0.250 per mm for 0.75 mm.
    EXPECT_LT(Relative(c_.m_result_value1, 0.187391 / sigma), 0.05) << c_.m_result_value1;
    // The same formula at one tenth: sqrt(ln 10 / (2 * pi^2)) = 0.341541, so about 0.455 per mm
    // here.
    EXPECT_LT(Relative(c_.m_result_value2, 0.341541 / sigma), 0.05) << c_.m_result_value2;
    ASSERT_EQ(c_.m_rois.GetCount(), 1);
    // The ROI has to have moved onto the wire, also in the cases where the wire lies several
    // millimetres off the centre.
    EXPECT_NEAR(c_.m_rois.GetRoiInfoByIndex(0)->m_centerX, k.x, 0.05);
    EXPECT_NEAR(c_.m_rois.GetRoiInfoByIndex(0)->m_centerY, k.y, 0.05);
    EXPECT_EQ(c_.m_analysis.roiValues.size(), 16u);
    EXPECT_TRUE(c_.m_result_rows.empty());
  }
}

TEST_F(AnalysisTest, RectangleThatDoesNotFitFailsCleanly) {
  PhantomRecipe r;
  r.columns = r.rows = 256;
  r.wires.push_back({0.0, 0.0, 0.75, 3000.0});
  const auto images = Register({r});
  // Preset to a nonzero number, so the 0 checked below shows that the analysis resets the error
  // and does not merely leave it alone.
  c_.m_error_no = 11;
  EXPECT_FALSE(Run(6, images));
  EXPECT_EQ(c_.m_error_no, 0);
  EXPECT_EQ(c_.m_result_value1, 0.0);
}

TEST_F(AnalysisTest, NoiseAndItsRows) {
  std::vector<PhantomRecipe> rs(3);
  for (int i = 0; i < 3; ++i) {
    rs[i].noiseSigma = 10.0;
    // Different seeds give three independent noise fields of the same spread, so each row is a
    // measurement of its own.
    rs[i].noiseSeed = 500 + i;
    // Numbers 7 to 9 instead of 1 to 3 show that the first column holds the instance number and
    // not a running index.
    rs[i].instanceNumber = 7 + i;
    rs[i].sopUid = "2.25.9." + std::to_string(i);
  }
  const auto images = Register(rs);
  ASSERT_TRUE(Run(0, images));
  // The overall value gets a tighter limit than the single rows, 2.5 against 3 percent.
  EXPECT_LT(Relative(c_.m_result_value1, 10.0), 0.025);
  ASSERT_EQ(c_.m_result_rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c_.m_result_rows[i][0], std::to_string(7 + i));
    EXPECT_LT(Relative(std::stod(c_.m_result_rows[i][1]), 10.0), 0.03);
  }
  EXPECT_EQ(c_.m_rois.GetCount(), 3);
}

TEST_F(AnalysisTest, MeanCtNumberAndUniformity) {
  PhantomRecipe r;
  // The disc around the plateaus is set to 40, far from all five plateau values, so an ROI
  // reaching beyond its plateau would shift the mean visibly.
  r.discValue = 40.0;
  const double at[5][2] = {{0, 0}, {0, 75}, {75, 0}, {0, -75}, {-75, 0}};
  // The centre comes first, then the four outer spots. The outer mean is (7 + 9 + 1 + 3) / 4 = 5,
  // so the uniformity is 1, while the mean CT number is the centre value 4 and not the mean of all
  // five, 4.8.
  const double values[5] = {4, 7, 9, 1, 3};
  for (int k = 0; k < 5; ++k) r.plateaus.push_back({at[k][0], at[k][1], 11.0, values[k]});
  r.sliceLocation = -12.5;
  const auto images = Register({r});
  ASSERT_TRUE(Run(1, images));
  EXPECT_NEAR(c_.m_result_value1, 4.0, 0.05);
  EXPECT_NEAR(c_.m_result_value2, 1.0, 0.05);  // |4 - 5|
  ASSERT_EQ(c_.m_result_rows.size(), 1u);
  // The row holds the slice location with three decimals and both results with two.
  EXPECT_EQ(c_.m_result_rows[0], (std::vector<std::string>{"1", "-12.500", "4.00", "1.00"}));
}

// Four images off the centre, one on each side of the phantom: the ramp runs
// across x on the images above and below, across y on the others.
TEST_F(AnalysisTest, AxialSliceThicknessOnFourImages) {
  // The profile that shapes the ramps also supplies the true widths at half and tenth height, so
  // the expected values need no separate constants.
  const phantom::SliceProfile profile{5.0, 0.6};
  const double side[4][2] = {{0, 60}, {60, 0}, {0, -60}, {-60, 0}};
  std::vector<PhantomRecipe> rs(4);
  for (int i = 0; i < 4; ++i) {
    rs[i].pixelSize = 0.1;  // 51.2 mm FOV, as the axial selection wants
    rs[i].tablePositionX = side[i][0];
    rs[i].tablePositionY = side[i][1];
    rs[i].instanceNumber = i + 1;
    phantom::Band band;
    // Images 0 and 2 lie at x = 0, above and below the centre, and get a vertical band; the two at
    // the sides get a horizontal one.
    band.vertical = side[i][0] == 0;
    band.profile = profile;
    // Bands shifted by 3.0 or -2.0 make the measurement find the ramp instead of relying on a
    // centred one.
    band.offset = i % 2 == 0 ? 3.0 : -2.0;
    rs[i].bands.push_back(band);
  }
  const auto images = Register(rs);
  std::vector<int32_t> ids;
  for (DicomImageInfo* im : images) ids.push_back(im->m_image_info_id);
  // The axial item works on images collected beforehand. That is why CheckImage is called below
  // with zero ids and an empty list.
  ASSERT_TRUE(c_.AddAxialSelectImage(images[0]->m_study_info_id, images[0]->m_series_info_id, ids));
  ASSERT_EQ(c_.m_axial_select_images.size(), 4u);
  c_.m_test_item = 3;
  ASSERT_TRUE(c_.CheckImage(0, 0, {}));
  std::vector<double> angles;
  ASSERT_TRUE(c_.GetThicknessAxialRoiAngle(angles));
  // One angle for each image in selection order: 0 where the ramp runs across x, 90 where it runs
  // across y.
  EXPECT_EQ(angles, (std::vector<double>{0.0, 90.0, 0.0, 90.0}));
  ASSERT_TRUE(c_.Analysis()) << c_.m_error_no;
  EXPECT_LT(Relative(c_.m_result_value1, profile.FullWidthAt(0.5)), 0.03) << c_.m_result_value1;
  EXPECT_LT(Relative(c_.m_result_value2, profile.FullWidthAt(0.1)), 0.05) << c_.m_result_value2;
  ASSERT_EQ(c_.m_rois.GetCount(), 4);
  EXPECT_EQ(c_.m_rois.GetRoiInfoByIndex(1)->m_angle, 90.0);
  EXPECT_EQ(c_.m_rois.GetRoiInfoByIndex(0)->m_width, 256.0);

  // Two images on one side: no four distinct extremes, error 0.
  images[3]->SetDisplayCenterPosition(60.0, 0.0, 0.0);
  EXPECT_FALSE(c_.GetThicknessAxialRoiAngle(angles));
  EXPECT_FALSE(c_.Analysis());
  EXPECT_EQ(c_.m_error_no, 0);
}

TEST_F(AnalysisTest, RampRectangleWidthFollowsTheNominalThickness) {
  // Each pair of neighbours straddles a limit: up to 5999 um the width is 256, from 6000 to 7999
  // it is 300, and from 8000 it is 350. The height stays 40 throughout.
  const std::pair<int, double> cases[] = {{5999, 256}, {6000, 300}, {7999, 300}, {8000, 350}};
  for (const auto& [um, width] : cases) {
    c_.m_scan_thickness_um = um;
    std::vector<RoiInfo> rois;
    c_.GetDefaultRoiInfo(rois, 3);
    ASSERT_EQ(rois.size(), 1u);
    EXPECT_EQ(rois[0].m_width, width) << um;
    EXPECT_EQ(rois[0].m_height, 40.0);
  }
}

TEST_F(AnalysisTest, HelicalCoinSeriesKeepsThePeakImage) {
  phantom::HelicalSeries series;
  series.profile = {5.0, 0.8};
  // 31 images 0.5 mm apart cover 15 mm, which puts the middle of the series at image 16.
  series.count = 31;
  series.spacing = 0.5;
  PhantomRecipe base;
  base.columns = base.rows = 256;
  base.discRadius = 60.0;
  std::vector<PhantomRecipe> rs = phantom::MakeHelicalSeries(series, base);
  for (size_t i = 0; i < rs.size(); ++i) rs[i].sopUid = "2.25.77." + std::to_string(i);
  const auto images = Register(rs);
  ASSERT_TRUE(Run(5, images)) << c_.m_error_no;
  EXPECT_LT(Relative(c_.m_result_value1, series.profile.FullWidthAt(0.5)), 0.01) << c_.m_result_value1;
  EXPECT_LT(Relative(c_.m_result_value2, series.profile.FullWidthAt(0.1)), 0.02) << c_.m_result_value2;
  // The analysis cuts the 31 test images down to the one at the peak, number 16, and keeps one
  // plane and one ROI to match.
  ASSERT_EQ(c_.m_test_images.size(), 1u);
  EXPECT_EQ(c_.m_test_images[0]->InstanceNumber, 16);
  EXPECT_EQ(c_.m_plane_images.GetCount(), 1);
  ASSERT_EQ(c_.m_rois.GetCount(), 1);
  EXPECT_NEAR(c_.m_rois.GetRoiInfoByIndex(0)->m_width, 20.0, 1.0) << "sized on the coin, not 2.5 mm";

  // Equal first locations: sampling distance 0, the analysis fails.
  c_.m_test_images.assign(images.begin(), images.end());
  // With the first two locations equal, their difference gives a step of 0 and no width can be
  // computed from it.
  images[1]->SliceLocation = images[0]->SliceLocation;
  c_.m_error_no = 11;
  EXPECT_FALSE(c_.Analysis());
  EXPECT_EQ(c_.m_error_no, 0);
}

TEST_F(AnalysisTest, HelicalSearchWithAMissingPlaneIsError11) {
  std::vector<PhantomRecipe> rs(1);
  const auto images = Register(rs);
  c_.m_test_images = images;
  int32_t first = 0;
  ASSERT_TRUE(c_.LoadTestImage(first));
  // The argument went in as 0, so the 1 shows that LoadTestImage sets it.
  EXPECT_EQ(first, 1);
  // Only one plane is loaded, so the search cannot get all the planes it is asked for. This
  // failure sets its own number, 11, where the failing Analysis calls in these tests end with 0.
  EXPECT_FALSE(c_.GetCircleImageBufferSeries(4, 2));
  EXPECT_EQ(c_.m_error_no, 11);
}

TEST_F(AnalysisTest, AGoneTestImageFailsTheAnalysis) {
  const auto images = Register({PhantomRecipe{}});
  c_.m_test_item = 0;
  // Assigning the list directly passes over the selection rules, so the deleted file is first met
  // when the analysis loads its images.
  c_.m_test_images = images;
  // Removed after registration: the worklist still lists the image, only its file is gone. The
  // fixture names the first file img0.dcm.
  std::remove(t_.Sys("img0.dcm").c_str());
  EXPECT_FALSE(c_.Analysis());
  EXPECT_EQ(c_.m_error_no, 0);
  EXPECT_EQ(c_.m_plane_images.GetCount(), 0);
}

TEST_F(AnalysisTest, DefaultWindowOnlyWhenCentreAndWidthAreBothZero) {
  PhantomRecipe a, b;
  a.windowCenter = 0.0;
  a.windowWidth = 0.0;
  // The second image has a centre but no width. Only the pair 0 and 0 counts as not given, so its
  // values must come through unchanged, the zero width included.
  b.windowCenter = 40.0;
  b.windowWidth = 0.0;
  b.sopUid = "2.25.8.2";
  const auto images = Register({a, b});
  c_.m_test_images = images;
  int32_t first = 0;
  ASSERT_TRUE(c_.LoadTestImage(first));
  ASSERT_EQ(c_.m_plane_images.GetCount(), 2);
  const PlaneImage* pa = c_.m_plane_images.GetPlaneImageByIndex(0);
  const PlaneImage* pb = c_.m_plane_images.GetPlaneImageByIndex(1);
  EXPECT_NE(pa->m_windowList[0]->m_width, 0.0);
  EXPECT_EQ(pb->m_windowList[0]->m_center, 40.0);
  EXPECT_EQ(pb->m_windowList[0]->m_width, 0.0);
}

// Worksheet texts of the measured values.
class RecordWorksheetTest : public testing::Test {
 protected:
  // Builds a small database on disk in the order the controller needs: folders, an empty study
  // table, two scanners, an empty test table, then the test entries. The category must be chosen
  // before the current result is set up. The scanners are created with id 0 and receive 1 and 2,
  // so the second one is selected.
  void SetUp() override {
    c_.SetupFolders(t_.Win() + "\\");
    c_.LoadConfig("Quintara.ini");
    ASSERT_TRUE(StudyTableHandler().SaveStudyTable(t_.Win("Data\\StudyDB\\Study.tbl"), {}));
    c_.m_equipment_manager.GetContainer()->CreateEquipmentInfo(0, "MakerA", "M1", "ST-A");
    c_.m_equipment_manager.GetContainer()->CreateEquipmentInfo(0, "MakerB", "M2", "ST-B");
    ASSERT_TRUE(c_.SaveEquipmentInfo());
    ASSERT_TRUE(TestInfoTableHandler().SaveTestInfoTable(t_.Win("Data\\TestResultDB\\TestInfo.tbl"), {}, 0));
    ASSERT_TRUE(c_.UpdateEquipmentTestInfo());
    ASSERT_TRUE(c_.SelectEquipment(2));
    c_.m_test_category = 0;
    ASSERT_TRUE(c_.SetupCurrentTestResult());
    c_.m_scan_thickness_um = 5000;
    // Only the path is set; the fixture writes no file there.
    m_image.SetFilePath(t_.Win("Data\\StudyDB\\S_1\\1_1\\1_1.dcm"));
    c_.m_test_images = {&m_image};
  }
  std::vector<std::string> Record(int item, double v1, double v2) {
    // Each recording gets a fresh capture to take, since the temporary picture is used up when it
    // is stored.
    t_.File("Data\\TestResultDB\\$ResultImage.png", "png");
    c_.m_test_item = item;
    c_.m_result_value1 = v1;
    c_.m_result_value2 = v2;
    EXPECT_TRUE(c_.RecordWorksheet()) << item;
    std::vector<std::string> texts;
    // Item 1 also writes a row for item 2, because mean and uniformity are measured together, so
    // both rows are returned for it.
    for (const TestItemResult& row : c_.m_current_test_result->rows.Items())
      if (row.test_item == item || (item == 1 && row.test_item == 2))
        texts.push_back(std::to_string(row.test_item) + "/" + std::to_string(row.sub_item) + " " + row.value_text);
    // Emptied after each call, so the next one sees only its own rows in the shared result.
    c_.m_current_test_result->rows.Clear();
    return texts;
  }
  TempTree t_;
  DicomImageInfo m_image;
  AppController c_;
};

TEST_F(RecordWorksheetTest, TextsByItem) {
  // An invalid second value is treated by item: item 3 drops the second row, item 6 writes the
  // text "error" as sub-item 1.
  const double bad = ImageAnalysis::kInvalidValue;
  using V = std::vector<std::string>;
  EXPECT_EQ(Record(0, 4.016, 0), V{"0/0 4.02"});
  EXPECT_EQ(Record(1, -3.999, 1.234), (V{"1/0 -4.00", "2/0 1.23"}));
  EXPECT_EQ(Record(1, -0.004, -0.0), (V{"1/0 0.00", "2/0 0.00"})) << "no sign on a value shown as zero";
  EXPECT_EQ(Record(3, 5.004, bad), V{"3/0 5.00mm"});
  EXPECT_EQ(Record(6, 0.25, bad), (V{"6/0 0.25LP/mm", "6/1 error"}));
  // Item 8 is shown in whole millimetres and halves round away from zero, so 2.5 becomes 3 and, on
  // the next line, -2.5 becomes -3.
  EXPECT_EQ(Record(8, 2.5, 0), V{"8/0 3mm"});
  EXPECT_EQ(Record(8, -2.5, 0), V{"8/0 -3mm"});
  EXPECT_EQ(Record(10, 12.345, 6.5), V{"10/0 12.35mGy, 6.50mGy"});
  // The second value of item 11 is a fraction shown as a percentage: 0.0123 becomes 1.23%. For
  // item 10 both values are doses.
  EXPECT_EQ(Record(11, 3.5, 0.0123), V{"11/0 3.50mGy, 1.23%"});
  // Recorded on its own, item 2 gives a row with an empty text; its value is written through item
  // 1.
  EXPECT_EQ(Record(2, 7, 7), V{"2/0 "});
}

}  // namespace

namespace {

TEST(ObjectSearch, FirstOfEqualBlobsWinsAndNoObjectKeepsTheCentre) {
  AppController c;
  PhantomRecipe r;
  r.discRadius = 0.0;  // air only
  auto empty = phantom::MakePlaneImage(r);
  RoiInfo roi;
  // A start value other than 0 shows that an unsuccessful search leaves the ROI as it was, instead
  // of setting it to the origin.
  roi.m_centerX = 1.5;
  c.SearchObjectCenter(6, empty.get(), roi);
  EXPECT_EQ(roi.m_centerX, 1.5);
  EXPECT_EQ(roi.m_centerY, 0.0);
  // Two equal discs of 500 HU; the upper one is traced first.
  r.discRadius = 0.0;
  r.background = -1000.0;
  // The disc listed second, at positive y, is the one found: the order of the search decides, not
  // the order of the list.
  r.plateaus = {{-40.0, -30.0, 10.0, 500.0}, {40.0, 30.0, 10.0, 500.0}};
  auto two = phantom::MakePlaneImage(r);
  RoiInfo moved;
  c.SearchObjectCenter(6, two.get(), moved);
  EXPECT_NEAR(moved.m_centerX, 40.0, 0.01);
  EXPECT_NEAR(moved.m_centerY, 30.0, 0.01);
}

TEST_F(AnalysisTest, NoiseRoiOutsideTheImageFails) {
  PhantomRecipe r;
  r.columns = r.rows = 128;  // 64 mm across: the 80 mm circle does not fit
  const auto images = Register({r});
  c_.m_test_item = 0;
  c_.m_test_images = images;
  // Set so that the 0 below proves a reset. The selection is bypassed here as well, so the size of
  // the image is noticed only when the ROI is measured.
  c_.m_error_no = 11;
  EXPECT_FALSE(c_.Analysis());
  EXPECT_EQ(c_.m_error_no, 0);
  EXPECT_TRUE(c_.m_result_rows.empty());
}

}  // namespace
