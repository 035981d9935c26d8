#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "installer/setup/SetupFunctions.h"
#include "platform/sys/file_attributes.h"
#include "platform/sys/last_error.h"
#include "tests/installer/SetupFixture.h"

namespace setuptest {
namespace {

#define HYO "\x95\x5C"  // CP932 "表": its trail byte is a backslash

TEST(CreateFolderPath, SeparatorsLimitAndWhatIsInTheWay) {
  TempTree t;
  t.File("file", "x");
  const std::string base = t.Win("");
  struct Case {
    std::string path;
    bool ok;
    const char* made;  // a folder that must exist afterwards (relative to the tree)
  } cases[] = {
      {base + "/a/b", true, "a\\b"},
      {base + "\\" HYO "\\" HYO, true, HYO "\\" HYO},  // the trail byte is no separator...
      {base + "\\c" HYO, true, "c" HYO},               // ...also at the end: the "\" is still added
      {base + "\\d\\", true, "d"},
      {base + "\\file\\sub", false, nullptr},
      {base + "\\file", false, nullptr},
      {"", false, nullptr},
      {base + "\\" + std::string(259 - base.size() - 2, 'x'), true, nullptr},  // 259 with its "\"
      {base + "\\" + std::string(259 - base.size() - 1, 'y'), false, nullptr},  // 260
  };
  for (const auto& c : cases) {
    EXPECT_EQ(larkspan::CreateFolderPath(c.path), c.ok) << plat::Cp932ToUtf8(c.path);
    if (c.made) {
      EXPECT_TRUE(larkspan::IsExistingFolder(t.Win(c.made))) << c.made;
    }
  }
  EXPECT_FALSE(t.Has(std::string(259 - base.size() - 1, 'y')));
  EXPECT_TRUE(larkspan::IsExistingFolder(base));
  EXPECT_FALSE(larkspan::IsExistingFolder(t.Win("file")));
  EXPECT_FALSE(larkspan::IsExistingFolder(t.Win("gone")));
}

TEST(MoveFilesByPattern, MatchesWithoutCaseReplacesAndSkipsFolders) {
  TempTree t;
  t.Folder("bin\\help.PDF.d");
  t.File("bin\\HELP.pdf", "new guide");
  t.File("bin\\Help.pdf.bak", "keep");
  t.Folder("Help");
  t.File("Help\\HELP.pdf", "old guide");
  ASSERT_TRUE(larkspan::MoveFilesByPattern(t.Win("bin"), t.Win("Help"), "Help.pdf"));
  EXPECT_EQ(t.Read("Help\\HELP.pdf"), "new guide");
  EXPECT_FALSE(t.Has("bin\\HELP.pdf"));
  EXPECT_TRUE(t.Has("bin\\Help.pdf.bak"));

  // Folders match but are not moved; the target is made when missing.
  ASSERT_TRUE(larkspan::MoveFilesByPattern(t.Win("bin"), t.Win("new\\deep"), "help.pdf*"));
  EXPECT_EQ(t.Read("new\\deep\\Help.pdf.bak"), "keep");
  EXPECT_TRUE(larkspan::IsExistingFolder(t.Win("bin\\help.PDF.d")));

  plat::SetLastError(0);
  EXPECT_FALSE(larkspan::MoveFilesByPattern(t.Win("bin"), t.Win("Help"), "Help.pdf"));  // no match
  EXPECT_FALSE(larkspan::MoveFilesByPattern(t.Win("gone"), t.Win("Help"), "*"));
  t.File("plain", "x");
  t.File("bin\\a.ini", "a");
  EXPECT_FALSE(larkspan::MoveFilesByPattern(t.Win("bin"), t.Win("plain"), "a.ini"));
  EXPECT_TRUE(t.Has("bin\\a.ini"));
}

TEST(MoveFilesByPattern, ReadOnlyFilesLoseTheAttributeOnlyWhenTheyComeFromACdRom) {
  TempTree t;
  t.Folder("cd");
  t.Folder("disk");
  for (const char* rel : {"cd\\Help.pdf", "disk\\Help.pdf"}) {
    t.File(rel, "guide");
    ::chmod(t.Sys(rel).c_str(), 0444);
  }
  t.File("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 11:0 / " + t.Root() + "/cd ro - iso9660 /dev/sr0 ro\n");
  ASSERT_TRUE(larkspan::MoveFilesByPattern(t.Win("cd"), t.Win("to-cd"), "*.pdf", t.Sys("mountinfo")));
  ASSERT_TRUE(larkspan::MoveFilesByPattern(t.Win("disk"), t.Win("to-disk"), "*.pdf", t.Sys("mountinfo")));
  EXPECT_EQ(plat::GetFileAttributes(t.Win("to-cd\\Help.pdf")), plat::kFileAttributeNormal);
  EXPECT_EQ(plat::GetFileAttributes(t.Win("to-disk\\Help.pdf")), plat::kFileAttributeReadOnly);
}

TEST(CabinetFileCallback, TargetsInsideTheFolderOnly) {
  const std::string folder = "\\I\\bin";
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"Quintara.bat", true}, {"\x83\x41.txt", true}, {"\x80\xFF", true}, {"..a", true},  {"a..", true},
      {"ab:c", true},         {"a:b", false},           {"", false},        {".", false},   {"..", false},
      {"..\\x", false},       {"a\\b", false},          {"a/b", false},     {"/abs", false}, {"C:x", false},
      {"z:", false},          {"\\x", false},
      // A separator byte refuses the name wherever it stands, also after a
      // lead byte, and so does a lead byte without a trail byte.
      {"\x81/evil", false},    {HYO ".txt", false},      {"a\x81", false},   {"\x81", false}, {"\x81 x", false},
      {std::string(259 - folder.size() - 1, 'n'), true},
      {std::string(259 - folder.size(), 'n'), false},
  };
  for (const auto& c : cases) {
    std::string target = "unchanged";
    EXPECT_EQ(larkspan::CabinetFileCallback(folder, c.name, &target), c.ok) << plat::Cp932ToUtf8(c.name);
    EXPECT_EQ(target, c.ok ? folder + "\\" + c.name : "unchanged");
  }
}

