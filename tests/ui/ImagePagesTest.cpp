// The image selection page and the image management page on a fresh
// controller over a temporary root, with phantom files registered through
// the controller and every box and dialog scripted.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "platform/sys/message_box.h"
#include "platform/ui/testing/text_fit.h"
#include "platform/ui/testing/ui_testing.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Phantom.h"
#include "ui/Pages.h"
#include "ui/UiPrompt.h"

using plat::ui::Rect;
using plat::ui::Size;
namespace pt = plat::ui::testing;

namespace {

constexpr char kStudyUid[] = "1.2.826.0.1.3680043.9.77";

phantom::PhantomRecipe Ct(int series, int instance, double location) {
  phantom::PhantomRecipe r;
  r.columns = 64;
  r.rows = 64;
  r.pixelSize = 4.0;  // 256 mm field of view
  r.discRadius = 100.0;
  r.manufacturer = "QUINTARA QA";
  r.modelName = "PHANTOM CT";
  r.stationName = "CT-1";
  r.studyId = "77";
  r.studyUid = kStudyUid;
  r.seriesUid = std::string(kStudyUid) + "." + std::to_string(series);
  r.seriesNumber = series;
  r.instanceNumber = instance;
  r.sliceLocation = location;
  r.imagePositionZ = location;
  r.sopUid = r.seriesUid + "." + std::to_string(instance);
  return r;
}

// The same file under another storage class (secondary capture): a DICOM
// image that is not a CT image.
std::string NonCt(const phantom::PhantomRecipe& r) {
  std::string bytes = phantom::MakeCtDicomFile(r);
  const std::string ct = "1.2.840.10008.5.1.4.1.1.2";
  const std::string sc = "1.2.840.10008.5.1.4.1.1.7";
  for (size_t at = bytes.find(ct); at != std::string::npos; at = bytes.find(ct, at + 1))
    if (at + ct.size() < bytes.size() && (bytes[at + ct.size()] == '\0' || bytes[at + ct.size()] == ' '))
      bytes.replace(at, ct.size(), sc);
  return bytes;
}

class ImagePagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pt::StartApp());
    plat::ui::SetUiService(&m_ui);
    c_.SetupFolders(t_.Win() + "\\");
    c_.LoadConfig("Quintara.ini");
    ASSERT_TRUE(m_host.Create(nullptr, Rect{0, 0, 1008, 600}, plat::ui::kStyleVisible | plat::ui::kStyleCaption));
  }
  void TearDown() override {
    pt::ProcessEvents();
    plat::ui::SetUiService(nullptr);
  }

  void Open(PageDialog& page) {
    ASSERT_TRUE(page.CreateChild(&m_host));
    page.Move(0, 0, 1008, 561);
    page.Show(true);
    pt::ProcessEvents();
  }

  // Series 1 of three images and series 2 of four, written to rel and
  // registered; the scanner becomes the current equipment.
  void Register(const std::string& rel = "in") {
    t_.Folder(rel);
    for (int i = 1; i <= 3; ++i) t_.File(rel + "\\n" + std::to_string(i) + ".dcm", phantom::MakeCtDicomFile(Ct(1, i, 0.0)));
    // Series 2 written out of slice order.
    const double locations[] = {7.5, -7.5, 2.5, -2.5};
    for (int i = 1; i <= 4; ++i)
      t_.File(rel + "\\a" + std::to_string(i) + ".dcm", phantom::MakeCtDicomFile(Ct(2, i, locations[i - 1])));
    int32_t found = 0, added = 0;
    std::vector<std::string> files;
    ASSERT_TRUE(c_.AddDicomImageFolder(t_.Win(rel), found, added, files));
    ASSERT_EQ(added, 7);
    ASSERT_EQ(c_.m_equipment_manager.GetContainer()->GetCount(), 1);
    ASSERT_TRUE(c_.SelectEquipment(c_.m_equipment_manager.GetContainer()->GetByIndex(0)->GetId()));
  }

  DicomSeriesInfo* SeriesNumbered(int number) {
    DicomStudyInfo* s = c_.m_worklist.GetDicomStudyInfoByIndex(0);
    for (int32_t i = 0; s != nullptr && i < s->m_series.GetCount(); ++i)
      if (s->m_series.GetByIndex(i)->SeriesNumber == number) return s->m_series.GetByIndex(i);
    return nullptr;
  }

  // The first count images of series as the axial selection, in the page's
  // list.
  void ChooseAxial(SelectImagePage& page, DicomSeriesInfo* series, int count) {
    c_.m_axial_select_images.clear();
    for (int i = 0; i < count; ++i) {
      auto e = std::make_unique<AxialSelectImage>();
      e->study_id = "77";
      e->series_number = 2;
      e->image = series->m_images.GetByIndex(i);
      c_.m_axial_select_images.push_back(std::move(e));
    }
    page.UpdateSelectImageList();
  }

  // The texts of the message boxes shown so far.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& call : m_ui.Calls())
      if (call.kind == "MessageBox") out.push_back(call.text);
    return out;
  }

  TempTree t_;
  LogCapture m_log;
  pt::ScriptedUi m_ui;
  AppController c_;
  plat::ui::Window m_host;
};

