// The setup dialog on real widgets, offscreen, with the window layer's
// scripted service answering every prompt.
#include <filesystem>

#include "installer/dialog/Images.h"
#include "installer/dialog/SetupDlg.h"
#include "platform/sys/process.h"
#include "platform/ui/testing/text_fit.h"
#include "platform/ui/testing/ui_testing.h"
#include "tests/installer/SetupFixture.h"

namespace setuptest {
namespace {

namespace ui = plat::ui;
namespace uit = plat::ui::testing;
using larkspan::CSetupDlg;

const std::string kConfirmCancel = "インストールを終了しますか？";

// The scripted folder picker, which also notes where it was asked to open
// and moves the current folder away, as a real browser may.
class BrowsingUi : public uit::ScriptedUi {
 public:
  std::vector<std::string> initials;
  std::string wander;  // system path to change to while "browsing"
  // Notes the starting folder and changes the current one before handing over to the scripted
  // answer, so the dialog has something to put right even when the pick is cancelled.
  bool PickFolder(ui::Window* owner, const std::string& title, const std::string& initial,
                  std::string* folder) override {
    initials.push_back(initial);
    if (!wander.empty()) std::filesystem::current_path(wander);
    return ScriptedUi::PickFolder(owner, title, initial, folder);
  }
};

// DoModal blocks, so a test hands its steps to drivers.Expect beforehand, and they run while the
// dialog is open. Answers to boxes and pickers must be queued before the step that brings them up.
class SetupDialogTest : public ::testing::Test {
 protected:
  TempTree t;
  FakeEnvironment env;
  BrowsingUi service;
  uit::ModalDrivers drivers;

  void SetUp() override {
    ASSERT_TRUE(uit::StartApp());
    // Boxes go through the layer's service, as the program's App sets it up.
    plat::SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned type) {
      return ui::Ui().MessageBox(nullptr, text, caption, type);
    });
    env.home = t.Win("home");
    env.desktop = t.Win("home\\Desktop");
    env.package = t.Win("Quintara.package");
    t.Folder("home");
  }
  // The handler is shared by the whole process and is taken out before the fixture's service is
  // destroyed. Pending events are handled first, while the service is still there.
  void TearDown() override {
    uit::ProcessEvents();
    plat::SetMessageBoxHandler(nullptr);
  }

