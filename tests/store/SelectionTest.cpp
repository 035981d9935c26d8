// Which images the measurement of each test item accepts, with the messages
// the user sees, over image records made here (no files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "store/AppController.h"

namespace {

// Records every message with its icon; always answers OK.
class RecordingPrompt : public IUserPrompt {
 public:
  // A button set other than OK fails the test but does not stop it, because EXPECT_EQ carries on.
  // The unnamed default answer is ignored.
  Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer) override {
    EXPECT_EQ(buttons, kOk);
    texts.push_back(text);
    icons.push_back(icon);
    return kAnswerOk;
  }
  std::vector<std::string> texts;
  std::vector<Icon> icons;
};

class SelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    c_.SetUserPrompt(&m_prompt);
    m_study = c_.m_worklist.m_studies.CreateDicomStudyInfo("1.2.3");
    m_study->StudyID = "S1";
    m_series = m_study->m_series.CreateDicomSeriesInfo("1.2.3.4");
    m_series->SeriesNumber = 7;
  }
  // A measurable axial CT image of 5 mm at this location, FOV 250 mm.
  DicomImageInfo* Image(double location = 0.0, DicomSeriesInfo* series = nullptr) {
    if (series == nullptr) series = m_series;
    // The counter goes up with each image and supplies both the last UID component and
    // InstanceNumber, so images stay distinct even across series. The tests change single fields
    // of this acceptable record to provoke one refusal at a time.
    DicomImageInfo* im = series->m_images.CreateDicomImageInfo("1.2.3.4." + std::to_string(++m_uid));
    im->SopClassIndex = 10;
    im->TransferSyntaxCode = 2;
    im->ImageType = {"ORIGINAL", "PRIMARY", "AXIAL"};
    im->PatientPosition = "HFS";
    const double axial[6] = {1, 0, 0, 0, 1, 0};
    std::copy(axial, axial + 6, im->ImageOrientationPatient);
    im->PhotometricInterpretation = "MONOCHROME2";
    im->ReconstructionDiameter = 250.0;
    im->SliceThickness = 5.0;
    im->SliceLocation = location;
    im->KVP = 119.5;
    im->XRayTubeCurrent = 200;
    im->ExposureTime = 750;
    im->ConvolutionKernel = "FC13";
    im->InstanceNumber = m_uid;
    return im;
  }
  std::vector<int32_t> Images(int n) {
    std::vector<int32_t> ids;
    // Locations run 0, 5, 10 and so on. The even spacing matters for item 4, which also checks the
    // distance between slices.
    for (int i = 0; i < n; ++i) ids.push_back(Image(i * 5.0)->m_image_info_id);
    return ids;
  }
  bool Check(const std::vector<int32_t>& ids) {
    return c_.CheckImage(m_study->m_study_info_id, m_series->m_series_info_id, ids);
  }
  // An empty string stands for no message, so accepted cases can be compared in the same way as
  // refused ones.
  std::string LastMessage() const { return m_prompt.texts.empty() ? "" : m_prompt.texts.back(); }

  AppController c_;
  RecordingPrompt m_prompt;
  DicomStudyInfo* m_study = nullptr;
  DicomSeriesInfo* m_series = nullptr;
  int m_uid = 0;
};

TEST_F(SelectionTest, ImageCountsByItem) {
  struct Case {
    int item, count;
    const char* message;  // null: accepted
  } cases[] = {
      {0, 5, nullptr},
      {0, 6, "6個以上の画像が選択されています。選択できる画像は最大5個です。"},
      {1, 1, nullptr},
      {3, 1, "スライス厚(アキシャル)計測用の画像を4個選択してください。"},
      {4, 10, nullptr},
      {4, 9, "シリーズ内の画像が少なすぎます。"},
      {5, 300, nullptr},
      {5, 301, "シリーズ内の画像が多すぎます。"},
      {6, 1, nullptr},
      {6, 2, "画像を1つだけ選択してください。"},
      {2, 0, "画像を1つだけ選択してください。"},
  };
  // The series keeps growing, since each case adds its images to those of earlier cases. When item
  // 5 is tried with 300 images the series already holds 32 others, yet the case passes: the limits
  // apply to the ids handed over, not to the size of the series.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "item " << k.item << " with " << k.count);
    // Only the texts are cleared, so their count can be checked per case. The icons pile up over
    // the cases, which is why the icon check below looks at the last one.
    m_prompt.texts.clear();
    c_.m_test_item = k.item;
    const std::vector<int32_t> ids = Images(k.count);
    const bool ok = Check(ids);
    EXPECT_EQ(ok, k.message == nullptr);
    if (k.message) {
      ASSERT_EQ(m_prompt.texts.size(), 1u);
      EXPECT_EQ(LastMessage(), k.message);
      EXPECT_EQ(m_prompt.icons.back(), IUserPrompt::kIconNone);
      // A refusal must also drop the images of an earlier success. The first case leaves five
      // images in the list and the second, with six ids, has to empty it.
      EXPECT_TRUE(c_.m_test_images.empty());
    } else {
      EXPECT_TRUE(m_prompt.texts.empty());
      EXPECT_EQ(c_.m_test_images.size(), ids.size()) << "a second check replaces, never appends";
    }
  }
}

