/*
 * Checks reading and writing of INI files through functions modelled on the Windows profile calls.
 * Most tests write raw bytes into a file in a temporary tree, make one call and compare the value,
 * or the whole file, byte for byte. Writing goes through a temporary file and a lock beside the
 * INI file, so the later tests also check which names remain in the folder. The last ones cover
 * injected failures, leftovers of killed writers, and several processes writing at once.
 */
#include "platform/sys/profile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "tests/platform/sys/TempTree.h"

namespace {

using plat::FileOp;

// CP932: "表" 95 5C, "ソ" 83 5C, "ゾ" 83 5D, "ア" 83 41, "亜" 88 9F,
// "臼" 89 41 and "魁" 89 61 (trail bytes that are the letters A and a).
const std::string kHyo = "\x95\x5C";

// Reads from "a.ini" through the overload that returns a string; size limits the result as a
// buffer of that size would.
std::string Read(const TempTree& t, const char* section, const char* key, const char* def,
                 size_t size = 260) {
  return plat::GetPrivateProfileString(section, key, def, size, t.Win("a.ini"));
}

// Every name in the tree's root, sorted: what a write left beside the file.
std::vector<std::string> Names(const TempTree& t) {
  // Directory order is unspecified, so the names are sorted before they are compared with a fixed
  // list.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.Root())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Section and key names ignore ASCII case and the blanks around them, and the first match wins. A
// second section of the same name is not searched, so j in "[s]" is not found. One pair of quotes
// is taken off, and an unclosed quote stays. A key with nothing after "=" gives an empty value,
// while a line without "=" is no key and gives the default. Case folding must leave trail bytes
// alone: 89 41 and 89 61 are different characters, though they differ like A and a.
TEST(ProfileRead, FindsValuesAsTheProfileFunctionsDo) {
  struct Case {
    const char* ini;
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"[Quintara]\r\nDataFolder=C:\\Data\r\n", "Quintara", "DataFolder", "C:\\Data"},
      {"[QUINTARA]\r\ndatafolder=x\r\n", "quintara", "DataFolder", "x"},
      {"  [ Quintara ]  \r\n \t DataFolder \t=  \t a b \t\r\n", "Quintara", "DataFolder", "a b"},
      {"[S]\r\nk=\" spaced \"\r\n", "S", "k", " spaced "},
      {"[S]\r\nk='q'\r\n", "S", "k", "q"},
      {"[S]\r\nk=\"\"x\"\"\r\n", "S", "k", "\"x\""},  // one pair only
      {"[S]\r\nk=\"open\r\n", "S", "k", "\"open"},
      {"[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
      {"[S]\r\nk=1\r\nk=2\r\n[S]\r\nk=3\r\nj=4\r\n", "S", "k", "1"},
      {"[S]\r\nk=1\r\n[s]\r\nj=4\r\n", "S", "j", "def"},  // only the first section counts
      {"[S]\nk=lf\n", "S", "k", "lf"},
      {"[S]\r\nk=last", "S", "k", "last"},
      {"k=before\r\n[S]\r\n", "S", "k", "def"},
      {"[S]\r\nk\r\n", "S", "k", "def"},
      {"[T]\r\nk=1\r\n", "S", "k", "def"},
      {"[S]\r\nk=\r\n", "S", "k", ""},
      {"[S]\r\nk=\xFF\xFE\x80\r\n", "S", "k", "\xFF\xFE\x80"},  // invalid CP932 kept
      {"[\x89\x41]\r\nk=upper\r\n[\x89\x61]\r\nk=lower\r\n", "\x89\x61", "k", "lower"},
      {"[\x83\x5D]\r\nk=zo\r\n", "\x83\x5D", "k", "zo"},  // a trail byte "]" ends nothing
      {"[S]\r\n\x83\x41=a\r\n", "S", "\x83\x61", "def"},
  };
  for (const Case& c : cases) {
    TempTree t;
    t.File("a.ini", c.ini);
    EXPECT_EQ(Read(t, c.section, c.key, "def"), c.expected) << c.ini;
  }
  TempTree none;
  EXPECT_EQ(Read(none, "S", "k", "def"), "def") << "missing file";
  EXPECT_EQ(Read(none, "S", "k", nullptr), "") << "null default";
}

// The size includes the closing null. With size 4 there is room for three bytes, but the third
// would be the lead byte 0x95 alone, so the result is "ab" with length 2. Size 5 holds the whole
// character.
TEST(ProfileRead, CutsToTheBufferNeverInsideACharacter) {
  TempTree t;
  t.File("a.ini", "[S]\r\nk=ab" + kHyo + "c\r\n");
  struct Case {
    uint32_t size;
    std::string value;
  } cases[] = {{1, ""}, {2, "a"}, {3, "ab"}, {4, "ab"}, {5, "ab" + kHyo}, {6, "ab" + kHyo + "c"},
               {100, "ab" + kHyo + "c"}};
  for (const Case& c : cases) {
    char buffer[128];
    // Filled with a sign other than null, so that a missing terminator is noticed.
    std::memset(buffer, 'X', sizeof buffer);
    uint32_t n = plat::GetPrivateProfileString("S", "k", "", buffer, c.size, t.Win("a.ini"));
    EXPECT_EQ(n, c.value.size()) << c.size;
    EXPECT_EQ(std::string(buffer, n), c.value) << c.size;
    EXPECT_EQ(buffer[n], '\0') << c.size;
  }
  char untouched = 'X';
  // A size of 0 leaves no room even for the null, so nothing may be written.
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", &untouched, 0, t.Win("a.ini")), 0u);
  EXPECT_EQ(untouched, 'X');

  // Any buffer size: a long value is read whole through a large buffer.
  std::string longValue(5000, 'v');
  t.File("b.ini", "[S]\r\nk=" + longValue + "\r\n");
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", 8192, t.Win("b.ini")), longValue);
  // 2048 less the terminator leaves 2047 bytes.
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", 2048, t.Win("b.ini")),
            longValue.substr(0, 2047));
  // The default is cut the same way.
  EXPECT_EQ(Read(t, "S", "none", "abcdef", 4), "abc");
}

// A null section lists the sections and a null key lists the keys of one section, each name closed
// by a null and the list by one more. The returned length leaves out the last null: "One" and
// "Two" with their nulls make 8, so 9 bytes are compared. Names that differ only in case are
// listed once, in the spelling that comes first.
TEST(ProfileRead, ListsSectionsAndKeys) {
  TempTree t;
  t.File("a.ini", "[One]\r\na=1\r\nB=2\r\nb=3\r\n[Two]\r\n[one]\r\nc=4\r\n");
  char buffer[64];
  uint32_t n = plat::GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, t.Win("a.ini"));
  EXPECT_EQ(std::string(buffer, n + 1), std::string("One\0Two\0\0", 9));
  // "b" repeats "B" and is left out, and "c" stands in the second section of that name, which is
  // not looked at.
  n = plat::GetPrivateProfileString("ONE", nullptr, "", buffer, sizeof buffer, t.Win("a.ini"));
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0B\0\0", 5));
  // Cut: two zeros at the end and size - 2.
  n = plat::GetPrivateProfileString(nullptr, nullptr, "", buffer, 7, t.Win("a.ini"));
  // Of 7 bytes the last two are kept for the nulls, which leaves 5: "One", its null, and a cut
  // "T".
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buffer, 7), std::string("One\0T\0\0", 7));
  // An empty list still ends in two nulls, so both are checked.
  n = plat::GetPrivateProfileString("None", nullptr, "", buffer, sizeof buffer, t.Win("a.ini"));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
}

