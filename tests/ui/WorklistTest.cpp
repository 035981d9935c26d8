// The worklist over small trees made in memory: cell texts, header sorting
// with the selection following the records, the selection cascade with and
// without automatic selection, rows without records, and the row colours as
// they are painted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PackedDateTime.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/ui/testing/ui_testing.h"
#include "tests/support/LogCapture.h"
#include "ui/WorklistCtrl.h"
#include "ui/WorklistHandler.h"

using plat::ui::Rect;
namespace pt = plat::ui::testing;

namespace {

PackedDateTime MakePackedDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  return PackDateTime(DateTimeFields{y, mo, d, h, mi, s, ms});
}

DicomStudyInfo* AddStudy(DicomTreeManager& tree, const std::string& uid, const std::string& patientId,
                         PackedDateTime registered) {
  DicomStudyInfo* s = tree.m_studies.CreateDicomStudyInfo(uid);
  s->PatientID = patientId;
  s->PatientName = "YAMADA^TARO";
  s->StudyID = "S" + patientId;
  s->ManufacturerModelName = "PHANTOM CT";
  s->StationName = "CT-1";
  s->RegistrationDateTime = registered;
  return s;
}

DicomSeriesInfo* AddSeries(DicomStudyInfo* study, const std::string& uid, int number) {
  DicomSeriesInfo* s = study->m_series.CreateDicomSeriesInfo(uid);
  s->SeriesNumber = number;
  return s;
}

DicomImageInfo* AddImage(DicomSeriesInfo* series, const std::string& uid, int instance, double location) {
  DicomImageInfo* i = series->m_images.CreateDicomImageInfo(uid);
  i->InstanceNumber = instance;
  i->SliceLocation = location;
  i->SopClassIndex = 10;
  i->ImageType = {"ORIGINAL", "PRIMARY", "AXIAL"};
  return i;
}

// What reaches the page.
struct PageTrace : IWorklistHandlerNotify {
  std::vector<std::string> lines;
  void NotifyLoadStudy(int32_t studyId) override { lines.push_back("load " + std::to_string(studyId)); }
  void NotifySelectedImageList(int32_t st, int32_t se, int32_t im) override {
    lines.push_back("image " + std::to_string(st) + "," + std::to_string(se) + "," + std::to_string(im));
  }
};

class WorklistTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(pt::StartApp()); }

  void SetUp() override {
    ASSERT_TRUE(m_host.Create(nullptr, Rect{0, 0, 900, 600}, plat::ui::kStyleVisible | plat::ui::kStyleCaption));
    ASSERT_TRUE(m_worklist.CreateWorklist(&m_host, Rect{0, 0, 900, 600}));
    pt::ProcessEvents();
  }
  void TearDown() override {
    m_worklist.Destroy();
    m_host.Destroy();
  }

  void Bind(bool autoSelect, bool hideEquipment = false) {
    m_worklist.GetStudyListCtrl()->m_hide_equipment = hideEquipment;
    m_worklist.InitializeListCtrl();
    m_handler.m_page = &m_page;
    m_handler.Setup(&m_worklist, &m_tree);
    m_handler.m_auto_select = autoSelect;
  }

  // Two studies (patient "P2" registered later), the first with series 2
  // and 1 (series 1 holding images 3, 1, 2), the second with one series.
  void FillTree() {
    m_s1 = AddStudy(m_tree, "1.1", "P1", MakePackedDateTime(2024, 1, 10, 9, 0, 0, 0));
    m_s2 = AddStudy(m_tree, "1.2", "P2", MakePackedDateTime(2024, 3, 5, 14, 30, 0, 0));
    m_se2 = AddSeries(m_s1, "1.1.2", 2);
    m_se1 = AddSeries(m_s1, "1.1.1", 1);
    AddImage(m_se2, "1.1.2.1", 1, 0.0);
    m_i3 = AddImage(m_se1, "1.1.1.3", 3, -10.0);
    m_i1 = AddImage(m_se1, "1.1.1.1", 1, 30.0);
    m_i2 = AddImage(m_se1, "1.1.1.2", 2, 20.0);
    AddImage(AddSeries(m_s2, "1.2.1", 7), "1.2.1.1", 1, 0.0);
  }

  plat::ui::Window m_host;
  WorklistCtrl m_worklist;
  WorklistHandler m_handler;
  DicomTreeManager m_tree;
  PageTrace m_page;
  DicomStudyInfo* m_s1 = nullptr;
  DicomStudyInfo* m_s2 = nullptr;
  DicomSeriesInfo* m_se1 = nullptr;
  DicomSeriesInfo* m_se2 = nullptr;
  DicomImageInfo* m_i1 = nullptr;
  DicomImageInfo* m_i2 = nullptr;
  DicomImageInfo* m_i3 = nullptr;
};