TEST_F(SelectionTest, ScanConditionFromTheFirstImageWithAThickness) {
  c_.m_test_item = 0;
  DicomImageInfo* a = Image();
  a->SliceThickness = 0.0;  // no thickness: the next image sets the condition
  a->KVP = 80.0;
  DicomImageInfo* b = Image();
  // Thicknesses are compared in whole micrometres: 5.0004 mm and 4.9996 mm both round to 5000, so
  // these two images count as equal.
  b->SliceThickness = 5.0004;
  b->ReconstructionDiameter = 320.0006;
  DicomImageInfo* d = Image();
  d->SliceThickness = 4.9996;
  ASSERT_TRUE(Check({a->m_image_info_id, b->m_image_info_id, d->m_image_info_id}));
  // The value comes from the second image. The 80 kV of the first must not show up, because an
  // image without a thickness is passed over when the condition is set.
  EXPECT_EQ(c_.m_scan_kv, 120);  // 119.5 away from zero
  EXPECT_EQ(c_.m_scan_ma, 200);
  EXPECT_EQ(c_.m_scan_exposure_ms, 750);
  EXPECT_EQ(c_.m_scan_kernel, "FC13");
  // 320.0006 mm is 320000.6 micrometres, which rounds up to 320001.
  EXPECT_EQ(c_.m_scan_fov_um, 320001);
  EXPECT_EQ(c_.m_scan_thickness_um, 5000);
  // The image without a thickness is still measured, and the order of the ids is kept.
  EXPECT_EQ(c_.m_test_images, (std::vector<DicomImageInfo*>{a, b, d}));
}