// The texts a page cuts but the image type, which stands in the stretch
// column: its width is a least one, which the user widens.
std::vector<std::string> CutTextsButTheImageType(plat::ui::Window& page) {
  std::vector<std::string> cut = pt::CutTexts(page);
  std::erase_if(cut, [](const std::string& line) { return line.rfind("\"ORIGINAL\\PRIMARY\\AXIAL\"", 0) == 0; });
  return cut;
}

Rect At(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }
std::string Str(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace

// ---------------------------------------------------------------- page 2

TEST(SelectImageLayoutTest, CoordinateTable) {
  struct Case {
    int wc, hc;
    bool axial;
    Rect preview, next, worklist, select, release, list;
  };
  const Size b{50, 25};
  const Case cases[] = {
      // The program's page: the preview is as wide as the room right of 620.
      {1008, 561, false, At(615, 10, 388, 388), At(615, 403, 50, 25), At(10, 10, 600, 541), {}, {}, {}},
      // Axial: the height gives 387, the controls keep 388 of width.
      {1008, 561, true, At(615, 10, 387, 387), At(615, 531, 50, 25), At(10, 10, 600, 541), At(615, 402, 50, 25),
       At(670, 402, 50, 25), At(615, 432, 388, 94)},
      // A large page: the preview stops at 512.
      {1400, 900, false, At(883, 10, 512, 512), At(883, 527, 50, 25), At(10, 10, 868, 880), {}, {}, {}},
      {1400, 900, true, At(883, 10, 512, 512), At(883, 656, 50, 25), At(10, 10, 868, 880), At(883, 527, 50, 25),
       At(938, 527, 50, 25), At(883, 557, 512, 94)},
      // A narrow page: the preview shrinks, the axial controls stay 393 from the right.
      {700, 400, false, At(615, 10, 80, 80), At(615, 95, 50, 25), At(10, 10, 600, 380), {}, {}, {}},
      {700, 400, true, At(307, 10, 80, 80), At(307, 224, 50, 25), At(10, 10, 292, 380), At(307, 95, 50, 25),
       At(362, 95, 50, 25), At(307, 125, 388, 94)},
  };
  for (const Case& c : cases) {
    const SelectImageLayout l = ComputeSelectImageLayout(c.wc, c.hc, b, c.axial);
    const std::string what = std::to_string(c.wc) + "x" + std::to_string(c.hc) + (c.axial ? " axial" : "");
    EXPECT_EQ(Str(l.preview), Str(c.preview)) << what;
    EXPECT_EQ(Str(l.next), Str(c.next)) << what;
    EXPECT_EQ(Str(l.worklist), Str(c.worklist)) << what;
    if (c.axial) {
      EXPECT_EQ(Str(l.select), Str(c.select)) << what;
      EXPECT_EQ(Str(l.release), Str(c.release)) << what;
      EXPECT_EQ(Str(l.list), Str(c.list)) << what;
    }
  }
}

TEST_F(ImagePagesTest, AxialControlsOnlyForTheAxialItem) {
  SelectImagePage page(c_);
  Open(page);
  for (int item : {0, 3, 6}) {
    c_.m_test_item = item;
    page.SetupPage(false);
    const bool axial = item == 3;
    EXPECT_EQ(page.GetItem(SelectImagePage::kIdcSelect)->IsShown(), axial) << item;
    EXPECT_EQ(page.GetItem(SelectImagePage::kIdcRelease)->IsShown(), axial) << item;
    EXPECT_EQ(page.m_select_image_list.IsShown(), axial) << item;
    const Rect nb = page.GetItem(SelectImagePage::kIdcNext)->GetWindowRect();
    const Rect c = page.GetClientRect();
    const SelectImageLayout l =
        ComputeSelectImageLayout(c.Width(), c.Height(), Size{nb.Width(), nb.Height()}, axial, page.AxialListRoom());
    EXPECT_EQ(Str(page.m_preview.GetWindowRect()), Str(l.preview)) << item;
    EXPECT_EQ(Str(page.m_worklist_ctrl.GetWindowRect()), Str(l.worklist)) << item;
    EXPECT_EQ(Str(nb), Str(l.next)) << item;
  }
  EXPECT_EQ(page.m_select_image_list.GetColumnTitle(0), "Ser#");
}

// The lists of page 2 with an axial selection of four images: every column
// header and cell text whole, no value with a sign on zero, and the
// selection list showing its four rows.
TEST_F(ImagePagesTest, ListsShowTheirTextsWholeAndTheAxialListItsFourRows) {
  Register();
  c_.m_test_item = 3;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  DicomSeriesInfo* series = SeriesNumbered(2);
  ASSERT_NE(series, nullptr);
  // The widest centres a 500 mm field of view gives, and a centre that
  // rounds to zero.
  for (int number : {1, 2})
    for (int32_t i = 0; i < SeriesNumbered(number)->m_images.GetCount(); ++i)
      SeriesNumbered(number)->m_images.GetByIndex(i)->SetDisplayCenterPosition(-250.0, -0.0004, 0.0);
  ChooseAxial(page, series, 4);
  page.m_worklist_ctrl.GetImageListCtrl()->Invalidate();
  pt::ProcessEvents();
  EXPECT_EQ(page.m_worklist_ctrl.GetImageListCtrl()->GetItemText(0, 4), "-250.000");
  EXPECT_EQ(CutTextsButTheImageType(page), std::vector<std::string>{});
  ListCtrl& axial = page.m_select_image_list;
  ASSERT_EQ(axial.GetItemCount(), 4);
  EXPECT_GE(axial.GetCountPerPage(), 4);
  const Rect last = axial.GetItemRect(3);
  EXPECT_LE(last.bottom, axial.GetClientRect().bottom) << "the fourth row shows whole";
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(axial.GetItemText(row, 4), "-250.000");
    EXPECT_EQ(axial.GetItemText(row, 5), "0.000");
  }
}