// Parsing stops at the first sign that is no digit, so "12abc" gives 12 and "abc" gives 0. The
// default is for a missing or empty value, not for text that is no number. Large values wrap to 32
// bits: 4294967297 is 2^32 + 1 and gives 1, 2147483648 gives INT32_MIN.
TEST(ProfileRead, Integers) {
  struct Case {
    const char* line;
    int expected;
  } cases[] = {
      {"k=12", 12},      {"k=-5", -5},   {"k=+7", 7},           {"k=0x1F", 31},  {"k=0X1f", 31},
      {"k=-0x10", -16},  {"k=12abc", 12}, {"k=abc", 0},         {"k= 42 ", 42},  {"k=\"3\"", 3},
      {"k=0x", 0},       {"k=-", 0},      {"k=4294967297", 1},  {"k=2", 2},      {"k=", 99},
      {"j=1", 99},       {"k=1.9", 1},    {"k=2147483648", INT32_MIN},
  };
  for (const Case& c : cases) {
    TempTree t;
    t.File("a.ini", std::string("[S]\r\n") + c.line + "\r\n");
    EXPECT_EQ(plat::GetPrivateProfileInt("s", "K", 99, t.Win("a.ini")), c.expected) << c.line;
  }
  TempTree none;
  EXPECT_EQ(plat::GetPrivateProfileInt("S", "k", -3, none.Win("a.ini")), -3);
}

