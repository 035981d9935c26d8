// Log files: the bytes of a line, numbering and rollover, the day change,
// the debugger echo, the locale, and the bounded wait for a busy file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/time.h"
#include "receiver/app/FileHelpers.h"
#include "receiver/app/LogWriter.h"
#include "TempFolder.h"

using tidewell::LogWriter;

namespace {

// Gives the bytes expected on disk, low byte first: U+53D7 becomes D7 53. It works per code unit,
// so a surrogate pair stays two units.
std::string Utf16Le(const std::u16string& s) {
  std::string b;
  for (char16_t c : s) {
    b += static_cast<char>(c & 0xFF);
    b += static_cast<char>(c >> 8);
  }
  return b;
}

const std::string kBom = "\xFF\xFE";

plat::SystemTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  plat::SystemTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.milliseconds = ms;
  return t;
}

// Each test gets its own folder, a pinned clock and a captured debugger output. Clock, output sink
// and file faults are process-wide settings, so they have to be undone after every test.
class LogWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    Pin(At(2025, 1, 3, 9, 8, 7, 6));
    // The output arrives in code page 932 and is converted, so that tests can compare it with
    // UTF-8 literals.
    plat::SetDebugOutputSink([this](std::string_view s) { m_debug += plat::Cp932ToUtf8(s); });
  }
  // The clock source and the sink both capture this fixture; left installed, they would point to a
  // destroyed object in the next test.
  void TearDown() override {
    plat::SetLocalTimeSourceForTesting({});
    plat::SetDebugOutputSink({});
    plat::ClearFileFaults();
  }
  void Pin(plat::SystemTime t) {
    m_now = t;
    // The source reads m_now at each call, so a writer created earlier sees a time pinned later.
    plat::SetLocalTimeSourceForTesting([this] { return m_now; });
  }
  std::u16string Folder() const { return m_dir.Win() + u"\\"; }
  // Sets the file size without writing the content; the added bytes read as zeros.
  void Sized(const std::string& name, off_t size) const {
    m_dir.Write(name, "");
    ASSERT_EQ(::truncate(m_dir.Sys(name).c_str(), size), 0);
  }

  TempFolder m_dir;
  plat::SystemTime m_now;
  std::string m_debug;
};

}  // namespace

TEST_F(LogWriterTest, NewFileHasMarkThenUtf16LinesWithCrLf) {
  LogWriter log(1, Folder());
  // The string_view overload takes the text as it is, so the percent signs stay; the call with a
  // narrow format string below expands them.
  log.Write(1, std::u16string_view(u"受信 100% %s"));
  Pin(At(2025, 1, 3, 23, 59, 59, 999));
  log.Write(2, "port %d, %.3f s", 104, 1.5);
  // The mark stands once, before the first line; the second write appends without another.
  const std::string expected = kBom + Utf16Le(u"2025/01/03 09:08:07.006 : [INFO] 受信 100% %s\r\n") +
                               Utf16Le(u"2025/01/03 23:59:59.999 : [ERROR] port 104, 1.500 s\r\n");
  EXPECT_EQ(m_dir.Read("Tidewell_20250103_00001.log"), expected);
  EXPECT_EQ(log.LastPath(), Folder() + u"Tidewell_20250103_00001.log");
  EXPECT_EQ(log.GetLogType(), 1);
}

TEST_F(LogWriterTest, LevelsAndLineEnds) {
  struct Row {
    int level;
    std::u16string message;
    std::u16string line;
  };
  // Level 3 has a short time stamp without year or milliseconds, and the unknown level 7 has a
  // full stamp but no label. The last row comes out as though one LF were added to the message and
  // every LF without a CR before it were given one: "c\r" ends as "c\r\n", not with a doubled CR.
  const Row rows[] = {
      {0, u"d", u"2025/01/03 09:08:07.006 : [DEBUG] d\r\n"},
      {1, u"i", u"2025/01/03 09:08:07.006 : [INFO] i\r\n"},
      {2, u"e", u"2025/01/03 09:08:07.006 : [ERROR] e\r\n"},
      {3, u"s", u"01/03 09:08:07 : s\r\n"},
      {7, u"x", u"2025/01/03 09:08:07.006 : x\r\n"},
      // A message that ends with its own CR LF shows an empty line after it.
      {1, u"data\r\n", u"2025/01/03 09:08:07.006 : [INFO] data\r\n\r\n"},
      {1, u"a\nb\r\nc\r", u"2025/01/03 09:08:07.006 : [INFO] a\r\nb\r\nc\r\n"},
  };
  for (const Row& r : rows) {
    // Every row needs a folder of its own, because the pinned time gives all of them the same file
    // name.
    TempFolder dir;
    LogWriter log(1, dir.Win() + u"\\");
    log.Write(r.level, std::u16string_view(r.message));
    EXPECT_EQ(dir.Read("Tidewell_20250103_00001.log"), kBom + Utf16Le(r.line)) << r.level;
  }
}