// Entering anew fills the worklist with automatic selection down to the
// first image, whose preview is drawn; the equipment columns are hidden.
TEST_F(ImagePagesTest, FreshEntryPreviewsTheFirstImage) {
  Register();
  c_.m_test_item = 0;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  StudyListCtrl* studies = page.m_worklist_ctrl.GetStudyListCtrl();
  EXPECT_EQ(studies->m_column_count, 6);
  EXPECT_EQ(studies->GetItemCount(), 1);
  EXPECT_EQ(page.m_worklist_ctrl.GetSeriesListCtrl()->GetItemCount(), 2);
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  ASSERT_EQ(images->GetItemCount(), 3);  // series 1 first by number
  EXPECT_EQ(images->GetSelectedCount(), 1);
  ASSERT_EQ(c_.m_plane_images.GetCount(), 1);
  EXPECT_EQ(page.m_preview.m_planeImageId, c_.m_plane_images.GetPlaneImageByIndex(0)->m_planeImageId);
  ASSERT_TRUE(pt::WaitFor([&] { return page.m_preview.m_redraw_state == kRedrawIdle; }));
  pt::ProcessEvents();
  auto shot = page.m_preview.CaptureClient();
  ASSERT_TRUE(shot);
  const plat::ui::Colour centre = pt::PixelAt(*shot, shot->Width() / 2, shot->Height() / 2);
  EXPECT_NE(centre & 0xFFFFFF, 0u) << "the water disc is grey, not black";
}

// A file deleted behind the program's back: the preview is emptied, not left
// showing the image chosen before, and the failure is logged.
TEST_F(ImagePagesTest, AMissingFileEmptiesThePreview) {
  Register();
  c_.m_test_item = 0;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  ASSERT_EQ(c_.m_plane_images.GetCount(), 1);
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  DicomSeriesInfo* series = SeriesNumbered(1);
  ASSERT_NE(series, nullptr);
  DicomImageInfo* second = series->m_images.GetByIndex(1);
  ASSERT_EQ(std::remove(plat::ToSystemPath(second->GetFullPath()).c_str()), 0);
  images->SelectItem(1, 0);
  EXPECT_EQ(c_.m_plane_images.GetCount(), 0);
  EXPECT_EQ(page.m_preview.m_planeImageId, 0);
  EXPECT_TRUE(m_log.Contains("LoadRawImage failed."));
  ASSERT_TRUE(pt::WaitFor([&] { return page.m_preview.m_redraw_state == kRedrawIdle; }));
  pt::ProcessEvents();
  auto shot = page.m_preview.CaptureClient();
  ASSERT_TRUE(shot);
  EXPECT_EQ(pt::PixelAt(*shot, shot->Width() / 2, shot->Height() / 2) & 0xFFFFFF, 0u);
}

// "次へ" without images to measure: the message, and the button is back.
TEST_F(ImagePagesTest, NextWithoutImagesAsks) {
  Register();
  SelectImagePage page(c_);
  Open(page);
  struct Case {
    int item;
    bool clearSelection;
  };
  // Item 0 with no image selected; item 3 with images selected but an empty
  // axial list.
  for (const Case& c : {Case{0, true}, Case{3, false}}) {
    c_.m_test_item = c.item;
    page.SetupPage(false);
    if (c.clearSelection) page.m_worklist_ctrl.GetImageListCtrl()->SetItemState(-1, 0, plat::ui::kLvisSelected);
    m_ui.ExpectMessageBox(plat::kIdOk);
    page.OnBnClickedBtNext();
    EXPECT_EQ(Boxes().back(), "計測に使用する画像を選択してください。") << c.item;
    EXPECT_TRUE(page.GetItem(SelectImagePage::kIdcNext)->IsEnabled()) << c.item;
    EXPECT_TRUE(c_.m_test_images.empty());
  }
}

