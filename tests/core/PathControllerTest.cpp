/*
 * Runs the static PathController operations on real files and checks their result, what is left on
 * disk, the log lines and the last error. The fixture gives each test a work tree, a second tree
 * that links point into, a log capture and injected file faults. A test builds its files, may
 * inject a failure for one kind of file operation, makes the call and then compares. Expected log
 * lines take their line numbers from the source of PathController.cpp, so they stay exact when
 * that source is edited. Names such as 表 and ソ are there because their second CP932 byte equals
 * the "\" separator.
 */
#include "core/PathController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/StringHelper.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "tests/support/TempTree.h"
#include "tests/support/LogCapture.h"

namespace {

using plat::FileOp;

constexpr uint32_t kPause = 1;

// The line of PathController.cpp holding the n-th occurrence of text, so that
// expected log lines stay exact when the source moves.
int SourceLine(const std::string& text, int occurrence = 1) {
  std::ifstream in(QUINTARA_SOURCE_DIR "/core/PathController.cpp");
  std::string line;
  // Counts from 1, as __LINE__ does. The occurrence is counted down only on lines that hold the
  // text, and a line that holds it twice counts once.
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find(text) != std::string::npos && --occurrence == 0) return n;
  ADD_FAILURE() << "not in the source: " << text;
  // No real line has this number, so the comparison that uses it fails as well.
  return -1;
}

std::string Head() { return std::string("\n") + LogCapture::kStamp; }

std::string ErrorLine(const char* name, int line) {
  return Head() + " [ERROR] " + name + " : PathController.cpp(" + std::to_string(line) + ")";
}

std::string LastErrorLine(const char* name, uint32_t code, int line) {
  std::string text = plat::FormatErrorMessage(code);
  // Needs a code whose system text is at least these two characters long; with a shorter one the
  // subtraction would wrap around and resize would throw.
  text.resize(text.size() - 2);  // the "\r\n" the log drops
  return Head() + " [LASTERROR] " + name + FormatString(" GetLastError= 0x%08x ", code) + text +
         " : PathController.cpp(" + std::to_string(line) + ")";
}

// Gives the number of lines holding the text, not of its occurrences: each comparison adds 0 or 1.
int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

// The members go in reverse order, so faults ends before the log and the two trees are torn down.
class PathControllerTest : public ::testing::Test {
 protected:
  TempTree t;
  TempTree outside;  // what links point to; must survive every operation
  LogCapture log;
  plat::ScopedFileFaults faults;

  void SetUp() override {
    outside.Folder("keep\\deep");
    outside.File("keep\\x.dcm", "x");
    outside.File("keep\\deep\\y.dcm", "y");
    outside.File("solo.txt", "solo");
  }
  // Compares contents and not just presence, so a file that was emptied or overwritten through a
  // link is noticed too.
  void ExpectOutsideIntact() {
    EXPECT_EQ(outside.Read("keep\\x.dcm"), "x");
    EXPECT_EQ(outside.Read("keep\\deep\\y.dcm"), "y");
    EXPECT_EQ(outside.Read("solo.txt"), "solo");
  }
  // The replacement must go by characters: done byte by byte, it would also change the second byte
  // of 表 and lead to another name.
  static std::string Slashes(const std::string& path) { return ReplaceString(path, "\\", "/"); }
};

