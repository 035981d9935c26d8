// The receiver's dialog offscreen with the layer's scripted service and
// menu drivers: places, the hidden start, keys and the close box, the tray
// menu and its graying, exit and settings with scripted answers (the
// restart's process start replaced), the on-screen log's trimming, the
// terminate timer, and the auto-resize table.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/message_box.h"
#include "platform/sys/process.h"
#include "platform/ui/testing/text_fit.h"
#include "platform/ui/testing/ui_testing.h"
#include "receiver/app/ReceiveConfig.h"
#include "receiver/app/StatusBlock.h"
#include "receiver/app/window/AutoResize.h"
#include "receiver/app/window/TidewellApp.h"
#include "receiver/app/window/TidewellDlg.h"

namespace {

namespace t = plat::ui::testing;
namespace fs = std::filesystem;
using plat::ui::Rect;

std::string Utf8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }
// Captions, menu items and message-box texts are compared as code page 932 bytes, while the
// literals here are UTF-8, so an expected text goes through this first. The on-screen log is
// UTF-16 and goes through Utf8 instead.
std::string Cp932(const char* utf8) { return plat::Utf16ToCp932(plat::Utf8ToUtf16(utf8)); }

// The lines of every log file in a folder (UTF-16LE after the byte-order mark), as UTF-8.
std::string LogFiles(const std::string& folder) {
  std::string log;
  // A missing folder throws here, which fails the test. The order of the files is unspecified, so
  // callers only search the joined text.
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream f(e.path(), std::ios::binary);
    const std::string raw(std::istreambuf_iterator<char>(f), {});
    std::u16string text;
    // Starting at 2 skips the byte-order mark, and the i + 1 bound drops an odd last byte. An
    // empty file adds nothing.
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
      // Low byte first: 42 30 becomes 0x3042. Without the unsigned char casts a byte from 0x80 up
      // could be sign-extended and spoil the other half of the unit.
      text += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8);
    }
    log += Utf8(text);
  }
  return log;
}

// Gives each test its own program tree: bin holds the module, and Conf, Log and Tidebox are used
// beside it. The dialog under test is real; only its module path and the start of a new process
// are replaced.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!t::StartApp()) GTEST_SKIP() << "no font";
    char templ[] = "/tmp/tidewell-dlg-XXXXXX";
    m_root = mkdtemp(templ);
    fs::create_directories(m_root + "/bin");
    fs::create_directories(m_root + "/Conf");
    std::ofstream(m_root + "/Conf/Tidewell.ini") << "[Receive]\r\nPortNo=0\r\n";
    std::ofstream(m_root + "/bin/Saltmere.ini") << "[Implementation]\r\n";
    // The process id keeps test programs running at the same time from sharing a block. The
    // variable is set before the dialog is constructed, and TearDown removes the block by the same
    // name.
    m_block = "tw-dlg-test-" + std::to_string(getpid());
    setenv("TIDEWELL_STATUS_BLOCK", m_block.c_str(), 1);
    // The line-start state belongs to the class, not to one dialog, so a test that ended in the
    // middle of a log line would otherwise change the first line of the next test.
    CTidewellDlg::ResetLineStartForTesting();
    m_dlg = std::make_unique<CTidewellDlg>();
    std::u16string bin = plat::Utf8ToUtf16(m_root + "/bin");
    for (char16_t& c : bin) {
      if (c == u'/') c = u'\\';
    }
    // Takes the folder in Windows form with a closing backslash. It has to come before
    // CreateModeless, after which the port has been read from the settings and the first log lines
    // are written.
    m_dlg->SetModuleFileForTesting(bin + u"\\", u"Tidewell");
    // Records a start instead of making one: program, arguments and folder are flattened into
    // m_started in that order. Returning true tells the dialog that the start succeeded.
    m_dlg->SetProcessStarterForTesting([this](const std::string& program, const std::vector<std::string>& args,
                                             const std::string& folder) {
      m_started.push_back(program);
      for (const std::string& a : args) m_started.push_back(a);
      m_started.push_back(folder);
      return true;
    });
    ASSERT_TRUE(m_dlg->CreateModeless());
  }
  void TearDown() override {
    // The dialog goes first, while its status block, settings and log folder are still there for
    // it to use.
    m_dlg.reset();
    tidewell::ShmController::Remove(m_block);
    unsetenv("TIDEWELL_STATUS_BLOCK");
    std::error_code ec;
    // TearDown also runs after SetUp has skipped for want of a font; m_root is then still empty
    // and there is no folder to remove.
    if (!m_root.empty()) fs::remove_all(m_root, ec);
    t::ProcessEvents();
  }
  std::string Ini() {
    std::ifstream f(m_root + "/Conf/Tidewell.ini");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string m_root, m_block;
  std::unique_ptr<CTidewellDlg> m_dlg;
  std::vector<std::string> m_started;
};