TEST_F(SelectionTest, ConsistencyRefusals) {
  struct Case {
    const char* what;
    int item;
    // A plain function pointer is enough here because the lambdas capture nothing. Each one
    // changes a single field, so a refusal can be traced to that field.
    void (*spoil)(DicomImageInfo*);
    const char* message;
  } cases[] = {
      {"5.0006 mm", 0, [](DicomImageInfo* i) { i->SliceThickness = 5.0006; },
       "複数のスライス厚が混在しているため、計測できません。"},
      {"FOV 79.99", 0, [](DicomImageInfo* i) { i->ReconstructionDiameter = 79.99; }, "FOVが小さすぎます。"},
      {"FOV 80", 0, [](DicomImageInfo* i) { i->ReconstructionDiameter = 80.0; }, nullptr},
      {"FOV 119.9 item 1", 1, [](DicomImageInfo* i) { i->ReconstructionDiameter = 119.9; }, "FOVが小さすぎます。"},
      {"FOV 10 item 2", 2, [](DicomImageInfo* i) { i->ReconstructionDiameter = 10.0; }, nullptr},
      {"FOV 39.9 item 6", 6, [](DicomImageInfo* i) { i->ReconstructionDiameter = 39.9; }, "FOVが小さすぎます。"},
      {"HFP", 0, [](DicomImageInfo* i) { i->PatientPosition = "HFP"; }, "計測に使用できない画像データです。"},
      {"FFS", 0, [](DicomImageInfo* i) { i->PatientPosition = "FFS"; }, nullptr},
      {"localizer", 0, [](DicomImageInfo* i) { i->ImageType = {"ORIGINAL", "PRIMARY", "LOCALIZER"}; },
       "計測に使用できない画像データです。"},
      {"big endian", 0, [](DicomImageInfo* i) { i->TransferSyntaxCode = 3; }, "計測に使用できない画像データです。"},
      {"implicit", 0, [](DicomImageInfo* i) { i->TransferSyntaxCode = 0; }, nullptr},
      {"other SOP class", 0, [](DicomImageInfo* i) { i->SopClassIndex = 11; }, "計測に使用できない画像データです。"},
      {"tilted", 0, [](DicomImageInfo* i) { i->ImageOrientationPatient[4] = 0.999; },
       "計測に使用できない画像データです。"},
      {"row z ignored", 0, [](DicomImageInfo* i) { i->ImageOrientationPatient[2] = 0.5; }, nullptr},
      {"MONOCHROME1", 0, [](DicomImageInfo* i) { i->PhotometricInterpretation = "MONOCHROME1"; },
       "計測に使用できない画像データです。"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    m_prompt.texts.clear();
    c_.m_test_item = k.item;
    std::vector<int32_t> ids{Image()->m_image_info_id};
    // Item 0 gets a good image first and the spoilt one last. The thickness case depends on this:
    // the good image sets 5000 micrometres, and 5.0006 mm rounds to 5001, which differs. The other
    // items take a single image, which is then the spoilt one.
    if (k.item == 0) ids.push_back(Image()->m_image_info_id);
    // Spoiling the record after its creation works because CheckImage is given ids and the record
    // is changed in place in the series.
    k.spoil(m_series->m_images.GetDicomImageInfo(ids.back()));
    EXPECT_EQ(Check(ids), k.message == nullptr);
    EXPECT_EQ(LastMessage(), k.message ? k.message : "");
  }
}

// Every case has ten locations, the smallest count that item 4 accepted in the count test, so only
// the spacing can decide the outcome. In the second case the first spacing of 5 is the reference
// and the following 0 breaks it. Descending locations are as good as ascending ones. A shift of
// 0.4 micrometres is tolerated and one of 0.6 is not.
TEST_F(SelectionTest, SpacingOfAHelicalSeries) {
  struct Case {
    std::vector<double> locations;
    bool ok;
  } cases[] = {
      {{0, 0, 5, 10, 15, 20, 25, 30, 35, 40}, true},  // the zero spacing comes before the reference
      {{0, 5, 5, 10, 15, 20, 25, 30, 35, 40}, false},
      {{45, 40, 35, 30, 25, 20, 15, 10, 5, 0}, true},
      {{0, 5, 10.0004, 15, 20, 25, 30, 35, 40, 45}, true},
      {{0, 5, 10.0006, 15, 20, 25, 30, 35, 40, 45}, false},
  };
  c_.m_test_item = 4;
  for (const Case& k : cases) {
    m_prompt.texts.clear();
    std::vector<int32_t> ids;
    for (double z : k.locations) ids.push_back(Image(z)->m_image_info_id);
    EXPECT_EQ(Check(ids), k.ok) << k.locations[2];
    EXPECT_EQ(LastMessage(), k.ok ? "" : "スライス位置が不連続なため、計測できません。");
  }
}

TEST_F(SelectionTest, MissingSeriesOrImageIsADataInconsistency) {
  c_.m_test_item = 6;
  // The image exists but the series id does not; the next call has a valid series and an unknown
  // image id. Both are reported with the error icon, whereas the refusals in the count test carry
  // none.
  EXPECT_FALSE(c_.CheckImage(m_study->m_study_info_id, 999, {Image()->m_image_info_id}));
  EXPECT_FALSE(Check({12345}));
  ASSERT_EQ(m_prompt.texts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m_prompt.texts[i], "エラー：データ不整合です。");
    EXPECT_EQ(m_prompt.icons[i], IUserPrompt::kIconError);
  }
}

// Four images on the four sides of the phantom, 50 mm FOV.
class AxialSelectionTest : public SelectionTest {
 protected:
  // The four sides share location, FOV, thickness and kernel, so only the display centre tells
  // them apart and the other comparisons cannot interfere.
  DicomImageInfo* Side(double x, double y) {
    DicomImageInfo* im = Image(10.0);
    im->ReconstructionDiameter = 50.0;
    im->SetDisplayCenterPosition(x, y, 0.0);
    return im;
  }
};