TEST_F(PathControllerTest, ExistenceIsDecidedByStat) {
  t.Folder("dir\\表");
  t.Folder("empty");
  t.File("dir\\a.dcm");
  t.Link(t.Sys("dir"), "dirlink");
  t.Link(t.Sys("dir\\a.dcm"), "filelink");
  t.Link(t.Sys("gone"), "dangling");
  t.Link(t.Sys("loop"), "loop");
  // Links count as what they lead to, and a dangling one is neither folder nor file. A missing
  // path, or one that goes on below a file, is an ordinary "no" without a log line. Only the link
  // to itself is an error, logged once by each of the two calls, hence 2.
  struct Case {
    std::string path;
    bool folder, file;
    int logged;  // "[LASTERROR]" lines of the two calls
  } cases[] = {
      {t.Win("dir"), true, false, 0},
      {t.Win("empty"), true, false, 0},
      {Slashes(t.Win("dir\\表")), true, false, 0},
      {t.Win("dir\\表\\"), true, false, 0},
      {t.Win("dir\\a.dcm"), false, true, 0},
      {Slashes(t.Win("dir\\a.dcm")), false, true, 0},
      {t.Win("dirlink"), true, false, 0},
      {t.Win("filelink"), false, true, 0},
      {t.Win("dangling"), false, false, 0},
      {t.Win("missing"), false, false, 0},
      {t.Win("dir\\a.dcm\\x"), false, false, 0},
      {t.Win("loop"), false, false, 2},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that the count below belongs to that row's two calls alone.
    log.Clear();
    EXPECT_EQ(PathController::ExistFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(PathController::ExistFile(c.path), c.file) << c.path;
    EXPECT_EQ(Count(log.Lines(), "[LASTERROR]"), c.logged) << c.path;
  }
}

TEST_F(PathControllerTest, CreateFolderMakesEveryParent) {
  EXPECT_TRUE(PathController::CreateFolder(t.Win("表\\ソ\\x")));
  EXPECT_TRUE(PathController::ExistFolder(t.Win("表\\ソ\\x")));
  // The folders exist by now, and that counts as success.
  EXPECT_TRUE(PathController::CreateFolder(Slashes(t.Win("表\\ソ\\x"))));
  EXPECT_TRUE(PathController::CreateFolder(Slashes(t.Win("表/ポ/"))));
  EXPECT_TRUE(t.Has("表\\ポ"));
  // Covers the calls above, so neither creating a folder nor finding it there already may log
  // anything.
  EXPECT_TRUE(log.Lines().empty());

  t.File("f.txt");
  // A file stands where a parent folder is needed. The error is "already exists", logged once,
  // rather than "path not found".
  EXPECT_FALSE(PathController::CreateFolder(t.Win("f.txt\\sub")));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{Head() +
                                                  " [LASTERROR] PathController::CreateFolder GetLastError= 0x000000b7 "
                                                  "Cannot create a file when that file already exists. : "
                                                  "PathController.cpp(" +
                                                  std::to_string(SourceLine("LASTERROR_LOG(kCreateFolder")) + ")"});
}

// Each link in the tree must go as a link. Followed, "out" would empty the outside tree, while
// "up" and "self" would lead the walk round in circles or into an error.
TEST_F(PathControllerTest, DeleteFolderRemovesTheTreeAndNothingOutside) {
  t.Folder("db\\表\\ソ");
  t.Folder("db\\empty");
  t.File("db\\表\\ソ\\i.dcm");
  t.File("db\\a.txt");
  t.Link(outside.Sys("keep"), "db\\表\\out");
  t.Link(outside.Sys("solo.txt"), "db\\outfile");
  t.Link(t.Sys("db"), "db\\表\\ソ\\up");  // a loop back to the top
  t.Link(t.Sys("db\\self"), "db\\self");  // a link to itself
  t.Link(t.Sys("nowhere"), "db\\dangling");
  EXPECT_TRUE(PathController::DeleteFolder(t.Win("db"), true, 1, kPause));
  EXPECT_FALSE(t.Has("db"));
  ExpectOutsideIntact();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(PathController::DeleteFolder(t.Win("db"), true, 1, kPause)) << "nothing to delete";
}

// With a separator at its end, a path to a link means the folder behind it for the system. The
// separator must therefore be dropped before the link is looked at, or the contents of "keep"
// would be deleted.
TEST_F(PathControllerTest, DeleteFolderOfALinkRemovesOnlyTheLink) {
  for (const char* form : {"ln", "ln\\", "ln/"}) {
    // Made anew in each round, because the round before deleted it.
    t.Link(outside.Sys("keep"), "ln");
    EXPECT_TRUE(PathController::DeleteFolder(t.Win(form), true, 1, kPause)) << form;
    EXPECT_FALSE(t.Has("ln")) << form;
    ExpectOutsideIntact();
  }
}

