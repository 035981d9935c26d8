// The walk through the pages on a temporary installed tree: the phantom set
// received, imported, a scanner chosen, its accompanying value entered, the
// axial series added on the image management page, noise, CT number and
// axial slice thickness measured through the image selection page and
// recorded, the test approved and its worksheet written, then every result
// shown. Boxes and dialogs are
// scripted. With QUINTARA_WALK_OUT=DIR the tree is kept in DIR/root and the
// walk leaves DIR/NNN-page<N>.png, DIR/boxes.txt and DIR/worksheet.csv.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/StringHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "platform/gfx/png_codec.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/message_box.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/codepage.h"
#include "platform/ui/service.h"
#include "platform/ui/testing/ui_testing.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "tests/support/WalkAxialSeries.h"
#include "tests/support/WalkPhantomSet.h"
#include "ui/QuintaraDlg.h"
#include "ui/RegistApprovalDlg.h"
#include "ui/UiPrompt.h"

namespace {

namespace t = plat::ui::testing;
using plat::ui::Rect;

// Scripted boxes that also keep what each box said and was answered.
class RecordingUi : public t::ScriptedUi {
 public:
  int MessageBox(plat::ui::Window* owner, const std::string& text, const std::string& caption,
                 unsigned type) override {
    const int answer = ScriptedUi::MessageBox(owner, text, caption, type);
    const char* name = answer == plat::kIdYes ? "Yes" : answer == plat::kIdNo ? "No" : "OK";
    lines.push_back(text + "\t" + name);
    return answer;
  }
  std::vector<std::string> lines;
};

std::string Utf8(const std::string& cp932) { return plat::Cp932ToUtf8(cp932); }

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!t::StartApp()) GTEST_SKIP() << "no font";
    if (const char* o = std::getenv("QUINTARA_WALK_OUT"); o != nullptr && *o != '\0') out_ = o;
    if (!out_.empty()) {
      std::filesystem::remove_all(out_ + "/root");
      std::filesystem::create_directories(out_);
      root_ = out_ + "/root";
    } else {
      char templ[] = "/tmp/quintara-walk-XXXXXX";
      ASSERT_NE(::mkdtemp(templ), nullptr);
      root_ = templ;
    }
    for (const char* f : {"bin", "Conf", "Data", "Help", "Log", "Tidebox"})
      std::filesystem::create_directories(root_ + "/" + f);
    plat::ui::SetUiService(&ui_);
    ctl_.SetupFolders(plat::FromSystemPath(root_) + "\\");
    ctl_.LoadConfig("Quintara.ini");
    ctl_.LoadDB();
    ctl_.SetUserPrompt(&prompt_);
    ctl_.SetShell(&shell_);
  }
  void TearDown() override {
    if (dlg_) dlg_->Destroy();
    dlg_.reset();
    t::ProcessEvents();
    plat::ui::SetUiService(nullptr);
    if (out_.empty() && !root_.empty()) std::filesystem::remove_all(root_);
  }

  // A capture of the main window at the page shown now.
  void Capture() {
    t::ProcessEvents();
    ++shots_;
    if (out_.empty()) return;
    auto shot = dlg_->CaptureClient();
    ASSERT_NE(shot, nullptr);
    char name[64];
    std::snprintf(name, sizeof name, "/%03d-page%d.png", shots_, dlg_->CurrentPage());
    EXPECT_TRUE(plat::gfx::WritePng(*shot, out_ + name));
  }
  void Click(plat::ui::Dialog& d, int id) {
    plat::ui::Control* c = d.GetItem(id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(c->IsEnabled()) << id;
    t::ClickButton(*c);
    t::ProcessEvents();
  }
  DicomImageInfo* Registered(const std::string& sopUid) {
    for (int32_t i = 0; i < ctl_.m_study_db.GetDicomStudyInfoCount(); ++i) {
      DicomStudyInfo* st = ctl_.m_study_db.GetDicomStudyInfoByIndex(i);
      for (int32_t j = 0; j < st->m_series.GetCount(); ++j) {
        DicomSeriesInfo* se = st->m_series.GetByIndex(j);
        for (int32_t k = 0; k < se->m_images.GetCount(); ++k)
          if (se->m_images.GetByIndex(k)->SOPInstanceUID == sopUid) return se->m_images.GetByIndex(k);
      }
    }
    return nullptr;
  }
  // Ctrl-clicks on rows of a list, as a user chooses several.
  void ChooseRows(ListCtrl& l, const std::vector<int>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const Rect r = l.GetSubItemRect(rows[i], 0);
      const plat::ui::Point p{r.left + 5, (r.top + r.bottom) / 2};
      const unsigned mk = i == 0 ? 0u : unsigned{plat::ui::kMkControl};
      t::MouseDown(l, p, plat::ui::MouseButton::Left, mk);
      t::MouseUp(l, p, plat::ui::MouseButton::Left, mk);
    }
    t::ProcessEvents();
  }
  // On page 2: the study with this Study ID, its series by number, and the
  // images on the given rows.
  void ChooseImages(SelectImagePage& p2, const std::string& studyId, int seriesNumber, const std::vector<int>& rows) {
    StudyListCtrl& studies = *p2.m_worklist_ctrl.GetStudyListCtrl();
    int studyRow = -1;
    for (int r = 0; r < studies.GetItemCount(); ++r)
      if (ctl_.m_worklist.GetDicomStudyInfoByIndex(r)->StudyID == studyId) studyRow = r;
    ASSERT_GE(studyRow, 0) << studyId;
    ChooseRows(studies, {studyRow});
    SeriesListCtrl& series = *p2.m_worklist_ctrl.GetSeriesListCtrl();
    int seriesRow = -1;
    for (int r = 0; r < series.GetItemCount(); ++r)
      if (series.CellText(r, 0) == std::to_string(seriesNumber)) seriesRow = r;
    ASSERT_GE(seriesRow, 0) << seriesNumber;
    ChooseRows(series, {seriesRow});
    ChooseRows(*p2.m_worklist_ctrl.GetImageListCtrl(), rows);
  }
  // "次へ" on page 2: the measurement runs and the result page follows; the
  // result is recorded through the controller with the capture in place,
  // and the walk goes back to page 1.
  void MeasureAndRecord(SelectImagePage& p2) {
    Click(p2, SelectImagePage::kIdcNext);
    ASSERT_EQ(dlg_->CurrentPage(), 3) << ui_.lines.size();
    Capture();
    PutCapture();
    ASSERT_TRUE(ctl_.RecordWorksheet());
    Click(dlg_->Menu(), 1003);
    ASSERT_EQ(dlg_->CurrentPage(), 2);
    Click(dlg_->Menu(), 1003);
    ASSERT_EQ(dlg_->CurrentPage(), 1);
  }
  // The capture the result page would leave for the recording.
  void PutCapture() {
    auto shot = dlg_->CaptureClient();
    ASSERT_NE(shot, nullptr);
    ASSERT_TRUE(plat::gfx::WritePng(*shot, plat::ToSystemPath(ctl_.GetTemporaryResultImagePath())));
  }
  // Edits one cell of page 7's list; true when the editor closed.
  bool EditCell(AccompanyingDocListCtrl& l, int row, int col, const std::string& text) {
    EditSubItem* e = l.BeginEditSubItem(row, col);
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return false;
    e->SetText(text);
    l.SetFocus();
    t::ProcessEvents();
    if (l.Editor() == e) {
      e->m_cancelled = true;
      l.SetFocus();
      t::ProcessEvents();
      return false;
    }
    return true;
  }

  std::string out_;
  std::string root_;
  RecordingUi ui_;
  UiUserPrompt prompt_;
  UiShell shell_;
  AppController ctl_;
  std::unique_ptr<CQuintaraDlg> dlg_;
  int shots_ = 0;
};

