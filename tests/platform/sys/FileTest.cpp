/*
 * Checks the file handle class on real files in a temporary tree: data goes through write, flush
 * and close, and is read back through a second object. Failing opens and reads must return false
 * and set the last error. Injected faults then make one operation after another fail, to show that
 * each reports the error it was given.
 */
#include "platform/sys/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "tests/support/TempTree.h"

namespace {

using plat::FileOp;

TEST(File, WritesReadsAndSizes) {
  TempTree t;
  plat::File f;
  ASSERT_TRUE(f.OpenWrite(t.Win("\x95\x5C.bin")));
  const std::string data = "0123456789";
  size_t done = 0;
  EXPECT_TRUE(f.Write(data.data(), data.size(), &done));
  EXPECT_EQ(done, data.size());
  EXPECT_TRUE(f.Flush());
  EXPECT_TRUE(f.Close());
  // Closing a closed file is a success.
  EXPECT_TRUE(f.Close()) << "closing twice";

  plat::File r;
  ASSERT_TRUE(r.OpenRead(t.Win("\x95\x5C.bin")));
  uint64_t size = 0;
  EXPECT_TRUE(r.GetSize(&size));
  EXPECT_EQ(size, 10u);
  char buf[32] = {};
  // Asks for 32 bytes where 10 are left: that succeeds, and the count says how much of the buffer
  // is valid.
  EXPECT_TRUE(r.Read(buf, sizeof buf, &done));
  EXPECT_EQ(std::string(buf, done), data) << "a short count at the end";
  // At the end of the file a read still succeeds, with a count of 0. A loop must stop on the
  // count, not on a failure.
  EXPECT_TRUE(r.Read(buf, sizeof buf, &done));
  EXPECT_EQ(done, 0u);

  plat::File moved = std::move(r);
  // The moved-from object must give up the handle, otherwise two objects would close it.
  EXPECT_FALSE(r.IsOpen());
  EXPECT_TRUE(moved.IsOpen());

  // Writing again truncates.
  ASSERT_TRUE(f.OpenWrite(t.Win("\x95\x5C.bin")));
  // Two bytes replace ten; without truncation the file would read "ab23456789". The count argument
  // may be left out.
  EXPECT_TRUE(f.Write("ab", 2));
  f.Close();
  EXPECT_EQ(t.Read("\x95\x5C.bin"), "ab");
}

TEST(File, FailuresSetTheLastError) {
  TempTree t;
  t.Folder("dir");
  plat::File f;
  EXPECT_FALSE(f.OpenRead(t.Win("missing")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  EXPECT_FALSE(f.OpenRead(t.Win("dir")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  // A named pipe with no writer would block a reader for ever.
  ASSERT_EQ(::mkfifo(t.Sys("fifo").c_str(), 0600), 0);
  // The open itself must return, with an error, instead of waiting for a writer.
  EXPECT_FALSE(f.OpenRead(t.Win("fifo")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  // A device is refused like the pipe and the folder, although the system could open it.
  EXPECT_FALSE(f.OpenRead("\\dev\\null"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  EXPECT_FALSE(f.OpenWrite(t.Win("dir")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  // Opening for writing creates a file but not its folder.
  EXPECT_FALSE(f.OpenWrite(t.Win("nodir\\x")));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  char b;
  // None of the opens above succeeded, so there is no handle to read from.
  EXPECT_FALSE(f.Read(&b, 1));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
}

// In rows with two calls the open has to succeed first, and the armed fault then strikes the call
// after it.
TEST(File, InjectedFaultsReachEveryCall) {
  TempTree t;
  t.File("a", "abc");
  plat::ScopedFileFaults faults;
  const struct {
    FileOp op;
    bool (*call)(plat::File&, const TempTree&);
  } cases[] = {
      {FileOp::kOpen, [](plat::File& f, const TempTree& t) { return f.OpenRead(t.Win("a")); }},
      {FileOp::kRead, [](plat::File& f, const TempTree& t) {
         char b[4];
         return f.OpenRead(t.Win("a")) && f.Read(b, 4);
       }},
      {FileOp::kSize, [](plat::File& f, const TempTree& t) {
         uint64_t s;
         return f.OpenRead(t.Win("a")) && f.GetSize(&s);
       }},
      {FileOp::kWrite, [](plat::File& f, const TempTree& t) { return f.OpenWrite(t.Win("b")) && f.Write("x", 1); }},
      {FileOp::kFlush, [](plat::File& f, const TempTree& t) { return f.OpenWrite(t.Win("b")) && f.Flush(); }},
      {FileOp::kClose, [](plat::File& f, const TempTree& t) { return f.OpenWrite(t.Win("b")) && f.Close(); }},
  };
  for (const auto& c : cases) {
    plat::InjectFileFault(c.op, plat::kErrorSharingViolation);
    // A fresh object for each row, so that no handle is carried over from the row before.
    plat::File f;
    EXPECT_FALSE(c.call(f, t)) << static_cast<int>(c.op);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorSharingViolation) << static_cast<int>(c.op);
    // One hit ties the failure to the injected fault and not to some other cause.
    EXPECT_EQ(plat::InjectedFaultHits(c.op), 1);
  }
}

}  // namespace