// Release: with no row selected it asks, No the default; No keeps the list,
// Yes empties it; selected rows go without a question.
TEST_F(ImagePagesTest, ReleaseAsksForAllRows) {
  Register();
  c_.m_test_item = 3;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  DicomSeriesInfo* series = SeriesNumbered(2);
  ASSERT_NE(series, nullptr);
  auto fill = [&] { ChooseAxial(page, series, 3); };
  fill();
  ASSERT_EQ(page.m_select_image_list.GetItemCount(), 3);
  EXPECT_EQ(page.m_select_image_list.GetItemText(0, 0), "2");
  EXPECT_EQ(page.m_select_image_list.OnGetCellBkColor(2, 5), 0x00FFFFFFu);

  m_ui.ExpectMessageBox(plat::kIdNo);
  page.OnBnClickedBtRelease();
  EXPECT_EQ(m_ui.Calls().back().text, "すべて解除しますか？");
  EXPECT_EQ(m_ui.Calls().back().type, plat::kMbYesNo | plat::kMbDefButton2);
  EXPECT_TRUE(m_log.Contains("MsgBox Clicked, ans= No"));
  EXPECT_EQ(page.m_select_image_list.GetItemCount(), 3);
  EXPECT_EQ(c_.m_axial_select_images.size(), 3u);

  m_ui.ExpectMessageBox(plat::kIdYes);
  page.OnBnClickedBtRelease();
  EXPECT_TRUE(m_log.Contains("MsgBox Clicked, ans= Yes"));
  EXPECT_EQ(page.m_select_image_list.GetItemCount(), 0);
  EXPECT_TRUE(c_.m_axial_select_images.empty());

  fill();
  const size_t boxes = Boxes().size();
  page.m_select_image_list.SelectItems({0, 2});
  page.OnBnClickedBtRelease();
  EXPECT_EQ(Boxes().size(), boxes);
  ASSERT_EQ(c_.m_axial_select_images.size(), 1u);
  EXPECT_EQ(c_.m_axial_select_images[0]->image, series->m_images.GetByIndex(1));

  // An empty list does nothing at all.
  c_.m_axial_select_images.clear();
  page.UpdateSelectImageList();
  page.OnBnClickedBtRelease();
  EXPECT_EQ(Boxes().size(), boxes);
}

// "選択" without an image asks for one; refused images get the
// controller's reasons and leave the list as it was.
TEST_F(ImagePagesTest, SelectAsksAndTheControllerRefuses) {
  Register();
  UiUserPrompt prompt(&m_host);
  c_.SetUserPrompt(&prompt);
  c_.m_test_item = 3;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  images->SetItemState(-1, 0, plat::ui::kLvisSelected);
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtSelect();
  EXPECT_EQ(Boxes().back(), "計測に使用する画像を選択してください。");
  // 256 mm images: not the zoomed images of the ramps.
  images->SelectItems({0, 1});
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtSelect();
  EXPECT_EQ(Boxes().back().rfind("以下の理由で、追加できませんでした。", 0), 0u) << Boxes().back();
  EXPECT_EQ(page.m_select_image_list.GetItemCount(), 0);
  EXPECT_TRUE(c_.m_axial_select_images.empty());
}

// Coming back from the result page keeps the axial list and reloads the
// first image's preview; entering from page 1 empties the list.
TEST_F(ImagePagesTest, ReturnKeepsTheAxialList) {
  Register();
  c_.m_test_item = 3;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  DicomSeriesInfo* series = SeriesNumbered(2);
  ASSERT_NE(series, nullptr);
  for (int i = 0; i < 4; ++i) {
    auto e = std::make_unique<AxialSelectImage>();
    e->series_number = 2;
    e->image = series->m_images.GetByIndex(i);
    c_.m_axial_select_images.push_back(std::move(e));
  }
  page.UpdateSelectImageList();
  c_.m_test_images.push_back(series->m_images.GetByIndex(0));
  page.SetupPage(true);
  EXPECT_TRUE(c_.m_test_images.empty());
  EXPECT_EQ(c_.m_axial_select_images.size(), 4u);
  EXPECT_EQ(page.m_select_image_list.GetItemCount(), 4);
  EXPECT_EQ(c_.m_plane_images.GetCount(), 1) << "row 0 chosen again: the preview is loaded";
  EXPECT_EQ(page.m_worklist_ctrl.GetImageListCtrl()->GetNextItem(-1, plat::ui::kLvisSelected), 0);
  page.SetupPage(false);
  EXPECT_TRUE(c_.m_axial_select_images.empty());
  EXPECT_EQ(page.m_select_image_list.GetItemCount(), 0);
}