TEST_F(LogWriterTest, NewNumberOnlyAfterTheFileHasPassedTwoMillionBytes) {
  struct Row {
    std::vector<std::pair<int, off_t>> existing;  // number, size
    int chosen;
    bool mark;  // the line starts a new file
  };
  // The limit is exclusive: at 2000000 bytes file 1 is still used, at 2000001 the line goes to
  // file 2. A small file does not end the probe while the next number exists, so sizes 10 and
  // 2500000 lead to file 3.
  const Row rows[] = {
      {{}, 1, true},
      {{{1, 1999999}}, 1, false},
      {{{1, 2000000}}, 1, false},
      {{{1, 2000001}}, 2, true},
      {{{1, 2000001}, {2, 10}}, 2, false},
      {{{1, 10}, {2, 2500000}}, 3, true},
      {{{2, 2500000}}, 1, true},  // the probe stops at the first missing number
  };
  for (const Row& r : rows) {
    TempFolder dir;
    for (const auto& [n, size] : r.existing) {
      char name[64];
      std::snprintf(name, sizeof name, "Tidewell_20250103_%05d.log", n);
      dir.Write(name, "");
      ASSERT_EQ(::truncate(dir.Sys(name).c_str(), size), 0);
    }
    LogWriter log(1, dir.Win() + u"\\");
    log.Write(1, std::u16string_view(u"line"));
    char name[64];
    std::snprintf(name, sizeof name, "Tidewell_20250103_%05d.log", r.chosen);
    EXPECT_EQ(log.LastPath(), dir.Win() + u"\\" + plat::Utf8ToUtf16(name));
    const std::string content = dir.Read(name);
    const std::string line = Utf16Le(u"2025/01/03 09:08:07.006 : [INFO] line\r\n");
    ASSERT_GE(content.size(), line.size());
    EXPECT_EQ(content.substr(content.size() - line.size()), line);
    // The prepared files hold zeros and no mark, so a mark at the start shows that the line opened
    // a new file.
    EXPECT_EQ(content.substr(0, 2) == kBom, r.mark) << r.chosen;
  }
}

TEST_F(LogWriterTest, AfterNineThousandNineHundredNinetyNineFilesTheNumberStopsGrowing) {
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "Tidewell_20250103_%05d.log", n);
    m_dir.Write(name, "");
  }
  LogWriter log(1, Folder());
  // File 9999 is empty and would have room, yet 10000 is chosen: with all 9999 numbers taken, the
  // size of the last one no longer counts. From there only one more step is possible, to 10001,
  // which is then kept however large it grows.
  EXPECT_EQ(log.ChooseFile(m_now), Folder() + u"Tidewell_20250103_10000.log");
  Sized("Tidewell_20250103_10000.log", 2000001);
  EXPECT_EQ(log.ChooseFile(m_now), Folder() + u"Tidewell_20250103_10001.log");
  Sized("Tidewell_20250103_10001.log", 5000000);
  EXPECT_EQ(log.ChooseFile(m_now), Folder() + u"Tidewell_20250103_10001.log");
}

TEST_F(LogWriterTest, EachDayStartsAgainAtOne) {
  // Already past the limit, so the first day's line goes to file 2. Only then does number 1 on the
  // next day prove that counting restarts, and that the file is chosen at each write.
  Sized("Tidewell_20250103_00001.log", 2000001);
  LogWriter log(1, Folder());
  Pin(At(2025, 1, 3, 23, 59, 59, 999));
  log.Write(1, std::u16string_view(u"before"));
  Pin(At(2025, 1, 4, 0, 0, 0, 0));
  log.Write(1, std::u16string_view(u"after"));
  EXPECT_EQ(m_dir.Read("Tidewell_20250103_00002.log"),
            kBom + Utf16Le(u"2025/01/03 23:59:59.999 : [INFO] before\r\n"));
  EXPECT_EQ(m_dir.Read("Tidewell_20250104_00001.log"),
            kBom + Utf16Le(u"2025/01/04 00:00:00.000 : [INFO] after\r\n"));
}