// A struct is stored as two hex digits a byte, followed by a checksum byte. Reading must refuse a
// value whose length, digits or checksum do not fit.
TEST(ProfileStruct, WritesHexWithChecksumAndRefusesDamage) {
  TempTree t;
  const int32_t rect[4] = {10, -20, 1930, 1100};
  ASSERT_TRUE(plat::WritePrivateProfileStruct("Quintara", "Window_Rect", rect, sizeof rect, t.Win("a.ini")));
  // Bytes in memory order (little endian), then the sum of the bytes.
  unsigned sum = 0;
  // Here the bytes add up to 1236, which is 0x4D4, so the value ends in "D4".
  for (size_t i = 0; i < sizeof rect; ++i) sum += reinterpret_cast<const unsigned char*>(rect)[i];
  // Two digits and the null.
  char tail[3];
  std::snprintf(tail, sizeof tail, "%02X", sum & 0xFF);
  // The second number shows the byte order: -20 is FFFFFFEC and is written as ECFFFFFF.
  const std::string hex = std::string("0A000000ECFFFFFF8A0700004C040000") + tail;
  EXPECT_EQ(t.Read("a.ini"), "[Quintara]\r\nWindow_Rect=" + hex + "\r\n");
  int32_t back[4] = {};
  ASSERT_TRUE(plat::GetPrivateProfileStruct("quintara", "window_rect", back, sizeof back, t.Win("a.ini")));
  EXPECT_EQ(std::memcmp(back, rect, sizeof rect), 0);

  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string badSum = hex;
  // Picks a digit that is sure to differ from the right one.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  struct Case {
    // Lower-case digits are accepted. The 32-digit row is the data without its checksum, the next
    // one has a byte too many, and "G" is no hex digit.
    std::string value;
    bool ok;
  } cases[] = {{lower, true},     {badSum, false},          {hex.substr(0, 32), false},
               {hex + "00", false}, {"G" + hex.substr(1), false}, {"", false}};
  for (const Case& c : cases) {
    t.File("b.ini", "[S]\r\nr=" + c.value + "\r\n");
    // The sevens show whether a refused value touched the caller's buffer.
    int32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(plat::GetPrivateProfileStruct("S", "r", out, sizeof out, t.Win("b.ini")), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(out, rect, sizeof rect), 0);
    } else {
      EXPECT_EQ(out[0], 7) << "a refused value writes nothing";
    }
  }
  int32_t out[4] = {};
  EXPECT_FALSE(plat::GetPrivateProfileStruct("S", "missing", out, sizeof out, t.Win("b.ini")));
}