TEST_F(DialogTest, StartsHiddenWithItsControlsInPlace) {
  // The places are in dialog units. MapDialogRect turns them into pixels for the font in use, so
  // the test holds no pixel values of its own.
  struct Place {
    int id;
    Rect du;
  } places[] = {{2, {263, 10, 313, 24}}, {kIdcPort, {36, 10, 76, 24}}, {kIdcMaintenance, {92, 13, 177, 23}},
                {kIdcLog, {7, 33, 313, 193}}};
  for (const Place& p : places) {
    Rect want = m_dlg->MapDialogRect(p.du);
    Rect got = m_dlg->GetItem(p.id)->GetWindowRect();
    EXPECT_EQ(got.left, want.left) << p.id;
    EXPECT_EQ(got.top, want.top) << p.id;
    EXPECT_EQ(got.right, want.right) << p.id;
    EXPECT_EQ(got.bottom, want.bottom) << p.id;
  }
  EXPECT_FALSE(m_dlg->IsShown());
  EXPECT_FALSE(m_dlg->VisibleFlag());
  EXPECT_EQ(m_dlg->GetItem(kIdcMaintenance)->GetCheck(), 0);
  EXPECT_EQ(m_dlg->GetPortText(), u"0");
  const std::string log = Utf8(m_dlg->LogText());
  // Searching from " : " onward leaves out the time in front of it, which differs on each run.
  EXPECT_NE(log.find(" : Tidewellを開始します。\r\n"), std::string::npos) << log;
  // PortNo 0 is never listened on.
  EXPECT_NE(log.find(" : 接続待ち失敗 PortNo = 0\r\n"), std::string::npos) << log;
  EXPECT_FALSE(m_dlg->Service().IsListening());

  // The close box, Enter and Escape close nothing.
  m_dlg->OnMenuShow();
  EXPECT_TRUE(m_dlg->IsShown());
  m_dlg->OnClose();
  t::Key(*m_dlg->GetItem(kIdcLog), plat::ui::kVkReturn);
  t::Key(*m_dlg->GetItem(kIdcLog), plat::ui::kVkEscape);
  t::Key(*m_dlg, plat::ui::kVkEscape);
  t::ProcessEvents();
  EXPECT_TRUE(m_dlg->Exists());
  EXPECT_TRUE(m_dlg->IsShown());
  // Result stays 0 while the dialog runs. The other tests see 1 after an exit or restart and 2
  // after the terminate file.
  EXPECT_EQ(m_dlg->Result(), 0);
  t::ClickButton(*m_dlg->GetItem(2));
  EXPECT_FALSE(m_dlg->IsShown()) << "キャンセル hides the window";
  EXPECT_TRUE(m_dlg->Exists());

  t::ClickButton(*m_dlg->GetItem(kIdcMaintenance));
  EXPECT_TRUE(m_dlg->Service().Maintenance());
}

