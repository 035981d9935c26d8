/*
 * Puts the install sequence through whole runs in a test tree and checks the files, settings,
 * modes and desktop entry left behind. A test scripts its message boxes in the order they are due,
 * calls Run with the folders as typed, then compares listings and file text. The runs bear out one
 * order: running programs are looked for, the user is asked, overlapping folders are refused,
 * folders are made, the package is unpacked into bin, and settings and help move out from there.
 * Tests with two clicks depend on what the first one left. SystemCheck tries the version and
 * architecture rules outside the fixture.
 */
#include <sys/stat.h>

#include <filesystem>

#include "installer/setup/SetupFunctions.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/profile.h"
#include "tests/installer/SetupFixture.h"

namespace setuptest {
namespace {

using larkspan::InstallResult;

// Box types are matched along with the texts. The question about an existing folder carries no
// icon, so its tests pass plat::kMbYesNo alone instead of this constant.
constexpr unsigned kQuestionYesNo = plat::kMbIconQuestion | plat::kMbYesNo;
constexpr unsigned kError = plat::kMbIconError | plat::kMbOk;
constexpr unsigned kInfo = plat::kMbIconInformation | plat::kMbOk;

// Permission bits without the file type. A file that cannot be examined gives 0, which fails the
// comparisons with 0755 and 0644 below.
mode_t ModeOf(const std::string& systemPath) {
  struct stat st {};
  return ::stat(systemPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sorted by byte value, so capitals come first and "Tidebox" stands before "bin"; expected lists
// must be written in that order. The error code keeps a missing folder from throwing: it gives an
// empty list, so an empty result alone does not prove that the folder exists.
std::vector<std::string> Names(const std::string& systemFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(systemFolder, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using List = std::vector<std::string>;
// What stays in bin once Quintara.ini and Tidewell.ini have moved to Conf and Help.pdf to Help.
// Saltmere.ini is not moved.
const List kBinAfterInstall = {"Quintara", "Quintara.bat", "Quintara.ico", "Saltmere.ini", "Tidewell"};

TEST_F(SetupTest, FreshInstallLaysOutTheTreeSettingsAndDesktopEntry) {
  // "データ" in the data folder: the settings hold it as CP932 bytes.
  const std::string I = t.Win("q\\I"), D = t.Win("q\\データ");
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  ASSERT_EQ(Run(Fields(I, D)), InstallResult::kCompleted);

  EXPECT_EQ(Names(t.Sys("q\\I")), (List{"Conf", "Help", "Log", "Tidebox", "bin"}));
  EXPECT_EQ(Names(t.Sys("q\\I\\bin")), kBinAfterInstall);
  EXPECT_EQ(Names(t.Sys("q\\I\\Conf")), (List{"Quintara.ini", "Tidewell.ini"}));
  EXPECT_EQ(Names(t.Sys("q\\I\\Help")), List{"Help.pdf"});
  EXPECT_TRUE(Names(t.Sys("q\\I\\Log")).empty());
  EXPECT_TRUE(Names(t.Sys("q\\データ")).empty());
  EXPECT_EQ(t.Read("q\\I\\Help\\Help.pdf"), "%PDF-1.4 guide");

  EXPECT_EQ(t.Read("q\\I\\Conf\\Quintara.ini"), "[Quintara]\r\nDataFolder=" + D + "\r\n");
  // The two folder keys are added behind the template's own text, StoreFolder before LogFolder.
  // Both are built from the install folder, not from the data folder.
  EXPECT_EQ(t.Read("q\\I\\Conf\\Tidewell.ini"),
            kTidewellTemplate + "StoreFolder=" + I + "\\Tidebox\r\nLogFolder=" + I + "\\Log\r\n");

  // Programs and the start script must be executable by everybody; the icon and the settings file
  // must not be.
  for (const char* exe : {"Quintara", "Tidewell", "Quintara.bat"})
    EXPECT_EQ(ModeOf(t.Sys("q\\I\\bin\\") + exe), 0755u) << exe;
  for (const char* data : {"Quintara.ico", "Saltmere.ini"})
    EXPECT_EQ(ModeOf(t.Sys("q\\I\\bin\\") + data), 0644u) << data;

  // The desktop entry is read by the Linux desktop, so it needs system paths with forward slashes.
  // Exec is quoted because it is parsed as a command line; Path and Icon are plain values.
  const std::string bin = t.Root() + "/q/I/bin";
  EXPECT_EQ(t.Read("home\\Desktop\\QNR.desktop"),
            "[Desktop Entry]\nType=Application\nName=QNR\nComment=Quintara\xE3\x81\xB8\xE3\x81\xAE"
            "\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xBC\xE3\x83\x88\xE3\x82\xAB\xE3\x83\x83\xE3\x83\x88\n"
            "Exec=\"" + bin + "/Quintara.bat\"\nPath=" + bin + "\nIcon=" + bin + "/Quintara.ico\n");
  EXPECT_EQ(ModeOf(t.Sys("home\\Desktop\\QNR.desktop")), 0755u);
}

// Installs once into D1, then again with D2 typed in. The DataFolder recorded in Conf wins over
// the typed one, and settings already in Conf are not overwritten, while programs and help are.
TEST_F(SetupTest, OverAnInstallationKeepsConfAndTheRecordedDataFolder) {
  const std::string I = t.Win("I");
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  ASSERT_EQ(Run(Fields(I, t.Win("D1"))), InstallResult::kCompleted);
  boxes.Verify();
  // The programs wrote their own keys meanwhile.
  const std::string quintaraIni = "[Quintara]\r\nDataFolder=" + t.Win("D1") + "\r\nWindow_Maximize=1\r\n";
  // StoreFolder=x and LogFolder=y differ from what the installer would write, so a rewrite of
  // these keys during the second install would show.
  const std::string tidewellIni = "[Receive]\r\nPortNo=104\r\nStoreFolder=x\r\nLogFolder=y\r\nDiskLimitSize=3\r\n";
  t.File("I\\Conf\\Quintara.ini", quintaraIni);
  t.File("I\\Conf\\Tidewell.ini", tidewellIni);
  MakePackageOf("media\\Quintara.package", {{"Quintara", "\x7F" "ELF newer"}, {"Help.pdf", "newer guide"}});

  // Cancel stops before anything is touched.
  boxes.Expect(Installed(t.Win("D1")), plat::kMbIconInformation | plat::kMbOkCancel, plat::kIdCancel);
  EXPECT_EQ(Run(Fields(I, t.Win("D2"))), InstallResult::kStopped);
  EXPECT_EQ(t.Read("I\\bin\\Quintara"), "\x7F" "ELF main program");
  boxes.Verify();

  boxes.Expect(Installed(t.Win("D1")), plat::kMbIconInformation | plat::kMbOkCancel, plat::kIdOk);
  boxes.Expect(kDone, kInfo);
  ASSERT_EQ(Run(Fields(I, t.Win("D2"))), InstallResult::kCompleted);
  EXPECT_EQ(t.Read("I\\Conf\\Quintara.ini"), quintaraIni);
  EXPECT_EQ(t.Read("I\\Conf\\Tidewell.ini"), tidewellIni);
  // The typed D2 is not just left out of the settings, the folder is not made either.
  EXPECT_FALSE(t.Has("D2"));
  EXPECT_EQ(t.Read("I\\bin\\Quintara"), "\x7F" "ELF newer");
  EXPECT_EQ(t.Read("I\\Help\\Help.pdf"), "newer guide");  // replaced
  EXPECT_EQ(Names(t.Sys("I\\bin")), kBinAfterInstall);     // no settings copies left
}

TEST_F(SetupTest, ExistingFolderWithoutDataFolderAsksThenRecordsTheNewOne) {
  t.Folder("I\\Conf");
  // DataFolder is present but empty, which counts as no recorded folder. The user therefore gets
  // the question about an existing folder, not the one that names an installation.
  const std::string own = "; kept\r\n[Quintara]\r\nDataFolder=\r\nCSVSaveFolder=C:\\csv\r\n";
  t.File("I\\Conf\\Quintara.ini", own);

  boxes.Expect(kExisting, plat::kMbYesNo, plat::kIdNo);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  // Answering No leaves the folder as it was: bin, Help, Log and Tidebox have not been made.
  EXPECT_EQ(Names(t.Sys("I")), List{"Conf"});
  boxes.Verify();

  boxes.Expect(kExisting, plat::kMbYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  ASSERT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kCompleted);
  EXPECT_TRUE(t.Has("D"));
  // The value is filled in where the empty key stood. The comment line above and the foreign key
  // below keep their text and place.
  EXPECT_EQ(t.Read("I\\Conf\\Quintara.ini"),
            "; kept\r\n[Quintara]\r\nDataFolder=" + t.Win("D") + "\r\nCSVSaveFolder=C:\\csv\r\n");
  EXPECT_TRUE(t.Has("I\\Conf\\Tidewell.ini"));  // moved in, it was missing
}

// Packages that cannot be installed. The folders stay made, the settings
// copies in bin are written and deleted again, nothing reaches Conf or Help,
// and the failure shows only after all that.
TEST_F(SetupTest, BadPackagesFailAfterTheFoldersAndMoveNothing) {
  // One character too many: with a 40-character path up to "bin\" the name gets 220 letters, and
  // the joined path has 260 where 259 is the most allowed.
  const std::string longName(259 - t.Win("I\\bin\\").size() + 1, 'n');
  struct Case {
    const char* label;
    std::function<void()> make;
    List bin;   // what bin holds afterwards
    List conf;  // and Conf
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(t.Sys("media\\Quintara.package")); }, {}, {}},
      {"not a cabinet", [&] { t.File("media\\Quintara.package", "MSCF but not really"); }, {}, {}},
      {"without Help.pdf", [&] { MakePackage("media\\Quintara.package", false); }, kBinAfterInstall,
       {"Quintara.ini", "Tidewell.ini"}},
      {"climbing", [&] {
         cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"Quintara.bat", kBat}, {"..\\Conf\\Quintara.ini", "x"}});
       }, {}, {}},
      {"slash", [&] { cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"a", "1"}, {"sub/x", "2"}}); }, {}, {}},
      {"drive", [&] { cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"a", "1"}, {"C:x", "2"}}); }, {}, {}},
      {"dot dot", [&] { cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"a", "1"}, {"..", "2"}}); }, {}, {}},
      {"empty", [&] { cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"a", "1"}, {"", "2"}}); }, {}, {}},
      {"dot", [&] { cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"a", "1"}, {".", "2"}}); }, {}, {}},
      {"too long", [&] { cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"a", "1"}, {longName, "2"}}); }, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(t.Sys("I"));
    c.make();
    boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
    boxes.Expect(kFailed, kError);
    EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
    EXPECT_EQ(Names(t.Sys("I")), (List{"Conf", "Help", "Log", "Tidebox", "bin"}));
    EXPECT_TRUE(t.Has("D"));
    EXPECT_EQ(Names(t.Sys("I\\bin")), c.bin);
    EXPECT_EQ(Names(t.Sys("I\\Conf")), c.conf);
    EXPECT_TRUE(Names(t.Sys("I\\Help")).empty());
    EXPECT_FALSE(t.Has("home\\Desktop\\QNR.desktop"));
    boxes.Verify();
  }
}