TEST_F(PathControllerTest, DeleteFolderNeverEmptiesTheRoot) {
  // Should the refusal fail, the injected listing failure still stops it.
  plat::InjectFileFault(FileOp::kList, plat::kErrorAccessDenied, 100);
  // "C:" and "" too: their entries would be "C:\name" and "\name".
  const std::string roots[] = {"\\", "C:\\", "/", "d:/", "\\\\", "\\tmp\\..", "C:", ""};
  for (const std::string& root : roots) {
    EXPECT_FALSE(PathController::DeleteFolder(root, true)) << root;
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  }
  // The injected failure also carries "access denied", so the checks in the loop can't tell it
  // from the refusal. No hits here proves that the calls were turned away before any folder was
  // listed.
  EXPECT_EQ(plat::InjectedFaultHits(FileOp::kList), 0);
  plat::ClearFileFaults();
  t.Link("/", "rootlink");
  EXPECT_TRUE(PathController::DeleteFolder(t.Win("rootlink\\"), true)) << "a link to the root goes as a link";
  EXPECT_FALSE(t.Has("rootlink"));
  t.File("f.txt");
  // Returns true as for a missing folder, but the file must stay.
  EXPECT_TRUE(PathController::DeleteFolder(t.Win("f.txt"), true)) << "a file is no folder";
  EXPECT_TRUE(t.Has("f.txt"));
}

TEST_F(PathControllerTest, DeleteFolderStopsAtAFileItMayNotDelete) {
  t.Folder("db\\a");
  t.File("db\\0.txt");
  t.File("db\\a\\keep.txt");
  t.File("db\\a\\z.txt");
  t.File("db\\b.txt");
  // Hits only the file with this name. The entries are taken in the order of their names, so
  // "0.txt" goes first, then folder "a" is entered and stops at "keep.txt", and "z.txt" and
  // "b.txt" are never reached.
  plat::InjectFileFault(FileOp::kUnlink, plat::kErrorAccessDenied, 1, 0, "keep.txt");
  EXPECT_FALSE(PathController::DeleteFolder(t.Win("db"), true, 1, kPause));
  EXPECT_FALSE(t.Has("db\\0.txt")) << "deleted before the stop";
  EXPECT_TRUE(t.Has("db\\a\\keep.txt"));
  EXPECT_TRUE(t.Has("db\\a\\z.txt"));
  EXPECT_TRUE(t.Has("db\\b.txt"));
  const std::string error = ErrorLine("PathController::DeleteFolder", SourceLine("DEBUG_LOG(\"[ERROR]\", kDeleteFolder)"));
  const std::string notEmpty = Head() +
                               " [LASTERROR] PathController::DeleteFolder GetLastError= 0x00000091 The directory is "
                               "not empty. : PathController.cpp(" +
                               std::to_string(SourceLine("LASTERROR_LOG(kDeleteFolder, code)", 2)) + ")";
  // One pair for "a" and one for "db": the entry that failed, then the attempt to remove the
  // folder, which still holds files. The denied file itself adds no line, and the last error is
  // the one from removing "db".
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{error, notEmpty, error, notEmpty}));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDirNotEmpty);
}

