// The two approvers' names of a test: the medical-device safety manager and
// the performer. The dialog checks them and puts them into the result; the
// caller then fixes the test.
#pragma once
#include <string>

#include "platform/ui/dialog.h"

struct TestResult;

enum : int {
  kIdRegistApprovalDlg = 138,
  kIdApprovalSafetyEdit = 1084,
  kIdApprovalPerformerEdit = 1085,
  kIdApprovalSafetyLabel = 1086,
  kIdApprovalPerformerLabel = 1087,
};

plat::ui::DialogTemplate RegistApprovalDlgTemplate();

class RegistApprovalDlg : public plat::ui::Dialog {
 public:
  // result: the current test result (not owned; may be null, then nothing
  // is prefilled or stored).
  explicit RegistApprovalDlg(TestResult* result);
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnBnClickedOk();

 private:
  // Checks one trimmed name; shows the message and keeps the edit focused
  // when it is refused.
  bool CheckName(const std::string& name, int editId, int labelId);
  TestResult* m_result;
};

class AppController;

// The approval of the current test: the dialog, then the fixing. A failed
// fixing is said, and the names and fix date the result held before are put
// back, so the test does not pass as approved. True when the test was
// fixed.
bool RunApproval(plat::ui::Window* owner, AppController& app);