// "\x81/evil" would become the substitute character, a separator and
// "evil": through an entry of that name in bin (here a link to another
// folder) it would be written anywhere. The whole package is refused before
// anything is extracted.
TEST_F(SetupTest, ALeadByteBeforeASlashRefusesThePackageEvenWithALinkInBin) {
  t.Folder("elsewhere");
  t.Folder("I\\bin");
  const std::string substitute = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  // The link's name is what the lead byte turns into, so a path built from the converted name
  // would lead through it into "elsewhere".
  ASSERT_EQ(::symlink(t.Sys("elsewhere").c_str(), (t.Sys("I\\bin") + "/" + substitute).c_str()), 0);
  cabtest::MakeCabinet(t.Sys("media\\Quintara.package"), {{"Quintara.bat", kBat}, {"\x81/evil", "x"}});
  boxes.Expect(kExisting, plat::kMbYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  EXPECT_TRUE(Names(t.Sys("elsewhere")).empty());
  // Quintara.bat comes before the bad name in the package and is still not written.
  EXPECT_EQ(Names(t.Sys("I\\bin")), List{substitute});
  EXPECT_TRUE(Names(t.Sys("I\\Conf")).empty());
  EXPECT_TRUE(Names(t.Sys("I\\Help")).empty());
  boxes.Verify();
}

// A package cut inside its data: the members before the cut are written,
// the member at the cut leaves its earlier file and no part of itself.
TEST_F(SetupTest, CutPackageKeepsMembersDoneAndTheEarlierFileOfTheFailedOne) {
  // Bytes that hardly compress, so this member makes up nearly the whole package and a cut at half
  // its length falls inside it. Zeros would shrink to almost nothing. The top byte of a fixed-seed
  // generator is used, so the data is the same in every run; unsigned overflow simply wraps, and
  // the first byte is 0xCC.
  std::string noise(300000, '\0');
  uint32_t x = 7;
  for (auto& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  MakePackageOf("media\\Quintara.package", {{"Quintara.bat", kBat}, {"Tidewell", noise}, {"Help.pdf", "g"}});
  const std::string whole = t.Read("media\\Quintara.package");
  t.File("media\\Quintara.package", whole.substr(0, whole.size() / 2));
  t.Folder("I\\bin");
  t.File("I\\bin\\Tidewell", "earlier receiver");

  boxes.Expect(kExisting, plat::kMbYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  // An exact list, so a temporary file left behind by the broken member would fail here too.
  EXPECT_EQ(Names(t.Sys("I\\bin")), (List{"Quintara.bat", "Tidewell"}));
  EXPECT_EQ(t.Read("I\\bin\\Quintara.bat"), kBat);
  EXPECT_EQ(t.Read("I\\bin\\Tidewell"), "earlier receiver");
  EXPECT_TRUE(Names(t.Sys("I\\Help")).empty());
}

// A settings copy that cannot be written stops the install before anything
// moves; the copies stay in bin for a look.
TEST_F(SetupTest, AFailedSettingsWriteStopsBeforeTheMoves) {
  plat::ScopedFileFaults faults;
  // Settings are written to a "$tmp" file beside the target, which then replaces it. Failing that
  // replace hits the Tidewell.ini copy in bin and leaves the Quintara.ini copy alone.
  plat::InjectFileFault(plat::FileOp::kReplace, plat::kErrorAccessDenied, 1, 0, "/bin/Tidewell.ini.$tmp");
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  EXPECT_EQ(plat::InjectedFaultHits(plat::FileOp::kReplace), 1);
  EXPECT_TRUE(Names(t.Sys("I\\Conf")).empty());
  EXPECT_TRUE(Names(t.Sys("I\\Help")).empty());
  EXPECT_EQ(t.Read("I\\bin\\Quintara.ini"), "[Quintara]\r\nDataFolder=" + t.Win("D") + "\r\n");
  // StoreFolder is missing but LogFolder is there: the first write failed, the second was still
  // carried out, and the failure was acted on after both. The template text shows that the package
  // had been unpacked by then.
  EXPECT_EQ(t.Read("I\\bin\\Tidewell.ini"), kTidewellTemplate + "LogFolder=" + t.Win("I") + "\\Log\r\n");
  EXPECT_FALSE(t.Has("home\\Desktop\\QNR.desktop"));
}

// Each click runs the whole sequence again; what an earlier one made stays.
TEST_F(SetupTest, ASecondClickAfterAFailureFindsTheFolderAndCompletes) {
  std::filesystem::remove(t.Sys("media\\Quintara.package"));
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  boxes.Verify();

  MakePackage("media\\Quintara.package");
  boxes.Expect(kExisting, plat::kMbYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kCompleted);
  EXPECT_EQ(Names(t.Sys("I\\Conf")), (List{"Quintara.ini", "Tidewell.ini"}));
}

TEST_F(SetupTest, FoldersAreJoinedAsEnteredAndRelativeOnesFollowTheCurrentFolder) {
  // A trailing "\" stays in every joined path.
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  ASSERT_EQ(Run(Fields(t.Win("I") + "\\", t.Win("D/sub"))), InstallResult::kCompleted);
  // The entered "I\" joined with "\Tidebox" gives two backslashes in a row, and the setting keeps
  // both.
  EXPECT_EQ(plat::GetPrivateProfileString("Receive", "StoreFolder", "", 4096, t.Win("I\\Conf\\Tidewell.ini")),
            t.Win("I") + "\\\\Tidebox");
  // The forward slash is recorded as typed too, yet it separates folders when they are made: D\sub
  // exists below.
  EXPECT_EQ(plat::GetPrivateProfileString("Quintara", "DataFolder", "", 4096, t.Win("I\\Conf\\Quintara.ini")),
            t.Win("D/sub"));
  EXPECT_TRUE(t.Has("D\\sub"));
  boxes.Verify();

  t.Folder("cwd");
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(t.Sys("cwd"));
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  // The result is kept and checked after the old folder is back. The current folder belongs to the
  // whole process, and a failed ASSERT returns at once, which would leave later tests running
  // inside this tree.
  InstallResult r = Run(Fields("rel\\I", "rel\\D"));
  std::filesystem::current_path(before);
  ASSERT_EQ(r, InstallResult::kCompleted);
  EXPECT_EQ(Names(t.Sys("cwd\\rel\\I\\bin")), kBinAfterInstall);
  EXPECT_TRUE(t.Has("cwd\\rel\\D"));
  // A relative data folder is recorded as typed, not turned into a full path.
  EXPECT_EQ(t.Read("cwd\\rel\\I\\Conf\\Quintara.ini"), "[Quintara]\r\nDataFolder=rel\\D\r\n");
}

TEST_F(SetupTest, DeclinedCreationAndRunningProgramsStopBeforeAnyFolder) {
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdNo);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  boxes.Verify();

  struct Case {
    List processes;
    const char* message;  // null: no box at all
  } cases[] = {
      {{"bash", "Tidewell", "Quintara"}, "Quintaraが起動中です。\nインストールを中止します。"},
      {{"Tidewell"}, "Tidewellが起動中です。\nインストールを中止します。"},
  };
  for (const auto& c : cases) {
    env.processes = c.processes;
    // No creation question is scripted, because the check for running programs comes before it.
    boxes.Expect(c.message, kError);
    EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
    boxes.Verify();
  }
  // Names are compared whole and with case.
  env.processes = {"quintara", "Tidewell.exe", "Quintara2", "xTidewell"};
  env.snapshot = false;  // and without a snapshot the click does nothing
  // The snapshot of running processes failed here, so the sequence cannot tell whether a program
  // is running. It stops without a message.
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  EXPECT_TRUE(boxes.Shown().empty());
  env.snapshot = true;
  // With the snapshot back, reaching this question proves that none of the four similar names
  // counted as a running program.
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdNo);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  EXPECT_FALSE(t.Has("I"));
  EXPECT_FALSE(t.Has("D"));
}

TEST_F(SetupTest, ADataFolderInTheReceivedFilesFolderIsRefusedBeforeAnyFolder) {
  const std::string I = t.Win("I");
  // The folder itself, one below it, and one that gets there through "..". The last shows that
  // paths are resolved before they are compared, while the message quotes the text as entered.
  for (const std::string& D : {I + "\\Tidebox", I + "\\Tidebox\\Data", I + "\\Tidebox\\..\\Tidebox\\x"}) {
    SCOPED_TRACE(D);
    boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
    boxes.Expect("データフォルダ[" + D + "]と受信フォルダ[" + I +
                     "\\Tidebox]が重なっています。\n受信画像登録は受信フォルダ内のファイルをすべて読み込んで削除するため、"
                     "データベースが失われます。\nインストールを中止します。",
                 kError);
    EXPECT_EQ(Run(Fields(I, D)), InstallResult::kStopped);
    boxes.Verify();
    // The overlap is found after the user agreed to the creation but before anything was made.
    EXPECT_FALSE(t.Has("I"));
  }
  // A data folder holding the installation keeps its database apart from
  // the received files.
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kDone, kInfo);
  EXPECT_EQ(Run(Fields(I, I)), InstallResult::kCompleted);
}