TEST_F(PathControllerTest, DeleteFileTriesAgainUnlessAccessIsDenied) {
  // The injected hits tell how many attempts met the failure. Two sharing violations with 3
  // attempts give two log lines and a third attempt that deletes the file. "Access denied" ends it
  // after one attempt without a line, and an attempt count of 0 still makes one.
  struct Case {
    int attempts;
    uint32_t error;
    int failures;
    bool result;
    int hits;
    int logged;
    bool gone;
  } cases[] = {
      {3, plat::kErrorSharingViolation, 2, true, 2, 2, true},
      {3, plat::kErrorAccessDenied, 5, false, 1, 0, false},
      {1, plat::kErrorSharingViolation, 1, false, 1, 1, false},
      {0, plat::kErrorSharingViolation, 5, false, 1, 1, false},
      {2, plat::kErrorSharingViolation, 5, false, 2, 2, false},
      {3, plat::kErrorFileNotFound, 1, true, 1, 0, false},  // counts as deleted
      {3, plat::kErrorPathNotFound, 1, true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attempts " << c.attempts << " error " << c.error);
    // Written again for each row, since some rows delete it and others leave it.
    t.File("a.dcm");
    // Some rows use up only part of their failures: the "access denied" row meets 1 of 5, and the
    // other 4 would spoil the next row.
    plat::ClearFileFaults();
    log.Clear();
    plat::InjectFileFault(FileOp::kUnlink, c.error, c.failures);
    EXPECT_EQ(PathController::DeleteFileA(t.Win("a.dcm"), c.attempts, kPause), c.result);
    EXPECT_EQ(plat::InjectedFaultHits(FileOp::kUnlink), c.hits);
    EXPECT_EQ(Count(log.Lines(), "[LASTERROR] PathController::DeleteFileA"), c.logged);
    EXPECT_EQ(log.Lines().size(), static_cast<size_t>(c.logged));
    // The two "not found" rows report success although the file is still there, as only the
    // injected error claims that it is missing.
    EXPECT_EQ(t.Has("a.dcm"), !c.gone);
  }
  log.Clear();
  plat::InjectFileFault(FileOp::kUnlink, plat::kErrorSharingViolation);
  EXPECT_FALSE(PathController::DeleteFileA(t.Win("a.dcm"), 1, kPause));
  EXPECT_EQ(log.Last(), Head() +
                            " [LASTERROR] PathController::DeleteFileA GetLastError= 0x00000020 The process cannot "
                            "access the file because it is being used by another process. : PathController.cpp(" +
                            std::to_string(SourceLine("LASTERROR_LOG(kDeleteFile, code)")) + ")");
  // Writing the log line must not change the last error, as the caller may still ask for it.
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSharingViolation);

  // Without injection: a folder is refused, a link goes as a link.
  t.Folder("dir");
  EXPECT_FALSE(PathController::DeleteFileA(t.Win("dir")));
  EXPECT_TRUE(t.Has("dir"));
  t.Link(outside.Sys("solo.txt"), "ln");
  EXPECT_TRUE(PathController::DeleteFileA(t.Win("ln")));
  EXPECT_FALSE(t.Has("ln"));
  ExpectOutsideIntact();
  EXPECT_TRUE(PathController::DeleteFileA(t.Win("missing")));
}

TEST_F(PathControllerTest, DeleteFolderTriesListingAndRemovalAgain) {
  // The same rules as for a single file, applied to listing the folder and to removing it. A
  // listing that fails once with 2 attempts gives one log line and a deleted folder. With 3
  // failures both attempts are used up and logged, and the folder stays.
  struct Case {
    FileOp op;
    uint32_t error;
    int failures, attempts;
    bool result;
    int logged;
    bool gone;
  } cases[] = {
      {FileOp::kList, plat::kErrorSharingViolation, 1, 2, true, 1, true},
      {FileOp::kList, plat::kErrorSharingViolation, 3, 2, false, 2, false},
      {FileOp::kList, plat::kErrorAccessDenied, 3, 3, false, 0, false},
      {FileOp::kList, plat::kErrorFileNotFound, 1, 3, true, 0, false},  // nothing to delete
      {FileOp::kRmdir, plat::kErrorSharingViolation, 1, 2, true, 1, true},
      {FileOp::kRmdir, plat::kErrorSharingViolation, 5, 1, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << " error " << c.error);
    t.Folder("db");
    t.File("db\\a.txt");
    plat::ClearFileFaults();
    log.Clear();
    plat::InjectFileFault(c.op, c.error, c.failures);
    EXPECT_EQ(PathController::DeleteFolder(t.Win("db"), true, c.attempts, kPause), c.result);
    EXPECT_EQ(Count(log.Lines(), "[LASTERROR] PathController::DeleteFolder"), c.logged);
    EXPECT_EQ(t.Has("db"), !c.gone);
  }
}