// A new key goes after the last key of its section, ahead of empty lines and notes that follow, or
// right below the heading when there are no keys. A replaced line keeps the file's spelling of the
// key but loses its blanks and ends in CR LF, while other lines keep their own line ends, even
// bytes that are no valid text. A new section gets one empty line before it unless there is one. A
// null value deletes the key, a null key the whole section with the empty line after it.
TEST(ProfileWrite, ChangesOnlyTheLineItWrites) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"new file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"empty value", "", "S", "k", "", "[S]\r\nk=\r\n"},
      {"after the last key", "[A]\r\nx=1\r\n\r\n;note\r\n[B]\r\ny=2\r\n", "a", "z", "3",
       "[A]\r\nx=1\r\nz=3\r\n\r\n;note\r\n[B]\r\ny=2\r\n"},
      {"section without keys", "[A]\r\n; only a note\r\n[B]\r\n", "A", "k", "1",
       "[A]\r\nk=1\r\n; only a note\r\n[B]\r\n"},
      {"replace keeps the others", "; top\n[A]\n  X = old \nlf line\n\xFF\xFE\x81\n", "A", "x", "new",
       "; top\n[A]\nX=new\r\nlf line\n\xFF\xFE\x81\n"},
      {"first duplicate", "[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n", "A", "K", "9",
       "[A]\r\nk=9\r\nk=2\r\n[a]\r\nk=3\r\n"},
      {"new section", "[A]\r\nx=1\r\n", "B", "k", "v", "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"new section, no final line end", "[A]\r\nx=1", "B", "k", "v",
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"new key, no final line end", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
      {"new section after an empty line", "[A]\r\nx=1\r\n\r\n", "B", "k", "v",
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"CP932 value and names", "[\x89\x41]\r\n", "\x89\x41", "\x83\x5C", "C:\\\x95\x5C\\",
       "[\x89\x41]\r\n\x83\x5C=C:\\\x95\x5C\\\r\n"},
      {"delete key", "[A]\r\nx=1\r\ny=2\r\n", "A", "x", nullptr, "[A]\r\ny=2\r\n"},
      {"delete section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", nullptr, nullptr,
       "[B]\r\ny=2\r\n"},
  };
  for (const Case& c : cases) {
    TempTree t;
    // An empty "before" means that there is no file yet, not an empty one.
    if (!c.before.empty()) t.File("a.ini", c.before);
    EXPECT_TRUE(plat::WritePrivateProfileString(c.section, c.key, c.value, t.Win("a.ini"))) << c.name;
    EXPECT_EQ(t.Read("a.ini"), c.after) << c.name;
    // Neither the temporary file nor the lock may stay behind.
    EXPECT_EQ(Names(t), std::vector<std::string>{"a.ini"}) << c.name;
  }
  // Deleting from a missing file creates nothing.
  TempTree t;
  // What should be deleted is already absent, so this is a success.
  EXPECT_TRUE(plat::WritePrivateProfileString("A", "x", nullptr, t.Win("a.ini")));
  EXPECT_FALSE(t.Has("a.ini"));
}

