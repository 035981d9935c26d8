// Files named only when complete: nothing is visible while one is written,
// a name never replaces a file, and the dot-name way where unnamed files
// are refused leaves nothing behind either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/unnamed_file.h"
#include "tests/platform/sys/TempTree.h"

namespace {

namespace fs = std::filesystem;

// Counts dot-names too, so a leftover temporary file shows up. The iterator skips "." and "..",
// which makes an empty folder 0.
size_t Entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The whole file, byte for byte; one that cannot be opened reads as empty.
std::string Content(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(UnnamedFile, NamedOnlyWhenCompleteNeverOverAFile) {
  for (bool partName : {false, true}) {
    plat::ScopedFileFaults faults;
    TempTree tree;
    const std::string dir = tree.Sys();
    // Refusing unnamed files as not supported makes Create take the dot-name way, so both ways go
    // through the same checks.
    if (partName) plat::InjectFileFault(plat::FileOp::kUnnamed, plat::kErrorNotSupported, 100);
    plat::UnnamedFile f;
    ASSERT_TRUE(f.Create(dir));
    EXPECT_EQ(f.UsesPartName(), partName);
    ASSERT_TRUE(f.Write("abc", 3));
    ASSERT_TRUE(f.Write("def", 3));
    {
      std::ofstream(dir + "/taken.dcm") << "old";
    }
    // The refusal must leave the existing file's text alone and keep the data written so far,
    // which is named below.
    EXPECT_FALSE(f.Name(dir + "/taken.dcm"));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);
    EXPECT_EQ(Content(dir + "/taken.dcm"), "old");
    ASSERT_TRUE(f.Name(dir + "/new.dcm")) << "another name after a refused one";
    EXPECT_EQ(Content(dir + "/new.dcm"), "abcdef");
    // The files taken.dcm and new.dcm.
    EXPECT_EQ(Entries(dir), 2u) << "no dot-name stays";
  }
}

TEST(UnnamedFile, FailedOrDiscardedWritesLeaveNothing) {
  for (bool partName : {false, true}) {
    plat::ScopedFileFaults faults;
    TempTree tree;
    const std::string dir = tree.Sys();
    if (partName) plat::InjectFileFault(plat::FileOp::kUnnamed, plat::kErrorNotSupported, 100);
    {
      plat::UnnamedFile f;
      ASSERT_TRUE(f.Create(dir));
      // Set after Create, so that the write is what fails. The next block expects its own Write to
      // succeed, so this fault has to be used up here.
      plat::InjectFileFault(plat::FileOp::kWrite, plat::kErrorDiskFull);
      EXPECT_FALSE(f.Write("abc", 3));
      EXPECT_EQ(plat::GetLastError(), plat::kErrorDiskFull);
    }  // dropped without a name
    {
      plat::UnnamedFile f;
      ASSERT_TRUE(f.Create(dir));
      ASSERT_TRUE(f.Write("abc", 3));
      plat::InjectFileFault(plat::FileOp::kLink, plat::kErrorAccessDenied);
      EXPECT_FALSE(f.Name(dir + "/x.dcm"));
      // An explicit Discard after a failed Name, where the block above leaves the clean-up to the
      // destructor.
      f.Discard();
    }
    EXPECT_EQ(Entries(dir), 0u);
  }
  plat::ScopedFileFaults faults;
  TempTree tree;
  // Access denied is a real error, unlike not supported, so Create must report it and not try the
  // other way.
  plat::InjectFileFault(plat::FileOp::kUnnamed, plat::kErrorAccessDenied);
  plat::UnnamedFile f;
  EXPECT_FALSE(f.Create(tree.Sys())) << "only a refusal of unnamed files takes the dot-name way";
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
}

TEST(UnnamedFile, StaleDotNamesRemoved) {
  TempTree tree;
  const std::string dir = tree.Sys();
  for (const char* n : {".tw-12-0.part", ".tw-99-3.part", "keep.part", ".tw-1.dcm", "0_a_b_c.dcm"}) {
    std::ofstream(dir + "/" + n) << "x";
  }
  // Both the ".tw-" start and the ".part" ending are needed: keep.part lacks the first and
  // .tw-1.dcm the second, so two of the five files go.
  EXPECT_EQ(plat::RemoveStalePartFiles(dir), 2);
  EXPECT_EQ(Entries(dir), 3u);
}

}  // namespace
