#include <gtest/gtest.h>

#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/FileController.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"
#include "tests/support/TempTree.h"
#include "tests/support/LogCapture.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of real files per test. The system paths are also paths of
// the program's form ("/" separators, ASCII names pass unchanged).
class FileControllerTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_t.Sys(name); }
  void Write(const std::string& name, const std::string& content) const { m_t.File(name, content); }
  std::string Read(const std::string& name) const { return m_t.Read(name); }
  static void Fill(FileController& c, const std::string& bytes) {
    ASSERT_NE(c.Allocate(1, static_cast<int>(bytes.size()), 1, 1), nullptr);
    std::memcpy(c.GetData(), bytes.data(), bytes.size());
  }
  static std::string Content(const FileController& c) {
    return std::string(reinterpret_cast<const char*>(c.GetData()),
                       static_cast<size_t>(c.GetByteCount()));
  }
  int CountLines(const LogCapture& log, const std::string& text) const {
    int n = 0;
    for (const auto& line : log.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  TempTree m_t;
  plat::ScopedFileFaults m_faults;
};

TEST_F(FileControllerTest, LoadReadsTheWholeFileAndReusesTheBuffer) {
  const std::string bytes("\x00\x5c\xff" "abc\r\n\x81\x40", 10);
  Write("a.bin", bytes);
  Write("small.bin", "xy");
  Write("empty.bin", "");

  FileController c;
  LogCapture log;
  ASSERT_TRUE(c.LoadFile(Path("a.bin")));
  EXPECT_EQ(c.GetLoadState(), FileController::kStateSucceeded);
  EXPECT_EQ(c.GetElementSize(), 1);
  EXPECT_EQ(c.GetHeight(), 1);
  EXPECT_EQ(Content(c), bytes);
  EXPECT_EQ(c.GetFileName(), "a.bin");
  EXPECT_TRUE(log.Contains("called FileController::LoadFile : file_path= " + Path("a.bin")));
  EXPECT_TRUE(log.Contains("return FileController::LoadFile : result= 1"));

  const uint8_t* block = c.GetData();
  ASSERT_TRUE(c.LoadFile(Path("small.bin")));
  EXPECT_EQ(c.GetData(), block);
  EXPECT_EQ(Content(c), "xy");

  ASSERT_TRUE(c.LoadFile(Path("empty.bin")));
  EXPECT_EQ(c.GetWidth(), 1);
}

TEST_F(FileControllerTest, LoadOfMissingFileFailsWithOneLastErrorLine) {
  FileController c;
  LogCapture log;
  EXPECT_FALSE(c.LoadFile(Path("missing.bin")));
  EXPECT_EQ(c.GetLoadState(), FileController::kStateFailed);
  EXPECT_EQ(CountLines(log, "[LASTERROR]"), 1);
  EXPECT_EQ(CountLines(log, "[LASTERROR] FileController::LoadFile GetLastError= 0x00000002"), 1);
  EXPECT_TRUE(log.Contains("return FileController::LoadFile : result= 0"));

  fs::create_directory(Path("folder"));
  EXPECT_FALSE(c.LoadFile(Path("folder")));
  EXPECT_EQ(c.GetLoadState(), FileController::kStateFailed);

  // A read that fails half-way is a failure, not a short buffer.
  Write("a.bin", "content");
  plat::InjectFileFault(plat::FileOp::kRead, plat::kErrorReadFault);
  EXPECT_FALSE(c.LoadFile(Path("a.bin")));
}

// Files of 2 GiB or more cannot be held: they are refused from their size,
// before any block is allocated or any byte read.
TEST_F(FileControllerTest, FilesOfTwoGibibytesOrMoreAreRefused) {
  for (off_t size : {off_t{1} << 31, (off_t{3} << 30) + 5}) {
    SCOPED_TRACE(size);
    const std::string path = Path("sparse.bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);

    FileController c;
    Fill(c, "old");
    LogCapture log;
    EXPECT_FALSE(c.LoadFile(path));
    EXPECT_EQ(c.GetLoadState(), FileController::kStateFailed);
    EXPECT_TRUE(log.Contains("[ERROR] FileController::LoadFile : file too large"));
    EXPECT_LE(c.GetByteCount(), 3);  // never a block of the file's size
  }
}

TEST_F(FileControllerTest, InPlaceSaveTruncatesAndWrites) {
  Write("t.dat", "a much longer earlier content");
  FileController c;
  Fill(c, std::string("new\0data", 8));
  ASSERT_TRUE(c.SaveFile(Path("t.dat"), 0));
  EXPECT_EQ(c.GetSaveState(), FileController::kStateSucceeded);
  EXPECT_EQ(Read("t.dat"), std::string("new\0data", 8));

  ASSERT_TRUE(c.SaveFile(Path("fresh.dat"), 0));
  EXPECT_EQ(Read("fresh.dat"), std::string("new\0data", 8));
  EXPECT_FALSE(fs::exists(Path("fresh.dat.$tmp")));
}

// The program's paths are CP932 with "\" separators; the files on disk
// carry the UTF-8 names.
TEST_F(FileControllerTest, WindowsFormPathsReachTheirFiles) {
  const std::string name = "表データ.tbl";  // CP932 bytes; 表 ends in 0x5C
  const char8_t* utf8 = u8"表データ.tbl";
  const std::string systemName(reinterpret_cast<const char*>(utf8));
  const std::string windowsPath = m_t.Win(name);

  FileController c;
  Fill(c, "table");
  ASSERT_TRUE(c.SaveFile(windowsPath, 3));
  std::ifstream onDisk(m_t.Root() + "/" + systemName, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(onDisk), {}), "table");
  EXPECT_EQ(c.GetFileName(), name);

  FileController reader;
  ASSERT_TRUE(reader.LoadFile(windowsPath));
  EXPECT_EQ(Content(reader), "table");
}

TEST_F(FileControllerTest, ReplaceSaveGoesThroughTemporaryFile) {
  Write("Study.tbl", "old table");
  FileController c;
  Fill(c, "new table");
  LogCapture log;
  ASSERT_TRUE(c.SaveFile(Path("Study.tbl"), 3));
  EXPECT_EQ(Read("Study.tbl"), "new table");
  EXPECT_FALSE(fs::exists(Path("Study.tbl.$tmp")));
  EXPECT_TRUE(log.Contains("called FileController::SaveFile : file_path= " + Path("Study.tbl") +
                           ", mode= 3"));
  EXPECT_TRUE(log.Contains("return FileController::SaveFile : result= 1"));
  EXPECT_EQ(c.GetFileName(), "Study.tbl");

  ASSERT_TRUE(c.SaveFile(Path("Series.tbl"), 3));  // no target yet: moved in
  EXPECT_EQ(Read("Series.tbl"), "new table");
  EXPECT_FALSE(fs::exists(Path("Series.tbl.$tmp")));
}

// An empty buffer has nothing to save: the existing file is not opened (an
// in-place open would truncate it) in either mode.
TEST_F(FileControllerTest, EmptyBufferLeavesExistingFileUntouched) {
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    Write("keep.dat", "precious");
    FileController c;
    EXPECT_FALSE(c.SaveFile(Path("keep.dat"), mode));
    EXPECT_EQ(c.GetSaveState(), FileController::kStateFailed);
    EXPECT_EQ(Read("keep.dat"), "precious");
    EXPECT_FALSE(fs::exists(Path("keep.dat.$tmp")));
  }
}