TEST_F(DialogTest, EveryTextOfItsWindowsShowsWhole) {
  using V = std::vector<std::string>;
  m_dlg->OnMenuShow();
  EXPECT_EQ(t::CutTexts(*m_dlg), V{}) << "the window";
  // The drivers are used in the order they are queued, one for each modal dialog: settings first,
  // then About. Each must press a closing button, as the call that opened the dialog returns only
  // once it has closed.
  t::ModalDrivers drivers;
  drivers.Expect([](plat::ui::Dialog& d) {
    EXPECT_EQ(t::CutTexts(d), V{}) << "the settings";
    t::ClickButton(*d.GetItem(2));
  });
  drivers.Expect([](plat::ui::Dialog& d) {
    EXPECT_EQ(t::CutTexts(d), V{}) << "the About box";
    t::ClickButton(*d.GetItem(1));
  });
  m_dlg->OnMenuSettings();
  m_dlg->OnSysCommand(16);
  EXPECT_EQ(drivers.Runs(), 2);
}

TEST_F(DialogTest, SystemMenuItem16OpensTheAboutBox) {
  t::ModalDrivers drivers;
  drivers.Expect([](plat::ui::Dialog& d) {
    EXPECT_EQ(d.Template().caption, Cp932("バージョン情報 Tidewell"));
    t::ClickButton(*d.GetItem(1));
  });
  m_dlg->OnSysCommand(0xF060);  // another command: nothing
  m_dlg->OnSysCommand(16);
  EXPECT_EQ(drivers.Runs(), 1);
}

TEST_F(DialogTest, TrayRightPressOpensTheMenu) {
  t::MenuDrivers menus;
  menus.Expect([](plat::ui::PopupMenu& m) {
    EXPECT_EQ(m.Items().size(), 3u);
    EXPECT_EQ(m.Items()[0].text, Cp932("画面表示"));
    // The returned id acts as the user's choice from the menu, so the window must be shown
    // afterwards.
    return kIdMenuShow;
  });
  m_dlg->Tray().Press(plat::ui::MouseButton::Left);  // nothing
  m_dlg->Tray().Press(plat::ui::MouseButton::Right);
  // The menu need not have run by the time Press returns, hence the wait before its effects are
  // checked.
  ASSERT_TRUE(t::WaitFor([&] { return menus.Runs() == 1; }));
  EXPECT_TRUE(m_dlg->VisibleFlag());
  EXPECT_TRUE(m_dlg->IsShown());
}

TEST_F(DialogTest, ExitAsksAndGraysItsItems) {
  t::ScriptedUi ui;
  // Answers are handed out in order: No for the first OnMenuExit, Yes for the second.
  ui.ExpectMessageBox(plat::kIdNo);
  ui.ExpectMessageBox(plat::kIdYes);
  m_dlg->OnMenuExit();
  EXPECT_EQ(m_dlg->Result(), 0) << "No leaves everything as it was";
  EXPECT_TRUE(m_dlg->Menu().IsItemEnabled(1) && m_dlg->Menu().IsItemEnabled(2));
  m_dlg->OnMenuExit();
  EXPECT_EQ(m_dlg->Result(), 1);
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].text, Cp932("プログラムを終了しますか？"));
  EXPECT_EQ(ui.Calls()[0].type, plat::kMbYesNo | plat::kMbIconWarning);
  EXPECT_NE(Utf8(m_dlg->LogText()).find("Tidewellを終了します()\r\n"), std::string::npos);
}