TEST_F(Walk, ThroughThePages) {
  const std::vector<phantom::SetFile> set = phantom::WalkPhantomSet();
  ASSERT_TRUE(phantom::WriteWalkPhantomSet(root_ + "/Tidebox"));
  dlg_ = std::make_unique<CQuintaraDlg>(ctl_);
  ASSERT_TRUE(dlg_->CreateModeless());
  prompt_.SetOwner(dlg_.get());
  t::ProcessEvents();
  DataPanel& data = dlg_->Data();
  SelectEquipmentPage& p0 = data.m_select_equipment_page;
  Capture();

  // 1. The received set registered, the scanner chosen.
  ui_.ExpectMessageBox(plat::kIdOk);
  Click(p0, kIdBtImportImage);
  EXPECT_EQ(ui_.lines.back(), FormatString("%d個の画像を登録しました。", 5) + "\tOK");
  ASSERT_EQ(p0.m_equipment_list.GetItemCount(), 2);
  EXPECT_FALSE(p0.GetItem(kIdBtAcceptance)->IsEnabled()) << "nothing chosen after an import";
  int row = -1;
  for (int r = 0; r < 2; ++r)
    if (p0.m_equipment_list.GetItemText(r, 0) == phantom::kWalkManufacturer) row = r;
  ASSERT_GE(row, 0);
  const Rect cell = p0.m_equipment_list.GetSubItemRect(row, 0);
  t::Click(p0.m_equipment_list, {cell.left + 5, (cell.top + cell.bottom) / 2});
  t::ProcessEvents();
  const int32_t equip = ctl_.m_current_equip_id;
  ASSERT_NE(equip, 0);
  EXPECT_EQ(ctl_.m_station_name, phantom::kWalkStation);
  EXPECT_TRUE(p0.GetItem(kIdBtAcceptance)->IsEnabled());
  EXPECT_FALSE(p0.GetItem(kIdBtConstancy)->IsEnabled());
  EXPECT_FALSE(p0.GetItem(kIdBtWorksheetApproval)->IsEnabled());
  Capture();

  // 2. The accompanying value of noise at 5 mm; "nan" is refused first.
  Click(p0, kIdBtAccompanyingDoc);
  ASSERT_EQ(dlg_->CurrentPage(), 7);
  AccompanyingDocListCtrl& docs = data.m_regist_accompanying_doc_page.m_list;
  ui_.ExpectMessageBox(plat::kIdOk);
  EXPECT_FALSE(EditCell(docs, 0, 2, "nan"));
  EXPECT_EQ(ui_.lines.back(), std::string("スライス厚の入力値が不正です。") + "\tOK");
  EXPECT_TRUE(EditCell(docs, 0, 2, "5"));
  EXPECT_TRUE(EditCell(docs, 0, 3, "12.0"));
  EXPECT_EQ(docs.GetItemText(0, 2), " 5.000");
  Capture();
  Click(dlg_->Menu(), 1003);
  ASSERT_EQ(dlg_->CurrentPage(), 0);
  EXPECT_TRUE(std::filesystem::exists(root_ + FormatString("/Data/TestResultDB/%03d/AccompanyingDocInfo.dat", equip)));

  // 2a. Page 8: the axial series added from a folder of its own, beside
  // three files that are not CT images.
  ASSERT_TRUE(phantom::WriteWalkAxialFolder(root_ + "/axial"));
  Click(p0, kIdBtImageManagement);
  ASSERT_EQ(dlg_->CurrentPage(), 8);
  DataManagementPage& p8 = data.m_data_management_page;
  EXPECT_EQ(p8.m_worklist_ctrl.GetStudyListCtrl()->GetItemCount(), 2);
  ui_.ExpectPickFolder(plat::FromSystemPath(root_ + "/axial"));
  ui_.ExpectMessageBox(plat::kIdOk);
  Click(p8, DataManagementPage::kIdcAddFolder);
  EXPECT_EQ(ui_.lines.back(), std::string("画像を追加しました。(4 / 7)") + "\tOK");
  EXPECT_EQ(p8.m_worklist_ctrl.GetStudyListCtrl()->GetItemCount(), 3);
  EXPECT_EQ(ctl_.m_image_import_folder, plat::FromSystemPath(root_) + "\\");
  Capture();
  Click(dlg_->Menu(), 1003);
  ASSERT_EQ(dlg_->CurrentPage(), 0);
  // Page 8 left no scanner chosen: it is chosen again, its worklist now
  // with the axial study.
  EXPECT_EQ(ctl_.m_current_equip_id, 0);
  {
    const Rect again = p0.m_equipment_list.GetSubItemRect(row, 0);
    t::Click(p0.m_equipment_list, {again.left + 5, (again.top + again.bottom) / 2});
    t::ProcessEvents();
  }
  ASSERT_EQ(ctl_.m_current_equip_id, equip);
  EXPECT_EQ(ctl_.m_worklist.GetDicomStudyInfoCount(), 2);

  // 3. An acceptance test: noise, mean CT number and axial slice thickness
  // measured through page 2, recorded through the controller with the
  // result page's capture in place.
  Click(p0, kIdBtAcceptance);
  ASSERT_EQ(dlg_->CurrentPage(), 1);
  Capture();
  SelectImagePage& p2 = data.m_select_image_page;
  Click(data.m_select_test_item_page, 1031);  // noise
  ASSERT_EQ(dlg_->CurrentPage(), 2);
  ChooseImages(p2, "QA1", 1, {0, 1, 2});
  EXPECT_EQ(p2.m_worklist_ctrl.GetImageListCtrl()->GetSelectedCount(), 3);
  EXPECT_EQ(ctl_.m_plane_images.GetCount(), 1) << "the last chosen image previewed";
  ASSERT_TRUE(t::WaitFor([&] { return p2.m_preview.m_redraw_state == kRedrawIdle; }));
  Capture();
  MeasureAndRecord(p2);
  const double noise = ctl_.m_result_value1;
  EXPECT_NEAR(noise, 10.0, 0.5);
  Click(data.m_select_test_item_page, 1032);  // mean CT number and uniformity
  ASSERT_EQ(dlg_->CurrentPage(), 2);
  ChooseImages(p2, "QA1", 1, {0, 1, 2});
  MeasureAndRecord(p2);
  const double meanCt = ctl_.m_result_value1;
  EXPECT_NEAR(meanCt, 0.0, 1.0);
  // Axial: the four images through "選択".
  Click(data.m_select_test_item_page, 1033);
  ASSERT_EQ(dlg_->CurrentPage(), 2);
  EXPECT_TRUE(p2.m_select_image_list.IsShown());
  ChooseImages(p2, "QA2", 1, {0, 1, 2, 3});
  Click(p2, SelectImagePage::kIdcSelect);
  EXPECT_EQ(p2.m_select_image_list.GetItemCount(), 4);
  ASSERT_TRUE(t::WaitFor([&] { return p2.m_preview.m_redraw_state == kRedrawIdle; }));
  Capture();
  MeasureAndRecord(p2);
  const double axial = ctl_.m_result_value1;
  EXPECT_NEAR(axial, 5.0, 0.15);
  // Page 1 shows the recorded rows.
  WorksheetListCtrl& items = data.m_select_test_item_page.m_worksheet_list;
  EXPECT_EQ(items.GetColumnCount(), 4);
  EXPECT_EQ(items.GetItemText(0, 3), FormatString("%.2f", noise));
  EXPECT_EQ(items.GetItemText(1, 3), FormatString("%.2f", meanCt));
  Capture();
  Click(dlg_->Menu(), 1003);
  ASSERT_EQ(dlg_->CurrentPage(), 0);

  // 4. Approval: a 64-byte name refused, then the two names; the CSV.
  ASSERT_TRUE(p0.GetItem(kIdBtWorksheetApproval)->IsEnabled());
  Click(p0, kIdBtWorksheetApproval);
  ASSERT_EQ(dlg_->CurrentPage(), 5);
  WorksheetPage& ws = data.m_worksheet_page;
  EXPECT_TRUE(ws.GetItem(1081)->IsShown());
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(0, 3), "12.0");
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(0, 5), FormatString("%.2f", noise));
  Capture();
  t::ModalDrivers drivers;
  drivers.Expect([&](plat::ui::Dialog& d) {
    d.GetItem(kIdApprovalSafetyEdit)->SetText(std::string(64, 'a'));
    d.GetItem(kIdApprovalPerformerEdit)->SetText("実施テスト");
    ui_.ExpectMessageBox(plat::kIdOk);
    t::ClickButton(*d.GetItem(plat::kIdOk));
    EXPECT_TRUE(d.InModal());
    d.GetItem(kIdApprovalSafetyEdit)->SetText("安全管理テスト");
    t::ClickButton(*d.GetItem(plat::kIdOk));
  });
  Click(ws, 1081);
  EXPECT_EQ(ui_.lines.back(), std::string("入力可能な文字数をオーバーしています。") + "\tOK");
  ASSERT_NE(ctl_.m_current_test_result, nullptr);
  EXPECT_FALSE(ctl_.m_current_test_result->fix_date.empty());
  const int rows = ws.m_worksheet_list.GetItemCount();
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(rows - 2, 5), "安全管理テスト");
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(rows - 1, 5), "実施テスト");
  Capture();

  const std::string csvSys = (out_.empty() ? root_ : out_) + "/worksheet.csv";
  ui_.ExpectSaveFile(plat::FromSystemPath(csvSys));
  Click(ws, 1082);
  std::ifstream in(csvSys, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(csv.find("\"試験項目\",\"小分類\",\"スライス厚[mm]\",\"附属文書値\",\"基礎値\",\"受入試験\"\r\n"),
            std::string::npos);
  EXPECT_NE(csv.find("\"ノイズ\",\"\",\" 5.000mm\",\"12.0\",\"" + FormatString("%.2f", noise) + "\""),
            std::string::npos);
  EXPECT_NE(csv.find("\"安全管理テスト\"\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\"実施テスト\"\r\n"), std::string::npos);
  ASSERT_GE(csv.size(), 4u);
  EXPECT_EQ(csv.substr(csv.size() - 4), "\r\n\r\n") << "the trailing empty line";
  EXPECT_EQ(csv.find("\n\n"), std::string::npos) << "every line ends with CR LF";
  EXPECT_EQ(ctl_.m_last_csv_folder, plat::FromSystemPath(out_.empty() ? root_ : out_));

  // 5. Page 0 offers constancy tests now; every result.
  Click(dlg_->Menu(), 1003);
  ASSERT_EQ(dlg_->CurrentPage(), 0);
  EXPECT_TRUE(p0.GetItem(kIdBtConstancy)->IsEnabled());
  EXPECT_FALSE(p0.GetItem(kIdBtAcceptance)->IsEnabled());
  Capture();
  Click(p0, kIdBtWorksheetAll);
  ASSERT_EQ(dlg_->CurrentPage(), 6);
  EXPECT_FALSE(ws.GetItem(1081)->IsShown());
  EXPECT_EQ(ws.m_worksheet_list.GetColumnTitle(5), "受入試験");
  Capture();

  if (!out_.empty()) {
    std::ofstream boxes(out_ + "/boxes.txt", std::ios::binary);
    for (const std::string& l : ui_.lines) boxes << Utf8(l) << "\n";
  }
}

}  // namespace