TEST_F(FileControllerTest, SaveNeverFollowsWhatIsLeftAtTheTemporaryName) {
  // A link (also a dangling one) or a stale file at "<path>.$tmp": the save
  // writes a fresh regular file, the link's target is never touched, and the
  // record file never becomes a link.
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"LinkToAnotherFile",
       [&] { ASSERT_EQ(::symlink(Path("other.dat").c_str(), Path("t.tbl.$tmp").c_str()), 0); }},
      {"LinkToADevice", [&] { ASSERT_EQ(::symlink("/dev/full", Path("t.tbl.$tmp").c_str()), 0); }},
      {"DanglingLink",
       [&] { ASSERT_EQ(::symlink(Path("missing.dat").c_str(), Path("t.tbl.$tmp").c_str()), 0); }},
      {"StaleFile", [&] { Write("t.tbl.$tmp", "stale and longer than the new content"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Write("other.dat", "untouched");
    Write("t.tbl", "earlier");
    k.leave();
    FileController c;
    Fill(c, "replacement");
    EXPECT_TRUE(c.SaveFile(Path("t.tbl"), 3));
    EXPECT_EQ(Read("other.dat"), "untouched");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path("t.tbl"))));
    EXPECT_EQ(Read("t.tbl"), "replacement");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("t.tbl.$tmp"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("missing.dat"))));
    fs::remove(Path("t.tbl"));
  }
}

TEST_F(FileControllerTest, FailedSaveLeavesEarlierFileIntact) {
  FileController c;
  Fill(c, "replacement");

  // A full device: the write fails and is reported.
  EXPECT_FALSE(c.SaveFile("/dev/full", 0));
  EXPECT_EQ(c.GetSaveState(), FileController::kStateFailed);
  Write("t.tbl", "earlier");

  // A target that is a folder, in both modes.
  fs::create_directory(Path("dir"));
  Write("dir/inside", "kept");
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    EXPECT_FALSE(c.SaveFile(Path("dir"), mode));
    EXPECT_TRUE(fs::is_directory(Path("dir")));
    EXPECT_EQ(Read("dir/inside"), "kept");
    EXPECT_FALSE(fs::exists(Path("dir.$tmp")));
  }

  // Data that could not be flushed to disk, or a temporary file that cannot
  // be put in place, never replaces the target.
  struct Fault {
    plat::FileOp op;
    uint32_t error;
  } faults[] = {
      {plat::FileOp::kWrite, plat::kErrorDiskFull},
      {plat::FileOp::kFlush, plat::kErrorIoDevice},
      {plat::FileOp::kClose, plat::kErrorIoDevice},
      {plat::FileOp::kReplace, plat::kErrorAccessDenied},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(static_cast<int>(f.op));
    plat::ClearFileFaults();
    plat::InjectFileFault(f.op, f.error, 1, 0, "t.tbl");
    EXPECT_FALSE(c.SaveFile(Path("t.tbl"), 3));
    EXPECT_EQ(plat::InjectedFaultHits(f.op), 1);
    EXPECT_EQ(Read("t.tbl"), "earlier");
    EXPECT_FALSE(fs::exists(Path("t.tbl.$tmp")));
  }
  plat::ClearFileFaults();
  ASSERT_TRUE(c.SaveFile(Path("t.tbl"), 3));
  EXPECT_EQ(Read("t.tbl"), "replacement");
}

}  // namespace