TEST_F(DialogTest, SettingsRestartWithTheNewPort) {
  t::ScriptedUi ui;
  t::ModalDrivers drivers;
  // Out of range: a warning and the dialog stays; then another port: the
  // restart question, No stays, Yes closes.
  drivers.Expect([&](plat::ui::Dialog& d) {
    EXPECT_FALSE(m_dlg->Menu().IsItemEnabled(1)) << "grayed while the settings dialog runs";
    EXPECT_FALSE(m_dlg->Menu().IsItemEnabled(2));
    plat::ui::Control* edit = d.GetItem(kIdcPort);
    EXPECT_EQ(edit->GetText(), "0");
    // Three refusals: above 65535, below 1, and not a number. Each uses up one of the OK answers
    // queued below, and the dialog must still be modal afterwards.
    for (const char* text : {"70000", "0", "port"}) {
      edit->SetText(text);
      t::ClickButton(*d.GetItem(1));
      EXPECT_TRUE(d.InModal()) << text;
    }
    edit->SetText("11999");
    t::ClickButton(*d.GetItem(1));
    EXPECT_TRUE(d.InModal()) << "No to the restart question";
    t::ClickButton(*d.GetItem(1));
  });
  // Drivers and answers only have to be queued before OnMenuSettings, which runs them all. The
  // five boxes are three warnings (calls 0 to 2), then the restart question twice (calls 3 and 4),
  // first No, then Yes.
  for (int i = 0; i < 3; ++i) ui.ExpectMessageBox(plat::kIdOk);
  ui.ExpectMessageBox(plat::kIdNo);
  ui.ExpectMessageBox(plat::kIdYes);
  m_dlg->OnMenuSettings();
  ASSERT_EQ(ui.Calls().size(), 5u);
  EXPECT_EQ(ui.Calls()[0].text, Cp932("ポート番号は1～65535の範囲で入力して下さい。"));
  EXPECT_EQ(ui.Calls()[3].text, Cp932("プログラムを再起動します。\nよろしいですか？"));
  // The four entries are the program, "/restart", this process's id and the folder. With the id
  // the new program can wait for the old one to exit; see WaitPidOf and WaitForExit below.
  ASSERT_EQ(m_started.size(), 4u);
  EXPECT_EQ(m_started[0], m_root + "/bin/Tidewell");
  EXPECT_EQ(m_started[1], "/restart");
  EXPECT_EQ(m_started[2], std::to_string(getpid()));
  EXPECT_EQ(m_dlg->Result(), 1);
  EXPECT_TRUE(m_dlg->Menu().IsItemEnabled(1));
  // The file is read after Destroy, so the port checked is the one the next start will find.
  m_dlg->Destroy();
  EXPECT_NE(Ini().find("PortNo=11999\r\n"), std::string::npos) << Ini();
}

TEST_F(DialogTest, SettingsThatCannotBeSavedKeepThePortAndSaySo) {
  // The settings folder turned into a file: no write can succeed, not even
  // as root.
  fs::remove_all(m_root + "/Conf");
  std::ofstream(m_root + "/Conf") << "not a folder";
  t::ScriptedUi ui;
  t::ModalDrivers drivers;
  drivers.Expect([](plat::ui::Dialog& d) {
    d.GetItem(kIdcPort)->SetText("11999");
    t::ClickButton(*d.GetItem(1));
  });
  ui.ExpectMessageBox(plat::kIdYes);  // the restart question
  ui.ExpectMessageBox(plat::kIdOk);   // the failed save
  m_dlg->OnMenuSettings();
  ASSERT_EQ(ui.Calls().size(), 2u);
  // The box shows the path in code page 932, while the log file below holds the same path in
  // UTF-16, so the two checks convert it differently.
  const std::string ini = plat::Utf16ToCp932(m_dlg->Service().IniPath());
  EXPECT_EQ(ui.Calls()[1].text, Cp932("設定ファイル[") + ini + Cp932("]の保存に失敗しました。\nポート番号は変更されません。"));
  EXPECT_EQ(ui.Calls()[1].type, plat::kMbOk | plat::kMbIconError);
  EXPECT_TRUE(m_started.empty()) << "no restart on the old port";
  EXPECT_EQ(m_dlg->Result(), 0) << "the receiver keeps running";
  // The port in memory must stay at the old value as well, or the running receiver and its
  // settings would disagree.
  EXPECT_EQ(tidewell::ReceiveConfig::Instance().PortNo, 0);
  EXPECT_TRUE(m_dlg->Menu().IsItemEnabled(1) && m_dlg->Menu().IsItemEnabled(2));
  // Only Conf was replaced, so Log beside it can still be written and must carry the error.
  const std::string log = LogFiles(m_root + "/Log");
  EXPECT_NE(log.find("[ERROR] 設定ファイル[" + Utf8(m_dlg->Service().IniPath()) + "]の保存に失敗しました。"),
            std::string::npos)
      << log;
}

