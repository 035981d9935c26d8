/*
 * Checks how the program starts and ends: the paths it derives from its own file name, loading the
 * data, refusing to start, ending the receiver process, and the About box. The application object
 * runs on the fixture's temporary tree and looks for receivers in a private proc tree that lists
 * only the dummy processes started here. A refused start must leave settings, files and processes
 * untouched, while a normal exit ends the receiver. Boxes and modal dialogs are scripted, so their
 * answers and drivers are set up before the call that opens them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include "platform/sys/message_box.h"
#include "tests/ui/UiAppFixture.h"
#include "ui/QuintaraApp.h"
#include "ui/QuintaraDlg.h"

namespace t = plat::ui::testing;
namespace fs = std::filesystem;

namespace {

// The ini name is the file name with its last extension replaced, so "Quintara.v2.exe" keeps
// ".v2". The root is the path with the file name and its folder removed, keeping the trailing
// backslash: "C:\Quintara\bin\Quintara.exe" gives "C:\Quintara\". With fewer than two levels above
// the file, as in "bin\Quintara.exe", the root is empty. A search byte by byte would split "表.exe"
// inside its first character.
TEST(StartupPaths, IniNameAndRootFromTheProgramFile) {
  struct Case {
    std::string program, ini, root;
  };
  const Case cases[] = {
      {"C:\\Quintara\\bin\\Quintara.exe", "Quintara.ini", "C:\\Quintara\\"},
      {"C:\\Quintara\\bin\\Quintara.v2.exe", "Quintara.v2.ini", "C:\\Quintara\\"},
      {"\\opt\\q\\bin\\Quintara", "Quintara.ini", "\\opt\\q\\"},
      {"C:\\bin\\Quintara.exe", "Quintara.ini", "C:\\"},
      {"bin\\Quintara.exe", "Quintara.ini", ""},
      {"Quintara.exe", "Quintara.ini", ""},
      // "表" ends in 0x5C: not a separator.
      {"C:\\表\\Quintara.exe", "Quintara.ini", "C:\\"},
      {"C:\\Q\\bin\\表.exe", "表.ini", "C:\\Q\\"},
  };
  for (const auto& c : cases) {
    const StartupPaths p = DeriveStartupPaths(c.program);
    EXPECT_EQ(p.ini_name, c.ini) << c.program;
    EXPECT_EQ(p.root, c.root) << c.program;
  }
}

// A child started from a copy of sleep(1) under another name.
pid_t StartDummy(const std::string& program) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until exec has run, the child is still a copy of the test program. The loop waits for its exe
  // link to name the new program, at most 200 times 10 ms, or about 2 seconds, and then returns
  // the pid either way.
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::path(program)) break;
    ::usleep(10000);
  }
  return pid;
}
// With WNOHANG, waitpid gives 0 while the child still runs. If the child has ended, this call also
// collects it, so its exit status can't be read afterwards. It works only for children of this
// process.
bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
void Reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Starts two dummy receivers whose names differ only in case and presents them to the application
// in a made-up proc tree. m_dummies[0] is "Tidewell", the one to be ended, and m_dummies[1] is
// "tidewell", which must be spared. The controller is left without folders or settings, because
// setting those up is part of the start-up under test.
class StartupTest : public UiAppTest {
 protected:
  void SetUp() override {
    UiAppTest::SetUp();
    if (IsSkipped()) return;
    ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
    // Dummy receivers in a proc tree of their own: the test ends only the
    // processes it started.
    fs::create_directories(m_root + "/dummies");
    for (const char* name : {"Tidewell", "tidewell"}) {
      const std::string program = m_root + "/dummies/" + name;
      // A copy is needed, not an argument: the program is recognised by where its exe link points,
      // and a copy gives each dummy a path of its own.
      fs::copy_file("/bin/sleep", program);
      const pid_t pid = StartDummy(program);
      fs::create_directories(m_root + "/proc/" + std::to_string(pid));
      fs::create_symlink(program, m_root + "/proc/" + std::to_string(pid) + "/exe");
      m_dummies.push_back(pid);
    }
  }
  void TearDown() override {
    // Each dummy is killed and waited for, so no process or zombie is left for the next test.
    for (pid_t p : m_dummies) Reap(p);
    ::unsetenv("XDG_RUNTIME_DIR");
    UiAppTest::TearDown();
  }
  // The whole program, as main runs it.
  static int RunProgram(CQuintaraApp& app) {
    int argc = 1;
    char name[] = "Quintara";
    char* argv[] = {name, nullptr};
    return app.Run(argc, argv);
  }
  std::unique_ptr<CQuintaraApp> MakeApp() {
    auto app = std::make_unique<CQuintaraApp>(*m_ctl);
    app->m_proc_root = m_root + "/proc";
    // The path ends in bin\Quintara, so the derived root is WinRoot() and the ini name is
    // Quintara.ini. The application works on *m_ctl and must be gone before TearDown; the tests
    // hold it in a local variable.
    app->m_program_path = WinRoot() + "bin\\Quintara";
    return app;
  }
  std::vector<pid_t> m_dummies;
};

TEST_F(StartupTest, EmptyDataFolderLogsLoadDbFailedAndEndsTheReceiverAtExit) {
  auto app = MakeApp();
  app->m_skip_dialog = true;
  // False does not mean a failed start: it also comes back after the main window has been shown
  // and closed normally.
  EXPECT_FALSE(app->InitInstance());
  EXPECT_FALSE(app->m_second_instance);
  EXPECT_TRUE(app->m_running_mutex.Held());
  EXPECT_EQ(m_ctl->m_ini_file_path, WinRoot() + "Conf\\Quintara.ini");
  EXPECT_EQ(m_ctl->m_help_folder, WinRoot() + "Help");
  EXPECT_TRUE(Logged("LoadDB failed."));
  EXPECT_EQ(app->ExitInstance(), 0);
  int status = 0;
  // There is no waiting here, so the receiver must already have ended when ExitInstance returns.
  // The status shows that it got SIGTERM and not SIGKILL.
  ASSERT_EQ(::waitpid(m_dummies[0], &status, WNOHANG), m_dummies[0]) << "\"Tidewell\" ended";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // This pid has been collected and no longer belongs to the test, so TearDown must not signal it.
  // After the erase, index 0 is "tidewell".
  m_dummies.erase(m_dummies.begin());
  EXPECT_TRUE(Running(m_dummies[0])) << "\"tidewell\" keeps running";
}

TEST_F(StartupTest, ATruncatedRecordFileIsLoggedAndPageZeroOpens) {
  fs::create_directories(m_root + "/Data/TestResultDB");
  std::ofstream(m_root + "/Data/TestResultDB/Equipment.tbl", std::ios::binary) << std::string(100, '\x01');
  auto app = MakeApp();
  t::ModalDrivers drivers;
  // Filled in by the driver, because the main window exists only while InitInstance runs.
  int page = -1;
  bool shown = false;
  drivers.Expect([&](plat::ui::Dialog& d) {
    auto& main = static_cast<CQuintaraDlg&>(d);
    page = main.CurrentPage();
    shown = main.Data().m_select_equipment_page.IsVisible();
    main.OnClose();
  });
  // Answers the question asked when the driver closes the main window.
  m_ui->ExpectMessageBox(plat::kIdYes);
  EXPECT_FALSE(app->InitInstance());
  EXPECT_TRUE(Logged("LoadEquipmentDB failed."));
  EXPECT_TRUE(Logged("LoadDB failed."));
  EXPECT_EQ(page, 0);
  EXPECT_TRUE(shown);
  // The unreadable file is compared byte for byte: neither the failed load nor the exit may write
  // over it.
  EXPECT_EQ(std::string(100, '\x01'), ReadFile("Data/TestResultDB/Equipment.tbl")) << "nothing lost";
  EXPECT_NE(ReadFile("Conf/Quintara.ini").find("Window_Maximize=0"), std::string::npos);
}

TEST_F(StartupTest, ASecondInstanceIsRefusedAndEndsNothing) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The lock is held by a separate process, as with a real second start. The child reports over
  // the pipe and then sleeps until it is killed; it leaves through _exit, so it never runs the
  // test program's own clean-up.
  const pid_t holder = ::fork();
  if (holder == 0) {
    plat::InstanceLock lock;
    const char c = lock.Acquire("Quintara.running.mutex") == plat::InstanceLockResult::kAcquired ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried for the lock, so the application cannot start first and win
  // it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  auto app = MakeApp();
  m_ui->ExpectMessageBox(plat::kIdOk);
  EXPECT_EQ(RunProgram(*app), 1);
  ASSERT_EQ(m_ui->Calls().size(), 1u);
  EXPECT_EQ(m_ui->Calls()[0].text, "Already running.");
  EXPECT_EQ(m_ui->Calls()[0].type, plat::kMbOk);
  EXPECT_TRUE(app->m_second_instance);
  EXPECT_TRUE(m_ctl->m_ini_file_path.empty()) << "no start-up step ran";
  EXPECT_TRUE(Running(m_dummies[0])) << "the receiver is left alone";
  EXPECT_TRUE(Running(holder)) << "so is the running instance";
  Reap(holder);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(StartupTest, ADataFolderInsideTheReceivedFilesFolderIsRefusedAndChangesNothing) {
  // The data folder lies inside the received files folder, whose files an import reads and
  // deletes. The original text is kept to show later that the file was not rewritten.
  const std::string ini = "[Quintara]\r\nDataFolder=" + WinRoot() + "Tidebox\\Data\r\n";
  std::ofstream(m_root + "/Conf/Quintara.ini", std::ios::binary) << ini;
  fs::create_directories(m_root + "/Tidebox");
  std::ofstream(m_root + "/Tidebox/a.dcm", std::ios::binary) << "received";
  auto app = MakeApp();
  m_ui->ExpectMessageBox(plat::kIdOk);
  EXPECT_EQ(RunProgram(*app), 1);
  ASSERT_EQ(m_ui->Calls().size(), 1u);
  EXPECT_EQ(m_ui->Calls()[0].text, "データフォルダ[" + WinRoot() + "Tidebox\\Data]と受信フォルダ[" + WinRoot() +
                                      "Tidebox]が重なっています。\n受信画像登録は受信フォルダ内のファイルをすべて読み込んで削除"
                                      "するため、データベースが失われます。\nデータフォルダと受信フォルダを別の場所に設定してください。");
  EXPECT_EQ(m_ui->Calls()[0].type, plat::kMbOk | plat::kMbIconError);
  EXPECT_EQ(ReadFile("Conf/Quintara.ini"), ini) << "the settings are not written back";
  EXPECT_EQ(ReadFile("Tidebox/a.dcm"), "received");
  EXPECT_FALSE(fs::exists(m_root + "/Tidebox/Data"));
  // Only the common part is searched for, so any line about loading the database would fail this,
  // not just the failure message.
  EXPECT_FALSE(Logged("LoadDB"));
  EXPECT_TRUE(Running(m_dummies[0])) << "the receiver is left alone";
}

TEST_F(StartupTest, AboutBoxShowsItsPictureAndCloses) {
  t::ModalDrivers drivers;
  plat::ui::Colour corner = 0;
  plat::ui::Colour centre = 0;
  int width = 0;
  // The drivers are used in order: this one serves the first box and closes it with Enter, the
  // next one serves the second box and presses Escape.
  drivers.Expect([&](plat::ui::Dialog& d) {
    auto& about = static_cast<CAboutDlg&>(d);
    ASSERT_NE(about.Picture(), nullptr);
    width = about.Picture()->Width();
    t::ProcessEvents();
    auto shot = d.CaptureClient();
    const plat::ui::Rect mark = d.GetItem(1088)->GetWindowRect();
    // The two points are taken at the same offsets from the mark as in the picture itself, (1, 1)
    // and (32, 32). They can match at both places only if the picture is drawn at the mark's
    // corner and not scaled.
    corner = t::PixelAt(*shot, mark.left + 1, mark.top + 1);
    centre = t::PixelAt(*shot, mark.left + 32, mark.top + 32);
    t::Key(d, plat::ui::kVkReturn);
  });
  drivers.Expect([&](plat::ui::Dialog& d) { t::Key(d, plat::ui::kVkEscape); });
  CAboutDlg about;
  // DoModal tells the two ways out apart: 1 for Enter and 2 for Escape.
  EXPECT_EQ(about.DoModal(), 1) << "Enter closes the About box";
  EXPECT_EQ(width, 64) << "the picture at its own size";
  // The picture's top-left pixel, drawn at the mark's corner.
  EXPECT_EQ(corner, about.Picture()->Layout().GetPixel(1, 1));
  EXPECT_EQ(centre, about.Picture()->Layout().GetPixel(32, 32));
  CAboutDlg again;
  EXPECT_EQ(again.DoModal(), 2) << "Escape closes it too";
}

TEST_F(StartupTest, ACorruptAboutPictureIsReportedOnce) {
  const unsigned char broken[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H'};
  t::ModalDrivers drivers;
  drivers.Expect([&](plat::ui::Dialog& d) {
    // Each round forces a full repaint. A box that tried to load the picture again while painting
    // would report the error up to five more times.
    for (int i = 0; i < 5; ++i) {
      d.Invalidate();
      d.UpdateWindow();
      t::ProcessEvents();
    }
    EXPECT_EQ(static_cast<CAboutDlg&>(d).Picture(), nullptr);
  });
  m_ui->ExpectMessageBox(plat::kIdOk);
  CAboutDlg about(broken, sizeof broken);
  about.DoModal();
  ASSERT_EQ(m_ui->Calls().size(), 1u) << "one box, not one per paint";
  EXPECT_EQ(m_ui->Calls()[0].text, "Fail CreateStreamOnHGlobal");

  m_ui->ExpectMessageBox(plat::kIdOk);
  drivers.Expect([](plat::ui::Dialog&) {});
  // The same bytes with a length of zero take the other failure path: the missing data is reported
  // with its own message, before any decoding is tried.
  CAboutDlg empty(broken, 0);
  empty.DoModal();
  EXPECT_EQ(m_ui->Calls().back().text, "Fail SizeofResource");
}

}  // namespace
