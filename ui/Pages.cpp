/*
 * Builds the pages of the main window from templates in code and turns their buttons into
 * controller calls and page changes. A constructor binds the page's list to its control,
 * OnInitDialog prepares it once, and SetupPage brings it up to date for a showing. Pages pass
 * their choices on through the controller, so equipment, category and test item are stored there
 * before the main dialog is asked to change page. Document values are edited on a copy held by the
 * list and reach the controller's data only in UpdateAccompanyingDocFile.
 */
#include "ui/Pages.h"

#include "core/DebugLog.h"
#include "core/PathInfo.h"
#include "core/StringHelper.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "ui/QuintaraDlg.h"
#include "ui/RegistApprovalDlg.h"

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;
using plat::ui::kBnClicked;
using plat::ui::Rect;

namespace {

constexpr char kAppTitle[] = "Quintara";

// Pages are created as hidden children, so building one shows nothing until it is made visible.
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
  // One row at a time, matching the single current equipment in the controller; the row stays
  // marked while a button has the focus.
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
  // Ids and positions follow the index: entry 2 gets id 1033 and runs from 74 to 96. The order of
  // the names must match the table in TestItemOfButton, which turns the id back into a test item.
  for (int i = 0; i < 11; ++i) {
    c.push_back({1031 + i, ControlKind::Button, kNames[i], Rect{515, 18 + i * 28, 655, 40 + i * 28}});
  }
  return PageTemplate(670, 360, std::move(c));
}

}  // namespace

// ---------------------------------------------------------------- PageDialog

PageDialog::PageDialog(DialogTemplate t, AppController& controller) : QuintaraDialog(std::move(t)), m_ctl(controller) {}

// Logs the press and returns false when the page is hidden; the caller must then do nothing, as a
// command can still arrive for a page no longer shown.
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
  m_equipment_list.SetController(&controller);
  Bind(1021, m_equipment_list);
}

bool SelectEquipmentPage::OnInitDialog() {
  m_equipment_list.m_owner = this;
  m_equipment_list.InitializeColumn();
  m_equipment_list.Sort(0, true, false);
  m_initialized = true;
  return true;
}

bool SelectEquipmentPage::SetupPage() {
  DEBUG_LOG("called", "SelectEquipmentPage::SetupPage", "is_show= %d", 1);
  // The rows are rebuilt only when the controller says the equipment has changed, so returning to
  // the page otherwise keeps the list as it was.
  if (m_ctl.m_equipment_list_changed) {
    m_equipment_list.InitializeListItem();
    m_ctl.m_equipment_list_changed = false;
  }
  UpdateUIControl();
  return false;
}

bool SelectEquipmentPage::UpdateUIControl() {
  const EquipmentButtonStates s = ComputeEquipmentButtons(m_ctl);
  // Relies on the six buttons having consecutive ids in the same order as the computed states.
  for (int i = 0; i < 6; ++i) {
    if (plat::ui::Control* b = GetItem(kIdBtAcceptance + i)) b->Enable(s.enabled[i]);
  }
  return s.result;
}

void SelectEquipmentPage::ClearCurrentEquipment() {
  m_ctl.SelectEquipment(0);
  // A row left highlighted would name an equipment that is no longer
  // current, and a click on it would change nothing.
  m_equipment_list.ClearSelection();
}

void SelectEquipmentPage::OnCommand(int id, int code) {
  if (code != kBnClicked) return;
  if (id == 1029) {
    OnBnClickedBtImportImage();
  } else if (id >= 1022 && id <= 1028) {
    OnBnClickedMenuButton(id);
  }
}