TEST_F(SetupTest, ADesktopThatIsAFileOnlyWarns) {
  t.File("home\\Desktop", "not a folder");
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  // A shortcut that cannot be made is no failure: the warning comes first, then the usual closing
  // message, and the result is still kCompleted.
  boxes.Expect(kNoShortcut, plat::kMbIconWarning | plat::kMbOk);
  boxes.Expect(kDone, kInfo);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kCompleted);
  EXPECT_EQ(t.Read("home\\Desktop"), "not a folder");
  EXPECT_EQ(Names(t.Sys("I\\Conf")), (List{"Quintara.ini", "Tidewell.ini"}));
  boxes.Verify();

  // A desktop whose link path would pass 259 characters: the same warning.
  env.desktop = t.Win("") + "\\" + std::string(260 - 12 - 1 - t.Win("").size(), 'd');
  // "\QNR.desktop" has 12 characters. With a root of 20, the name gets 260 - 12 - 1 - 20 = 227
  // letters, and 20 + 1 + 227 + 12 = 260, one beyond the limit.
  ASSERT_EQ((env.desktop + "\\QNR.desktop").size(), 260u);
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kNoShortcut, plat::kMbIconWarning | plat::kMbOk);
  boxes.Expect(kDone, kInfo);
  EXPECT_EQ(Run(Fields(t.Win("I2"), t.Win("D"))), InstallResult::kCompleted);
  EXPECT_TRUE(Names(plat::ToSystemPath(env.desktop)).empty());
}