std::vector<int> Selected(ListCtrl* list) {
  std::vector<int> rows;
  list->GetSelectedItems(rows);
  return rows;
}

}  // namespace

TEST(WorklistCellText, ImageTable) {
  struct Case {
    const char* what;
    void (*make)(DicomImageInfo&);
    int key;
    std::string want;
  };
  const Case cases[] = {
      {"instance", [](DicomImageInfo&) {}, 1, "12"},
      {"location", [](DicomImageInfo& i) { i.SliceLocation = -7.25; }, 2, "  -7.250"},
      {"thickness", [](DicomImageInfo& i) { i.SliceThickness = 5.0; }, 3, " 5.000"},
      {"kvp half away", [](DicomImageInfo& i) { i.KVP = 119.5; }, 7, "120"},
      {"exposure seconds", [](DicomImageInfo& i) { i.ExposureTime = 1500; }, 9, "1.500"},
      {"centre y with the table taken off",
       [](DicomImageInfo& i) {
         i.SOPInstanceUID = "1.3.12.2.1107.5.1.4.99";
         i.TableHeight = 150.0;
         i.SetDisplayCenterPosition(0.0, 10.0, 0.0);
       },
       6, "-140.000"},
      {"centre y, root one character short",
       [](DicomImageInfo& i) {
         i.SOPInstanceUID = "1.3.12.2.1107.5.1";
         i.TableHeight = 150.0;
         i.SetDisplayCenterPosition(0.0, 10.0, 0.0);
       },
       6, "10.000"},
      {"centre y of a centred image: no sign on zero",
       [](DicomImageInfo& i) { i.SetDisplayCenterPosition(-0.0, -0.0004, 0.0); }, 6, "0.000"},
      {"centre x rounding to zero", [](DicomImageInfo& i) { i.SetDisplayCenterPosition(-0.0001, 0.0, 0.0); }, 5,
       "0.000"},
      {"location rounding to zero keeps its width", [](DicomImageInfo& i) { i.SliceLocation = -0.0; }, 2,
       "   0.000"},
      {"localizer keeps its type", [](DicomImageInfo& i) { i.ImageType = {"ORIGINAL", "PRIMARY", "LOCALIZER"}; },
       11, "ORIGINAL\\PRIMARY\\LOCALIZER"},
      {"localizer drops the rest",
       [](DicomImageInfo& i) {
         i.ImageType = {"ORIGINAL", "PRIMARY", "LOCALIZER"};
         i.KVP = 120;
       },
       7, ""},
      {"directory entry: number only",
       [](DicomImageInfo& i) {
         i.FromDicomDir = 1;
         i.KVP = 120;
       },
       7, ""},
      {"directory entry keeps its number", [](DicomImageInfo& i) { i.FromDicomDir = 1; }, 1, "12"},
      {"other class: number only",
       [](DicomImageInfo& i) {
         i.SopClassIndex = 3;
         i.ConvolutionKernel = "B30f";
       },
       10, ""},
  };
  for (const Case& c : cases) {
    DicomImageInfo image;
    image.InstanceNumber = 12;
    image.SopClassIndex = 10;
    image.ImageType = {"ORIGINAL", "PRIMARY", "AXIAL"};
    c.make(image);
    EXPECT_EQ(ImageCellText(image, c.key), c.want) << c.what;
  }
}