TEST_F(DialogTest, SettingsWithTheSamePortRestartsWithoutAsking) {
  t::ScriptedUi ui;
  t::ModalDrivers drivers;
  // Replaces the fixture's port 0, which the settings dialog would refuse as out of range before
  // it came to compare old and new.
  m_dlg->SetPortText(u"11998");
  drivers.Expect([](plat::ui::Dialog& d) { t::ClickButton(*d.GetItem(2)); });  // Cancel
  m_dlg->OnMenuSettings();
  EXPECT_TRUE(m_started.empty());
  EXPECT_EQ(m_dlg->Result(), 0);
  drivers.Expect([](plat::ui::Dialog& d) {
    EXPECT_EQ(d.GetItem(kIdcPort)->GetText(), "11998");
    t::ClickButton(*d.GetItem(1));
  });
  m_dlg->OnMenuSettings();
  EXPECT_TRUE(ui.Calls().empty()) << "no question for the same port";
  EXPECT_EQ(m_started.size(), 4u);
  EXPECT_EQ(m_dlg->Result(), 1);
}

TEST_F(DialogTest, OnScreenLogLosesItsOlderHalfAtALineEnd) {
  m_dlg->SetLogLimitForTesting(100);
  while (m_dlg->LogText().size() <= 100) m_dlg->AppendLog(u"0123456789\r\n");
  const std::u16string old = m_dlg->LogText();
  m_dlg->AppendLog(u"tail");
  // The cut falls just behind the first CR at or after index 50, half of the limit. With a CR at
  // index 63, for example, 64 characters go and the kept text begins with that line's LF.
  const std::u16string kept = old.substr(old.find(u'\r', 50) + 1);
  const std::u16string now = m_dlg->LogText();
  EXPECT_EQ(now.substr(0, kept.size()), kept) << "everything up to the first CR after half the limit goes";
  EXPECT_LT(now.size(), old.size());
  EXPECT_EQ(now.substr(now.size() - 4), u"tail");
  EXPECT_EQ(now[kept.size() + 4], u'/') << "a new line starts with the UTC prefix";
  EXPECT_NE(m_dlg->GetItem(kIdcLog)->GetTextW().find(u"tail"), std::u16string::npos) << "the edit shows it";
  // A text without a line end: the next one continues the line unprefixed.
  m_dlg->AppendLog(u"more\r\n");
  // "tailmore" and the line end are exactly 10 characters, so a prefix between the two parts would
  // show up here.
  EXPECT_EQ(m_dlg->LogText().substr(m_dlg->LogText().size() - 10), u"tailmore\r\n");
}

TEST_F(DialogTest, TerminateFileEndsTheProgramAfterSixIdleTicks) {
  // An ofstream creates no folders, so this relies on the dialog having made Tidebox at its start.
  const std::string store = m_root + "/Tidebox/";
  std::ofstream(store + "terminate.tidewell") << "";
  m_dlg->OnTimer(kTimerTerminate);
  EXPECT_FALSE(m_dlg->Service().TerminateFlag()) << "the name is matched exactly";
  std::ofstream(store + "Terminate.Tidewell") << "";
  m_dlg->OnTimer(kTimerTerminate);
  EXPECT_TRUE(m_dlg->Service().TerminateFlag());
  EXPECT_FALSE(fs::exists(store + "Terminate.Tidewell"));
  EXPECT_TRUE(fs::exists(store + "terminate.tidewell"));
  // The tick that found the file does not count as idle: five more leave the dialog running, and
  // only a sixth would end it.
  for (int tick = 1; tick <= 5; ++tick) {
    m_dlg->OnTimer(kTimerTerminate);
    EXPECT_EQ(m_dlg->Result(), 0) << tick;
  }
  // Without this reset the very next tick would be the sixth. The count starts again, so five
  // further ticks still end nothing.
  m_dlg->Service().SetIdleTicks(0);  // a PDU came
  for (int tick = 1; tick <= 5; ++tick) m_dlg->OnTimer(kTimerTerminate);
  EXPECT_EQ(m_dlg->Result(), 0);
  m_dlg->OnTimer(kTimerTerminate);
  EXPECT_EQ(m_dlg->Result(), 2) << "the sixth idle tick with every slot free";
  EXPECT_EQ(Utf8(m_dlg->LogText()).find("を終了します("), std::string::npos) << "no stop line";
  m_dlg->Destroy();
  // The fixture's file held PortNo alone. Finding the other keys shows that the full settings were
  // written on this way out too.
  for (const char* key : {"PortNo=", "StoreFolder=", "LogFolder=", "DiskLimitSize="}) {
    EXPECT_NE(Ini().find(key), std::string::npos) << key;
  }
}