// Written as given, the value "1\r\ny=2" would add a second line that reads back as a key y. A
// name with a bracket, an equals sign or a line end would likewise be read back as something else,
// so it is refused before the file is touched.
TEST(ProfileWrite, RefusesTextsThatWouldWriteOtherKeys) {
  TempTree t;
  t.File("a.ini", "[A]\r\nx=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"A", "x", "1\r\ny=2"}, {"A", "x", "1\ny=2"}, {"A", "y=2", "1"},
               {"A]", "x", "1"},       {"A\n", "x", "1"},   {"A", "[B]", "1"},
               {nullptr, "x", "1"},
               // A lead byte with no trail byte after it would pair with the
               // "]" or "=" written next: such a name is never found again.
               {"A\x81", "x", "1"},    {"A", "x\x81", "1"}, {"A", "x\x81 ", "1"},
               {"\x83\x5D\x9F", "x", "1"}};
  for (const Case& c : cases) {
    // Every row expects the same code, so one left from the row before would hide a refusal that
    // sets none.
    plat::SetLastError(0);
    EXPECT_FALSE(plat::WritePrivateProfileString(c.section, c.key, c.value, t.Win("a.ini")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
  }
  EXPECT_EQ(t.Read("a.ini"), "[A]\r\nx=1\r\n");
  // "]" as a trail byte is no bracket: "ゾ" is 83 5D.
  EXPECT_TRUE(plat::WritePrivateProfileString("\x83\x5D", "k", "v", t.Win("a.ini")));
  // Reading back shows that the name is found again, not just accepted.
  EXPECT_EQ(Read(t, "\x83\x5D", "k", ""), "v");
}

// Each step of the write is made to fail in turn. The caller must see false, the old content must
// be whole, and the temporary file must be gone.
TEST(ProfileWrite, AFailedWriteLeavesTheFileAsItWas) {
  const std::string before = "[A]\r\nx=1\r\n; foreign\r\n";
  for (FileOp op : {FileOp::kOpen, FileOp::kWrite, FileOp::kClose, FileOp::kFlush, FileOp::kRename,
                    FileOp::kReplace}) {
    TempTree t;
    t.File("a.ini", before);
    plat::ScopedFileFaults faults;
    // One failure, none skipped, and only for paths containing ".$tmp", so the operations on the
    // lock file and on reading a.ini are not hit.
    plat::InjectFileFault(op, plat::kErrorDiskFull, 1, 0, ".$tmp");
    EXPECT_FALSE(plat::WritePrivateProfileString("A", "x", "2", t.Win("a.ini"))) << int(op);
    // Shows that the write really reached this operation and failed there.
    EXPECT_EQ(plat::InjectedFaultHits(op), 1) << int(op);
    EXPECT_EQ(t.Read("a.ini"), before) << int(op);
    EXPECT_EQ(Names(t), std::vector<std::string>{"a.ini"}) << int(op);
  }
  // A missing folder is not created.
  TempTree t;
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "x", "1", t.Win("no\\a.ini")));
  EXPECT_FALSE(t.Has("no"));
}

// A link waits under a name used for temporary files. Opening it for writing would overwrite the
// file it points to, so "other" is checked as well as the INI file.
TEST(ProfileWrite, NeverWritesThroughALeftTemporaryFile) {
  TempTree t;
  t.File("a.ini", "[A]\r\nx=1\r\n");
  t.File("other", "keep");
  t.Link(t.Sys("other"), "a.ini.$tmp");
  EXPECT_TRUE(plat::WritePrivateProfileString("A", "x", "2", t.Win("a.ini")));
  EXPECT_EQ(t.Read("a.ini"), "[A]\r\nx=2\r\n");
  EXPECT_EQ(t.Read("other"), "keep");
  EXPECT_FALSE(t.Has("a.ini.$tmp"));
}