// Works in two passes: the first settles the category and the current result, the second picks the
// page. Button 1023, for example, stores category 1 and opens the test item page, while buttons
// that belong to no category store -1.
void SelectEquipmentPage::OnBnClickedMenuButton(int id) {
  if (!ButtonClicked("SelectEquipmentPage::OnBnClickedMenuButton", id - 1022)) return;
  int category = -1;
  switch (id) {
    case 1022:
    case 1023:
    case 1024: category = id - 1022; break;
    case 1025:
      if (EquipmentTestInfo* entry = m_ctl.FindEquipmentTestInfo(m_ctl.m_current_equip_id)) {
        if (!entry->results.empty()) {
          // The last entry is taken as the newest, and its category replaces the -1. Without
          // results the category stays -1, the current result is left alone and the approval page
          // still opens.
          TestResult* newest = entry->results.back().get();
          category = newest->category;
          // A borrowed pointer: the equipment's result list keeps ownership, so it is valid only
          // while that entry exists.
          m_ctl.m_current_test_result = newest;
        }
      }
      break;
    case 1028: ClearCurrentEquipment(); break;
    default: break;
  }
  // Stored before the second switch, so SetupCurrentTestResult already finds the new category in
  // the controller.
  m_ctl.m_test_category = category;
  int page = -1;
  switch (id) {
    case 1022:
    case 1023:
    case 1024:
      m_ctl.SetupCurrentTestResult();
      page = kPageSelectTestItem;
      break;
    case 1025: page = kPageWorksheetApproval; break;
    case 1026:
      m_ctl.LoadAllTestResult();
      page = kPageWorksheetAll;
      break;
    case 1027: page = kPageAccompanyingDoc; break;
    case 1028: page = kPageDataManagement; break;
    default: break;
  }
  // Without a main dialog the controller's state still changes, but no page is switched.
  if (page >= 0 && g_main_dlg != nullptr) g_main_dlg->ChangePage(page, false);
}

void SelectEquipmentPage::OnBnClickedBtImportImage() {
  static const char* const kName = "SelectEquipmentPage::OnBnClickedBtImportImage";
  DEBUG_LOG("[OPERATION]", kName, "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", kName, "Hide window");
    return;
  }
  // Shows the wait cursor until the function returns, whichever way the import ends.
  plat::ui::WaitCursor wait;
  // Done before the import, so the equipment is deselected even if the import fails or registers
  // nothing.
  ClearCurrentEquipment();
  int32_t files = 0;
  int32_t registered = 0;
  if (!m_ctl.ImportDicomDir(files, registered)) {
    DEBUG_LOG("[ERROR]", kName, "ImportDicomDir failed.");
    plat::ui::Ui().MessageBox(this, "画像を登録できませんでした。", kAppTitle, plat::kMbOk | plat::kMbIconError);
  } else if (registered < 1) {
    plat::ui::Ui().MessageBox(this, "登録する画像はありませんでした。", kAppTitle,
                              plat::kMbOk | plat::kMbIconInformation);
  } else {
    m_equipment_list.InitializeListItem();
    // The list has just been rebuilt, so the next SetupPage need not do it again.
    m_ctl.m_equipment_list_changed = false;
    plat::ui::Ui().MessageBox(this, FormatString("%d個の画像を登録しました。", registered), kAppTitle,
                              plat::kMbOk | plat::kMbIconInformation);
  }
  // Runs after every outcome, because the equipment was deselected above and the buttons must
  // follow.
  if (!UpdateUIControl()) DEBUG_LOG("[ERROR]", kName, "UpdateUIControl failed.");
}

// ---------------------------------------------------------------- page 1

SelectTestItemPage::SelectTestItemPage(AppController& controller) : PageDialog(TestItemTemplate(), controller) {
  m_worksheet_list.SetController(&controller);
  Bind(1083, m_worksheet_list);
}

bool SelectTestItemPage::OnInitDialog() {
  m_initialized = true;
  const Rect c = GetClientRect();
  // OnSize ignores calls made before m_initialized is set, so the first layout is done by hand
  // with the present client size.
  OnSize(plat::ui::kSizeRestored, c.right, c.bottom);
  return true;
}

bool SelectTestItemPage::SetupPage() {
  DEBUG_LOG("called", "SelectTestItemPage::SetupPage");
  m_worksheet_list.UpdateWorksheet(false, true);
  return true;
}

void SelectTestItemPage::OnSize(int type, int cx, int cy) {
  PageDialog::OnSize(type, cx, cy);
  if (!m_initialized || !m_worksheet_list.Exists()) return;
  const Rect r = m_worksheet_list.GetWindowRect();
  // Only the bottom edge follows the page: a height of 500 puts it at 490. The lower bound keeps
  // it from rising above the top on a very small page.
  m_worksheet_list.Move(Rect{r.left, r.top, r.right, std::max(r.top, cy - 10)});
}