// Every folder is tried even after one failed: a file named "bin" in the
// install folder stops the install, but only after the others were made.
TEST_F(SetupTest, AFolderThatCannotBeMadeLeavesTheOthersMade) {
  t.Folder("I");
  t.File("I\\bin", "a file");
  boxes.Expect(kExisting, plat::kMbYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(t.Win("I"), t.Win("D"))), InstallResult::kStopped);
  // "bin" in this list is the file made above, not a folder.
  EXPECT_EQ(Names(t.Sys("I")), (List{"Conf", "Help", "Log", "Tidebox", "bin"}));
  EXPECT_EQ(t.Read("I\\bin"), "a file");
  EXPECT_TRUE(larkspan::IsExistingFolder(t.Win("D")));
  EXPECT_TRUE(Names(t.Sys("I\\Conf")).empty());
}

// Folder texts near the path limit: refused as a creation failure, never
// cut onto another name.
TEST_F(SetupTest, OverLongFoldersFailCleanly) {
  const std::string base = t.Win("");
  // I\Tidebox just beyond 259 with its trailing "\": I itself may be made,
  // the sequence fails at the folders.
  const std::string I1 = base + "\\" + std::string(260 - 9 - base.size() - 1, 'a');
  // "\Tidebox\" has 9 characters, so I1 is 251 long and the sum is 260. Shorter folders such as
  // "\bin" would still fit.
  ASSERT_EQ((I1 + "\\Tidebox\\").size(), 260u);
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(I1, t.Win("D"))), InstallResult::kStopped);
  EXPECT_FALSE(larkspan::IsExistingFolder(I1 + "\\Tidebox"));
  boxes.Verify();

  // Every folder fits, but the members' names do not: the package is
  // refused whole.
  const std::string I2 = base + "\\" + std::string(255 - 9 - base.size() - 1, 'b');
  // I2 is 246 long and "\bin\" brings it to 251. "Quintara" just fits with 259, but "Quintara.bat"
  // needs 263.
  ASSERT_EQ((I2 + "\\Tidebox\\").size(), 255u);
  boxes.Expect(kCreate, kQuestionYesNo, plat::kIdYes);
  boxes.Expect(kFailed, kError);
  EXPECT_EQ(Run(Fields(I2, t.Win("D"))), InstallResult::kStopped);
  EXPECT_TRUE(larkspan::IsExistingFolder(I2 + "\\Tidebox"));
  EXPECT_TRUE(Names(plat::ToSystemPath(I2 + "\\bin")).empty());
}

