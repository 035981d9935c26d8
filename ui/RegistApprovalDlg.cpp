/*
 * Takes the two approver names of a test and commits the approval. RunApproval copies the old
 * names and fix date, runs the modal dialog, and calls FixedTestResult only after OK. The dialog
 * writes straight into the TestResult it was given, so those copies are what a failed fixing is
 * undone with. Both names must pass CheckName before either is stored.
 */
#include "ui/RegistApprovalDlg.h"

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "store/TestResult.h"

namespace {
// The record file keeps a name in 64 bytes with its terminator.
constexpr size_t kNameLimit = 64;
}  // namespace

plat::ui::DialogTemplate RegistApprovalDlgTemplate() {
  using plat::ui::ControlKind;
  plat::ui::DialogTemplate t;
  t.width = 220;
  t.height = 96;
  t.caption = "承認者登録";
  t.style = plat::ui::kDialogCaption;
  t.controls = {
      {kIdApprovalSafetyLabel, ControlKind::Static, "医療機器安全管理担当者", {10, 8, 210, 18}, 0},
      {kIdApprovalSafetyEdit, ControlKind::Edit, "", {10, 19, 210, 33}, plat::ui::kCtlBorder},
      {kIdApprovalPerformerLabel, ControlKind::Static, "実施担当者", {10, 40, 210, 50}, 0},
      {kIdApprovalPerformerEdit, ControlKind::Edit, "", {10, 51, 210, 65}, plat::ui::kCtlBorder},
      {plat::kIdOk, ControlKind::DefButton, "登録", {104, 74, 154, 88}, 0},
      {plat::kIdCancel, ControlKind::Button, "中止", {160, 74, 210, 88}, 0},
  };
  return t;
}

RegistApprovalDlg::RegistApprovalDlg(TestResult* result) : Dialog(RegistApprovalDlgTemplate()), m_result(result) {}

bool RegistApprovalDlg::OnInitDialog() {
  if (m_result != nullptr) {
    // Names already in the result are shown again, so a repeated approval starts from them.
    if (!m_result->safety_manager.empty()) GetItem(kIdApprovalSafetyEdit)->SetText(m_result->safety_manager);
    if (!m_result->performer.empty()) GetItem(kIdApprovalPerformerEdit)->SetText(m_result->performer);
  }
  return true;
}

void RegistApprovalDlg::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  if (id == plat::kIdOk) {
    OnBnClickedOk();
  } else if (id == plat::kIdCancel) {
    DEBUG_LOG("[OPERATION]", "RegistApprovalDlg::OnBnClickedCancel", "Clicked");
    EndDialog(plat::kIdCancel);
  }
}

// The message for an empty name takes the field's name from its label. The limit counts bytes, not
// characters: 63 pass and 64 are refused, since the terminator needs the last one. A name that is
// too long is selected whole, so typing replaces it.
bool RegistApprovalDlg::CheckName(const std::string& name, int editId, int labelId) {
  plat::ui::Control* edit = GetItem(editId);
  if (name.empty()) {
    const std::string label = GetItem(labelId)->GetText();
    plat::ui::Ui().MessageBox(this, FormatString("%sが入力されていません。", label.c_str()), "Quintara", plat::kMbOk);
    edit->SetFocus();
    return false;
  }
  if (name.size() >= kNameLimit) {
    plat::ui::Ui().MessageBox(this, "入力可能な文字数をオーバーしています。", "Quintara", plat::kMbOk);
    edit->SetSel(0, -1);
    edit->SetFocus();
    return false;
  }
  return true;
}

void RegistApprovalDlg::OnBnClickedOk() {
  DEBUG_LOG("[OPERATION]", "RegistApprovalDlg::OnBnClickedOk", "Clicked");
  // Trimming comes before the check, so a name of blanks counts as empty. The first refusal
  // returns with the dialog open and the result untouched.
  const std::string safety = TrimString(GetItem(kIdApprovalSafetyEdit)->GetText());
  if (!CheckName(safety, kIdApprovalSafetyEdit, kIdApprovalSafetyLabel)) return;
  const std::string performer = TrimString(GetItem(kIdApprovalPerformerEdit)->GetText());
  if (!CheckName(performer, kIdApprovalPerformerEdit, kIdApprovalPerformerLabel)) return;
  if (m_result != nullptr) {
    m_result->safety_manager = safety;
    m_result->performer = performer;
  }
  EndDialog(plat::kIdOk);
}

bool RunApproval(plat::ui::Window* owner, AppController& app) {
  static const char* const kName = "WorksheetPage::OnBnClickedBtWsApproval";
  TestResult* result = app.m_current_test_result;
  if (result == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "no current test result");
    return false;
  }
  // The copies must be made before DoModal: OK overwrites both names in the result before
  // FixedTestResult runs.
  const std::string safety = result->safety_manager;
  const std::string performer = result->performer;
  const std::string fixDate = result->fix_date;
  RegistApprovalDlg dlg(result);
  // Cancel needs no restoring, since the dialog writes the names only on its OK path.
  if (dlg.DoModal(owner) != plat::kIdOk) return false;
  if (app.FixedTestResult()) return true;
  DEBUG_LOG("[ERROR]", kName, "FixedTestResult failed.");
  result->safety_manager = safety;
  result->performer = performer;
  result->fix_date = fixDate;
  plat::ui::Ui().MessageBox(owner, "承認の登録に失敗しました。", "Quintara", plat::kMbOk | plat::kMbIconError);
  return false;
}
