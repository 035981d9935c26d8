#include "ui/Pages.h"

#include "core/DebugLog.h"
#include "store/AppController.h"
#include "ui/QuintaraDlg.h"

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;
using plat::ui::kBnClicked;
using plat::ui::Rect;

namespace {

DialogTemplate PageTemplate(int width, int height, std::vector<ControlTemplate> controls, int points = 9) {
  DialogTemplate t;
  t.width = width;
  t.height = height;
  t.font_face = "MS UI Gothic";
  t.font_points = points;
  t.style = plat::ui::kDialogChild | plat::ui::kDialogHidden;
  t.controls = std::move(controls);
  return t;
}

// Labels have ids of their own: the layer refuses a template naming one twice.
enum : int {
  kIdcEquipmentLabel = 1201,
  kIdcResultLabel = 1202,
  kIdcItemLabel = 1203,
};

// 132: fits the data panel of a 1024 x 680 window (the page has no layout
// code of its own).
DialogTemplate EquipmentTemplate() {
  const unsigned list = plat::ui::kCtlBorder | plat::ui::kCtlSingleSel | plat::ui::kCtlShowSelAlways;
  return PageTemplate(
      670, 360,
      {
          {kIdcEquipmentLabel, ControlKind::Static, "装置一覧", Rect{10, 6, 200, 16}},
          {1021, ControlKind::ReportList, "", Rect{10, 18, 500, 320}, list},
          {1022, ControlKind::Button, "受入試験", Rect{515, 18, 655, 42}},
          {1023, ControlKind::Button, "不変性試験", Rect{515, 48, 655, 72}},
          {1024, ControlKind::Button, "準受入試験", Rect{515, 78, 655, 102}},
          {1025, ControlKind::Button, "ワークシート(承認)", Rect{515, 126, 655, 150}},
          {1026, ControlKind::Button, "ワークシート(全体)", Rect{515, 156, 655, 180}},
          {1027, ControlKind::Button, "附属文書値登録", Rect{515, 204, 655, 228}},
          {1028, ControlKind::Button, "画像管理", Rect{10, 328, 110, 352}},
          {1029, ControlKind::Button, "受信画像登録", Rect{120, 328, 220, 352}},
      });
}

DialogTemplate TestItemTemplate() {
  std::vector<ControlTemplate> c = {
      {kIdcResultLabel, ControlKind::Static, "計測結果", Rect{10, 6, 200, 16}},
      {1083, ControlKind::ReportList, "", Rect{10, 18, 500, 352}, plat::ui::kCtlBorder},
      {kIdcItemLabel, ControlKind::Static, "試験項目", Rect{515, 6, 655, 16}},
  };
  static const char* const kNames[] = {
      "ノイズ", "平均CT値・均一性", "スライス厚(アキシャル)", "スライス厚(ヘリカル ビーズ)",
      "スライス厚(ヘリカル コイン)", "空間分解能(金属線)", "空間分解能(繰返しパターン)", "低コントラスト分解能",
      "線量(CTDIw 16cm)", "線量(CTDIw 32cm)", "線量(CTDIfree air)"};
  for (int i = 0; i < 11; ++i) {
    c.push_back({1031 + i, ControlKind::Button, kNames[i], Rect{515, 18 + i * 28, 655, 40 + i * 28}});
  }
  return PageTemplate(670, 360, std::move(c));
}

}  // namespace

// ---------------------------------------------------------------- PageDialog

PageDialog::PageDialog(DialogTemplate t, AppController& controller) : QuintaraDialog(std::move(t)), ctl_(controller) {}