TEST_F(AxialSelectionTest, FourAcceptedTheFifthRefusedTheSixthNotExamined) {
  std::vector<int32_t> ids;
  const double at[6][2] = {{0, 60}, {60, 0}, {0, -60}, {-60, 0}, {60, 60}, {-60, -60}};
  for (const auto& p : at) ids.push_back(Side(p[0], p[1])->m_image_info_id);
  // The result is false as soon as one image is turned away, although the first four are stored
  // and stay stored. The message therefore speaks of some images that could not be added.
  EXPECT_FALSE(c_.AddAxialSelectImage(m_study->m_study_info_id, m_series->m_series_info_id, ids));
  ASSERT_EQ(c_.m_axial_select_images.size(), 4u);
  EXPECT_EQ(c_.m_axial_select_images[0]->study_id, "S1");
  EXPECT_EQ(c_.m_axial_select_images[0]->series_number, 7);
  ASSERT_EQ(m_prompt.texts.size(), 1u);
  EXPECT_EQ(LastMessage(), "以下の理由で、追加できなかった画像があります。\r\n* 選択できる画像は4個です。");

  // Item 3 checks the list, whatever the arguments say.
  c_.m_test_item = 3;
  // Zero ids and an empty id list would find nothing; the call succeeds because the four stored
  // entries are used instead.
  EXPECT_TRUE(c_.CheckImage(0, 0, {}));
  ASSERT_EQ(c_.m_test_images.size(), 4u);
  // The test list points to the same image records as the selection, in the same order.
  EXPECT_EQ(c_.m_test_images[3], c_.m_axial_select_images[3]->image);
  EXPECT_EQ(c_.m_scan_fov_um, 50000);

  // The numbers are positions in the list as it was before the call, and a repeated one counts
  // once. Removing 0 and 2 leaves the entries at x = 60 and x = -60. Had position 2 been taken
  // after the list had moved up, the entry at x = -60 would be gone instead. The caller's vector
  // is emptied as well.
  std::vector<int32_t> gone{0, 2, 2};
  c_.DeleteAxialSelectImage(gone);
  EXPECT_TRUE(gone.empty());
  ASSERT_EQ(c_.m_axial_select_images.size(), 2u);
  EXPECT_EQ(c_.m_axial_select_images[0]->image->GetDisplayCenterPositionAt(0), 60.0);
  EXPECT_EQ(c_.m_axial_select_images[1]->image->GetDisplayCenterPositionAt(0), -60.0);
  EXPECT_FALSE(c_.CheckImage(0, 0, {}));
  EXPECT_EQ(LastMessage(), "スライス厚(アキシャル)計測用の画像を4個選択してください。");
}

TEST_F(AxialSelectionTest, ReasonsSortedOnceEach) {
  DicomImageInfo* first = Side(0, 60);
  DicomImageInfo* near = Side(0, 20);  // 40 mm from the first
  DicomImageInfo* kernel = Side(60, 0);
  kernel->ConvolutionKernel = "FC30";
  DicomImageInfo* near2 = Side(30, 60);
  const int32_t st = m_study->m_study_info_id, se = m_series->m_series_info_id;
  EXPECT_TRUE(c_.AddAxialSelectImage(st, se, {first->m_image_info_id}));
  EXPECT_TRUE(m_prompt.texts.empty());
  // The ids give the reasons in the order centre, kernel, already selected, centre. The message
  // lists them in a fixed order and names the centre error once, though 40 mm and 30 mm from the
  // first image both cause it. Since nothing was added, its opening line differs from the one for
  // a partly successful call.
  EXPECT_FALSE(c_.AddAxialSelectImage(
      st, se, {near->m_image_info_id, kernel->m_image_info_id, first->m_image_info_id, near2->m_image_info_id}));
  EXPECT_EQ(LastMessage(),
            "以下の理由で、追加できませんでした。\r\n* 選択済み画像は追加できません。\r\n"
            "* スライス厚、スライス位置、FOV、関数のエラー\r\n* 中心X、中心Yのエラー");
  int32_t reason = -1;
  DicomSeriesInfo* other = m_study->m_series.CreateDicomSeriesInfo("9.9");
  DicomImageInfo* elsewhere = Image(10.0, other);
  elsewhere->ReconstructionDiameter = 50.0;
  elsewhere->SetDisplayCenterPosition(-60, 0, 0);
  // Only the study id differs between this call and the next. An image from another series is
  // accepted as long as the study matches the stored selection, and success sets the reason back
  // to 0.
  EXPECT_FALSE(c_.CheckAxialImage(elsewhere, "S2", reason));
  EXPECT_EQ(reason, 3);
  EXPECT_TRUE(c_.CheckAxialImage(elsewhere, "S1", reason));
  EXPECT_EQ(reason, 0);
  // With the selection empty there is no stored image to differ from, so the refusal below must
  // come from the image's own FOV. Here 60.0001 mm is refused although it would round to 60000
  // micrometres.
  c_.ClearAxialSelectImage();
  elsewhere->ReconstructionDiameter = 60.0001;
  EXPECT_FALSE(c_.CheckAxialImage(elsewhere, "S1", reason));
  EXPECT_EQ(reason, 6);
  // A missing study, series or image: logged, no message.
  m_prompt.texts.clear();
  EXPECT_FALSE(c_.AddAxialSelectImage(999, se, {first->m_image_info_id}));
  EXPECT_FALSE(c_.AddAxialSelectImage(st, 999, {first->m_image_info_id}));
  EXPECT_FALSE(c_.AddAxialSelectImage(st, se, {4242}));
  EXPECT_TRUE(m_prompt.texts.empty());
}

}  // namespace