// A row of the axial list previews that entry's image.
TEST_F(ImagePagesTest, AxialRowPreviewsItsImage) {
  Register();
  c_.m_test_item = 3;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  DicomSeriesInfo* series = SeriesNumbered(2);
  ASSERT_NE(series, nullptr);
  DicomImageInfo* fourth = nullptr;
  for (int32_t i = 0; i < series->m_images.GetCount(); ++i)
    if (series->m_images.GetByIndex(i)->InstanceNumber == 4) fourth = series->m_images.GetByIndex(i);
  ASSERT_NE(fourth, nullptr);
  auto e = std::make_unique<AxialSelectImage>();
  e->series_number = 2;
  e->image = fourth;
  c_.m_axial_select_images.push_back(std::move(e));
  page.UpdateSelectImageList();
  c_.m_plane_images.Clear();
  page.m_select_image_list.SelectItem(0, 0);
  auto shownLocation = [&] {
    return c_.m_plane_images.GetCount() == 1 ? c_.m_plane_images.GetPlaneImageByIndex(0)->GetSliceLocation() : 99.0;
  };
  EXPECT_DOUBLE_EQ(shownLocation(), -2.5);
  // Another image chosen in the worklist takes the preview; a click on the
  // axial row, still selected, brings the entry's image back.
  page.m_worklist_ctrl.GetSeriesListCtrl()->SelectItem(1, 0);  // series 2
  page.m_worklist_ctrl.GetImageListCtrl()->SelectItem(0, 0);   // instance 1
  EXPECT_DOUBLE_EQ(shownLocation(), 7.5);
  pt::ProcessEvents();
  const Rect r = page.m_select_image_list.GetSubItemRect(0, 1);
  pt::Click(page.m_select_image_list, plat::ui::Point{r.left + 5, (r.top + r.bottom) / 2});
  EXPECT_DOUBLE_EQ(shownLocation(), -2.5);
}

// ---------------------------------------------------------------- page 8

// A folder of four CT images and three files that are not: the three count
// as found, only the CT images are added, the lists are refilled with
// nothing selected, and the next dialog opens in the folder's parent.
TEST_F(ImagePagesTest, AddFolderCountsWhatIsNotAdded) {
  t_.Folder("set\\ct");
  for (int i = 1; i <= 4; ++i) t_.File("set\\ct\\a" + std::to_string(i) + ".dcm", phantom::MakeCtDicomFile(Ct(2, i, i)));
  t_.File("set\\ct\\readme.txt", "not a DICOM file");
  const std::string whole = phantom::MakeCtDicomFile(Ct(3, 1, 0.0));
  t_.File("set\\ct\\cut.dcm", whole.substr(0, whole.size() / 2));
  t_.File("set\\ct\\sc.dcm", NonCt(Ct(4, 1, 0.0)));
  c_.m_image_import_folder = t_.Win("set");
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();
  m_ui.ExpectPickFolder(t_.Win("set\\ct"));
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtAddFolder();
  ASSERT_EQ(m_ui.Calls().size(), 2u);
  EXPECT_EQ(m_ui.Calls()[0].text, "フォルダを選択");
  EXPECT_EQ(m_ui.Calls()[0].caption, t_.Win("set")) << "opened at the import folder";
  EXPECT_EQ(m_ui.Calls()[1].text, "画像を追加しました。(4 / 7)");
  EXPECT_EQ(m_ui.Calls()[1].type, plat::kMbOk | plat::kMbIconInformation);
  EXPECT_TRUE(m_log.Contains("FileDialog Clicked, ans= OK"));
  EXPECT_EQ(c_.m_image_import_folder, t_.Win("set") + "\\");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "numbers keep the C formatting";
  StudyListCtrl* studies = page.m_worklist_ctrl.GetStudyListCtrl();
  EXPECT_EQ(studies->GetItemCount(), 1);
  EXPECT_EQ(studies->GetSelectedCount(), 0);
  EXPECT_EQ(studies->m_column_count, 8) << "the equipment columns are shown here";
  EXPECT_EQ(studies->CellText(0, 0), "PHANTOM CT");
  EXPECT_EQ(page.m_worklist_ctrl.GetSeriesListCtrl()->GetItemCount(), 0);
  // The files are left where they are.
  EXPECT_TRUE(t_.Has("set\\ct\\readme.txt"));
  EXPECT_TRUE(t_.Has("set\\ct\\cut.dcm"));

  // Cancel: nothing more happens.
  m_ui.ExpectPickFolder(std::nullopt);
  page.OnBnClickedBtAddFolder();
  EXPECT_TRUE(m_log.Contains("FileDialog Clicked, ans= Cancel"));
  EXPECT_EQ(m_ui.Calls().size(), 3u);
}

TEST_F(ImagePagesTest, AddFolderWithoutCtImages) {
  t_.Folder("other");
  t_.File("other\\readme.txt", "not a DICOM file");
  t_.File("other\\sc.dcm", NonCt(Ct(4, 1, 0.0)));
  t_.Folder("empty");
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();
  for (const char* folder : {"other", "empty"}) {
    m_ui.ExpectPickFolder(t_.Win(folder));
    m_ui.ExpectMessageBox(plat::kIdOk);
    page.OnBnClickedBtAddFolder();
    EXPECT_EQ(Boxes().back(), "追加する画像はありませんでした。") << folder;
    EXPECT_EQ(m_ui.Calls().back().type, plat::kMbOk | plat::kMbIconInformation);
  }
  EXPECT_EQ(c_.m_study_db.GetDicomStudyInfoCount(), 0);
  // A folder that is not there: the failure box.
  m_ui.ExpectPickFolder(t_.Win("nowhere"));
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtAddFolder();
  EXPECT_EQ(Boxes().back(), "画像を追加できませんでした。");
  EXPECT_EQ(m_ui.Calls().back().type, plat::kMbOk | plat::kMbIconError);
  EXPECT_TRUE(m_log.Contains("AddDicomImageFolder failed."));
}

