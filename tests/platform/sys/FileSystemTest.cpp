/*
 * Runs the plat file functions on real files: the fixture builds a small tree of files, folders
 * and links before each test, and a test hands Windows-form paths from TempTree to the functions
 * and then looks at the tree itself. A refusal is checked by the return value, mostly also by the
 * last error, and often by what is still on disk. Failures that a disk will not produce on demand
 * are armed beforehand with InjectFileFault. One test leaves the fixture aside and works between
 * two real devices. Steps within a test build on each other, so their order matters.
 */
#include "platform/sys/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "tests/support/TempTree.h"

namespace {

using plat::EntryKind;
using plat::FileOp;

// These are literals, so they join with the text beside them at compile time. The join must stay
// outside the quotes: a hex escape takes every hex digit that follows, so an "a" written straight
// after \x5C would become part of the escape.
#define HYO "\x95\x5C"  // CP932 "表": trail byte 0x5C
#define PO "\x83\x7C"   // CP932 "ポ": trail byte 0x7C

// Members are destroyed in reverse order, so the fault scope ends before the tree goes. Keep the
// faults declared after the tree.
class FileSystem : public ::testing::Test {
 protected:
  TempTree t;
  plat::ScopedFileFaults faults;

  // Link takes the target as a system path and the link's own name in Windows form. Tests count on
  // the exact contents: "dir" is not empty, "dir\\sub" is.
  void SetUp() override {
    t.Folder("dir\\sub");
    t.File("dir\\a.txt", "alpha");
    t.File("f.txt", "file");
    t.Link(t.Sys("dir"), "dirlink");
    t.Link(t.Sys("f.txt"), "filelink");
    // Nothing creates "gone", so this link has no target.
    t.Link(t.Sys("gone"), "dangling");
  }
};

// Each row is asked twice, once following links and once not. The row "dirlink\\" is the subtle
// one: POSIX resolves a link named with a trailing slash even for lstat, yet the answer without
// following must still be kLink. A path that goes on below a plain file gives "path not found", a
// name that is simply absent "file not found".
TEST_F(FileSystem, EntryKindsFollowLinksOnlyWhenAsked) {
  struct Case {
    const char* rel;
    EntryKind follow, noFollow;
    uint32_t error;  // last error when follow gives kNone
  } cases[] = {
      {"dir", EntryKind::kFolder, EntryKind::kFolder, 0},
      {"f.txt", EntryKind::kFile, EntryKind::kFile, 0},
      {"dirlink", EntryKind::kFolder, EntryKind::kLink, 0},
      {"dirlink\\", EntryKind::kFolder, EntryKind::kLink, 0},
      {"filelink", EntryKind::kFile, EntryKind::kLink, 0},
      {"dangling", EntryKind::kNone, EntryKind::kLink, plat::kErrorFileNotFound},
      {"missing", EntryKind::kNone, EntryKind::kNone, plat::kErrorFileNotFound},
      {"f.txt\\x", EntryKind::kNone, EntryKind::kNone, plat::kErrorPathNotFound},
  };
  for (const auto& c : cases) {
    // Clears the code left by the row before, which could otherwise pass for this row's error.
    plat::SetLastError(0);
    EXPECT_EQ(plat::GetEntryKind(t.Win(c.rel), true), c.follow) << c.rel;
    if (c.follow == EntryKind::kNone) {
      EXPECT_EQ(plat::GetLastError(), c.error) << c.rel;
    }
    EXPECT_EQ(plat::GetEntryKind(t.Win(c.rel), false), c.noFollow) << c.rel;
  }
  // The length 3 is needed: built from the bare literal the string would end at the null and be
  // just "a". A name with a null inside must be refused as invalid and not be cut to another name.
  EXPECT_EQ(plat::GetEntryKind(std::string("a\0b", 3)), EntryKind::kNone);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidName);
}