TEST(SystemCheck, OlderWindowsAndOtherMachinesAreRefused) {
  // This text ends with the whole of the next one, so the messages must be compared in full to
  // tell the two refusals apart.
  const std::string old = "Windows 7以降の64ビットオペレーティングシステムにインストールして下さい。";
  const std::string not64 = "64ビットオペレーティングシステムにインストールして下さい。";
  struct Case {
    uint32_t major, minor;
    uint16_t arch;
    std::string message;  // empty: passes
  } cases[] = {
      {6, 1, plat::kProcessorArchitectureAmd64, ""},    {6, 2, plat::kProcessorArchitectureAmd64, ""},
      {10, 0, plat::kProcessorArchitectureAmd64, ""},   {6, 0, plat::kProcessorArchitectureAmd64, old},
      {5, 2, plat::kProcessorArchitectureAmd64, old},   {5, 9, plat::kProcessorArchitectureIntel, old},
      {6, 1, plat::kProcessorArchitectureIntel, not64}, {10, 0, plat::kProcessorArchitectureArm64, not64},
      {6, 1, plat::kProcessorArchitectureIa64, not64},  {6, 1, plat::kProcessorArchitectureUnknown, not64},
  };
  for (const auto& c : cases) {
    ScriptedBoxes boxes;
    FakeEnvironment env;
    env.major = c.major;
    env.minor = c.minor;
    env.architecture = c.arch;
    if (!c.message.empty()) boxes.Expect(c.message, plat::kMbIconError | plat::kMbOk);
    EXPECT_EQ(larkspan::CheckSystem(env), c.message.empty()) << c.major << "." << c.minor << " " << c.arch;
    boxes.Verify();
  }
  // This machine, as the dialog asks it.
  larkspan::SystemSetupEnvironment system;
  ScriptedBoxes boxes;
  // No box is scripted, so this holds on a 64-bit AMD-type machine whose reported version is 6.1
  // or later.
  EXPECT_TRUE(larkspan::CheckSystem(system));
  FakeEnvironment env;
  env.home = "\\home\\u";
  EXPECT_EQ(larkspan::DefaultFields(env).installFolder, "\\home\\u\\Quintara");
  // The default data folder lies inside the install folder but beside Tidebox, so the overlap
  // check does not refuse it.
  EXPECT_EQ(larkspan::DefaultFields(env).dataFolder, "\\home\\u\\Quintara\\Data");
  EXPECT_EQ(larkspan::DefaultFields(env).shortcut, 1);
}

}  // namespace
}  // namespace setuptest