// Temporary files beside the file: those of writers that were killed are
// deleted, one that a live writer holds locked is left to it, and so are
// other names and folders.
TEST(ProfileWrite, OnlyUnheldTemporaryFilesAreStale) {
  TempTree t;
  t.File("a.ini", "[A]\r\nx=1\r\n");
  t.File("a.ini.$tmp", "killed before");
  t.File("a.ini.$tmp4242", "killed");
  t.File("a.ini.$tmp7", "live");
  t.File("a.ini.$tmp.txt", "not a temporary file");
  t.Folder("a.ini.$tmp8");
  t.File("b.ini.$tmp9", "another file's");
  // flock belongs to the open file and not to the process, so this descriptor stands for another
  // live writer although the test runs in one process. It stays open until the write is over.
  int live = ::open(t.Sys("a.ini.$tmp7").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  EXPECT_TRUE(plat::WritePrivateProfileString("A", "x", "2", t.Win("a.ini")));
  ::close(live);
  EXPECT_EQ(t.Read("a.ini"), "[A]\r\nx=2\r\n");
  // Gone are ".$tmp" and ".$tmp4242", which nobody held. The list is in parentheses because its
  // commas would otherwise split the macro's arguments.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"a.ini", "a.ini.$tmp.txt", "a.ini.$tmp7", "a.ini.$tmp8", "b.ini.$tmp9"}));
  EXPECT_EQ(t.Read("a.ini.$tmp7"), "live");
}

// The writers' lock beside the file: one left by a killed writer is taken
// over and gone afterwards; something that cannot be opened as a lock (a
// folder of that name) fails the write and leaves the file as it was, as
// does a settings path that is itself a folder.
TEST(ProfileWrite, TheLockBesideTheFile) {
  TempTree t;
  t.File("a.ini", "[A]\r\nx=1\r\n");
  t.File("a.ini.$lock", "");
  EXPECT_TRUE(plat::WritePrivateProfileString("A", "x", "2", t.Win("a.ini")));
  EXPECT_EQ(Names(t), std::vector<std::string>{"a.ini"});
  // The name is free again, because the successful write removed the lock.
  t.Folder("a.ini.$lock");
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "x", "3", t.Win("a.ini")));
  // The value is the 2 of the first write, not the refused 3.
  EXPECT_EQ(t.Read("a.ini"), "[A]\r\nx=2\r\n");
  t.Folder("d.ini");
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "x", "3", t.Win("d.ini")));
  EXPECT_EQ(Names(t), (std::vector<std::string>{"a.ini", "a.ini.$lock", "d.ini"}));
}

// Processes writing different keys of one file at once: every key of every
// writer and every line that was there before are kept, each write succeeds,
// and a reader in the meantime always sees a whole file.
TEST(ProfileWrite, WritersInSeveralProcessesKeepEveryLine) {
  TempTree t;
  const std::string before = "; foreign\r\n[Other]\r\nkeep=1\r\n";
  t.File("a.ini", before);
  const std::string path = t.Win("a.ini");
  // 6 writers with 40 keys each make 240 separate writes to one file.
  constexpr int kWriters = 6, kKeys = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports its failed writes through the exit status, capped because only 8 bits of
    // it arrive and 256 would look like 0. It leaves by _exit, so the destructor of its copy of
    // the tree does not run and remove the folder under the others.
    if (pid == 0) {
      int failed = 0;
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
        // All writers share the two sections, so each write has to keep lines that other processes
        // have just added there.
        const std::string section = k % 2 ? "Odd" : "Even";
        if (!plat::WritePrivateProfileString(section.c_str(), key.c_str(), key.c_str(), path)) ++failed;
      }
      ::_exit(failed > 100 ? 100 : failed);
    }
    children.push_back(pid);
  }
  int cutReads = 0;
  // Reads the file again and again while the children run. WNOHANG keeps the wait from blocking,
  // so reads and writes really overlap.
  for (size_t left = children.size(); left > 0;) {
    const std::string now = t.Read("a.ini");
    // The foreign lines stand first and each write ends in a line end, so a file caught half
    // written would fail one of the two checks.
    if (!now.starts_with(before) || !now.ends_with("\r\n")) ++cutReads;
    for (pid_t& pid : children) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed writes: " << WEXITSTATUS(status);
        // Marks the child as collected. The test for pid > 0 must come first above, as waitpid
        // takes -1 to mean any child.
        pid = -1;
        --left;
      }
    }
  }
  EXPECT_EQ(cutReads, 0);
  const std::string after = t.Read("a.ini");
  EXPECT_TRUE(after.starts_with(before)) << after;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      // Each value equals its key, so a mixed-up line is noticed as well as a lost one.
      EXPECT_EQ(Read(t, k % 2 ? "Odd" : "Even", key.c_str(), "lost"), key);
    }
  }
  EXPECT_EQ(Names(t), std::vector<std::string>{"a.ini"});
}

}  // namespace