// Both names have a trail byte that is an ASCII sign, 0x5C being the backslash itself. Splitting
// the path byte by byte would cut the first character in two and make other folders.
TEST_F(FileSystem, CreateFolderTreeWithJapaneseNames) {
  const std::string deep = t.Win(HYO "\\" PO "\\x\\");
  EXPECT_TRUE(plat::CreateFolderTree(deep));
  // Asked without the closing separator that the creating call was given: both forms mean the same
  // folder.
  EXPECT_EQ(plat::GetEntryKind(t.Win(HYO "\\" PO "\\x")), EntryKind::kFolder);
  // An existing tree counts as success here, while CreateFolder below fails on an existing folder.
  EXPECT_TRUE(plat::CreateFolderTree(deep)) << "all exist already";
  // A plain file stands where a folder is needed, which is reported as "already exists".
  EXPECT_FALSE(plat::CreateFolderTree(t.Win("f.txt\\y")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);
  EXPECT_FALSE(plat::CreateFolder(t.Win("dir")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);
}

// Deleting acts on the link itself and not on its target, whether or not the target exists.
// DeleteFile refuses folders, and RemoveFolder takes neither a folder with contents nor a link to
// one.
TEST_F(FileSystem, DeleteAndRemoveKeepTheirMeanings) {
  EXPECT_TRUE(plat::DeleteFile(t.Win("filelink")));
  EXPECT_TRUE(t.Has("f.txt")) << "the link's target stays";
  EXPECT_TRUE(plat::DeleteFile(t.Win("dangling")));
  EXPECT_FALSE(plat::DeleteFile(t.Win("dir")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  EXPECT_FALSE(plat::DeleteFile(t.Win("missing")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  // The folder still holds a.txt and sub, so this must fail and leave both for the checks below.
  EXPECT_FALSE(plat::RemoveFolder(t.Win("dir")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDirNotEmpty);
  // The refusal alone would not show that the target was spared, so the file behind the link is
  // looked up next.
  EXPECT_FALSE(plat::RemoveFolder(t.Win("dirlink")));
  EXPECT_TRUE(t.Has("dir\\a.txt"));
  EXPECT_TRUE(plat::RemoveFolder(t.Win("dir\\sub")));
}

TEST_F(FileSystem, CopyOverwritesAndNeverLosesTheSource) {
  // The old text is longer than the new one on purpose. If the copy did not shorten the target,
  // the four bytes of "file" would be followed by the old tail, "ch longer old content".
  t.File("old.txt", "a much longer old content");
  EXPECT_TRUE(plat::CopyFile(t.Win("f.txt"), t.Win("old.txt")));
  EXPECT_EQ(t.Read("old.txt"), "file");
  // The third argument set to false forbids overwriting, and the existing target is then an error.
  EXPECT_FALSE(plat::CopyFile(t.Win("f.txt"), t.Win("old.txt"), false));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);

  // Copying a file onto itself (also through a link) would truncate it.
  EXPECT_FALSE(plat::CopyFile(t.Win("f.txt"), t.Win("filelink")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSharingViolation);
  // The content has to be read, since a truncated file would still exist.
  EXPECT_EQ(t.Read("f.txt"), "file");

  // A folder is no source for a file copy.
  EXPECT_FALSE(plat::CopyFile(t.Win("dir"), t.Win("d2")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);

  // A write that fails half-way leaves no partial target.
  plat::InjectFileFault(FileOp::kWrite, plat::kErrorDiskFull);
  // The target did not exist before, so after the failure there must be no file of that name at
  // all, not even an empty one.
  EXPECT_FALSE(plat::CopyFile(t.Win("f.txt"), t.Win("new.txt")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDiskFull);
  EXPECT_FALSE(t.Has("new.txt"));
  EXPECT_EQ(t.Read("f.txt"), "file");
}

// An existing target makes the move fail with both files unchanged, unlike CopyFile, which
// overwrites unless told not to, and ReplaceFile, which is made for it.
TEST_F(FileSystem, MoveNeverReplaces) {
  EXPECT_FALSE(plat::MoveFile(t.Win("f.txt"), t.Win("dir\\a.txt")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);
  EXPECT_EQ(t.Read("f.txt"), "file");
  EXPECT_EQ(t.Read("dir\\a.txt"), "alpha");

  // The moves form a chain: f.txt goes into dir\\sub under a Japanese name, then that folder is
  // moved, and the file must be found below the folder's new name.
  EXPECT_TRUE(plat::MoveFile(t.Win("f.txt"), t.Win("dir\\sub\\" HYO ".txt")));
  EXPECT_FALSE(t.Has("f.txt"));
  EXPECT_EQ(t.Read("dir\\sub\\" HYO ".txt"), "file");
  EXPECT_TRUE(plat::MoveFile(t.Win("dir\\sub"), t.Win("moved")));
  EXPECT_TRUE(t.Has("moved\\" HYO ".txt"));
  EXPECT_FALSE(plat::MoveFile(t.Win("missing"), t.Win("x")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
}

// The copy path of a move, forced on one device by a rename that reports
// another device.
TEST_F(FileSystem, MoveAcrossDevicesCopiesThenDeletes) {
  // The rename reports another device, so the move has to copy "alpha" and then delete the source.
  // The fault is armed again before each further move that needs it.
  plat::InjectFileFault(FileOp::kRename, plat::kErrorNotSameDevice);
  EXPECT_TRUE(plat::MoveFile(t.Win("dir\\a.txt"), t.Win("b.txt")));
  EXPECT_EQ(t.Read("b.txt"), "alpha");
  EXPECT_FALSE(t.Has("dir\\a.txt"));

  // When the source cannot be deleted the move is undone: one file, not two.
  plat::InjectFileFault(FileOp::kRename, plat::kErrorNotSameDevice);
  plat::InjectFileFault(FileOp::kUnlink, plat::kErrorSharingViolation);
  // By the time the delete fails, c.txt has been copied. The move must take the copy away again
  // and report the delete's error, not the one from the rename.
  EXPECT_FALSE(plat::MoveFile(t.Win("b.txt"), t.Win("c.txt")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSharingViolation);
  EXPECT_EQ(t.Read("b.txt"), "alpha");
  EXPECT_FALSE(t.Has("c.txt"));

  // Folders are not copied across devices.
  plat::InjectFileFault(FileOp::kRename, plat::kErrorNotSameDevice);
  EXPECT_FALSE(plat::MoveFile(t.Win("dir"), t.Win("dir2")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorNotSameDevice);
  // The refused move leaves the folder with its contents in place.
  EXPECT_TRUE(t.Has("dir\\sub"));
}

// The same paths as in the forced test, here between two file systems, so the rename fails of
// itself. The assertion stops the test where shared memory is on the same device, as the move
// would then be a plain rename and prove nothing.
TEST(FileSystemDevices, MoveFromSharedMemoryToTheWorkDisk) {
  ASSERT_TRUE(SharedMemoryIsAnotherDevice())
      << "/dev/shm must be a file system of its own for the cross-device move (scripts/install-deps "
         "cannot provide it; mount a tmpfs there)";
  TempTree from("/dev/shm"), to(QUINTARA_BINARY_DIR);
  // 3 << 20 is 3145728 bytes.
  std::string content(3 << 20, '\0');
  // The factor 7 is odd, so each run of 256 bytes holds every byte value once, zeros and line ends
  // included: i = 0 gives 3, i = 36 gives 255, i = 37 wraps to 6. A copy that treats some byte
  // specially shows up in the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  from.File(HYO ".dcm", content);
  EXPECT_TRUE(plat::MoveFile(from.Win(HYO ".dcm"), to.Win(HYO ".dcm")));
  EXPECT_FALSE(from.Has(HYO ".dcm"));
  EXPECT_EQ(to.Read(HYO ".dcm"), content);

  to.File("back.txt", "b");
  // A file may take its target's place across devices too. Afterwards the source is gone, and
  // nothing named with ".$rpl" may be left beside the target.
  EXPECT_TRUE(plat::ReplaceFile(to.Win("back.txt"), from.Win("t.txt")));
  EXPECT_EQ(from.Read("t.txt"), "b");
  EXPECT_FALSE(to.Has("back.txt"));
  EXPECT_FALSE(from.Has("t.txt.$rpl"));

  from.Folder("d");
  // Folders stay refused between real devices, with the same error as under the injected fault.
  EXPECT_FALSE(plat::MoveFile(from.Win("d"), to.Win("d")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorNotSameDevice);
}

// The replaced file passes its permissions on: f.txt is set to 0640 first, and that mode must be
// found on the new content, whatever mode new.tmp was created with.
TEST_F(FileSystem, ReplaceTakesTheTargetsPlace) {
  t.File("new.tmp", "new");
  ::chmod(t.Sys("f.txt").c_str(), 0640);
  EXPECT_TRUE(plat::ReplaceFile(t.Win("new.tmp"), t.Win("f.txt")));
  EXPECT_EQ(t.Read("f.txt"), "new");
  EXPECT_FALSE(t.Has("new.tmp"));
  // The word struct is required, because the function stat hides the type of the same name.
  struct stat st;
  ASSERT_EQ(::stat(t.Sys("f.txt").c_str(), &st), 0);
  // The mask drops the file type bits: a regular file of this mode has st_mode 0100640, which
  // leaves 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  t.File("n2.tmp", "n2");
  // A target that does not exist yet is no error; the file just takes the name.
  EXPECT_TRUE(plat::ReplaceFile(t.Win("n2.tmp"), t.Win("fresh.txt")));
  EXPECT_EQ(t.Read("fresh.txt"), "n2");

  t.File("n3.tmp", "n3");
  // A folder cannot be replaced by a file. Both sides must survive, and n3.tmp is used again
  // below.
  EXPECT_FALSE(plat::ReplaceFile(t.Win("n3.tmp"), t.Win("dir")));
  EXPECT_TRUE(t.Has("n3.tmp"));
  EXPECT_TRUE(t.Has("dir\\a.txt"));

  // A flush that fails leaves the target as it was.
  plat::InjectFileFault(FileOp::kFlush, plat::kErrorIoDevice);
  EXPECT_FALSE(plat::ReplaceFile(t.Win("n3.tmp"), t.Win("f.txt")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorIoDevice);
  // "new" comes from the first replacement in this test. The source must remain as well, so that
  // the caller can try again.
  EXPECT_EQ(t.Read("f.txt"), "new");
  EXPECT_TRUE(t.Has("n3.tmp"));
}

// The order is by unsigned byte value: "B" (0x42) comes before "a" (0x61), and the Japanese name,
// starting with 0x95, comes last. A signed comparison would put it first, one that ignores case
// would put "a.txt" before "B.txt". The link is reported as a link, although it leads to a file.
TEST_F(FileSystem, ListingIsSortedAndNeverFollowsLinks) {
  t.File("dir\\" HYO ".txt");
  t.File("dir\\B.txt");
  t.Link(t.Sys("f.txt"), "dir\\ln");
  std::vector<plat::FolderEntry> entries;
  ASSERT_TRUE(plat::ListFolder(t.Win("dir"), &entries));
  std::vector<std::pair<std::string, EntryKind>> got;
  for (const auto& e : entries) got.emplace_back(e.name, e.kind);
  const std::vector<std::pair<std::string, EntryKind>> want = {
      {"B.txt", EntryKind::kFile}, {"a.txt", EntryKind::kFile}, {"ln", EntryKind::kLink},
      {"sub", EntryKind::kFolder}, {HYO ".txt", EntryKind::kFile}};
  EXPECT_EQ(got, want);

  // With true as third argument the folder itself may be reached through a link. The vector still
  // holds five entries from the first call, so a size of 5 also shows that it is refilled and not
  // appended to.
  EXPECT_TRUE(plat::ListFolder(t.Win("dirlink"), &entries, true));
  EXPECT_EQ(entries.size(), 5u);
  struct Case {
    const char* rel;
    uint32_t error;
  } failures[] = {
      {"dirlink", plat::kErrorCantResolveFilename},
      {"dirlink\\", plat::kErrorCantResolveFilename},
      {"missing", plat::kErrorFileNotFound},
      {"f.txt", plat::kErrorPathNotFound},
  };
  // With false a link is refused, with or without a closing separator. A failed call also has to
  // empty the vector: in the first row it still holds the five entries from above.
  for (const auto& c : failures) {
    EXPECT_FALSE(plat::ListFolder(t.Win(c.rel), &entries, false)) << c.rel;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.rel;
    EXPECT_TRUE(entries.empty());
  }
}

TEST(Wildcard, MatchesLikeTheWindowsFileSystem) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.dcm", "*.*", true},      {"DICOMDIR", "*.*", true},   {".hidden", "*.*", true},
      {"IMG001.DCM", "*.dcm", true}, {"img001.dcm", "IMG???.DCM", true},
      {"img01.dcm", "img???.dcm", false}, {"a.dcm.bak", "*.dcm", false},
      {"abc", "a*c", true},        {"abcbc", "a*bc", true},     {"ab", "a*c", false},
      {"x", "*", true},            {"", "*", true},             {"a", "?", true},
      {HYO, "?", true},            {HYO "a", "?a", true},       {HYO, "??", false},
      {"\x95" "a", "\x95" "A", false},  // a trail byte "a" is not the letter a
      {PO ".txt", "*|*", false},   {"a|b", "*|*", true},
      {"name", "name.*", true},    {"name.x", "name.*", true},  {"namex", "name.*", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

// Paths are compared after resolving dots and links, and by whole names. "dir\\sub\\..\\..\\f.txt"
// starts with "dir" but ends up beside it, while "dir2" merely shares its first letters. Links
// count on either side, and parts that do not exist yet are allowed below an existing folder.
TEST_F(FileSystem, SameOrBelowResolvesTheWayTheFileSystemDoes) {
  struct Case {
    const char* path;
    const char* outer;
    bool below;
  } cases[] = {
      {"dir", "dir", true},
      {"dir\\sub", "dir", true},
      {"dir\\sub\\", "dir\\", true},
      {"dir\\sub\\..\\..\\f.txt", "dir", false},
      {"dir\\.\\sub", "dir\\sub", true},
      {"dirlink\\sub", "dir", true},       // through a link
      {"dir\\sub", "dirlink", true},
      {"dir\\new\\deeper", "dir", true},  // not made yet
      {"dir2", "dir", false},                // a longer name is no folder below
      {"dir", "dir\\sub", false},
      {"dir", "", false},
  };
  for (const Case& c : cases) {
    // An empty column is passed on as an empty path. Run through the tree it would gain the tree's
    // own folder and no longer test the empty case.
    const std::string path = *c.path ? t.Win(c.path) : "";
    const std::string outer = *c.outer ? t.Win(c.outer) : "";
    EXPECT_EQ(plat::IsSameOrBelow(path, outer), c.below) << c.path << " in " << c.outer;
  }
}

TEST_F(FileSystem, InjectedFaultsCountSkipAndFilter) {
  // The numbers are two failures after one skipped call, for paths with "a.txt" in them. Of the
  // calls below, the first on a.txt is skipped, the one on f.txt does not count, the next two on
  // a.txt fail and the last one succeeds.
  plat::InjectFileFault(FileOp::kStat, plat::kErrorSharingViolation, 2, 1, "a.txt");
  EXPECT_EQ(plat::GetEntryKind(t.Win("dir\\a.txt")), EntryKind::kFile) << "skipped";
  EXPECT_EQ(plat::GetEntryKind(t.Win("f.txt")), EntryKind::kFile) << "other path";
  EXPECT_EQ(plat::GetEntryKind(t.Win("dir\\a.txt")), EntryKind::kNone);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSharingViolation);
  EXPECT_EQ(plat::GetEntryKind(t.Win("dir\\a.txt")), EntryKind::kNone);
  EXPECT_EQ(plat::GetEntryKind(t.Win("dir\\a.txt")), EntryKind::kFile) << "used up";
  // Hits count the failures handed out, not the skipped call or the one on another path.
  EXPECT_EQ(plat::InjectedFaultHits(FileOp::kStat), 2);

  // The lambdas capture nothing, which lets them convert to plain function pointers, so the tree
  // comes in as an argument. CopyFile appears twice, once failing as a whole operation and once at
  // its open.
  const struct {
    FileOp op;
    bool (*call)(const TempTree&);
  } ops[] = {
      {FileOp::kMkdir, [](const TempTree& t) { return plat::CreateFolder(t.Win("nd")); }},
      {FileOp::kUnlink, [](const TempTree& t) { return plat::DeleteFile(t.Win("f.txt")); }},
      {FileOp::kRmdir, [](const TempTree& t) { return plat::RemoveFolder(t.Win("dir\\sub")); }},
      {FileOp::kList, [](const TempTree& t) {
         std::vector<plat::FolderEntry> e;
         return plat::ListFolder(t.Win("dir"), &e);
       }},
      {FileOp::kCopy, [](const TempTree& t) { return plat::CopyFile(t.Win("f.txt"), t.Win("c")); }},
      {FileOp::kMove, [](const TempTree& t) { return plat::MoveFile(t.Win("f.txt"), t.Win("m")); }},
      {FileOp::kReplace, [](const TempTree& t) { return plat::ReplaceFile(t.Win("f.txt"), t.Win("r")); }},
      {FileOp::kOpen, [](const TempTree& t) { return plat::CopyFile(t.Win("f.txt"), t.Win("c")); }},
  };
  // The rows share one tree. Each call must fail without effect, or a later row would lack the
  // f.txt it works on and fail for another reason.
  for (const auto& o : ops) {
    plat::InjectFileFault(o.op, plat::kErrorLockViolation);
    EXPECT_FALSE(o.call(t)) << static_cast<int>(o.op);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorLockViolation) << static_cast<int>(o.op);
  }
  // Delete, move, replace and folder removal were all tried on these two, so their presence shows
  // that the faults struck before anything was changed.
  EXPECT_TRUE(t.Has("f.txt"));
  EXPECT_TRUE(t.Has("dir\\sub"));
}

}  // namespace