TEST(TidewellArguments, WaitPidAndInstanceLock) {
  // "/restart" may stand anywhere but needs its slash and a number after it. A pid of 0 means
  // there is no process to wait for, which WaitForExit below reports as done.
  struct Case {
    std::vector<std::string> args;
    int pid;
  } cases[] = {{{}, 0},
               {{"/restart", "123"}, 123},
               {{"-x", "5", "/restart", "77"}, 77},
               {{"/restart", "0"}, 0},
               {{"/restart", "abc"}, 0},
               {{"/restart"}, 0},
               {{"restart", "12"}, 0}};
  for (const Case& c : cases) EXPECT_EQ(CTidewellApp::WaitPidOf(c.args), c.pid);
  EXPECT_TRUE(CTidewellApp::WaitForExit(0, 10000));
  // This process cannot end while it waits for itself, so the time limit must run out.
  EXPECT_FALSE(CTidewellApp::WaitForExit(getpid(), 10)) << "a running process";

  char templ[] = "/tmp/tidewell-lock-XXXXXX";
  std::string dir = mkdtemp(templ);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // The lock file is placed by XDG_RUNTIME_DIR, so the program's folder need not exist as long as
  // the lock can be taken.
  const std::u16string program = u"\\nowhere\\bin\\";
  {
    // Both objects live in one process, so the lock must tell two holders apart even there. The
    // block ends their lives, which releases the lock for the third object.
    CTidewellApp first, second;
    EXPECT_EQ(first.TakeInstanceLock(program), plat::InstanceLockResult::kAcquired);
    EXPECT_EQ(second.TakeInstanceLock(program), plat::InstanceLockResult::kHeldElsewhere) << "a second instance";
    EXPECT_TRUE(fs::exists(dir + "/Tidewell.lock"));
  }
  CTidewellApp again;
  EXPECT_EQ(again.TakeInstanceLock(program), plat::InstanceLockResult::kAcquired) << "free once the first ends";
  unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(dir);
}

// No lock file can be had (folders at both names, which stops root too):
// the log of the program's tree and stderr name the file and the error.
TEST(TidewellArguments, AnInstanceLockThatCannotBeTakenIsReported) {
  char templ[] = "/tmp/tidewell-lock-XXXXXX";
  std::string dir = mkdtemp(templ);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  fs::create_directories(dir + "/bin");
  // A folder cannot be opened as a lock file. The variable is set first because the lock's place
  // depends on it.
  fs::create_directories(plat::InstanceLock::LockFilePath(CTidewellApp::kInstanceLockName));
  const std::string file = plat::InstanceLock::UserLockFilePath(CTidewellApp::kInstanceLockName);
  fs::create_directories(file);
  std::u16string program = plat::Utf8ToUtf16(dir + "/bin/");
  for (char16_t& c : program) {
    if (c == u'/') c = u'\\';
  }
  CTidewellApp app;
  testing::internal::CaptureStderr();
  EXPECT_EQ(app.TakeInstanceLock(program), plat::InstanceLockResult::kFailed);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string want = "Tidewellの多重起動確認用ファイル[" + file + "]が開けないため、起動できません。";
  // Position 0 means the message opens the stderr output, with nothing printed before it.
  EXPECT_EQ(err.find(want), 0u) << err;
  EXPECT_NE(err.find("The directory name is invalid. (267)"), std::string::npos) << err;
  const std::string log = LogFiles(dir + "/Log");
  EXPECT_NE(log.find("[ERROR] " + want), std::string::npos) << log;
  unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(dir);
}

