/*
 * Checks how a path is split into drive, root mark, folder and file name, and how those parts are
 * joined back into a full path and a folder path. Table rows go through the constructor and are
 * compared getter by getter, including names whose two-byte characters end in a backslash or bar
 * byte. Further tests cover FTP paths with their login data, a kind without path rules, and the
 * length limits of parts and joined paths.
 */
#include "core/PathInfo.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* path;
  const char* drive;
  const char* root;
  const char* folder;
  const char* file;
  const char* full;
  const char* folderPath;
};

// This binary's literals are CP932: "表" and "ソ" end with 0x5C, "ポ" with 0x7C.
TEST(PathInfo, SplitsLocalPathsAndJoinsThemAgain) {
  // Built in another encoding, the rows below would still compile but hold no 0x5C inside a
  // character, so a splitter that cuts at trail bytes would pass unnoticed.
  ASSERT_EQ(std::string("表ソポ"), "\x95\x5C\x83\x5C\x83\x7C");
  // A slash at the root comes back as a backslash while later ones are kept: C:/data/a.dcm rejoins
  // as C:\data/a.dcm.
  const SplitCase cases[] = {
      {"C:\\data\\a.dcm", "C:", "\\", "data\\", "a.dcm", "C:\\data\\a.dcm", "C:\\data\\"},
      {"a.dcm", "", "", "", "a.dcm", "a.dcm", ""},
      {"C:/data/a.dcm", "C:", "\\", "data/", "a.dcm", "C:\\data/a.dcm", "C:\\data/"},
      {"\\表\\ソ.dcm", "", "\\", "表\\", "ソ.dcm", "\\表\\ソ.dcm", "\\表\\"},
      {"C:\\検査\\表", "C:", "\\", "検査\\", "表", "C:\\検査\\表", "C:\\検査\\"},
      {"D:\\ポ|\\表ソ\\結果ポ.csv", "D:", "\\", "ポ|\\表ソ\\", "結果ポ.csv", "D:\\ポ|\\表ソ\\結果ポ.csv",
       "D:\\ポ|\\表ソ\\"},
      {"rel\\sub\\x", "", "", "rel\\sub\\", "x", "rel\\sub\\x", "rel\\sub\\"},
      {"\\a.b\\c", "", "\\", "a.b\\", "c", "\\a.b\\c", "\\a.b\\"},
      {"\\tmp\\.profile", "", "\\", "tmp\\", ".profile", "\\tmp\\.profile", "\\tmp\\"},
      {"C:\\", "C:", "\\", "", "", "C:\\", "C:\\"},
      {"C:a.dcm", "C:", "", "", "a.dcm", "C:a.dcm", "C:"},
      {"", "", "", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    PathInfo p(c.path);
    EXPECT_EQ(p.GetKind(), PathInfo::kLocal);
    EXPECT_EQ(p.GetDrive(), c.drive) << c.path;
    EXPECT_EQ(p.GetRootMark(), c.root) << c.path;
    EXPECT_EQ(p.GetFolder(), c.folder) << c.path;
    EXPECT_EQ(p.GetFileName(), c.file) << c.path;
    EXPECT_EQ(p.GetFullPath(), c.full) << c.path;
    EXPECT_EQ(p.GetFolderPath(), c.folderPath) << c.path;
  }
}

TEST(PathInfo, FtpPathsKeepTheirLeadingSeparatorAndTheServer) {
  PathInfo p;
  p.SetServer("192.168.0.5");
  p.SetUser("ct");
  p.SetPassword("pw");
  p.SetFtpFilePath("/images/表.dcm");
  EXPECT_EQ(p.GetKind(), PathInfo::kFtp);
  EXPECT_EQ(p.GetFolder(), "/images/");
  EXPECT_EQ(p.GetFileName(), "表.dcm");
  EXPECT_EQ(p.GetFullPath(), "/images/表.dcm");
  EXPECT_EQ(p.GetFolderPath(), "/images/");
  // FTP parsing drops the drive and leaves the root mark empty; the leading slash belongs to the
  // folder.
  p.SetFtpFilePath("C:/x/a");
  EXPECT_EQ(p.GetDrive(), "");
  EXPECT_EQ(p.GetRootMark(), "");
  EXPECT_EQ(p.GetFullPath(), "/x/a");

  PathInfo copy(p);
  // Switching to a local path changes the kind but keeps the login.
  copy.SetFilePath("C:\\a.dcm");
  EXPECT_EQ(copy.GetKind(), PathInfo::kLocal);
  EXPECT_EQ(copy.GetServer(), "192.168.0.5");
  EXPECT_EQ(copy.GetUser(), "ct");
  EXPECT_EQ(copy.GetPassword(), "pw");
  PathInfo assigned;
  assigned = p;
  EXPECT_EQ(assigned.GetFullPath(), "/x/a");
  EXPECT_EQ(assigned.GetServer(), "192.168.0.5");
}

TEST(PathInfo, UnknownKindGivesEmptyPaths) {
  struct Other : PathInfo {
    // The base constructor has already split a valid path, so the empty results come from the kind
    // alone.
    Other() : PathInfo("C:\\a\\b.dcm") { m_kind = 2; }
  } other;
  EXPECT_EQ(other.GetFullPath(), "");
  EXPECT_EQ(other.GetFolderPath(), "");
}

// Parts longer than the splitter's buffers give an empty location rather
// than a shortened path that could name another file.
TEST(PathInfo, OverlongPartsAndPaths) {
  const std::string f255 = std::string(254, 'f') + "\\";
  const std::string f256 = std::string(255, 'f') + "\\";
  const std::string n255(255, 'n');
  // The extension's limit of 255 counts its dot. Stem and extension are limited separately, so 255
  // letters plus ".x" still fit.
  const std::string e255 = "." + std::string(254, 'e');
  struct Case {
    std::string path;
    bool fits;
  } cases[] = {
      {"\\" + f255 + "a", false},  // with the root mark the folder part is 256
      {f255 + "a", true},
      {f256 + "a", false},
      {n255 + ".x", true},
      {n255 + "n.x", false},
      {"a" + e255, true},
      {"a" + e255 + "e", false},
  };
  for (const Case& c : cases) {
    PathInfo p(c.path);
    if (c.fits) {
      EXPECT_EQ(p.GetFullPath(), c.path) << c.path.size();
    } else {
      EXPECT_EQ(p.GetFolder(), "") << c.path.size();
      // One overlong part discards the others too: the first row's one-letter name would fit, yet
      // comes back empty.
      EXPECT_EQ(p.GetFileName(), "") << c.path.size();
      EXPECT_EQ(p.GetFullPath(), "") << c.path.size();
    }
  }
  // A rebuilt path holds at most 259 characters.
  const std::string folder = std::string(200, 'd') + "\\";
  // 3 characters for drive and root, 201 for the folder and 55 for the name make 259.
  PathInfo longest("C:\\" + folder + std::string(55, 'x'));
  EXPECT_EQ(longest.GetFullPath().size(), 259u);
  PathInfo tooLong("C:\\" + folder + std::string(56, 'x'));
  // At 260 characters only the join fails; the parts stay readable.
  EXPECT_EQ(tooLong.GetFileName().size(), 56u);
  EXPECT_EQ(tooLong.GetFullPath(), "");
  EXPECT_EQ(tooLong.GetFolderPath(), "C:\\" + folder);
}

}  // namespace