TEST(WorklistCellText, StudyAndSeriesTexts) {
  DicomStudyInfo study;
  study.PatientName = "YAMADA^TARO";
  EXPECT_EQ(StudyCellText(study, 3, false), "");  // never registered: no date
  EXPECT_EQ(StudyCellText(study, 7, false), "");
  study.RegistrationDateTime = MakePackedDateTime(2024, 5, 1, 10, 2, 3, 0);
  EXPECT_EQ(StudyCellText(study, 3, false), "2024/05/01 10:02:03");
  EXPECT_EQ(StudyCellText(study, 5, true), "Anonymous");
  EXPECT_NE(StudyCellText(study, 5, false), "Anonymous");

  DicomSeriesInfo series;
  EXPECT_EQ(SeriesCellText(series, 1), "");  // series number 0: none
  series.SeriesNumber = 4;
  EXPECT_EQ(SeriesCellText(series, 1), "4");
  EXPECT_EQ(SeriesCellText(series, 4), "0");
}

TEST(WorklistCellText, CutAtCharacterBoundary) {
  // "表" is 0x95 0x5C: its trail byte must not be left alone at the end.
  const std::string text = std::string(258, 'a') + "表";
  EXPECT_EQ(CutCp932(text, 259), std::string(258, 'a'));
  EXPECT_EQ(CutCp932(std::string(257, 'a') + "表", 259), std::string(257, 'a') + "表");
  EXPECT_EQ(CutCp932("abc", 259), "abc");
}

// The study list with the equipment columns hidden shows six columns whose
// meanings are those of keys 3 to 8; "Anonymous" only there, with the setting on.
TEST_F(WorklistTest, HiddenEquipmentColumnsAndAnonymous) {
  struct Case {
    bool hide;
    int anonymous;
    int columns;
    std::string firstColumn;
    std::string name;
  };
  const Case cases[] = {
      {false, 0, 8, "PHANTOM CT", "YAMADA TARO"},
      {false, 1, 8, "PHANTOM CT", "YAMADA TARO"},
      {true, 0, 6, "2024/01/10 09:00:00", "YAMADA TARO"},
      {true, 1, 6, "2024/01/10 09:00:00", "Anonymous"},
  };
  FillTree();
  for (const Case& c : cases) {
    StudyListCtrl* studies = m_worklist.GetStudyListCtrl();
    studies->m_anonymous = c.anonymous;
    Bind(false, c.hide);
    m_handler.InitializeWorklist();
    ASSERT_EQ(studies->m_column_count, c.columns);
    // Newest first: P2 on row 0, P1 on row 1.
    const int nameColumn = c.hide ? 2 : 4;
    EXPECT_EQ(studies->CellText(1, 0), c.firstColumn) << c.hide << c.anonymous;
    EXPECT_EQ(FormatPersonName(m_s1->PatientName.c_str()), "YAMADA TARO");
    EXPECT_EQ(studies->CellText(1, nameColumn), c.name) << c.hide << c.anonymous;
    EXPECT_EQ(studies->GetColumnTitle(0), c.hide ? "登録日時" : "装置名");
    EXPECT_EQ(studies->SortMarkColumn(), c.hide ? 0 : 2);
  }
}