TEST_F(PathControllerTest, CopyMoveAndReplace) {
  t.File("a.dcm", "new");
  // Longer than the new content, so a copy that overwrites without cutting the rest off would be
  // seen.
  t.File("b.dcm", "old and longer");
  EXPECT_TRUE(PathController::CopyFileA(t.Win("a.dcm"), t.Win("b.dcm")));
  EXPECT_EQ(t.Read("b.dcm"), "new");
  EXPECT_FALSE(PathController::CopyFileA(t.Win("missing"), t.Win("c.dcm")));
  EXPECT_EQ(log.Last(), Head() +
                            " [LASTERROR] PathController::CopyFileA GetLastError= 0x00000002 The system cannot find "
                            "the file specified. : PathController.cpp(" +
                            std::to_string(SourceLine("LASTERROR_LOG(kCopyFile")) + ")");

  log.Clear();
  // Moving differs from copying here: an existing target is an error, and both files stay.
  EXPECT_FALSE(PathController::MoveFileA(t.Win("a.dcm"), t.Win("b.dcm"))) << "never replaces";
  EXPECT_EQ(log.Lines(), std::vector<std::string>{LastErrorLine("PathController::MoveFileA", plat::kErrorAlreadyExists,
                                                                SourceLine("LASTERROR_LOG(kMoveFile, plat"))});
  EXPECT_TRUE(PathController::MoveFileA(t.Win("a.dcm"), t.Win("表.dcm")));
  EXPECT_EQ(t.Read("表.dcm"), "new");
  EXPECT_FALSE(t.Has("a.dcm"));

  // Saving through a temporary file: the target exists, then it does not.
  t.File("res.dat", "old");
  t.File("res.dat.$tmp", "complete");
  EXPECT_TRUE(PathController::ReplaceFileA(t.Win("res.dat.$tmp"), t.Win("res.dat")));
  EXPECT_EQ(t.Read("res.dat"), "complete");
  EXPECT_FALSE(t.Has("res.dat.$tmp"));
  t.File("fresh.dat.$tmp", "first");
  EXPECT_TRUE(PathController::ReplaceFileA(t.Win("fresh.dat.$tmp"), t.Win("fresh.dat")));
  EXPECT_EQ(t.Read("fresh.dat"), "first");
  EXPECT_FALSE(t.Has("fresh.dat.$tmp"));

  // A failed move is logged under both names.
  log.Clear();
  // With no target in place the replacement is done as a move, so the missing source is logged
  // first by the move and then by its caller, with the same code.
  EXPECT_FALSE(PathController::ReplaceFileA(t.Win("none.$tmp"), t.Win("none")));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             LastErrorLine("PathController::MoveFileA", plat::kErrorFileNotFound,
                                           SourceLine("LASTERROR_LOG(kMoveFile, code)")),
                             LastErrorLine("PathController::ReplaceFileA", plat::kErrorFileNotFound,
                                           SourceLine("LASTERROR_LOG(kReplaceFile, code)")),
                         }));

  // A failed replacement leaves both files as they were.
  log.Clear();
  t.File("res.dat.$tmp", "second");
  // An existing target is replaced by a rename, so failing that one step must leave the old target
  // and the temporary file in full.
  plat::InjectFileFault(FileOp::kRename, plat::kErrorSharingViolation);
  EXPECT_FALSE(PathController::ReplaceFileA(t.Win("res.dat.$tmp"), t.Win("res.dat")));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{LastErrorLine("PathController::ReplaceFileA",
                                                                plat::kErrorSharingViolation,
                                                                SourceLine("LASTERROR_LOG(kReplaceFile, plat"))});
  EXPECT_EQ(t.Read("res.dat"), "complete");
  EXPECT_EQ(t.Read("res.dat.$tmp"), "second");

  // A folder in the target's place is not replaced.
  t.Folder("dir");
  t.File("dir\\inside");
  EXPECT_FALSE(PathController::ReplaceFileA(t.Win("res.dat.$tmp"), t.Win("dir")));
  EXPECT_TRUE(t.Has("dir\\inside"));
  EXPECT_TRUE(t.Has("res.dat.$tmp"));
}