TEST(TidewellArguments, RestartStartsTheProgramInTheGivenFolder) {
  char templ[] = "/tmp/tidewell-start-XXXXXX";
  std::string dir = mkdtemp(templ);
  // After -c and the script, sh takes the next arguments as $0 and $1, so the file shows both the
  // working folder and the arguments passed on.
  ASSERT_TRUE(StartProcess("/bin/sh", {"-c", "pwd > started; echo \"$0 $1\" >> started", "/restart", "42"}, dir));
  std::string text;
  // The shell writes two lines in two steps, so the loop waits for the second line end, for about
  // 2 seconds at most. With no line end yet, npos + 1 wraps to 0 and the outer search also finds
  // nothing, so the wait goes on.
  for (int i = 0; i < 200 && text.find('\n', text.find('\n') + 1) == std::string::npos; ++i) {
    usleep(10000);
    std::ifstream f(dir + "/started");
    text.assign(std::istreambuf_iterator<char>(f), {});
  }
  EXPECT_EQ(text, dir + "\n/restart 42\n");
  fs::remove_all(dir);
}

TEST(AutoResize, FlagsRefusalsAndRelayout) {
  ASSERT_TRUE(t::StartApp());
  plat::ui::Window top, parent, child;
  ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 800, 600}, 0));
  ASSERT_TRUE(parent.Create(&top, Rect{0, 0, 400, 300}, plat::ui::kStyleVisible));
  ASSERT_TRUE(child.Create(&parent, Rect{10, 20, 110, 70}, plat::ui::kStyleVisible));
  CAutoResize r;
  struct Case {
    int flags;
    bool ok;
  } cases[] = {{0x50, false}, {0x13, false}, {0x2C, false}, {0x0A, true}, {0x32, true}, {0x45, true}};
  // All six calls name the same child. The three refused ones add nothing and the three accepted
  // ones share one entry, hence the size of 1 below.
  for (const Case& c : cases) EXPECT_EQ(r.AddControl(&child, c.flags), c.ok) << c.flags;
  EXPECT_FALSE(r.AddControl(nullptr, 0x0A));
  EXPECT_EQ(r.Specs().size(), 1u) << "one entry per control, updated";
  // Flags of 0 take the control out of the table, and the call succeeds only if it was in there.
  EXPECT_TRUE(r.AddControl(&child, 0));
  EXPECT_FALSE(r.AddControl(&child, 0)) << "nothing left to remove";

  // The parent grows by 200 both ways. For 0x0A the right edge goes from 110 to 310 and the bottom
  // from 70 to 270; for 0x32 left and right both gain 200; for 0x45 the width becomes 100 / 400 *
  // 600 = 150, so the right edge is 10 + 150 = 160.
  struct Layout {
    int flags;
    Rect after;  // parent resized from 400 x 300 to 600 x 500
  } layouts[] = {
      {0x0A, {10, 20, 310, 270}},   // right and bottom edges follow
      {0x32, {210, 20, 310, 70}},    // moves with the right edge, keeps its size
      {0x45, {10, 20, 160, 70}},     // left and top kept, width in proportion (100/400 of 600)
  };
  for (const Layout& l : layouts) {
    // Both windows go back to their starting places, since the previous round left them resized.
    parent.Move(Rect{0, 0, 400, 300});
    child.Move(Rect{10, 20, 110, 70});
    CAutoResize one;
    // Must come before the parent is resized: Relayout is given only the parent at its new size,
    // so the old proportions have to be taken here.
    ASSERT_TRUE(one.AddControl(&child, l.flags));
    parent.Move(Rect{0, 0, 600, 500});
    ASSERT_TRUE(one.Relayout(&parent));
    Rect got = child.GetWindowRect();
    EXPECT_EQ(got.left, l.after.left) << l.flags;
    EXPECT_EQ(got.top, l.after.top) << l.flags;
    EXPECT_EQ(got.right, l.after.right) << l.flags;
    EXPECT_EQ(got.bottom, l.after.bottom) << l.flags;
  }
}

}  // namespace