// Header clicks: the registration date starts newest first after another
// key, the filler column does nothing on studies and moves the mark on
// series, and the selected records stay selected on their new rows.
TEST_F(WorklistTest, SortClicksKeepTheSelectedRecords) {
  FillTree();
  AddStudy(m_tree, "1.3", "P0", MakePackedDateTime(2023, 12, 1, 8, 0, 0, 0));
  Bind(false);
  m_handler.InitializeWorklist();
  StudyListCtrl* studies = m_worklist.GetStudyListCtrl();
  auto order = [&] {
    std::string s;
    for (int r = 0; r < studies->GetItemCount(); ++r) s += studies->CellText(r, 3) + " ";
    return s;
  };
  EXPECT_EQ(order(), "P2 P1 P0 ");  // registration, newest first
  studies->SelectItem(1, 0);        // P1
  studies->OnColumnClick(3);        // patient id, ascending
  EXPECT_EQ(order(), "P0 P1 P2 ");
  EXPECT_EQ(Selected(studies), std::vector<int>{1});
  studies->OnColumnClick(3);  // again: descending
  EXPECT_EQ(order(), "P2 P1 P0 ");
  studies->OnColumnClick(2);  // registration after another key: newest first
  EXPECT_EQ(order(), "P2 P1 P0 ");
  EXPECT_FALSE(studies->HeaderMarkAscending());
  studies->OnColumnClick(2);  // again: oldest first
  EXPECT_EQ(order(), "P0 P1 P2 ");
  EXPECT_EQ(Selected(studies), std::vector<int>{1});
  const int filler = studies->m_column_count;  // the column after the table's
  ASSERT_GT(studies->GetColumnCount(), filler);
  studies->OnColumnClick(filler);
  EXPECT_EQ(studies->SortMarkColumn(), 2);
  EXPECT_EQ(order(), "P0 P1 P2 ");

  // Images: two selected records follow a sort by slice location, with one
  // change reaching the listener.
  ImageListCtrl* images = m_worklist.GetImageListCtrl();
  m_handler.InitializeImageList(m_s1->m_study_info_id, m_se1->m_series_info_id, false);
  auto imageOrder = [&] {
    std::string s;
    for (int r = 0; r < images->GetItemCount(); ++r) s += images->CellText(r, 0) + " ";
    return s;
  };
  EXPECT_EQ(imageOrder(), "1 2 3 ");
  images->SelectItems({0, 2});  // instances 1 and 3
  m_page.lines.clear();
  images->OnColumnClick(1);  // slice location ascending: 3 (-10), 2 (20), 1 (30)
  EXPECT_EQ(imageOrder(), "3 2 1 ");
  EXPECT_EQ(Selected(images), (std::vector<int>{0, 2}));
  EXPECT_TRUE(m_page.lines.empty());  // two rows selected: no single-image report
  EXPECT_EQ(m_se1->m_images.GetCurrentId(), m_i1->m_image_info_id);  // the first selected, instance 1
  images->OnColumnClick(images->m_column_count);  // the filler: mark moves, order stays
  EXPECT_EQ(images->SortMarkColumn(), images->m_column_count);
  EXPECT_EQ(imageOrder(), "3 2 1 ");
  // A refill sorts by the list's key.
  m_handler.InitializeImageList(0, 0, false);
  m_handler.InitializeImageList(m_s1->m_study_info_id, m_se1->m_series_info_id, false);
  EXPECT_EQ(imageOrder(), "3 2 1 ");
}

TEST_F(WorklistTest, CascadeWithAutomaticSelection) {
  FillTree();
  Bind(true);
  // The page makes the first study current; the newest (P2) comes first
  // after the refill's sort.
  m_handler.InitializeWorklist();
  EXPECT_EQ(m_page.lines, std::vector<std::string>{"image 2,1,1"});
  EXPECT_EQ(Selected(m_worklist.GetStudyListCtrl()), std::vector<int>{0});
  EXPECT_EQ(Selected(m_worklist.GetSeriesListCtrl()), std::vector<int>{0});
  EXPECT_EQ(Selected(m_worklist.GetImageListCtrl()), std::vector<int>{0});
  EXPECT_EQ(m_tree.m_studies.GetCurrentId(), m_s2->m_study_info_id);

  // The user picks study P1: its series 1 (first by number) and image 1.
  m_page.lines.clear();
  pt::Click(*m_worklist.GetStudyListCtrl(),
            [&] {
              const Rect r = m_worklist.GetStudyListCtrl()->GetItemRect(1);
              return plat::ui::Point{r.left + 20, (r.top + r.bottom) / 2};
            }());
  EXPECT_EQ(m_page.lines, std::vector<std::string>{"image 1,2,2"});
  EXPECT_EQ(m_worklist.GetSeriesListCtrl()->CellText(0, 0), "1");
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 3);

  // The same ids again: nothing is refilled, the selection stays.
  m_worklist.GetImageListCtrl()->SelectItem(2, 0);
  m_page.lines.clear();
  m_handler.InitializeImageList(m_s1->m_study_info_id, m_se1->m_series_info_id, true);
  EXPECT_TRUE(m_page.lines.empty());
  EXPECT_EQ(Selected(m_worklist.GetImageListCtrl()), std::vector<int>{2});
}