// A rename can't cross from one file system to another, so the content has to be copied and the
// source deleted afterwards. Without two devices the test would pass by a plain rename and prove
// nothing, hence the check that comes first.
TEST(PathControllerDevices, MoveAndReplaceFromSharedMemoryToTheWorkDisk) {
  ASSERT_TRUE(SharedMemoryIsAnotherDevice())
      << "/dev/shm must be a file system of its own for the cross-device move (scripts/install-deps "
         "cannot provide it; mount a tmpfs there)";
  TempTree from("/dev/shm"), to(QUINTARA_BINARY_DIR);
  const std::string content(1 << 20, '\x5C');
  from.File("表.dcm", content);
  from.File("r.$tmp", "replacement");
  to.File("r", "old");
  EXPECT_TRUE(PathController::MoveFileA(from.Win("表.dcm"), to.Win("表.dcm")));
  // A copy that forgot to delete its source would be found here.
  EXPECT_FALSE(from.Has("表.dcm"));
  EXPECT_EQ(to.Read("表.dcm"), content);
  EXPECT_TRUE(PathController::ReplaceFileA(from.Win("r.$tmp"), to.Win("r")));
  EXPECT_EQ(to.Read("r"), "replacement");
  EXPECT_FALSE(from.Has("r.$tmp"));
}

class SearchTest : public PathControllerTest {
 protected:
  void SetUp() override {
    // Comes first, since the links made below point to files that the base class creates.
    PathControllerTest::SetUp();
    t.Folder("db\\s1\\表");
    t.Folder("db\\empty");
    // A folder with a file's name: it must never be listed itself, yet it is searched when the
    // pattern matches it.
    t.Folder("db\\x.dcm");
    t.File("db\\b.dcm");
    t.File("db\\a.txt");
    t.File("db\\s1\\c.dcm");
    t.File("db\\s1\\表\\ソ.dcm");
    t.File("db\\x.dcm\\in.dcm");
    t.Link(outside.Sys("keep"), "db\\s1\\out");
    t.Link(outside.Sys("solo.txt"), "db\\solo.lnk");
    t.Link(t.Sys("db"), "db\\s1\\up");
    t.Link(t.Sys("nowhere"), "db\\dangling.dcm");
  }
  std::vector<std::string> Under(std::vector<std::string> rels) {
    for (auto& r : rels) r = t.Win("db\\" + r);
    return rels;
  }
};

TEST_F(SearchTest, FindsFilesDepthFirstAndNeverEntersLinkedFolders) {
  // Filled beforehand to show that the results are added to the list and don't replace it.
  std::vector<std::string> list{"kept"};
  EXPECT_TRUE(PathController::SearchSubordinateFile(t.Win("db"), "*.*", list, 1, kPause));
  std::vector<std::string> want{"kept"};
  // Entries come in the order of their names and a folder is searched at its place, so all of "s1"
  // precedes "solo.lnk". A link to a file is listed, while the dangling one and the linked folders
  // "out" and "up" give nothing.
  for (const auto& p : Under({"a.txt", "b.dcm", "s1\\c.dcm", "s1\\表\\ソ.dcm", "solo.lnk", "x.dcm\\in.dcm"}))
    want.push_back(p);
  EXPECT_EQ(list, want);
  EXPECT_TRUE(log.Lines().empty());

  // Only matching folders are searched; "/" is taken as "\".
  list.clear();
  // The pattern ignores case. It also applies to folder names: "s1" doesn't match, so "s1\c.dcm"
  // is missing from the result although the file itself would match.
  EXPECT_TRUE(PathController::SearchSubordinateFile(Slashes(t.Win("db")), "*.DCM", list, 1, kPause));
  EXPECT_EQ(list, Under({"b.dcm", "x.dcm\\in.dcm"}));
  ExpectOutsideIntact();
}