bool PageDialog::ButtonClicked(const char* name, int id) {
  DEBUG_LOG("[OPERATION]", name, "Clicked, id= %d", id);
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", name, "Hide window");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- page 0

SelectEquipmentPage::SelectEquipmentPage(AppController& controller) : PageDialog(EquipmentTemplate(), controller) {
  Bind(1021, m_equipment_list);
}

bool SelectEquipmentPage::OnInitDialog() {
  m_initialized = true;
  return true;
}

bool SelectEquipmentPage::SetupPage() {
  DEBUG_LOG("called", "SelectEquipmentPage::SetupPage");
  return false;
}

void SelectEquipmentPage::OnCommand(int id, int code) {
  if (code != kBnClicked) return;
  if (id == 1029) {
    OnBnClickedBtImportImage();
  } else if (id >= 1022 && id <= 1028) {
    OnBnClickedMenuButton(id);
  }
}

void SelectEquipmentPage::OnBnClickedMenuButton(int id) {
  if (!ButtonClicked("SelectEquipmentPage::OnBnClickedMenuButton", id)) return;
  if (g_main_dlg == nullptr) return;
  switch (id) {
    case 1022:
    case 1023:
    case 1024:
      ctl_.m_test_category = id - 1022;
      ctl_.SetupCurrentTestResult();
      g_main_dlg->ChangePage(kPageSelectTestItem, false);
      break;
    case 1025: g_main_dlg->ChangePage(kPageWorksheetApproval, false); break;
    case 1026: g_main_dlg->ChangePage(kPageWorksheetAll, false); break;
    case 1027: g_main_dlg->ChangePage(kPageAccompanyingDoc, false); break;
    case 1028: g_main_dlg->ChangePage(kPageDataManagement, false); break;
    default: break;
  }
}

void SelectEquipmentPage::OnBnClickedBtImportImage() {
  if (!ButtonClicked("SelectEquipmentPage::OnBnClickedBtImportImage", 1029)) return;
}

// ---------------------------------------------------------------- page 1

SelectTestItemPage::SelectTestItemPage(AppController& controller) : PageDialog(TestItemTemplate(), controller) {
  Bind(1083, m_worksheet_list);
}

bool SelectTestItemPage::OnInitDialog() {
  m_initialized = true;
  return true;
}

bool SelectTestItemPage::SetupPage() {
  DEBUG_LOG("called", "SelectTestItemPage::SetupPage");
  return true;
}

int SelectTestItemPage::TestItemOfButton(int id) {
  static const int kItems[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  return id >= 1031 && id <= 1041 ? kItems[id - 1031] : -1;
}

void SelectTestItemPage::OnCommand(int id, int code) {
  if (code != kBnClicked) return;
  const int item = TestItemOfButton(id);
  if (item < 0) return;
  // The item buttons act whether or not the page is shown.
  DEBUG_LOG("[OPERATION]", "SelectTestItemPage::OnBnClickedMenuButton", "Clicked, id= %d", id);
  ctl_.m_test_item = item;
  if (g_main_dlg != nullptr) g_main_dlg->ChangePage(kPageSelectImage, false);
}

// ---------------------------------------------------------------- page 3

ResultPanel::ResultPanel(AppController& controller) : PageDialog(PageTemplate(320, 260, {}), controller) {}

bool ResultPanel::SetupPage() {
  DEBUG_LOG("called", "ResultPanel::SetupPage");
  return true;
}

void ResultPanel::OnCommand(int id, int code) { (void)id, (void)code; }

ResultPage::ResultPage(AppController& controller)
    : PageDialog(PageTemplate(672, 345, {}), controller), m_result_panel(std::make_unique<ResultPanel>(controller)) {}

ResultPage::~ResultPage() = default;

bool ResultPage::OnInitDialog() {
  if (!m_result_panel->CreateChild(this)) return false;
  m_result_panel->Move(522, 135, 1008 - 522, 561 - 135);
  m_result_panel->Show(true);
  return true;
}

bool ResultPage::SetupPage(bool isShow) {
  DEBUG_LOG("called", "ResultPage::SetupPage", "is_show= %d", isShow ? 1 : 0);
  m_shown = isShow;
  m_result_panel->SetupPage();
  return true;
}

// ---------------------------------------------------------------- pages 4-6

WorksheetPage::WorksheetPage(AppController& controller)
    : PageDialog(PageTemplate(670, 360, {{1083, ControlKind::ReportList, "", Rect{10, 10, 660, 330},
                                          plat::ui::kCtlBorder}}),
                 controller) {
  Bind(1083, m_worksheet_list);
}

bool WorksheetPage::OnInitDialog() { return true; }

bool WorksheetPage::SetupPage(int page) {
  DEBUG_LOG("called", "WorksheetPage::SetupPage", "page= %d", page);
  m_page = page;
  return true;
}

void WorksheetPage::OnCommand(int id, int code) { (void)id, (void)code; }

// ---------------------------------------------------------------- page 7

RegistAccompanyingDocPage::RegistAccompanyingDocPage(AppController& controller)
    : PageDialog(PageTemplate(670, 360, {}), controller) {}

bool RegistAccompanyingDocPage::SetupPage() {
  DEBUG_LOG("called", "RegistAccompanyingDocPage::SetupPage");
  m_changed = false;
  return true;
}

bool RegistAccompanyingDocPage::UpdateAccompanyingDocFile() {
  DEBUG_LOG("called", "RegistAccompanyingDocPage::UpdateAccompanyingDocFile", "changed= %d", m_changed ? 1 : 0);
  if (!m_changed) return true;
  if (!ctl_.SaveAccompanyingDoc()) return false;
  m_changed = false;
  return true;
}

void RegistAccompanyingDocPage::OnCommand(int id, int code) { (void)id, (void)code; }
