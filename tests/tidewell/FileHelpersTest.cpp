// The receiver's carried file helpers.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "receiver/app/FileHelpers.h"
#include "TempFolder.h"

using namespace tidewell;

TEST(FileHelpers, DiskSpaceAboveComparesTheBytesAvailableToTheCaller) {
  TempFolder dir;
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(dir.Sys().c_str(), &vfs), 0);
  const unsigned long long avail = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  // The shift rounds down to whole GiB: with 10.7 GiB free, gib is 10, so a limit of 9 must pass
  // and one of 11 must fail. The limit of 10 is left out. With less than 1 GiB free the first
  // check passes whatever the helper returns.
  const int64_t gib = static_cast<int64_t>(avail >> 30);
  EXPECT_TRUE(DiskSpaceAbove(dir.Win(), gib - 1 < 0 ? 0 : gib - 1) || gib == 0);
  EXPECT_FALSE(DiskSpaceAbove(dir.Win(), gib + 1));
  // 2^40 GiB is 2^70 bytes, more than 64 bits hold, so a limit simply multiplied out to bytes
  // would wrap around.
  EXPECT_FALSE(DiskSpaceAbove(dir.Win(), int64_t{1} << 40));
  // A store folder not made yet lies on the file system of its parent.
  EXPECT_EQ(DiskSpaceAbove(dir.Win("not\\yet"), 0), DiskSpaceAbove(dir.Win(), 0));
  EXPECT_FALSE(DiskSpaceAbove(u"", 0));
  EXPECT_FALSE(DiskSpaceAbove(dir.Win() + u"\\" + std::u16string(300, u'a'), 0)) << "longer than 260";
}

TEST(FileHelpers, MoveOrDropSourceKeepsAnExistingTarget) {
  TempFolder dir;
  dir.Write("a", "new");
  EXPECT_TRUE(MoveOrDropSource(dir.Win("a"), dir.Win("b")));
  EXPECT_EQ(dir.Read("b"), "new");
  EXPECT_FALSE(dir.Has("a"));
  // The target exists now: the call still reports success, but the source is dropped and the older
  // content stays.
  dir.Write("c", "later");
  EXPECT_TRUE(MoveOrDropSource(dir.Win("c"), dir.Win("b")));
  EXPECT_EQ(dir.Read("b"), "new");
  EXPECT_FALSE(dir.Has("c"));
  EXPECT_FALSE(MoveOrDropSource(dir.Win("missing"), dir.Win("d")));
  EXPECT_TRUE(CreateFolderIfMissing(dir.Win("受信")));
  EXPECT_TRUE(dir.Has("受信"));
  EXPECT_TRUE(CreateFolderIfMissing(dir.Win("受信")));
  // Only the last level of a path is created; the parent x is missing here.
  EXPECT_FALSE(CreateFolderIfMissing(dir.Win("x\\y")));
}

TEST(FileHelpers, ChunkedWritesAndReads) {
  TempFolder dir;
  // The odd total of 5242897 bytes leaves a short last piece for any even chunk size, and the
  // period of 253 does not line up with powers of two, so a misplaced chunk would change the
  // content.
  std::vector<unsigned char> data(5 * 1048576 + 17);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 253);
  // Longer than the data written over it, so leftover bytes would show if the write did not cut
  // the file first.
  dir.Write("f", std::string(9000000, 'x'));
  std::FILE* f = std::fopen(dir.Sys("f").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteFileChunked(f, data.data(), data.size()));
  std::rewind(f);
  std::vector<unsigned char> back(data.size());
  EXPECT_TRUE(ReadFileChunked(f, back.data(), back.size()));
  EXPECT_EQ(back, data);
  EXPECT_FALSE(ReadFileChunked(f, back.data(), 1)) << "the file was truncated first and has ended";

  // Header of 4 bytes, records of 3: record 2 lands at 4 + 6.
  const std::string rec = "HHHHaaabbbccc";
  EXPECT_TRUE(WriteHeaderAndRecord(f, rec.data(), 4, 3, 2));
  std::fclose(f);
  const std::string content = dir.Read("f");
  // Record 2 is taken from offset 10 of the source too, which is "ccc". Bytes 4 to 9 must still
  // hold the earlier data, since only the header and that one record are written.
  EXPECT_EQ(content.substr(0, 13), std::string("HHHH") + std::string(data.begin() + 4, data.begin() + 10) + "ccc");

  std::stringstream s;
  EXPECT_TRUE(WriteStreamChunked(s, data.data(), data.size()));
  std::vector<unsigned char> again(data.size());
  EXPECT_TRUE(ReadStreamChunked(s, again.data(), again.size()));
  EXPECT_EQ(again, data);
  EXPECT_FALSE(ReadStreamChunked(s, again.data(), 1));
}

TEST(FileHelpers, FileNamesAndSplitting) {
  EXPECT_EQ(FileNameOf(u"C:\\a\\b.dcm"), u"b.dcm");
  EXPECT_EQ(FileNameOf(u"/x/y\\z"), u"y\\z") << "a slash wins over a backslash";
  // Without a separator the result is empty, not the whole text.
  EXPECT_EQ(FileNameOf(u"plain"), u"");
  EXPECT_EQ(FileNameOf(u"dir\\"), u"");
  using V = std::vector<std::u16string>;
  // Each separator ends a piece, so three separators give four pieces, empty ones included, and an
  // empty text still gives one.
  EXPECT_EQ(SplitAny(u"a,b;;c", u",;"), (V{u"a", u"b", u"", u"c"}));
  EXPECT_EQ(SplitAny(u",", u","), (V{u"", u""}));
  EXPECT_EQ(SplitAny(u"", u","), (V{u""}));
  EXPECT_EQ(SplitAny(u"受信,表示", u","), (V{u"受信", u"表示"}));
}