// Files: one file named DICOMDIR (any case) is a directory, also one made by
// dcmmkdir that names a file gone since; together with another file it is a
// plain file. The next dialog opens in the first file's folder.
TEST_F(ImagePagesTest, AddFilesAndDicomDir) {
  t_.Folder("media\\DIR000");
  t_.Folder("表");
  for (int i = 1; i <= 3; ++i)
    t_.File("media\\DIR000\\IMG0000" + std::to_string(i), phantom::MakeCtDicomFile(Ct(5, i, i)));
  const std::string media = t_.Sys("media");
  const std::string command =
      "dcmmkdir -q +r +I -Pgp +id '" + media + "' --output-file '" + media + "/dicomdir' > '" + t_.Sys("mkdir.log") + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << t_.Read("mkdir.log");
  ASSERT_EQ(std::remove(t_.Sys("media\\DIR000\\IMG00003").c_str()), 0);
  t_.File("表\\one.dcm", phantom::MakeCtDicomFile(Ct(6, 1, 0.0)));
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();

  // The DICOMDIR with another file: two plain files, one image.
  m_ui.ExpectOpenFiles(std::vector<std::string>{t_.Win("表\\one.dcm"), t_.Win("media\\dicomdir")});
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtAddFile();
  EXPECT_EQ(m_ui.Calls()[0].text, "ファイルを選択");
  EXPECT_EQ(m_ui.Calls()[0].caption, "All Files(*.*)|*.*|DICOMDIR|dicomdir|DICOM Files(*.dcm)|*.dcm||");
  EXPECT_EQ(Boxes().back(), "画像を追加しました。(1 / 2)");
  // The folder of "表" whose trail byte is 0x5C: split by characters.
  EXPECT_EQ(c_.m_image_import_folder, t_.Win("表") + "\\");

  // The DICOMDIR alone: what it lists and still exists.
  m_ui.ExpectOpenFiles(std::vector<std::string>{t_.Win("media\\dicomdir")});
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtAddFile();
  EXPECT_EQ(Boxes().back(), "画像を追加しました。(2 / 3)");
  EXPECT_EQ(c_.m_image_import_folder, t_.Win("media") + "\\");
  EXPECT_EQ(page.m_worklist_ctrl.GetStudyListCtrl()->GetItemCount(), 1);

  m_ui.ExpectOpenFiles(std::nullopt);
  page.OnBnClickedBtAddFile();
  EXPECT_TRUE(m_log.Contains("FileDialog Clicked, ans= Cancel"));
}

// What Delete takes: images over series over studies, whatever else is
// selected; declining changes nothing.
// Page 8's lists, every study with its equipment columns: every column
// header and cell text whole but the stretch column's image type.
TEST_F(ImagePagesTest, ManagementListsShowTheirTextsWhole) {
  Register();
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();
  page.m_worklist_ctrl.GetStudyListCtrl()->SelectItem(0, 0);
  page.m_worklist_ctrl.GetSeriesListCtrl()->SelectItem(0, 0);
  pt::ProcessEvents();
  ASSERT_GT(page.m_worklist_ctrl.GetImageListCtrl()->GetItemCount(), 0);
  EXPECT_EQ(CutTextsButTheImageType(page), std::vector<std::string>{});
}

TEST_F(ImagePagesTest, DeletePrecedence) {
  Register();
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();
  StudyListCtrl* studies = page.m_worklist_ctrl.GetStudyListCtrl();
  SeriesListCtrl* series = page.m_worklist_ctrl.GetSeriesListCtrl();
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  struct Case {
    bool study, oneSeries, image;
    const char* box;
  };
  const Case cases[] = {
      {true, true, true, "選択している Image を削除しますか？"},
      {true, true, false, "選択している Series を削除しますか？"},
      {true, false, false, "選択している Study を削除しますか？"},
      {false, false, false, "削除対象が選択されていません。"},
  };
  for (const Case& c : cases) {
    page.SetupPage();
    if (c.study) studies->SelectItem(0, 0);
    if (c.oneSeries) series->SelectItem(0, 0);
    if (c.image) images->SelectItem(1, 0);
    m_ui.ExpectMessageBox(plat::kIdNo);  // never Yes here
    page.OnBnClickedBtDelete();
    EXPECT_EQ(Boxes().back(), c.box);
  }
  EXPECT_EQ(c_.m_study_db.GetDicomSeriesInfo(c_.m_study_db.GetDicomStudyInfoByIndex(0)->m_study_info_id,
                                             SeriesNumbered(1)->m_series_info_id)
                ->GetImageCount(),
            3);
}

