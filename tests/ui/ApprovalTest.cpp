/*
 * Runs the approval dialog on an open test of equipment 1: two names are typed, checked and
 * stored, and the test is marked as fixed. Because RunApproval blocks while its dialog is open,
 * each test queues a driver beforehand that fills the dialog from inside the modal loop. A driver
 * has to see the dialog closed, or the call would not return. A fix_date that is not empty marks
 * the test as approved.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "dicom/tree/DicomImageInfo.h"
#include "platform/sys/message_box.h"
#include "tests/ui/PagesFixture.h"
#include "ui/RegistApprovalDlg.h"

namespace {

namespace t = plat::ui::testing;
using plat::ui::Dialog;

class ApprovalTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(c_.SelectEquipment(1));
    c_.m_test_category = 1;
    // Needs the equipment and the category chosen above. The worksheet below gives the result
    // something to approve.
    ASSERT_TRUE(c_.SetupCurrentTestResult());
    t_.File("Data\\TestResultDB\\$ResultImage.png", "png");
    m_image.SetFilePath(t_.Win("Data\\StudyDB\\S_1\\1_1\\1_1.dcm"));
    // The controller gets a pointer to the fixture's member and does not own the image.
    c_.m_test_images = {&m_image};
    c_.m_test_item = 0;
    c_.m_scan_thickness_um = 5000;
    ASSERT_TRUE(c_.AddWorksheet(0, 0, 5000, "10.00", true));
    m_result = c_.m_current_test_result;
    ASSERT_NE(m_result, nullptr);
  }
  // Types the two names and presses OK; the dialog stays open when refused.
  static std::function<void(Dialog&)> Enter(std::string a, std::string b, int* refusals = nullptr) {
    // The names are captured by value because the function runs later, inside the modal loop.
    return [a, b, refusals](Dialog& d) {
      d.GetItem(kIdApprovalSafetyEdit)->SetText(a);
      d.GetItem(kIdApprovalPerformerEdit)->SetText(b);
      t::ClickButton(*d.GetItem(plat::kIdOk));
      // Still modal after OK means the names were refused. Cancelling next ends the dialog so that
      // RunApproval can return.
      if (d.InModal() && refusals != nullptr) ++*refusals;
      if (d.InModal()) d.EndDialog(plat::kIdCancel);
    };
  }
  TestResult* m_result = nullptr;
  DicomImageInfo m_image;
};

TEST_F(ApprovalTest, NamesAreTrimmedAndCheckedByTheirCP932Length) {
  const std::string n63(63, 'a');
  const std::string n64(64, 'a');
  // "ア" twice per two bytes: 32 characters make 64 bytes.
  std::string wide64;
  for (int i = 0; i < 32; ++i) wide64 += "ア";
  struct Case {
    const char* name;
    std::string safety, performer;
    std::string message;  // empty: accepted
    int focused;          // the edit that keeps the focus
  };
  // The limit is 63 bytes and counts bytes, not characters: 32 double-byte characters are 64 bytes
  // and are refused like 64 letters. The first name holds blanks alone and counts as missing once
  // trimmed.
  const std::vector<Case> cases = {
      {"blanks only", " \t　 ", "b", "医療機器安全管理担当者が入力されていません。", kIdApprovalSafetyEdit},
      {"second empty", "a", "", "実施担当者が入力されていません。", kIdApprovalPerformerEdit},
      {"64 bytes", n64, "b", "入力可能な文字数をオーバーしています。", kIdApprovalSafetyEdit},
      {"64 bytes of double-byte characters", "a", wide64, "入力可能な文字数をオーバーしています。",
       kIdApprovalPerformerEdit},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    t::ModalDrivers drivers;
    std::string kept;
    bool open = false;
    bool focused = false;
    // The dialog's state is copied into locals here, since its controls cannot be read after
    // RunApproval has returned.
    drivers.Expect([&](Dialog& d) {
      d.GetItem(kIdApprovalSafetyEdit)->SetText(k.safety);
      d.GetItem(kIdApprovalPerformerEdit)->SetText(k.performer);
      m_ui.ExpectMessageBox(plat::kIdOk);
      t::ClickButton(*d.GetItem(plat::kIdOk));
      open = d.InModal();
      kept = d.GetItem(k.focused)->GetText();
      focused = d.GetItem(k.focused)->HasFocus();
      d.EndDialog(plat::kIdCancel);
    });
    EXPECT_FALSE(RunApproval(nullptr, c_));
    EXPECT_TRUE(open) << "the dialog stays";
    // A refusal leaves the blanks in the edit; the trimmed form is used for the check and the
    // stored name.
    EXPECT_EQ(kept, k.focused == kIdApprovalSafetyEdit ? k.safety : k.performer) << "the text is kept";
    EXPECT_TRUE(focused) << "the refused edit has the focus";
    ASSERT_FALSE(m_ui.Calls().empty());
    EXPECT_EQ(m_ui.Calls().back().text, k.message);
    EXPECT_EQ(m_result->fix_date, "");
  }

  // 63 bytes with blanks around are accepted, trimmed, and the test is fixed.
  t::ModalDrivers drivers;
  // With its blanks this name has 66 bytes (2 + 63 + 1), so it passes because trimming comes
  // before the length check.
  drivers.Expect(Enter("　" + n63 + " ", "\t実施テスト"));
  EXPECT_TRUE(RunApproval(nullptr, c_));
  EXPECT_EQ(m_result->safety_manager, n63);
  EXPECT_EQ(m_result->performer, "実施テスト");
  EXPECT_FALSE(m_result->fix_date.empty());

  // The names are offered again next time.
  drivers.Expect([&](Dialog& d) {
    EXPECT_EQ(d.GetItem(kIdApprovalSafetyEdit)->GetText(), n63);
    EXPECT_EQ(d.GetItem(kIdApprovalPerformerEdit)->GetText(), "実施テスト");
    t::ClickButton(*d.GetItem(plat::kIdCancel));
  });
  EXPECT_FALSE(RunApproval(nullptr, c_));
}

TEST_F(ApprovalTest, AFailedFixingIsSaidAndLeavesTheTestUnapproved) {
  // An earlier name, which shows below that a failed approval leaves the old value and does not
  // store the typed one.
  m_result->safety_manager = "前";
  plat::ScopedFileFaults faults;
  plat::InjectFileFault(plat::FileOp::kOpen, plat::kErrorDiskFull, 100, 0, "TestResult.dat");
  t::ModalDrivers drivers;
  // The helper cancels if the dialog is still open after the failure and does nothing if it has
  // closed, so RunApproval returns in both cases.
  drivers.Expect(Enter("安全管理テスト", "実施テスト"));
  m_ui.ExpectMessageBox(plat::kIdOk);
  EXPECT_FALSE(RunApproval(nullptr, c_));
  ASSERT_EQ(m_ui.Calls().size(), 1u);
  EXPECT_EQ(m_ui.Calls()[0].text, "承認の登録に失敗しました。");
  EXPECT_EQ(m_ui.Calls()[0].type, plat::kMbOk | plat::kMbIconError);
  EXPECT_EQ(m_result->fix_date, "") << "page 0 must not take the test as approved";
  EXPECT_EQ(m_result->safety_manager, "前");
  EXPECT_EQ(m_result->performer, "");
}

}  // namespace