int SelectTestItemPage::TestItemOfButton(int id) {
  // Item 2 has no button, so the numbers shift from the third button on: id 1032 gives item 1,
  // 1033 gives 3 and 1041 gives 11. Other ids give -1.
  static const int kItems[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  return id >= 1031 && id <= 1041 ? kItems[id - 1031] : -1;
}

void SelectTestItemPage::OnCommand(int id, int code) {
  if (code != kBnClicked) return;
  const int item = TestItemOfButton(id);
  if (item < 0) return;
  // The item buttons act whether or not the page is shown.
  DEBUG_LOG("[OPERATION]", "SelectTestItemPage::OnBnClickedMenuButton", "Clicked, id= %d", id - 1031);
  // Stored before the page changes, so the image page can already see which item was chosen.
  m_ctl.m_test_item = item;
  if (g_main_dlg != nullptr) g_main_dlg->ChangePage(kPageSelectImage, false);
}

// Page 3 is in ResultPage.cpp and ResultPanel.cpp.

// ---------------------------------------------------------------- pages 4-6

namespace {
enum : int { kIdBtWsApproval = 1081, kIdBtWsCsv = 1082, kIdWorksheetList = 1083 };

// The folder part of a path, without its last separator (a drive's root
// keeps it).
std::string FolderOf(const std::string& path) {
  std::string folder = PathInfo(path).GetFolderPath();
  // "C:\data\" becomes "C:\data", while "C:\" keeps its separator because "C:" alone would mean
  // the current folder on that drive. A lone "\" is kept as well.
  if (folder.size() > 1 && folder.back() == '\\' && !(folder.size() == 3 && folder[1] == ':')) folder.pop_back();
  return folder;
}
}  // namespace

// One dialog serves three page numbers. Its two buttons start hidden, and SetupPage shows them
// according to the page asked for.
WorksheetPage::WorksheetPage(AppController& controller)
    : PageDialog(PageTemplate(670, 360,
                              {{kIdBtWsApproval, ControlKind::Button, "承認", Rect{7, 0, 57, 14}, plat::ui::kCtlHidden},
                               {kIdBtWsCsv, ControlKind::Button, "CSV出力", Rect{613, 0, 663, 14},
                                plat::ui::kCtlHidden},
                               {kIdWorksheetList, ControlKind::ReportList, "", Rect{7, 20, 663, 353},
                                plat::ui::kCtlBorder}}),
                 controller) {
  m_worksheet_list.SetController(&controller);
  Bind(kIdWorksheetList, m_worksheet_list);
  // The writing step is held in a replaceable function, so it can be exchanged without touching
  // the button's handler; by default it goes to the controller.
  m_save_worksheet_csv = [this](const std::string& path, const std::string& body) {
    return m_ctl.SaveWorksheetCsv(path, body);
  };
}

bool WorksheetPage::OnInitDialog() {
  m_initialized = true;
  const Rect c = GetClientRect();
  OnSize(plat::ui::kSizeRestored, c.right, c.bottom);
  return true;
}

bool WorksheetPage::SetupPage(int page) {
  DEBUG_LOG("called", "WorksheetPage::SetupPage", "page= %d", page);
  m_page = page;
  plat::ui::Control* approval = GetItem(kIdBtWsApproval);
  plat::ui::Control* csv = GetItem(kIdBtWsCsv);
  // Approval and CSV output belong to the approval page alone, so they are hidden again when the
  // same dialog shows one of the others.
  approval->Show(page == kPageWorksheetApproval);
  csv->Show(page == kPageWorksheetApproval);
  m_worksheet_list.UpdateWorksheet(page == kPageWorksheetAll, false);
  // Tells the caller whether the number lies in this dialog's range; the list has been updated
  // either way.
  return page >= kPageWorksheetRecorded && page <= kPageWorksheetAll;
}

void WorksheetPage::OnSize(int type, int cx, int cy) {
  PageDialog::OnSize(type, cx, cy);
  if (!m_initialized) return;
  plat::ui::Control* approval = GetItem(kIdBtWsApproval);
  plat::ui::Control* csv = GetItem(kIdBtWsCsv);
  if (approval == nullptr || csv == nullptr || !m_worksheet_list.Exists()) return;
  const Rect a = approval->GetWindowRect();
  const Rect b = csv->GetWindowRect();
  approval->Move(10, 0, a.Width(), a.Height());
  // Keeps its size and sits 10 pixels from the right edge: 800 wide with a 50 wide button puts it
  // at 740. The list starts 10 pixels below the approval button and fills the rest.
  csv->Move(cx - 10 - b.Width(), 0, b.Width(), b.Height());
  const int top = a.Height() + 10;
  m_worksheet_list.Move(Rect{10, top, std::max(10, cx - 10), std::max(top, cy - 10)});
}

void WorksheetPage::OnCommand(int id, int code) {
  if (code != kBnClicked) return;
  if (id == kIdBtWsApproval) OnBnClickedBtWsApproval();
  if (id == kIdBtWsCsv) OnBnClickedBtWsCsv();
}

void WorksheetPage::OnBnClickedBtWsApproval() {
  if (!ButtonClicked("WorksheetPage::OnBnClickedBtWsApproval", kIdBtWsApproval)) return;
  RunApproval(this, m_ctl);
  // The list is refreshed whatever came of the approval, since its outcome is not looked at here.
  m_worksheet_list.UpdateWorksheet(false, false);
}

void WorksheetPage::OnBnClickedBtWsCsv() {
  static const char* const kName = "WorksheetPage::OnBnClickedBtWsCsv";
  if (!ButtonClicked(kName, kIdBtWsCsv)) return;
  plat::ui::FileDialogRequest request;
  request.owner = this;
  request.folder = m_ctl.GetLastCsvFolder();
  request.default_ext = "csv";
  request.filter = "CSV Files(*.csv)|*.csv|All Files (*.*)|*.*||";
  std::string path;
  // Cancelling the file dialog is no error: nothing is built, remembered or reported.
  if (!plat::ui::Ui().SaveFile(request, &path)) return;
  const std::string body = m_worksheet_list.MakeCsvBuffer();
  bool saved = false;
  // An empty worksheet leaves saved at false, so the user gets the same message as for a failed
  // write and the last folder is not changed.
  if (!body.empty()) {
    // Remembered before the write, so the next dialog opens in this folder even if saving fails.
    m_ctl.m_last_csv_folder = FolderOf(path);
    if (m_save_worksheet_csv) saved = m_save_worksheet_csv(path, body);
  }
  if (!saved) {
    DEBUG_LOG("[ERROR]", kName, "SaveWorksheetCsv failed. [%s]", path.c_str());
    plat::ui::Ui().MessageBox(this, "CSV保存できませんでした。", kAppTitle, plat::kMbOk | plat::kMbIconError);
  }
}

// ---------------------------------------------------------------- page 7

RegistAccompanyingDocPage::RegistAccompanyingDocPage(AppController& controller)
    : PageDialog(PageTemplate(670, 360,
                              {{kIdAccompanyingDocList, ControlKind::ReportList, "", Rect{7, 20, 470, 340},
                                plat::ui::kCtlBorder | plat::ui::kCtlSingleSel}}),
                 controller) {
  Bind(kIdAccompanyingDocList, m_list);
}

bool RegistAccompanyingDocPage::OnInitDialog() {
  const Rect c = GetClientRect();
  // These are left, top, width and height: a client height of 600 gives a list from 30 to 570. A
  // later OnSize keeps the other edges and moves the bottom to 10 pixels above the page's.
  m_list.Move(10, 30, 700, std::max(0, c.bottom - 60));
  m_list.m_box_owner = this;
  m_list.InitializeColumn();
  m_initialized = true;
  return true;
}

void RegistAccompanyingDocPage::OnSize(int type, int cx, int cy) {
  PageDialog::OnSize(type, cx, cy);
  if (!m_initialized || !m_list.Exists()) return;
  const Rect r = m_list.GetWindowRect();
  m_list.Move(Rect{r.left, r.top, r.right, std::max(r.top, cy - 10)});
}

bool RegistAccompanyingDocPage::SetupPage() {
  DEBUG_LOG("called", "RegistAccompanyingDocPage::SetupPage");
  EquipmentTestInfo* entry = m_ctl.FindEquipmentTestInfo(m_ctl.m_current_equip_id);
  // The list works on a copy, so edits leave the equipment's own values alone until they are
  // saved. Without a current equipment the list is empty.
  m_list.m_values = entry != nullptr ? entry->accompanying_doc_values : ReferenceValueList();
  // BeginEditSubItem opens no box without a listener, so cells cannot be edited before this is
  // set.
  m_list.m_edit_notify = this;
  m_list.InitializeListItem();
  return true;
}

// Writes the edited values back if they differ from the stored ones. It returns true when there is
// nothing to save or the save worked, and false after telling the user about a failure.
bool RegistAccompanyingDocPage::UpdateAccompanyingDocFile() {
  static const char* const kName = "RegistAccompanyingDocPage::UpdateAccompanyingDocFile";
  DEBUG_LOG("called", kName);
  EquipmentTestInfo* entry = m_ctl.FindEquipmentTestInfo(m_ctl.m_current_equip_id);
  const std::vector<ReferenceValue>& edited = m_list.m_values.Values();
  auto failed = [&] {
    DEBUG_LOG("[ERROR]", kName, "SaveAccompanyingDoc failed.");
    plat::ui::Ui().MessageBox(this, "附属文書値の保存に失敗しました。", kAppTitle, plat::kMbOk | plat::kMbIconError);
    return false;
  };
  // With no equipment there is nowhere to store values, which matters only if some were entered.
  if (entry == nullptr) return edited.empty() ? true : failed();
  const std::vector<ReferenceValue>& stored = entry->accompanying_doc_values.Values();
  // The sizes must be compared first, because the element comparison gets no end for the stored
  // range and could run past it.
  if (edited.size() == stored.size() && EqualReferenceValues(edited.begin(), edited.end(), stored.begin())) {
    return true;
  }
  // The values count as saved only once they are written: after a failure
  // the difference stays, so the next leave tries again.
  ReferenceValueList before = entry->accompanying_doc_values;
  // SaveAccompanyingDoc takes no values, so they must be in the controller's entry before the
  // call; the copy in before allows the way back.
  entry->accompanying_doc_values = m_list.m_values;
  if (m_ctl.SaveAccompanyingDoc()) return true;
  entry->accompanying_doc_values = before;
  return failed();
}

void RegistAccompanyingDocPage::OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) {
  // Posted by EndCellEdit when an edit calls for the rows to be rebuilt.
  if (msg == plat::ui::kWmApp + 1) {
    m_list.InitializeListItem();
    return;
  }
  PageDialog::OnMessage(msg, wparam, lparam);
}

