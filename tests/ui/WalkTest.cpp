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
    if (const char* o = std::getenv("QUINTARA_WALK_OUT"); o != nullptr && *o != '\0') m_out = o;
    if (!m_out.empty()) {
      std::filesystem::remove_all(m_out + "/root");
      std::filesystem::create_directories(m_out);
      m_root = m_out + "/root";
    } else {
      char templ[] = "/tmp/quintara-walk-XXXXXX";
      ASSERT_NE(::mkdtemp(templ), nullptr);
      m_root = templ;
    }
    for (const char* f : {"bin", "Conf", "Data", "Help", "Log", "Tidebox"})
      std::filesystem::create_directories(m_root + "/" + f);
    plat::ui::SetUiService(&m_ui);
    m_ctl.SetupFolders(plat::FromSystemPath(m_root) + "\\");
    m_ctl.LoadConfig("Quintara.ini");
    m_ctl.LoadDB();
    m_ctl.SetUserPrompt(&m_prompt);
    m_ctl.SetShell(&m_shell);
  }
  void TearDown() override {
    if (m_dlg) m_dlg->Destroy();
    m_dlg.reset();
    t::ProcessEvents();
    plat::ui::SetUiService(nullptr);
    if (m_out.empty() && !m_root.empty()) std::filesystem::remove_all(m_root);
  }

  // A capture of the main window at the page shown now.
  void Capture() {
    t::ProcessEvents();
    ++m_shots;
    if (m_out.empty()) return;
    auto shot = m_dlg->CaptureClient();
    ASSERT_NE(shot, nullptr);
    char name[64];
    std::snprintf(name, sizeof name, "/%03d-page%d.png", m_shots, m_dlg->CurrentPage());
    EXPECT_TRUE(plat::gfx::WritePng(*shot, m_out + name));
  }
  void Click(plat::ui::Dialog& d, int id) {
    plat::ui::Control* c = d.GetItem(id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(c->IsEnabled()) << id;
    t::ClickButton(*c);
    t::ProcessEvents();
  }
  DicomImageInfo* Registered(const std::string& sopUid) {
    for (int32_t i = 0; i < m_ctl.m_study_db.GetDicomStudyInfoCount(); ++i) {
      DicomStudyInfo* st = m_ctl.m_study_db.GetDicomStudyInfoByIndex(i);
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
      if (m_ctl.m_worklist.GetDicomStudyInfoByIndex(r)->StudyID == studyId) studyRow = r;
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
  // "次へ" on page 2: the measurement runs and the result page follows;
  // `onResult` looks at it or completes it, then "ワークシートへ記録"
  // records it (the capture becomes the item's result image) and the
  // worksheet follows; the walk goes back to page 1.
  void MeasureAndRecord(SelectImagePage& p2, const std::function<void(ResultPage&)>& onResult = {}) {
    Click(p2, SelectImagePage::kIdcNext);
    ASSERT_EQ(m_dlg->CurrentPage(), 3) << m_ui.lines.size();
    ResultPage& p3 = m_dlg->Data().m_result_page;
    if (onResult) onResult(p3);
    Capture();
    Click(p3.Panel(), ResultPanel::kIdcRecord);
    ASSERT_EQ(m_dlg->CurrentPage(), 4);
    Click(m_dlg->Menu(), 1003);
    ASSERT_EQ(m_dlg->CurrentPage(), 1);
  }
  // From page 1: the item's button, one image of the noise series, "次へ".
  void ToResult(SelectImagePage& p2, int button) {
    Click(m_dlg->Data().m_select_test_item_page, button);
    ASSERT_EQ(m_dlg->CurrentPage(), 2);
    ChooseImages(p2, "QA1", 1, {0});
    Click(p2, SelectImagePage::kIdcNext);
    ASSERT_EQ(m_dlg->CurrentPage(), 3);
  }
  // The dose dialog driven: `fill` types, then 計算 is pressed.
  void EnterDose(const std::function<void(InputCtdiDlg&)>& fill) {
    t::ModalDrivers md;
    md.Expect([&](plat::ui::Dialog& d) {
      fill(dynamic_cast<InputCtdiDlg&>(d));
      if (d.InModal()) t::ClickButton(*d.GetItem(InputCtdiDlg::kIdcCalc));
    });
    Click(m_dlg->Data().m_result_page.Panel(), ResultPanel::kIdcInput);
  }
  // A cell typed through the grid's editor, as the user types it.
  static void TypeCell(InputCtdiDlg& d, int row, int column, const std::string& text) {
    EditSubItem* e = d.Grid().BeginEditSubItem(row, column);
    ASSERT_NE(e, nullptr);
    e->SetText("");
    t::TypeText(*e, text);
    t::Key(*e, plat::ui::kVkReturn);
    t::ProcessEvents();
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

  std::string m_out;
  std::string m_root;
  RecordingUi m_ui;
  UiUserPrompt m_prompt;
  UiShell m_shell;
  AppController m_ctl;
  std::unique_ptr<CQuintaraDlg> m_dlg;
  int m_shots = 0;
};

TEST_F(Walk, ThroughThePages) {
  const std::vector<phantom::SetFile> set = phantom::WalkPhantomSet();
  ASSERT_TRUE(phantom::WriteWalkPhantomSet(m_root + "/Tidebox"));
  m_dlg = std::make_unique<CQuintaraDlg>(m_ctl);
  ASSERT_TRUE(m_dlg->CreateModeless());
  m_prompt.SetOwner(m_dlg.get());
  t::ProcessEvents();
  DataPanel& data = m_dlg->Data();
  SelectEquipmentPage& p0 = data.m_select_equipment_page;
  Capture();

  // 1. The received set registered, the scanner chosen.
  m_ui.ExpectMessageBox(plat::kIdOk);
  Click(p0, kIdBtImportImage);
  EXPECT_EQ(m_ui.lines.back(), FormatString("%d個の画像を登録しました。", 5) + "\tOK");
  ASSERT_EQ(p0.m_equipment_list.GetItemCount(), 2);
  EXPECT_FALSE(p0.GetItem(kIdBtAcceptance)->IsEnabled()) << "nothing chosen after an import";
  int row = -1;
  for (int r = 0; r < 2; ++r)
    if (p0.m_equipment_list.GetItemText(r, 0) == phantom::kWalkManufacturer) row = r;
  ASSERT_GE(row, 0);
  const Rect cell = p0.m_equipment_list.GetSubItemRect(row, 0);
  t::Click(p0.m_equipment_list, {cell.left + 5, (cell.top + cell.bottom) / 2});
  t::ProcessEvents();
  const int32_t equip = m_ctl.m_current_equip_id;
  ASSERT_NE(equip, 0);
  EXPECT_EQ(m_ctl.m_station_name, phantom::kWalkStation);
  EXPECT_TRUE(p0.GetItem(kIdBtAcceptance)->IsEnabled());
  EXPECT_FALSE(p0.GetItem(kIdBtConstancy)->IsEnabled());
  EXPECT_FALSE(p0.GetItem(kIdBtWorksheetApproval)->IsEnabled());
  Capture();

  // 2. The accompanying value of noise at 5 mm; "nan" is refused first.
  Click(p0, kIdBtAccompanyingDoc);
  ASSERT_EQ(m_dlg->CurrentPage(), 7);
  AccompanyingDocListCtrl& docs = data.m_regist_accompanying_doc_page.m_list;
  m_ui.ExpectMessageBox(plat::kIdOk);
  EXPECT_FALSE(EditCell(docs, 0, 2, "nan"));
  EXPECT_EQ(m_ui.lines.back(), std::string("スライス厚の入力値が不正です。") + "\tOK");
  EXPECT_TRUE(EditCell(docs, 0, 2, "5"));
  EXPECT_TRUE(EditCell(docs, 0, 3, "12.0"));
  EXPECT_EQ(docs.GetItemText(0, 2), " 5.000");
  Capture();
  Click(m_dlg->Menu(), 1003);
  ASSERT_EQ(m_dlg->CurrentPage(), 0);
  EXPECT_TRUE(std::filesystem::exists(m_root + FormatString("/Data/TestResultDB/%03d/AccompanyingDocInfo.dat", equip)));

  // 2a. Page 8: the axial series added from a folder of its own, beside
  // three files that are not CT images.
  ASSERT_TRUE(phantom::WriteWalkAxialFolder(m_root + "/axial"));
  Click(p0, kIdBtImageManagement);
  ASSERT_EQ(m_dlg->CurrentPage(), 8);
  DataManagementPage& p8 = data.m_data_management_page;
  EXPECT_EQ(p8.m_worklist_ctrl.GetStudyListCtrl()->GetItemCount(), 2);
  m_ui.ExpectPickFolder(plat::FromSystemPath(m_root + "/axial"));
  m_ui.ExpectMessageBox(plat::kIdOk);
  Click(p8, DataManagementPage::kIdcAddFolder);
  EXPECT_EQ(m_ui.lines.back(), std::string("画像を追加しました。(4 / 7)") + "\tOK");
  EXPECT_EQ(p8.m_worklist_ctrl.GetStudyListCtrl()->GetItemCount(), 3);
  EXPECT_EQ(m_ctl.m_image_import_folder, plat::FromSystemPath(m_root) + "\\");
  Capture();
  Click(m_dlg->Menu(), 1003);
  ASSERT_EQ(m_dlg->CurrentPage(), 0);
  // Page 8 left no scanner chosen: it is chosen again, its worklist now
  // with the axial study.
  EXPECT_EQ(m_ctl.m_current_equip_id, 0);
  {
    const Rect again = p0.m_equipment_list.GetSubItemRect(row, 0);
    t::Click(p0.m_equipment_list, {again.left + 5, (again.top + again.bottom) / 2});
    t::ProcessEvents();
  }
  ASSERT_EQ(m_ctl.m_current_equip_id, equip);
  EXPECT_EQ(m_ctl.m_worklist.GetDicomStudyInfoCount(), 2);

  // 3. An acceptance test: noise, mean CT number, axial slice thickness and
  // the wire measured through page 2 and recorded from the result page.
  Click(p0, kIdBtAcceptance);
  ASSERT_EQ(m_dlg->CurrentPage(), 1);
  Capture();
  SelectImagePage& p2 = data.m_select_image_page;
  Click(data.m_select_test_item_page, 1031);  // noise
  ASSERT_EQ(m_dlg->CurrentPage(), 2);
  ChooseImages(p2, "QA1", 1, {0, 1, 2});
  EXPECT_EQ(p2.m_worklist_ctrl.GetImageListCtrl()->GetSelectedCount(), 3);
  EXPECT_EQ(m_ctl.m_plane_images.GetCount(), 1) << "the last chosen image previewed";
  ASSERT_TRUE(t::WaitFor([&] { return p2.m_preview.m_redraw_state == kRedrawIdle; }));
  Capture();
  MeasureAndRecord(p2, [&](ResultPage& p3) {
    EXPECT_EQ(p3.GetItem(ResultPage::kIdcCounter)->GetText(), "1 / 3");
    Click(p3, ResultPage::kIdcNext);
    Click(p3, ResultPage::kIdcNext);
    EXPECT_EQ(p3.GetItem(ResultPage::kIdcCounter)->GetText(), "3 / 3");
    EXPECT_EQ(p3.Panel().m_result_list.GetItemCount(), 3);
  });
  const double noise = m_ctl.m_result_value1;
  EXPECT_NEAR(noise, 10.0, 0.5);
  Click(data.m_select_test_item_page, 1032);  // mean CT number and uniformity
  ASSERT_EQ(m_dlg->CurrentPage(), 2);
  ChooseImages(p2, "QA1", 1, {0, 1, 2});
  MeasureAndRecord(p2, [](ResultPage& p3) {
    EXPECT_EQ(p3.Panel().GetItem(ResultPanel::kIdcName1)->GetText(), "平均CT値 ");
    EXPECT_EQ(p3.Panel().m_result_list.GetColumnCount(), 5);
  });
  const double meanCt = m_ctl.m_result_value1;
  EXPECT_NEAR(meanCt, 0.0, 1.0);
  // Axial: the four images through "選択".
  Click(data.m_select_test_item_page, 1033);
  ASSERT_EQ(m_dlg->CurrentPage(), 2);
  EXPECT_TRUE(p2.m_select_image_list.IsShown());
  ChooseImages(p2, "QA2", 1, {0, 1, 2, 3});
  Click(p2, SelectImagePage::kIdcSelect);
  EXPECT_EQ(p2.m_select_image_list.GetItemCount(), 4);
  ASSERT_TRUE(t::WaitFor([&] { return p2.m_preview.m_redraw_state == kRedrawIdle; }));
  Capture();
  MeasureAndRecord(p2, [](ResultPage& p3) {
    EXPECT_EQ(p3.View().m_mosaic, 1);
    EXPECT_FALSE(p3.GetItem(ResultPage::kIdcNext)->IsShown());
    EXPECT_EQ(p3.Panel().m_thickness_graph->m_series.size(), 4u);
  });
  const double axial = m_ctl.m_result_value1;
  EXPECT_NEAR(axial, 5.0, 0.15);
  // The wire: MTF 50 % of a spread of 0.75 mm is 0.187391 / 0.75 LP/mm.
  // The set's wire lies exactly between pixel centres in both directions,
  // where the turned profiles' bilinear samples average neighbours: it
  // reads about 7 % low there (the measuring tests place wires elsewhere).
  // The measurement data written as CSV from the result page.
  const std::string item6Sys = (m_out.empty() ? m_root : m_out) + "/item-6.csv";
  std::filesystem::remove(item6Sys);
  Click(data.m_select_test_item_page, 1036);
  ASSERT_EQ(m_dlg->CurrentPage(), 2);
  ChooseImages(p2, "QA1", 2, {0});
  MeasureAndRecord(p2, [&](ResultPage& p3) {
    EXPECT_NEAR(m_ctl.m_result_value1, 0.187391 / 0.75, 0.10 * 0.187391 / 0.75);
    EXPECT_EQ(p3.Panel().GetItem(ResultPanel::kIdcValue1)->GetText(), FormatString("%.2f", m_ctl.m_result_value1));
    ASSERT_EQ(p3.Panel().m_mtf_graph->m_series.size(), 1u);
    EXPECT_FALSE(p3.Panel().m_mtf_graph->m_series[0]->m_points.empty());
    m_ui.ExpectSaveFile(plat::FromSystemPath(item6Sys));
    Click(p3.Panel(), ResultPanel::kIdcCsv);
    EXPECT_TRUE(std::filesystem::exists(item6Sys));
  });
  const double mtf50 = m_ctl.m_result_value1;

  // The repeated pattern, CTDIw 16 cm and CTDI free air, each from the
  // result page; the free-air value recorded again after a No and a Yes.
  ToResult(p2, 1037);
  ResultPanel& panel = data.m_result_page.Panel();
  t::ChooseComboItem(panel.m_size_combo, 2);
  EXPECT_EQ(panel.m_size_combo.GetLBText(2), "1.5mm");
  Capture();
  Click(panel, ResultPanel::kIdcRecord);
  ASSERT_EQ(m_dlg->CurrentPage(), 4);
  Click(m_dlg->Menu(), 1003);

  ToResult(p2, 1039);
  m_ui.ExpectMessageBox(plat::kIdOk);
  EnterDose([&](InputCtdiDlg& d) {
    d.GetItem(InputCtdiDlg::kIdcMonitor)->SetText("12.0");
    d.GetItem(InputCtdiDlg::kIdcPitch)->SetText("0.8");
    const char* const centre[] = {"9.9", "10.0", "10.1", "10.0"};
    const char* const side[] = {"19.9", "20.0", "20.1", ""};
    for (int r = 0; r < 4; ++r) {
      d.Grid().SetItemText(r, 1, centre[r]);
      for (int c = 2; c <= 5; ++c) d.Grid().SetItemText(r, c, side[r]);
    }
    TypeCell(d, 0, 3, "nan");
    t::ClickButton(*d.GetItem(InputCtdiDlg::kIdcCalc));
    EXPECT_TRUE(d.InModal()) << "nan refused";
    TypeCell(d, 0, 3, "19.9");
  });
  EXPECT_EQ(m_ui.lines.back(), std::string("無効な値が入力されています。") + "\tOK");
  EXPECT_EQ(panel.GetItem(ResultPanel::kIdcValue1)->GetText(), "16.67");
  EXPECT_EQ(panel.GetItem(ResultPanel::kIdcValue2)->GetText(), "20.83");
  Capture();
  Click(panel, ResultPanel::kIdcRecord);
  ASSERT_EQ(m_dlg->CurrentPage(), 4);
  {
    // The result image: the page at 1008 x 561 with the orange value.
    auto png = plat::gfx::ReadPng(plat::ToSystemPath(m_ctl.GetCurrentResultImagePath()));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Width(), 1008);
    EXPECT_EQ(png->Height(), 561);
    const Rect v = panel.GetItem(ResultPanel::kIdcValue1)->GetWindowRect();
    EXPECT_EQ(t::PixelAt(*png, 522 + v.left + 3, 135 + v.top + 3), ResultPanel::kValueColour);
  }
  Click(m_dlg->Menu(), 1003);

  auto freeAir = [&] {
    EnterDose([](InputCtdiDlg& d) {
      const char* const readings[] = {"10.0", "10.2", "9.8"};
      for (int r = 0; r < 3; ++r) d.Grid().SetItemText(r, 1, readings[r]);
    });
    EXPECT_EQ(panel.GetItem(ResultPanel::kIdcValue1)->GetText(), "10.00");
    EXPECT_EQ(panel.GetItem(ResultPanel::kIdcValue2)->GetText(), "0.02");
  };
  ToResult(p2, 1041);
  freeAir();
  Capture();
  Click(panel, ResultPanel::kIdcRecord);
  ASSERT_EQ(m_dlg->CurrentPage(), 4);
  Click(m_dlg->Menu(), 1003);
  ToResult(p2, 1041);
  freeAir();
  m_ui.ExpectMessageBox(plat::kIdNo);
  Click(panel, ResultPanel::kIdcRecord);
  EXPECT_EQ(m_ui.lines.back(), std::string("ワークシートの結果を更新しますか？") + "\tNo");
  ASSERT_EQ(m_dlg->CurrentPage(), 3);
  m_ui.ExpectMessageBox(plat::kIdYes);
  Click(panel, ResultPanel::kIdcRecord);
  ASSERT_EQ(m_dlg->CurrentPage(), 4);
  Capture();
  Click(m_dlg->Menu(), 1003);
  ASSERT_EQ(m_dlg->CurrentPage(), 1);
  // Page 1 shows the recorded rows.
  WorksheetListCtrl& items = data.m_select_test_item_page.m_worksheet_list;
  EXPECT_EQ(items.GetColumnCount(), 4);
  EXPECT_EQ(items.GetItemText(0, 3), FormatString("%.2f", noise));
  EXPECT_EQ(items.GetItemText(1, 3), FormatString("%.2f", meanCt));
  Capture();
  Click(m_dlg->Menu(), 1003);
  ASSERT_EQ(m_dlg->CurrentPage(), 0);

  // 4. Approval: a 64-byte name refused, then the two names; the CSV.
  ASSERT_TRUE(p0.GetItem(kIdBtWorksheetApproval)->IsEnabled());
  Click(p0, kIdBtWorksheetApproval);
  ASSERT_EQ(m_dlg->CurrentPage(), 5);
  WorksheetPage& ws = data.m_worksheet_page;
  EXPECT_TRUE(ws.GetItem(1081)->IsShown());
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(0, 3), "12.0");
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(0, 5), FormatString("%.2f", noise));
  Capture();
  t::ModalDrivers drivers;
  drivers.Expect([&](plat::ui::Dialog& d) {
    d.GetItem(kIdApprovalSafetyEdit)->SetText(std::string(64, 'a'));
    d.GetItem(kIdApprovalPerformerEdit)->SetText("実施テスト");
    m_ui.ExpectMessageBox(plat::kIdOk);
    t::ClickButton(*d.GetItem(plat::kIdOk));
    EXPECT_TRUE(d.InModal());
    d.GetItem(kIdApprovalSafetyEdit)->SetText("安全管理テスト");
    t::ClickButton(*d.GetItem(plat::kIdOk));
  });
  Click(ws, 1081);
  EXPECT_EQ(m_ui.lines.back(), std::string("入力可能な文字数をオーバーしています。") + "\tOK");
  ASSERT_NE(m_ctl.m_current_test_result, nullptr);
  EXPECT_FALSE(m_ctl.m_current_test_result->fix_date.empty());
  const int rows = ws.m_worksheet_list.GetItemCount();
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(rows - 2, 5), "安全管理テスト");
  EXPECT_EQ(ws.m_worksheet_list.GetItemText(rows - 1, 5), "実施テスト");
  Capture();

  const std::string csvSys = (m_out.empty() ? m_root : m_out) + "/worksheet.csv";
  m_ui.ExpectSaveFile(plat::FromSystemPath(csvSys));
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
  for (const std::string& row : {FormatString("\"%.2fmm\"", axial), FormatString("\"%.2fLP/mm\"", mtf50),
                                std::string("\"1.50mm\""), std::string("\"16.67mGy, 20.83mGy\""),
                                std::string("\"10.00mGy, 2.00%\"")})
    EXPECT_NE(csv.find(row), std::string::npos) << row;
  EXPECT_EQ(m_ctl.m_last_csv_folder, plat::FromSystemPath(m_out.empty() ? m_root : m_out));

  // 5. Page 0 offers constancy tests now; every result.
  Click(m_dlg->Menu(), 1003);
  ASSERT_EQ(m_dlg->CurrentPage(), 0);
  EXPECT_TRUE(p0.GetItem(kIdBtConstancy)->IsEnabled());
  EXPECT_FALSE(p0.GetItem(kIdBtAcceptance)->IsEnabled());
  Capture();
  Click(p0, kIdBtWorksheetAll);
  ASSERT_EQ(m_dlg->CurrentPage(), 6);
  EXPECT_FALSE(ws.GetItem(1081)->IsShown());
  EXPECT_EQ(ws.m_worksheet_list.GetColumnTitle(5), "受入試験");
  Capture();

  if (!m_out.empty()) {
    std::ofstream boxes(m_out + "/boxes.txt", std::ios::binary);
    for (const std::string& l : m_ui.lines) boxes << Utf8(l) << "\n";
  }
}

}  // namespace