TEST_F(WorklistTest, CascadeWithoutAutomaticSelection) {
  FillTree();
  Bind(false);
  m_handler.InitializeWorklist();
  EXPECT_TRUE(m_page.lines.empty());
  EXPECT_EQ(m_worklist.GetStudyListCtrl()->GetItemCount(), 2);
  EXPECT_EQ(m_worklist.GetSeriesListCtrl()->GetItemCount(), 0);
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 0);
  EXPECT_TRUE(Selected(m_worklist.GetStudyListCtrl()).empty());

  // Choosing a study fills its series, nothing selected, and no images.
  m_worklist.GetStudyListCtrl()->SelectItem(1, 0);  // P1
  EXPECT_EQ(m_worklist.GetSeriesListCtrl()->GetItemCount(), 2);
  EXPECT_TRUE(Selected(m_worklist.GetSeriesListCtrl()).empty());
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 0);
  m_worklist.GetSeriesListCtrl()->SelectItem(0, 0);  // series 1
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 3);
  EXPECT_TRUE(m_page.lines.empty());
  m_worklist.GetImageListCtrl()->SelectItem(1, 0);
  EXPECT_EQ(m_page.lines, std::vector<std::string>{"image 1,2,3"});

  // A refill leaves series and images empty again.
  m_handler.InitializeWorklist();
  EXPECT_EQ(m_worklist.GetSeriesListCtrl()->GetItemCount(), 0);
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 0);
}

TEST_F(WorklistTest, EmptyTreeWithAutomaticSelection) {
  Bind(true);
  m_handler.InitializeWorklist();
  EXPECT_EQ(m_worklist.GetStudyListCtrl()->GetItemCount(), 0);
  EXPECT_EQ(m_worklist.GetSeriesListCtrl()->GetItemCount(), 0);
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 0);
  EXPECT_TRUE(m_page.lines.empty());
}

// A record gone from the tree while the list still shows its row: empty
// cells; choosing the row logs an error and reports nothing; the ids of the
// selection skip it.
TEST_F(WorklistTest, RowsWithoutRecords) {
  FillTree();
  Bind(false);
  m_handler.InitializeWorklist();
  LogCapture log;
  m_handler.InitializeImageList(m_s2->m_study_info_id, m_se1->m_series_info_id, false);  // a series of another study
  EXPECT_EQ(m_worklist.GetImageListCtrl()->GetItemCount(), 0);

  m_handler.InitializeImageList(m_s1->m_study_info_id, m_se1->m_series_info_id, false);
  ImageListCtrl* images = m_worklist.GetImageListCtrl();
  // The series' records go behind the list's back.
  m_se1->m_images.RemoveDicomImageInfo(m_i2->m_image_info_id);
  EXPECT_EQ(images->CellText(2, 0), "");
  m_page.lines.clear();
  images->SelectItem(2, 0);
  EXPECT_TRUE(m_page.lines.empty()) << "no report for a row without record";
  bool logged = false;
  for (const std::string& l : log.Lines()) logged |= l.find("[ERROR]") != std::string::npos;
  EXPECT_TRUE(logged);
  images->SelectItems({0, 2});
  int32_t st = 0, se = 0;
  std::vector<int32_t> ids;
  EXPECT_EQ(images->GetSelectedImageId(st, se, ids), 1);
  EXPECT_EQ(ids, std::vector<int32_t>{m_i1->m_image_info_id});
  EXPECT_EQ(st, m_s1->m_study_info_id);
  EXPECT_EQ(se, m_se1->m_series_info_id);
}

// Even and odd rows and a selected row while the list lacks the focus, as
// painted.
TEST_F(WorklistTest, RowColoursPainted) {
  FillTree();
  Bind(false);
  m_handler.InitializeWorklist();
  m_worklist.GetStudyListCtrl()->SelectItem(1, 0);
  m_worklist.GetSeriesListCtrl()->SelectItem(0, 0);
  ImageListCtrl* images = m_worklist.GetImageListCtrl();
  images->SelectItem(1, 0);
  m_host.SetFocus();
  pt::ProcessEvents();
  ASSERT_FALSE(images->HasFocus());
  auto shot = images->CaptureClient();
  ASSERT_TRUE(shot);
  auto probe = [&](int row) {
    const Rect r = images->GetSubItemRect(row, 3);
    return pt::PixelAt(*shot, r.right - 3, (r.top + r.bottom) / 2);
  };
  EXPECT_EQ(probe(0), kWorklistEvenRowColour);
  EXPECT_EQ(probe(1), kWorklistInactiveSelColour);
  EXPECT_EQ(probe(2), kWorklistEvenRowColour);
  images->SelectItem(2, 0);
  pt::ProcessEvents();
  shot = images->CaptureClient();
  EXPECT_EQ(probe(1), kWorklistOddRowColour);
}