void RegistAccompanyingDocPage::OnCommand(int id, int code) { (void)id, (void)code; }

bool RegistAccompanyingDocPage::BeginCellEdit(const CellEditInfo& info, EditListCtrl* list, std::string* text) {
  // Offers the cell's own text, so a box left untouched counts as unchanged.
  if (list == &m_list) *text = info.text;
  return true;
}

bool RegistAccompanyingDocPage::EndCellEdit(const CellEditInfo& info, EditListCtrl* list) {
  (void)list;
  if (!info.has_text) return true;
  const std::string prev = m_list.GetItemText(info.row, info.column);
  // The new text goes into the cell before the values are updated, and the old one is handed over
  // separately, so it can be put back if the update is refused.
  m_list.SetItemText(info.row, info.column, info.text);
  // Letter case alone changes nothing (ASCII letters only; a trail byte is
  // never folded).
  if (CompareNoCase(info.text, prev) == 0) return true;
  bool endEdit = true;
  bool updateList = false;
  // Sets endEdit and updateList through references. Refusing the value and keeping the box open
  // are separate answers: the old text can return to the cell whether or not the edit ends.
  if (!m_list.UpdateAccompanyingDocData(info.row, info.column, prev, endEdit, updateList)) {
    m_list.SetItemText(info.row, info.column, prev);
  }
  // Posted, not called, because the edit box is still inside its focus handler and the rows should
  // not be rebuilt under it.
  if (updateList) plat::ui::Post(Handle(), plat::ui::kWmApp + 1);
  return endEdit;
}
