/*
 * Exercises the platform layer's process, system, shell and file-attribute calls, mostly against
 * temporary folder trees in which made-up process folders, mount tables and settings files take
 * the place of the machine's own. Paths appear in two forms: Win gives the program's form with
 * backslashes in CP932, Sys and Root give the system's form in UTF-8, and many checks compare a
 * result in one form with input given in the other. Tests of failing calls read GetLastError
 * directly after the failure. ScopedEnv keeps environment changes inside one test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "platform/sys/file_attributes.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/process.h"
#include "platform/sys/shell.h"
#include "platform/sys/system_info.h"
#include "tests/platform/sys/TempTree.h"

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    // The old value is recorded at the first Set of a name and not again. The desktop test sets
    // XDG_DESKTOP_DIR to null and later to a path; recording twice would restore the null instead
    // of the value from before the test.
    if (!m_saved.count(name)) {
      const char* old = std::getenv(name);
      // Copied at once, because the setenv below may invalidate the pointer from getenv. nullopt
      // stands for "was not set", which differs from set but empty.
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Variables that did not exist before are removed again, not left behind as empty ones.
    for (auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// Permission bits with set-id and sticky bits, without the file type. A path that cannot be read
// gives 0, so a missing file fails a comparison with a real mode.
mode_t ModeOf(const std::string& systemPath) {
  struct stat st {};
  return ::stat(systemPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ProcessSnapshot, ImageNamesFromTheExecutableLinks) {
  TempTree t;
  for (const char* pid : {"123", "45", "7", "9", "self", "0"}) t.Folder(pid);
  t.Link("/opt/x/bin/Quintara", "123\\exe");
  t.Link("/opt/y/Tidewell (deleted)", "45\\exe");  // replaced while it runs
  t.Link("/usr/bin/\xE8\xA1\xA8", "9\\exe");       // "表" in UTF-8
  t.Link("/usr/bin/sleep", "self\\exe");           // not a process folder
  // 7 has no link: a kernel thread, or a process that ended meanwhile.
  std::vector<plat::ProcessEntry> list;
  ASSERT_TRUE(plat::SnapshotProcesses(&list, t.Root()));
  // Six folders give three entries: self has a link but no number for a name, and 7 and 0 have no
  // link.
  ASSERT_EQ(list.size(), 3u);
  // The order is by number: 9, 45, 123. Sorted as text, 123 would come first.
  EXPECT_EQ(list[0].pid, 9);
  // The name arrives in CP932, where the second byte of this character is 0x5C, the backslash.
  // Cutting the folder part off at the last such byte would split the character.
  EXPECT_EQ(list[0].imageName, "\x95\x5C");
  EXPECT_EQ(list[1].pid, 45);
  // The " (deleted)" mark that Linux appends to the link's target is not part of the name.
  EXPECT_EQ(list[1].imageName, "Tidewell");
  EXPECT_EQ(list[2].pid, 123);
  EXPECT_EQ(list[2].imageName, "Quintara");

  EXPECT_FALSE(plat::SnapshotProcesses(&list, t.Root() + "/missing"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);

  // The real table holds this test itself.
  ASSERT_TRUE(plat::SnapshotProcesses(&list));
  const std::string self = plat::GetModuleFileName();
  bool found = false;
  // An image name is the last part of the module's path, so the ends are compared. The size test
  // comes first: with a longer image name the subtraction would wrap around and compare would
  // throw.
  for (const auto& p : list) found |= p.pid == ::getpid() && self.size() > p.imageName.size() &&
                                      self.compare(self.size() - p.imageName.size(), std::string::npos, p.imageName) == 0;
  EXPECT_TRUE(found) << self;
}

TEST(ProcessSnapshot, CurrentDirectoryRoundTrip) {
  TempTree t;
  // A name ending in the byte 0x5C, which the path conversion must not take for a separator.
  t.Folder("\x95\x5C");
  const std::string before = plat::GetCurrentDirectory();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(plat::SetCurrentDirectory(t.Win("\x95\x5C")));
  EXPECT_EQ(plat::GetCurrentDirectory(), t.Win("\x95\x5C"));
  EXPECT_FALSE(plat::SetCurrentDirectory(t.Win("missing")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_TRUE(plat::SetCurrentDirectory(before));
}

TEST(SystemInfo, LinuxIsSixOneAndMachinesMapToArchitectures) {
  EXPECT_EQ(plat::GetVersion().major, 6u);
  EXPECT_EQ(plat::GetVersion().minor, 1u);
  struct Case {
    const char* machine;
    uint16_t arch;
  } cases[] = {
      {"x86_64", plat::kProcessorArchitectureAmd64}, {"aarch64", plat::kProcessorArchitectureArm64},
      {"i686", plat::kProcessorArchitectureIntel},   {"i386", plat::kProcessorArchitectureIntel},
      {"armv7l", plat::kProcessorArchitectureArm},   {"riscv64", plat::kProcessorArchitectureUnknown},
      {"", plat::kProcessorArchitectureUnknown},
  };
  // Unlisted machines, riscv64 and the empty name among them, map to Unknown.
  for (const auto& c : cases) EXPECT_EQ(plat::ProcessorArchitectureOfMachine(c.machine), c.arch) << c.machine;
}

TEST(DesktopFolder, FollowsUserDirsThenEnvironmentThenHome) {
  TempTree t;
  ScopedEnv env;
  // HOME points into the tree and both XDG variables are cleared, so the settings of whoever runs
  // the test cannot decide the result.
  env.Set("HOME", t.Root().c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_DESKTOP_DIR", nullptr);
  std::string folder;

  // Nothing set: ~/Desktop, made when missing.
  ASSERT_TRUE(plat::GetDesktopFolder(&folder, true));
  EXPECT_EQ(folder, t.Win("Desktop"));
  EXPECT_EQ(plat::GetEntryKind(folder), plat::EntryKind::kFolder);

  // The environment counts when the file does not set the key.
  t.Folder(".config");
  // The file exists but sets another key, so the lookup has to go on to the environment.
  t.File(".config\\user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
  env.Set("XDG_DESKTOP_DIR", (t.Root() + "/envdesk").c_str());
  ASSERT_TRUE(plat::GetDesktopFolder(&folder, true));
  EXPECT_EQ(folder, t.Win("envdesk"));

  // The file's last assignment counts; $HOME is expanded.
  t.File(".config\\user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"$HOME/old\"\n  XDG_DESKTOP_DIR=\"$HOME/\xE3\x83\x87\xE3\x82\xB9\xE3\x82\xAF\"\n");
  // The environment still names envdesk here, so this also shows that the file wins over it. The
  // second assignment counts despite its leading blanks.
  ASSERT_TRUE(plat::GetDesktopFolder(&folder, true));
  EXPECT_EQ(folder, t.Win("\x83\x66\x83\x58\x83\x4E"));  // "デスク" in CP932

  // XDG_CONFIG_HOME moves the file; an absolute value is taken as it is.
  t.Folder("cfg");
  t.File("cfg\\user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + t.Root() + "/abs desk\"\n");
  env.Set("XDG_CONFIG_HOME", (t.Root() + "/cfg").c_str());
  // With false the folder is looked for but not created; the same call with true then makes it.
  EXPECT_FALSE(plat::GetDesktopFolder(&folder, false));  // missing and not to be made
  ASSERT_TRUE(plat::GetDesktopFolder(&folder, true));
  EXPECT_EQ(folder, t.Win("abs desk"));

  // A file where the folder should be.
  t.File("cfg\\user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/plain\"\n");
  t.File("plain", "x");
  EXPECT_FALSE(plat::GetDesktopFolder(&folder, true));
}

TEST(ShellLink, SavedAsAnExecutableDesktopEntry) {
  TempTree t;
  t.Folder("desk");
  // The blank and the dollar sign are there to force quoting in the Exec line.
  t.Folder("I $x\\bin");
  plat::ShellLink link;
  link.target = t.Win("I $x\\bin\\Quintara.bat");
  link.workingFolder = t.Win("I $x\\bin");
  link.description = "Quintara\x82\xD6\x82\xCC\x83\x56\x83\x87\x81\x5B\x83\x67\x83\x4A\x83\x62\x83\x67";  // へのショートカット
  link.iconFile = t.Win("I $x\\bin\\Quintara.ico");
  // An older file with mode 0600 is in the way, so the save has to replace both its text and its
  // mode.
  t.File("desk\\QNR.desktop", "old");
  ::chmod(t.Sys("desk\\QNR.desktop").c_str(), 0600);
  ASSERT_EQ(plat::SaveShellLink(t.Win("desk\\QNR.desktop"), link), plat::kSOk);
  const std::string bin = t.Root() + "/I $x/bin";
  // Name comes from the file's own name, QNR. In Exec the dollar sign carries two backslashes in
  // the file: one quotes it within the command's double quotes, the other escapes that backslash
  // in the entry's string syntax. Path and Icon are no command lines and keep blank and dollar as
  // they are.
  EXPECT_EQ(t.Read("desk\\QNR.desktop"),
            "[Desktop Entry]\nType=Application\nName=QNR\n"
            "Comment=Quintara\xE3\x81\xB8\xE3\x81\xAE\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xBC\xE3\x83\x88\xE3\x82\xAB\xE3\x83\x83"
            "\xE3\x83\x88\n"
            "Exec=\"" + t.Root() + "/I \\\\$x/bin/Quintara.bat\"\n"
            "Path=" + bin + "\nIcon=" + bin + "/Quintara.ico\n");
  EXPECT_EQ(ModeOf(t.Sys("desk\\QNR.desktop")), 0755u);
  EXPECT_FALSE(t.Has("desk\\QNR.desktop.$tmp"));

  link.target.clear();
  EXPECT_EQ(plat::SaveShellLink(t.Win("desk\\X.desktop"), link), plat::kEInvalidArg);
  link.target = t.Win("I $x\\bin\\Quintara.bat");
  t.File("file", "x");
  // The parent is a plain file, so nothing can be created below it.
  int32_t r = plat::SaveShellLink(t.Win("file\\QNR.desktop"), link);
  EXPECT_LT(r, 0);
  EXPECT_EQ(r, plat::HresultFromWin32(plat::kErrorPathNotFound));
}

TEST(FileAttributes, ReadOnlyAndDriveTypes) {
  TempTree t;
  t.File("f", "x");
  t.Folder("cd\\sub");
  ::chmod(t.Sys("f").c_str(), 0444);
  EXPECT_EQ(plat::GetFileAttributes(t.Win("f")), plat::kFileAttributeReadOnly);
  ASSERT_TRUE(plat::SetFileAttributes(t.Win("f"), plat::kFileAttributeNormal));
  EXPECT_EQ(plat::GetFileAttributes(t.Win("f")), plat::kFileAttributeNormal);
  // The owner's write bit comes back and nothing more: 0444 becomes 0644.
  EXPECT_EQ(ModeOf(t.Sys("f")), 0644u);
  EXPECT_EQ(plat::GetFileAttributes(t.Win("cd")), plat::kFileAttributeDirectory);
  EXPECT_EQ(plat::GetFileAttributes(t.Win("gone")), plat::kInvalidFileAttributes);

  // A mount table naming the tree's "cd" folder (a blank escaped) as a CD.
  t.Folder("c d");
  const std::string root = t.Root();
  // The first line mounts the root and so covers the whole tree; the later ones must win by their
  // longer mount points. The cdx line begins with the same letters as cd but is a different
  // folder.
  t.File("mountinfo",
         "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
         "30 22 11:0 / " + root + "/cd ro - iso9660 /dev/sr0 ro\n"
         "31 22 11:1 / " + root + "/c\\040d ro master:3 - udf /dev/sr1 ro\n"
         "32 22 0:5 / " + root + "/cdx rw - tmpfs tmpfs rw\n");
  const std::string table = t.Sys("mountinfo");
  EXPECT_EQ(plat::GetDriveType(t.Win("cd\\sub"), table), plat::kDriveCdRom);
  // Found only if \040 in the table is read as a blank.
  EXPECT_EQ(plat::GetDriveType(t.Win("c d"), table), plat::kDriveCdRom);
  EXPECT_EQ(plat::GetDriveType(t.Win("f"), table), plat::kDriveFixed);
  // A path that does not exist is reported as such, although the root mount would cover it.
  EXPECT_EQ(plat::GetDriveType(t.Win("nothing"), table), plat::kDriveNoRootDir);
  EXPECT_EQ(plat::GetDriveType(t.Win("f"), t.Sys("no-table")), plat::kDriveUnknown);
  EXPECT_EQ(plat::GetDriveType(t.Win("f")), plat::kDriveFixed);  // the build tree is no CD
}

}  // namespace

// The desktop's opener as scripts: one that finds no viewer (status 3, as
// xdg-open ends then), one that hands the document on and ends with 0, one
// that stays as a viewer does; and one that is not there.
TEST(OpenDocument, TheOpenersOutcomeIsReported) {
  TempTree t;
  t.File("guide.pdf", "%PDF");
  struct Case {
    const char* name;
    const char* script;  // empty: no opener at all
    bool opened;
  } cases[] = {
      {"no viewer", "exit 3", false},
      {"handed on", "exit 0", true},
      {"a viewer runs", "sleep 3", true},
      {"no opener", "", false},
  };
  for (const Case& c : cases) {
    // The case's index names its script, open-0 to open-3. The subtraction needs c to be a
    // reference into the array, not a copy.
    const std::string opener = t.Sys(std::string("open-") + std::to_string(&c - cases));
    if (*c.script != '\0') {
      // The script first writes its argument to a file beside itself, before it exits or sleeps,
      // for the check below.
      t.File(std::string("open-") + std::to_string(&c - cases),
             std::string("#!/bin/sh\necho \"$1\" > \"$0.arg\"\n") + c.script + "\n");
      ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    }
    // In the first case the script starts properly and ends with 3, so a successful start alone
    // must not count as opened.
    EXPECT_EQ(plat::OpenDocument(t.Win("guide.pdf"), opener, 500), c.opened) << c.name;
    if (*c.script != '\0') {
      // The opener got the document in the system's form.
      std::ifstream arg(opener + ".arg");
      std::string line;
      std::getline(arg, line);
      EXPECT_EQ(line, t.Sys("guide.pdf")) << c.name;
    }
  }
}
