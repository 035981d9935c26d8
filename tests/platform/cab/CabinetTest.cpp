/*
 * Checks plat::Cabinet with packages made by gcab and with cabinets built byte by byte by the test
 * support code. Open() reads the member list, and Extract() takes an index into that list and a
 * target path in Windows form, so a test opens first and then extracts by position. Files go in
 * through "in" and come out in "out", where the tests compare contents, modes and the folder
 * listing. The failure cases use damaged cabinets and injected file faults, and look at the last
 * error and at what is left on disk.
 */
#include "platform/cab/cabinet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sys/codepage.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/CabinetWriter.h"

namespace {

// A macro, so that it joins the literals beside it, as in "out\\" HYO ".txt". Its second byte
// equals a backslash, so code that splits paths byte by byte would see a separator in the middle
// of the character.
#define HYO "\x95\x5C"  // CP932 "表": trail byte 0x5C

// The mask drops the file type and keeps the permission bits. A path that cannot be read gives 0,
// which fails a comparison with 0644 or 0755.
mode_t ModeOf(const std::string& systemPath) {
  struct stat st {};
  if (::stat(systemPath.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Names in the folder, so a test sees any temporary file left behind.
std::vector<std::string> Entries(const std::string& systemFolder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(systemFolder)) names.push_back(e.path().filename());
  // The order of directory_iterator is unspecified; sorting makes two listings comparable with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes that do not compress, so that cutting the cabinet cuts the data.
std::string Noise(size_t n) {
  // A fixed start value gives the same bytes in every run. The high byte is used because the low
  // bits of such a generator repeat after short periods. The product wraps at 32 bits: the first
  // step gives 3554416254, whose high byte is 0xD3.
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// A file that cannot be opened gives an empty string, not an error, so callers that depend on the
// content check its size.
std::string ReadAll(const std::string& systemPath) {
  std::ifstream in(systemPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "out" starts empty and takes the extracted files, so its listing shows leftovers. Fault filters
// such as "/out/" depend on this folder name.
class CabinetTest : public ::testing::Test {
 protected:
  TempTree t;
  plat::ScopedFileFaults faults;

  void SetUp() override {
    t.Folder("in");
    t.Folder("out");
  }
};

TEST_F(CabinetTest, GcabPackageListsMembersAndExtractsThemWithModes) {
  std::string elf = ReadAll("/bin/true");
  ASSERT_GT(elf.size(), 4u);
  t.File("in\\run.sh", "#!/bin/sh\necho hi\n");
  t.File("in\\prog", elf);
  // 100003 bytes do not fit the 32768-byte blocks of a cabinet, so this member spans four of them;
  // the "end" at the tail shows that the last block arrived too.
  t.File("in\\notes.txt", std::string(100000, 'n') + "end");
  t.File("in\\empty.ini", "");
  // A name with a character outside ASCII: gcab stores it as UTF-8.
  const std::string jpUtf8 = "\xE8\xA1\xA8.txt";  // "表.txt"
  t.File("in\\" HYO ".txt", "kanji");
  // The members are expected in the order of this list. The last path is spelled in UTF-8 for gcab
  // and names the file that was made above under its CP932 name.
  ASSERT_EQ(cabtest::RunGcab(t.Sys("pkg.cab"), {t.Sys("in\\run.sh"), t.Sys("in\\prog"), t.Sys("in\\notes.txt"),
                                                 t.Sys("in\\empty.ini"), t.Root() + "/in/" + jpUtf8}),
            0);

  plat::Cabinet cab;
  ASSERT_TRUE(cab.Open(t.Win("pkg.cab"))) << plat::GetLastError();
  // Sizes are those of the unpacked data: run.sh has 10 + 8 = 18 bytes with its two line ends. The
  // script and the ELF program are expected as 0755, the other members as 0644.
  struct Want {
    std::string name;
    size_t size;
    mode_t mode;
  } want[] = {
      {"run.sh", 18, 0755}, {"prog", elf.size(), 0755}, {"notes.txt", 100003, 0644},
      {"empty.ini", 0, 0644}, {HYO ".txt", 5, 0644},
  };
  // Fatal, because the loop below indexes Members() by the positions of want.
  ASSERT_EQ(cab.Members().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& m = cab.Members()[i];
    EXPECT_EQ(m.name, want[i].name) << i;
    EXPECT_EQ(m.size, want[i].size) << i;
    ASSERT_TRUE(cab.Extract(i, t.Win("out\\" + m.name))) << i << " " << plat::GetLastError();
    EXPECT_EQ(ModeOf(t.Sys("out\\" + m.name)), want[i].mode) << i;
  }
  EXPECT_TRUE(cab.Members()[4].utf8Name);
  EXPECT_EQ(t.Read("out\\run.sh"), "#!/bin/sh\necho hi\n");
  // Compared inside EXPECT_TRUE so that a failure does not print the whole program file; the long
  // text below is treated the same way.
  EXPECT_TRUE(t.Read("out\\prog") == elf);
  EXPECT_TRUE(t.Read("out\\notes.txt") == std::string(100000, 'n') + "end");
  EXPECT_EQ(t.Read("out\\" HYO ".txt"), "kanji");
  EXPECT_EQ(Entries(t.Sys("out")).size(), std::size(want));  // no temporary file left
}

// Names with ".." or a separator come back as stored, so a caller must check a name before it
// builds a target path from it.
TEST_F(CabinetTest, NamesAreCp932UnlessFlaggedUtf8AndAreNotJudged) {
  cabtest::MakeCabinet(t.Sys("raw.cab"), {
                                             {HYO ".txt", "a"},                   // CP932 bytes as stored
                                             {"\xE8\xA1\xA8.txt", "b", true},     // UTF-8, flagged
                                             {"..\\up", "c"},                     // not refused here
                                             {"dir/x", "d"},
                                         });
  plat::Cabinet cab;
  ASSERT_TRUE(cab.Open(t.Win("raw.cab")));
  ASSERT_EQ(cab.Members().size(), 4u);
  EXPECT_EQ(cab.Members()[0].name, HYO ".txt");
  EXPECT_FALSE(cab.Members()[0].utf8Name);
  EXPECT_EQ(cab.Members()[1].name, HYO ".txt");
  EXPECT_TRUE(cab.Members()[1].utf8Name);
  EXPECT_EQ(cab.Members()[2].name, "..\\up");
  EXPECT_EQ(cab.Members()[3].name, "dir/x");
  ASSERT_TRUE(cab.Extract(1, t.Win("out\\b")));
  EXPECT_EQ(t.Read("out\\b"), "b");
}

TEST_F(CabinetTest, OpenFailuresSetTheLastError) {
  // Longer than the 36-byte fixed header of a cabinet, so it is refused for its content. The
  // 20-byte cut below ends inside that header and gives end of file instead.
  t.File("text.cab", "this is not a cabinet, only some text that is long enough");
  t.File("empty.cab", "");
  std::string good = cabtest::CabinetBytes({{"a.txt", "alpha"}});
  t.File("header-cut.cab", good.substr(0, 20));
  // Mode 0600 lets the test open it, so the expected access error comes from the kind of file and
  // not from its permissions.
  ASSERT_EQ(::mkfifo(t.Sys("fifo.cab").c_str(), 0600), 0);
  struct Case {
    const char* rel;
    uint32_t error;
  } cases[] = {
      {"missing.cab", plat::kErrorFileNotFound},
      {"in", plat::kErrorAccessDenied},        // a folder
      {"fifo.cab", plat::kErrorAccessDenied},  // must not block
      {"text.cab", plat::kErrorInvalidData},
      {"empty.cab", plat::kErrorHandleEof},
      {"header-cut.cab", plat::kErrorHandleEof},
  };
  for (const auto& c : cases) {
    plat::Cabinet cab;
    // Cleared so that the error of the case before cannot pass for this one.
    plat::SetLastError(0);
    EXPECT_FALSE(cab.Open(t.Win(c.rel))) << c.rel;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.rel;
    EXPECT_FALSE(cab.IsOpen());
    EXPECT_TRUE(cab.Members().empty());
  }
  plat::Cabinet cab;
  plat::InjectFileFault(plat::FileOp::kRead, plat::kErrorReadFault, 1, 0, "header-cut");
  // The file is whole again, so the failure comes from the fault alone. The second Open() on the
  // same object succeeds: the fault is used up, and a failed Open() leaves the object usable.
  t.File("header-cut.cab", good);
  EXPECT_FALSE(cab.Open(t.Win("header-cut.cab")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorReadFault);
  EXPECT_TRUE(cab.Open(t.Win("header-cut.cab")));
}

// A member that cannot be written whole leaves the file that was at its
// place and no temporary file.
TEST_F(CabinetTest, FailedMemberKeepsTheEarlierFileAndLeavesNoPart) {
  const std::string big = Noise(200000);
  t.File("in\\a.txt", "new a");
  t.File("in\\big.bin", big);
  ASSERT_EQ(cabtest::RunGcab(t.Sys("pkg.cab"), {t.Sys("in\\a.txt"), t.Sys("in\\big.bin")}), 0);
  std::string whole = t.Read("pkg.cab");
  // Makes sure the noise stayed large. The 2000 bytes cut from the end then fall into the data of
  // big.bin, the last member, while the member list at the front stays whole.
  ASSERT_GT(whole.size(), 150000u);
  t.File("cut.cab", whole.substr(0, whole.size() - 2000));
  t.File("out\\big.bin", "old big");
  t.File("out\\a.txt", "old a");
  const std::vector<std::string> before = Entries(t.Sys("out"));

  {
    plat::Cabinet cab;
    ASSERT_TRUE(cab.Open(t.Win("cut.cab")));  // the list is whole, the data is not
    ASSERT_EQ(cab.Members().size(), 2u);
    EXPECT_FALSE(cab.Extract(1, t.Win("out\\big.bin")));
    EXPECT_NE(plat::GetLastError(), plat::kErrorSuccess);
    EXPECT_EQ(t.Read("out\\big.bin"), "old big");
    EXPECT_EQ(Entries(t.Sys("out")), before);
  }
  {
    plat::Cabinet cab;
    ASSERT_TRUE(cab.Open(t.Win("pkg.cab")));
    plat::InjectFileFault(plat::FileOp::kWrite, plat::kErrorDiskFull, 1, 1, "/out/");
    EXPECT_FALSE(cab.Extract(1, t.Win("out\\big.bin")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorDiskFull);
    EXPECT_EQ(t.Read("out\\big.bin"), "old big");
    // A fault at the rename strikes after the data has been written, so this covers the removal of
    // a complete temporary file.
    plat::InjectFileFault(plat::FileOp::kRename, plat::kErrorAccessDenied, 1, 0, "/out/a.txt");
    EXPECT_FALSE(cab.Extract(0, t.Win("out\\a.txt")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
    EXPECT_EQ(t.Read("out\\a.txt"), "old a");
    EXPECT_EQ(Entries(t.Sys("out")), before);

    // A folder in the member's place stays; then a good extraction replaces.
    t.Folder("out\\dir.txt");
    EXPECT_FALSE(cab.Extract(0, t.Win("out\\dir.txt")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
    EXPECT_FALSE(cab.Extract(0, t.Win("missing\\a.txt")));
    // The package has two members, so the valid indexes are 0 and 1.
    EXPECT_FALSE(cab.Extract(2, t.Win("out\\x")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
    // The same object still extracts after five failed calls, and in reverse order, so a member
    // does not depend on the one before it having been read.
    ASSERT_TRUE(cab.Extract(1, t.Win("out\\big.bin")));
    ASSERT_TRUE(cab.Extract(0, t.Win("out\\a.txt")));
    EXPECT_TRUE(t.Read("out\\big.bin") == big);
    EXPECT_EQ(t.Read("out\\a.txt"), "new a");
  }
}

}  // namespace