// An image a recorded result uses: the controller asks once more; No leaves
// the lists and the store as they were.
TEST_F(ImagePagesTest, DeclinedMeasurementImageWarningChangesNothing) {
  Register();
  UiUserPrompt prompt(&m_host);
  c_.SetUserPrompt(&prompt);
  DicomSeriesInfo* s1 = SeriesNumbered(1);
  ASSERT_NE(s1, nullptr);
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();
  page.m_worklist_ctrl.GetStudyListCtrl()->SelectItem(0, 0);
  page.m_worklist_ctrl.GetSeriesListCtrl()->SelectItem(0, 0);  // series 1
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  ASSERT_EQ(images->GetItemCount(), 3);
  images->SelectItem(0, 0);
  int32_t st = 0, se = 0;
  std::vector<int32_t> ids;
  ASSERT_EQ(images->GetSelectedImageId(st, se, ids), 1);
  DicomImageInfo* used = s1->m_images.GetDicomImageInfo(ids[0]);
  ASSERT_TRUE(c_.m_test_image_info.AddTestImageInfoTableData({TestImageRecord{0, 0, 5000, used->GetFullPath()}}));
  m_ui.ExpectMessageBox(plat::kIdYes);  // the page's question
  m_ui.ExpectMessageBox(plat::kIdNo);   // the controller's
  page.OnBnClickedBtDelete();
  EXPECT_EQ(Boxes().back(), "計測に使用している画像が含まれています。削除しますか？");
  EXPECT_EQ(images->GetItemCount(), 3);
  EXPECT_EQ(images->GetSelectedCount(), 1) << "the lists stay as they were";
  EXPECT_EQ(s1->m_images.GetDicomImageInfo(ids[0]), used);
}

// Deleting and the three refreshes: images (the image list refilled, the
// series' count redrawn), a series (the series list refilled, images
// emptied), the study (the study list refilled).
TEST_F(ImagePagesTest, DeleteRefreshesWhatIsLeft) {
  Register();
  DataManagementPage page(c_);
  Open(page);
  page.SetupPage();
  StudyListCtrl* studies = page.m_worklist_ctrl.GetStudyListCtrl();
  SeriesListCtrl* series = page.m_worklist_ctrl.GetSeriesListCtrl();
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  studies->SelectItem(0, 0);
  series->SelectItem(1, 0);  // series 2, four images
  ASSERT_EQ(images->GetItemCount(), 4);
  images->SelectItems({0, 3});
  m_ui.ExpectMessageBox(plat::kIdYes);
  page.OnBnClickedBtDelete();
  EXPECT_TRUE(m_log.Contains("MsgBox Clicked, ans= Yes"));
  EXPECT_EQ(images->GetItemCount(), 2);
  EXPECT_EQ(series->CellText(1, 3), "2");
  EXPECT_EQ(series->GetItemCount(), 2);

  series->SelectItem(0, 0);
  images->SetItemState(-1, 0, plat::ui::kLvisSelected);
  m_ui.ExpectMessageBox(plat::kIdYes);
  page.OnBnClickedBtDelete();
  EXPECT_EQ(Boxes().back(), "選択している Series を削除しますか？");
  EXPECT_EQ(series->GetItemCount(), 1);
  EXPECT_EQ(series->GetSelectedCount(), 0);
  EXPECT_EQ(images->GetItemCount(), 0);

  m_ui.ExpectMessageBox(plat::kIdYes);
  page.OnBnClickedBtDelete();  // the study is still selected
  EXPECT_EQ(Boxes().back(), "選択している Study を削除しますか？");
  EXPECT_EQ(studies->GetItemCount(), 0);
  EXPECT_EQ(c_.m_study_db.GetDicomStudyInfoCount(), 0);
  EXPECT_TRUE(c_.m_worklist.GetDicomStudyInfoCount() == 0);
}

// ---------------------------------------------------------------- Next

// Registers a series of `count` water images (512 x 512, noise of 10 HU) at
// the given slice locations, as series `number` of the fixture's study.
static void WriteSeries(const TempTree& t, const std::string& rel, int number, const std::vector<double>& locations) {
  t.Folder(rel);
  for (size_t i = 0; i < locations.size(); ++i) {
    phantom::PhantomRecipe r = Ct(number, static_cast<int>(i) + 1, locations[i]);
    r.columns = r.rows = 512;
    r.pixelSize = 0.5;
    r.noiseSigma = 10.0;
    r.noiseSeed = 500u + static_cast<uint32_t>(i) + 17u * static_cast<uint32_t>(number);
    t.File(rel + "\\s" + std::to_string(number) + "_" + std::to_string(i + 1) + ".dcm", phantom::MakeCtDicomFile(r));
  }
}

TEST(SelectImageMessages, AnalysisFailure) {
  // Only the failure's own number counts; 11 is the target search.
  EXPECT_STREQ(AnalysisFailureMessage(11), "ターゲットが見つかりません。");
  for (int32_t n : {0, 1, 12, 3001}) EXPECT_STREQ(AnalysisFailureMessage(n), "計測できませんでした。") << n;
}