TEST_F(LogWriterTest, EveryLineGoesToTheDebuggerOutput) {
  LogWriter log(1, Folder());
  const std::string base = plat::Utf16ToUtf8(Folder()) + "Tidewell";
  // The constructor itself reports the log type and the base path, before any line is written.
  EXPECT_EQ(m_debug, "\nLogType1: \nTidewell: " + base);
  m_debug.clear();
  log.Write(1, std::u16string_view(u"受信"));
  // The echo names the file first and then repeats the line, ending in a bare LF where the file
  // has CR LF.
  EXPECT_EQ(m_debug, "\nLogType= 1: " + base + "_20250103_00001.log\n" +
                        "2025/01/03 09:08:07.006 : [INFO] 受信\n");
  EXPECT_EQ(LogWriter::LevelLabel(2), u"[ERROR] ");

  m_debug.clear();
  // Type 2 has no daily base path, so the constructor prints a request to specify the log type,
  // and WriteDaily must leave the folder unchanged.
  LogWriter other(2, Folder());
  EXPECT_EQ(m_debug, "\nLogTypeを指定してください。\nLogType2: ");
  other.WriteDaily(1, u"nothing: no daily base");
  const auto entries = std::distance(std::filesystem::directory_iterator(m_dir.Sys()), {});
  EXPECT_EQ(entries, 1) << "only the first writer's file";
}

TEST_F(LogWriterTest, TakesTheCharacterTypeButNotTheNumbersOfTheLocale) {
  ::setenv("LC_ALL", "C.utf8", 1);
  {
    // The environment variable has to be set before this construction, which is where the locale
    // is taken over. The numeric part must stay "C", or the decimal point of a formatted number
    // could become a comma.
    LogWriter log(1, Folder());
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STRNE(std::setlocale(LC_CTYPE, nullptr), "C");
    log.Write(1, "%f", 0.25);
  }
  ::unsetenv("LC_ALL");
  // The locale belongs to the whole process, so the character type is put back for the tests that
  // follow.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(m_dir.Read("Tidewell_20250103_00001.log"),
            kBom + Utf16Le(u"2025/01/03 09:08:07.006 : [INFO] 0.250000\r\n"));
}

TEST_F(LogWriterTest, BusyFileIsRetriedAFewTimesThenTheLineIsLost) {
  using clock = std::chrono::steady_clock;
  const std::u16string path = m_dir.Win("f.txt");
  struct Row {
    uint32_t error;
    int count;
    bool opens;
    int hits;
  };
  // Three busy errors are used up by three attempts and the fourth opens the file. Fifty sharing
  // violations outlast the first attempt and all its retries, so the open fails. The other two
  // errors end it at the first hit.
  const Row rows[] = {
      {plat::kErrorBusy, 3, true, 3},
      {plat::kErrorSharingViolation, 50, false, 1 + tidewell::kOpenRetries},
      {plat::kErrorAccessDenied, 50, false, 1},  // no permission: no use waiting
      {plat::kErrorFileNotFound, 50, false, 1},
  };
  for (const Row& r : rows) {
    // Removes what the previous row left over, such as the unused part of its fifty faults.
    plat::ClearFileFaults();
    plat::InjectFileFault(plat::FileOp::kOpen, r.error, r.count);
    const auto start = clock::now();
    std::FILE* f = tidewell::OpenFileShared(path, "atS, ccs=UTF-16LE");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    EXPECT_EQ(f != nullptr, r.opens) << r.error;
    if (f) std::fclose(f);
    EXPECT_EQ(plat::InjectedFaultHits(plat::FileOp::kOpen), r.hits) << r.error;
    // A generous upper bound: it shows that the waiting ends, not how long it takes.
    EXPECT_LT(ms, 5000);
  }
  // The log writer loses the line and goes on.
  plat::ClearFileFaults();
  plat::InjectFileFault(plat::FileOp::kOpen, plat::kErrorBusy, 100, 0, "Tidewell_");
  LogWriter log(1, Folder());
  log.Write(1, std::u16string_view(u"lost"));
  EXPECT_FALSE(m_dir.Has("Tidewell_20250103_00001.log"));
  plat::ClearFileFaults();
  // The same writer is used again, so a failed open leaves it usable. The lost line is not written
  // later, and the file starts with its mark as any new one does.
  log.Write(1, std::u16string_view(u"kept"));
  EXPECT_EQ(m_dir.Read("Tidewell_20250103_00001.log"),
            kBom + Utf16Le(u"2025/01/03 09:08:07.006 : [INFO] kept\r\n"));
}

TEST_F(LogWriterTest, MissingFolderLosesTheLineSilently) {
  // Neither the constructor nor the write creates the folder, and the caller gets no sign of the
  // loss.
  LogWriter log(1, m_dir.Win("absent") + u"\\");
  log.Write(1, std::u16string_view(u"x"));
  EXPECT_FALSE(m_dir.Has("absent"));
}