// A child process running a copy of sleep under the given file name.
// (The test is compiled for CP932 text, which <chrono> cannot be, so it
// waits with usleep.)
class RunningCopy {
 public:
  RunningCopy(const TempTree& t, const std::string& name) {
    const std::string path = t.Root() + "/" + name;
    std::filesystem::copy_file("/bin/sleep", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::execl(path.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until exec has happened the child still runs the test binary.
    const std::string link = "/proc/" + std::to_string(m_pid) + "/exe";
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (std::filesystem::read_symlink(link, ec).filename() == name) break;
      ::usleep(10000);
    }
  }
  pid_t Pid() const { return m_pid; }
  ~RunningCopy() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }

 private:
  pid_t m_pid = -1;
};

// The real process table, seen through a tree that lists only this test and
// its child: other programs on the machine (a receiver started by another
// test) must not decide the outcome.
std::string ProcTreeOf(const TempTree& t, const std::string& rel, std::initializer_list<pid_t> pids) {
  std::filesystem::create_directories(t.Root() + "/" + rel);
  for (pid_t p : pids) {
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(p), t.Root() + "/" + rel + "/" + std::to_string(p));
  }
  return t.Root() + "/" + rel;
}

TEST(ProcessCheck, ARunningReceiverByItsExactNameStopsTheInstall) {
  TempTree t;
  larkspan::SetupFields f;
  f.installFolder = t.Win("I");
  f.dataFolder = t.Win("D");
  {
    RunningCopy lower(t, "tidewell");
    larkspan::SystemSetupEnvironment system(ProcTreeOf(t, "p1", {::getpid(), lower.Pid()}));
    ScriptedBoxes boxes;
    boxes.Expect(kCreate, plat::kMbIconQuestion | plat::kMbYesNo, plat::kIdNo);
    EXPECT_EQ(larkspan::RunInstallSequence(system, f), larkspan::InstallResult::kStopped);
    boxes.Verify();
  }
  {
    RunningCopy exact(t, "Tidewell");
    larkspan::SystemSetupEnvironment system(ProcTreeOf(t, "p2", {::getpid(), exact.Pid()}));
    ScriptedBoxes boxes;
    boxes.Expect("Tidewellが起動中です。\nインストールを中止します。", plat::kMbIconError | plat::kMbOk);
    EXPECT_EQ(larkspan::RunInstallSequence(system, f), larkspan::InstallResult::kStopped);
    boxes.Verify();
  }
  // No process table: the click is passed over without a word.
  larkspan::SystemSetupEnvironment noProc(t.Root() + "/no-proc");
  ScriptedBoxes boxes;
  EXPECT_EQ(larkspan::RunInstallSequence(noProc, f), larkspan::InstallResult::kStopped);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_FALSE(t.Has("I"));
}

TEST(PackagePath, BesideTheProgramFile) {
  EXPECT_EQ(larkspan::FolderOfPath("\\opt\\q\\Larkspan"), "\\opt\\q");
  EXPECT_EQ(larkspan::FolderOfPath("\\opt\\" HYO "\\Larkspan"), "\\opt\\" HYO);
  EXPECT_EQ(larkspan::FolderOfPath("\\opt\\x" HYO), "\\opt");
  larkspan::SystemSetupEnvironment system;
  const std::string self = plat::FromSystemPath(std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(system.GetPackagePath(), larkspan::FolderOfPath(self) + "\\Quintara.package");
}

}  // namespace
}  // namespace setuptest