  static ui::Control& Item(ui::Dialog& d, int id) {
    ui::Control* c = d.GetItem(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }
  // Needs at least one recorded call, since back() on an empty list is undefined.
  const uit::ScriptedUi::Call& LastCall() const { return service.Calls().back(); }
};

TEST_F(SetupDialogTest, ShowsDefaultsAndOnlyAConfirmedCancelEndsIt) {
  drivers.Expect([&](ui::Dialog& d) {
    EXPECT_EQ(d.GetText(), "Quintara Setup");
    EXPECT_EQ(Item(d, 1001).GetText(), t.Win("home") + "\\Quintara");
    EXPECT_EQ(Item(d, 1002).GetText(), t.Win("home") + "\\Quintara\\Data");
    EXPECT_FALSE(Item(d, 1006).IsShown());
    EXPECT_EQ(Item(d, 1006).GetCheck(), 1);
    EXPECT_EQ(Item(d, 1003).GetText(), "参照");
    EXPECT_EQ(Item(d, 1004).GetText(), "参照");
    EXPECT_EQ(Item(d, 1005).GetText(), "インストール");
    EXPECT_EQ(Item(d, 2).GetText(), "キャンセル");

    // The banner is drawn at the top.
    auto shot = d.CaptureClient();
    ASSERT_TRUE(shot);
    const auto& b = larkspan::kBannerImage;
    // The image holds blue, green, red for each pixel, rows from the top without padding. Pixel
    // (1,1) is number width + 1, so a width of 400 puts its blue at byte 1203 and its red at 1205.
    // Rgb wants red first.
    EXPECT_EQ(uit::PixelAt(*shot, 1, 1), plat::gfx::Rgb(b.bgr[(b.width + 1) * 3 + 2], b.bgr[(b.width + 1) * 3 + 1],
                                                        b.bgr[(b.width + 1) * 3]));

    uit::Key(Item(d, 1001), ui::kVkReturn);
    EXPECT_TRUE(d.InModal()) << "Enter closes nothing";
    // Escape, the close box and the button each ask; No keeps the dialog.
    service.ExpectMessageBox(plat::kIdNo);
    uit::Key(Item(d, 1001), ui::kVkEscape);
    EXPECT_TRUE(d.InModal());
    service.ExpectMessageBox(plat::kIdNo);
    d.OnClose();
    EXPECT_TRUE(d.InModal());
    service.ExpectMessageBox(plat::kIdNo);
    uit::ClickButton(Item(d, 2));
    EXPECT_TRUE(d.InModal());
    for (const auto& call : service.Calls()) {
      EXPECT_EQ(call.text, kConfirmCancel);
      EXPECT_EQ(call.type, plat::kMbIconQuestion | plat::kMbYesNo);
    }
    // Three calls for three attempts also shows that Enter brought up no question.
    EXPECT_EQ(service.Calls().size(), 3u);
    service.ExpectMessageBox(plat::kIdYes);
    uit::Key(Item(d, 1002), ui::kVkEscape);
  });
  CSetupDlg dlg(env);
  // 2 is the id of the cancel button; a finished install returns 1.
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_FALSE(t.Has("home\\Quintara"));
}

TEST_F(SetupDialogTest, BrowsingOpensAtTheStoredValueAndRefreshesBothEdits) {
  t.Folder("cwd");
  t.Folder("elsewhere");
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(t.Sys("cwd"));
  service.wander = t.Sys("elsewhere");
  drivers.Expect([&](ui::Dialog& d) {
    // Typing changes the edits but not the values the dialog stores. Browsing starts from the
    // stored value, and a successful pick writes both stored values back to the edits, which is
    // why the typed data folder disappears too.
    uit::TypeText(Item(d, 1001), "-typed");
    uit::TypeText(Item(d, 1002), "-typed");
    service.ExpectPickFolder(t.Win("picked"));
    uit::ClickButton(Item(d, 1003));
    EXPECT_EQ(LastCall().kind, "PickFolder");
    EXPECT_EQ(LastCall().text, "インストールフォルダを選択して下さい");
    EXPECT_EQ(service.initials.back(), t.Win("home") + "\\Quintara");  // not the typed text
    EXPECT_EQ(Item(d, 1001).GetText(), t.Win("picked"));
    EXPECT_EQ(Item(d, 1002).GetText(), t.Win("home") + "\\Quintara\\Data");  // typed text replaced
    // The picker moved to "elsewhere", so the dialog has put the current folder back. Relative
    // folders typed later depend on that.
    EXPECT_EQ(plat::GetCurrentDirectory(), t.Win("cwd"));

    // A cancelled browser changes nothing, not even typed text.
    uit::TypeText(Item(d, 1001), "-more");
    service.ExpectPickFolder(std::nullopt);
    uit::ClickButton(Item(d, 1004));
    EXPECT_EQ(LastCall().text, "データフォルダを選択して下さい");
    EXPECT_EQ(service.initials.back(), t.Win("home") + "\\Quintara\\Data");
    EXPECT_EQ(Item(d, 1001).GetText(), t.Win("picked") + "-more");
    EXPECT_EQ(plat::GetCurrentDirectory(), t.Win("cwd"));

    service.ExpectMessageBox(plat::kIdYes);
    d.OnClose();
  });
  CSetupDlg dlg(env);
  int result = dlg.DoModal();
  // Restored before the check, or later tests would start in this tree.
  std::filesystem::current_path(before);
  EXPECT_EQ(result, 2);
}

TEST_F(SetupDialogTest, InstallRunsTheSequenceOnTheEditsAndEndsWhenDone) {
  // A package without the two programs is enough: the sequence needs the settings template and the
  // help file to finish, and does not insist on the rest.
  std::vector<std::pair<std::string, std::string>> members = {
      {"Quintara.bat", kBat}, {"Tidewell.ini", kTidewellTemplate}, {"Help.pdf", "guide"}};
  t.Folder("stage");
  std::vector<std::string> files;
  for (const auto& [name, content] : members) {
    t.File("stage\\" + name, content);
    files.push_back(t.Sys("stage\\" + name));
  }
  ASSERT_EQ(cabtest::RunGcab(t.Sys("Quintara.package"), files), 0);

  drivers.Expect([&](ui::Dialog& d) {
    // Set in the edits without browsing, so the install must fetch the edits' text at the click
    // rather than use its stored defaults.
    Item(d, 1001).SetText(t.Win("I"));
    Item(d, 1002).SetText(t.Win("D"));
    // A running receiver: the dialog stays.
    env.processes = {"Tidewell"};
    service.ExpectMessageBox(plat::kIdOk);
    uit::ClickButton(Item(d, 1005));
    EXPECT_TRUE(d.InModal());
    EXPECT_EQ(LastCall().text, "Tidewellが起動中です。\nインストールを中止します。");
    // Declined creation: the dialog stays.
    env.processes.clear();
    service.ExpectMessageBox(plat::kIdNo);
    uit::ClickButton(Item(d, 1005));
    EXPECT_TRUE(d.InModal());
    EXPECT_EQ(LastCall().text, kCreate);
    // Yes, then the closing message ends the dialog as confirmed.
    service.ExpectMessageBox(plat::kIdYes);
    service.ExpectMessageBox(plat::kIdOk);
    uit::ClickButton(Item(d, 1005));
    EXPECT_FALSE(d.InModal());
    EXPECT_EQ(LastCall().text, kDone);
  });
  // The driver changes env.processes after this line and the dialog notices, so it works on this
  // object and not on a copy. env must outlive the dialog.
  CSetupDlg dlg(env);
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(dlg.Fields().installFolder, t.Win("I"));
  EXPECT_EQ(t.Read("I\\Help\\Help.pdf"), "guide");
  EXPECT_TRUE(t.Has("home\\Desktop\\QNR.desktop"));
}

TEST_F(SetupDialogTest, AFailedSystemCheckEndsTheDialogAtOnce) {
  env.major = 6;
  env.minor = 0;
  service.ExpectMessageBox(plat::kIdOk);
  // No driver is registered, since the dialog closes before a user could do anything. The refusal
  // is the one box shown, without the question about ending.
  CSetupDlg dlg(env);
  EXPECT_EQ(dlg.DoModal(), 2);
  ASSERT_EQ(service.Calls().size(), 1u);
  EXPECT_EQ(service.Calls()[0].text, "Windows 7以降の64ビットオペレーティングシステムにインストールして下さい。");
  EXPECT_EQ(service.Calls()[0].type, plat::kMbIconError | plat::kMbOk);
}

TEST_F(SetupDialogTest, TheRightButtonOpensTheAboutBox) {
  drivers.Expect([&](ui::Dialog& d) {
    uit::MouseDown(d, ui::Point{4, 200}, ui::MouseButton::Right);
    uit::MouseUp(d, ui::Point{4, 200}, ui::MouseButton::Right);
    EXPECT_TRUE(d.InModal());
    service.ExpectMessageBox(plat::kIdYes);
    d.OnClose();
  });
  // Drivers are used in the order the dialogs open, so this second one belongs to the About box.
  drivers.Expect([&](ui::Dialog& about) {
    EXPECT_EQ(about.GetText(), "バージョン情報 Quintara Setup");
    EXPECT_EQ(Item(about, 1020).GetText(), "Quintara Setup Version 1.0");
    uit::Key(Item(about, 1), ui::kVkReturn);  // the About box keeps the usual keys
  });
  CSetupDlg dlg(env);
  EXPECT_EQ(dlg.DoModal(), 2);
  // Without this count the test would pass even if the About box had not opened, as its driver's
  // checks would not have run.
  EXPECT_EQ(drivers.Runs(), 2);
}

TEST_F(SetupDialogTest, EveryTextShowsWhole) {
  using V = std::vector<std::string>;
  drivers.Expect([&](ui::Dialog& d) {
    // Compared with an empty list instead of asking empty(), so that a failure prints the texts
    // that were cut.
    EXPECT_EQ(uit::CutTexts(d), V{});
    uit::MouseDown(d, ui::Point{4, 200}, ui::MouseButton::Right);
    uit::MouseUp(d, ui::Point{4, 200}, ui::MouseButton::Right);
    service.ExpectMessageBox(plat::kIdYes);
    d.OnClose();
  });
  drivers.Expect([&](ui::Dialog& about) {
    EXPECT_EQ(uit::CutTexts(about), V{});
    // Closed with its button here; the test above closes it with Enter.
    uit::ClickButton(Item(about, 1));
  });
  CSetupDlg dlg(env);
  EXPECT_EQ(dlg.DoModal(), 2);
}

}  // namespace
}  // namespace setuptest