TEST_F(SearchTest, FailuresAndRetries) {
  std::vector<std::string> list;
  EXPECT_TRUE(PathController::SearchSubordinateFile(t.Win("db\\empty"), "*.*", list, 1, kPause));
  EXPECT_TRUE(list.empty());
  // A missing folder fails here, whereas DeleteFolder takes it as success; a file in place of the
  // folder fails too.
  EXPECT_FALSE(PathController::SearchSubordinateFile(t.Win("missing"), "*.*", list, 1, kPause));
  EXPECT_FALSE(PathController::SearchSubordinateFile(t.Win("db\\b.dcm"), "*.*", list, 1, kPause));
  // Fails a single listing only, so a second attempt would succeed. The false result, despite 3
  // attempts allowed, shows that "access denied" isn't tried again.
  plat::InjectFileFault(FileOp::kList, plat::kErrorAccessDenied);
  EXPECT_FALSE(PathController::SearchSubordinateFile(t.Win("db"), "*.*", list, 3, kPause));
  EXPECT_TRUE(log.Lines().empty());

  plat::InjectFileFault(FileOp::kList, plat::kErrorSharingViolation);
  EXPECT_TRUE(PathController::SearchSubordinateFile(t.Win("db"), "*.*", list, 2, kPause));
  // Exactly the six files of the tree: the attempt that failed must not have left entries that the
  // second one adds again.
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(Count(log.Lines(), "[LASTERROR] PathController::SearchSubordinateFile"), 1);

  // A sub-folder that cannot be searched ends the whole search.
  log.Clear();
  list.clear();
  // Limited to the listing of "s1", so the top folder is read normally. Files found before the
  // stop remain in the list, while "solo.lnk" and "x.dcm", which come after "s1", are not reached.
  plat::InjectFileFault(FileOp::kList, plat::kErrorSharingViolation, 1, 0, "/s1");
  EXPECT_FALSE(PathController::SearchSubordinateFile(t.Win("db"), "*.*", list, 1, kPause));
  EXPECT_EQ(list, Under({"a.txt", "b.dcm"}));
  const int searchLine = SourceLine("LASTERROR_LOG(kSearch, code)");
  // The inner call logs the system error, and the call for "db" then adds its own line about the
  // sub-folder that failed.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             LastErrorLine("PathController::SearchSubordinateFile", plat::kErrorSharingViolation,
                                           searchLine),
                             ErrorLine("PathController::SearchSubordinateFile",
                                       SourceLine("DEBUG_LOG(\"[ERROR]\", kSearch)")),
                         }));
}

TEST_F(PathControllerTest, FolderOperationsRefuseOverlongPaths) {
  std::string fits;
  while (fits.size() < 1023) fits += "a\\";
  // The loop ends at 512 pairs, 1024 characters. Cutting one off leaves 1023 with an "a" at the
  // end, the longest path accepted, and the added "b" makes the shortest one refused.
  fits.resize(1023);
  std::string tooLong = fits + "b";
  std::vector<std::string> list;
  // DeleteFolder would report success for a folder that is merely missing, so its false result
  // shows that the length is checked before that.
  const struct {
    const char* name;
    std::function<bool(const std::string&)> call;
  } ops[] = {
      {"PathController::ExistFolder", [](const std::string& p) { return PathController::ExistFolder(p); }},
      {"PathController::ExistFile", [](const std::string& p) { return PathController::ExistFile(p); }},
      {"PathController::CreateFolder", [](const std::string& p) { return PathController::CreateFolder(p); }},
      {"PathController::DeleteFolder", [](const std::string& p) { return PathController::DeleteFolder(p, true); }},
      {"PathController::SearchSubordinateFile",
       [&list](const std::string& p) { return PathController::SearchSubordinateFile(p, "*.*", list); }},
  };
  for (const auto& op : ops) {
    log.Clear();
    EXPECT_FALSE(op.call(tooLong)) << op.name;
    // 0xce is the system's code for a name that is too long; each operation logs it once under its
    // own name.
    EXPECT_EQ(Count(log.Lines(), std::string("[LASTERROR] ") + op.name + " GetLastError= 0x000000ce"), 1) << op.name;
  }
  log.Clear();
  EXPECT_FALSE(PathController::ExistFolder(fits));
  EXPECT_TRUE(log.Lines().empty()) << "a missing path of 1023 characters is simply missing";
}

}  // namespace