TEST_F(ImagePagesTest, NextOutcomesPerItem) {
  UiUserPrompt prompt(&m_host);
  c_.SetUserPrompt(&prompt);
  // Series 1: three noise images; series 2: ten images one millimetre
  // apart, written out of slice order.
  WriteSeries(t_, "next", 1, {0.0, 5.0, 10.0});
  WriteSeries(t_, "next", 2, {3.0, 0.0, 7.0, 1.0, 9.0, 2.0, 8.0, 4.0, 6.0, 5.0});
  int32_t found = 0, added = 0;
  std::vector<std::string> files;
  ASSERT_TRUE(c_.AddDicomImageFolder(t_.Win("next"), found, added, files));
  ASSERT_EQ(added, 13);
  ASSERT_TRUE(c_.SelectEquipment(c_.m_equipment_manager.GetContainer()->GetByIndex(0)->GetId()));
  SelectImagePage page(c_);
  Open(page);
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  SeriesListCtrl* series = page.m_worklist_ctrl.GetSeriesListCtrl();
  plat::ui::Control* next = page.GetItem(SelectImagePage::kIdcNext);

  // Noise on the three images: measured, no box.
  c_.m_test_item = 0;
  page.SetupPage(false);
  images->SelectItems({0, 1, 2});
  page.OnBnClickedBtNext();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(c_.m_test_images.size(), 3u);
  EXPECT_NEAR(c_.m_result_value1, 10.0, 0.5);
  EXPECT_TRUE(next->IsEnabled());

  // Six images for noise: the controller's refusal, nothing measured.
  series->SelectItem(1, 0);
  images->SelectItems({0, 1, 2, 3, 4, 5});
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtNext();
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(m_log.Contains("CheckImage failed."));
  EXPECT_TRUE(c_.m_test_images.empty());
  EXPECT_TRUE(next->IsEnabled());

  // Helical bead: the whole series by slice location, whatever is selected
  // (in list order the spacing would not be constant and the check would
  // refuse it): measured, no box.
  c_.m_test_item = 4;
  page.SetupPage(false);
  series->SelectItem(1, 0);
  images->SelectItems({4});
  page.OnBnClickedBtNext();
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(m_log.Contains("error_no= 10"));
  EXPECT_EQ(c_.m_test_images.size(), 1u) << "the peak image of the series";

  // The same series with a file deleted behind the program's back, after an
  // earlier "target not found": the new failure's own message.
  c_.m_error_no = 11;
  DicomSeriesInfo* s2 = SeriesNumbered(2);
  ASSERT_NE(s2, nullptr);
  ASSERT_EQ(std::remove(plat::ToSystemPath(s2->m_images.GetByIndex(3)->GetFullPath()).c_str()), 0);
  m_ui.ExpectMessageBox(plat::kIdOk);
  page.OnBnClickedBtNext();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes().back(), "計測できませんでした。");
  EXPECT_EQ(m_ui.Calls().back().type, plat::kMbOk | plat::kMbIconError);
  EXPECT_TRUE(c_.m_test_images.empty());
  EXPECT_TRUE(next->IsEnabled());
}

// The user's range: a click on the first image and a Shift-click on the
// third choose all three, and "次へ" measures the three.
TEST_F(ImagePagesTest, AShiftClickRangeIsMeasuredWhole) {
  UiUserPrompt prompt(&m_host);
  c_.SetUserPrompt(&prompt);
  WriteSeries(t_, "range", 1, {0.0, 5.0, 10.0});
  int32_t found = 0, added = 0;
  std::vector<std::string> files;
  ASSERT_TRUE(c_.AddDicomImageFolder(t_.Win("range"), found, added, files));
  ASSERT_EQ(added, 3);
  ASSERT_TRUE(c_.SelectEquipment(c_.m_equipment_manager.GetContainer()->GetByIndex(0)->GetId()));
  c_.m_test_item = 0;
  SelectImagePage page(c_);
  Open(page);
  page.SetupPage(false);
  ImageListCtrl* images = page.m_worklist_ctrl.GetImageListCtrl();
  ASSERT_EQ(images->GetItemCount(), 3);
  auto rowPoint = [&](int row) {
    const Rect r = images->GetSubItemRect(row, 0);
    return plat::ui::Point{r.left + 5, (r.top + r.bottom) / 2};
  };
  pt::Click(*images, rowPoint(0));
  pt::MouseDown(*images, rowPoint(2), plat::ui::MouseButton::Left, plat::ui::kMkShift);
  pt::MouseUp(*images, rowPoint(2), plat::ui::MouseButton::Left, plat::ui::kMkShift);
  EXPECT_EQ(images->GetSelectedCount(), 3);
  pt::ClickButton(*page.GetItem(SelectImagePage::kIdcNext));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(m_log.Contains("images= 3")) << "the trace of CheckImage";
  EXPECT_EQ(c_.m_test_images.size(), 3u);
}
