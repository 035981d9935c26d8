// The receiver's settings on hand-written CP932 files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sys/codepage.h"
#include "receiver/app/ReceiveConfig.h"
#include "TempFolder.h"

using tidewell::ReceiveConfig;

namespace {

// CP932 bytes of a UTF-8 text, CR LF line ends.
std::string Cp932(const std::string& utf8) { return plat::Utf8ToCp932(utf8); }

}  // namespace

// One object loads two files in turn, so the second part also shows that Load replaces earlier
// values: LogFolder, absent from jp.ini, comes back empty.
TEST(ReceiveConfig, ReadsAHandWrittenCp932File) {
  TempFolder dir;
  const std::string longValue(3000, 'v');
  // The lower-case section and key must match whatever their case, the blanks around 11112 must
  // go, and the PortNo=1 under [Other] must not be taken.
  dir.Write("Tidewell.ini", Cp932("[Other]\r\nPortNo=1\r\n\r\n[receive]\r\n"
                                  "portno = 11112 \r\n"
                                  "StoreFolder=C:\\受信\\表示フォルダ\r\n"
                                  "LogFolder=" + longValue + "\r\n"
                                  "DiskLimitSize=-3\r\n"));
  ReceiveConfig c;
  c.Load(dir.Win("Tidewell.ini"));
  EXPECT_EQ(c.PortNo, 11112);
  EXPECT_EQ(c.GetStoreFolder(), u"C:\\受信\\表示フォルダ");
  // One of the 2,048 places goes to the terminator, so 2,047 of the 3,000 characters remain.
  EXPECT_EQ(c.GetLogFolder(), std::u16string(2047, u'v')) << "cut at the 2,048-character buffer";
  EXPECT_EQ(c.DiskLimitSize, -3);

  // A value of Japanese characters is cut by characters, not bytes.
  std::string jpValue;
  for (int i = 0; i < 3000; ++i) jpValue += Cp932("表");  // 95 5C: a trail byte "\"
  dir.Write("jp.ini", "[Receive]\nStoreFolder=" + jpValue + "\nDiskLimitSize=abc\nPortNo=12x\n");
  c.Load(dir.Win("jp.ini"));
  std::u16string jp;
  // 2,047 characters are 4,094 bytes in CP932. A cut at 2,047 bytes would leave 1,023 characters
  // and half of another.
  for (int i = 0; i < 2047; ++i) jp += u"表";
  EXPECT_EQ(c.StoreFolder, jp);
  EXPECT_EQ(c.DiskLimitSize, 0) << "letters read as 0";
  EXPECT_EQ(c.PortNo, 12) << "leading digits";
  EXPECT_EQ(c.LogFolder, u"");
}

TEST(ReceiveConfig, DefaultsForAMissingFileOrKeys) {
  TempFolder dir;
  ReceiveConfig c;
  // Set beforehand, so that the 0 and the empty text below prove that Load reset them.
  c.PortNo = 5;
  c.StoreFolder = u"x";
  c.Load(dir.Win("absent.ini"));
  EXPECT_EQ(c.PortNo, 0);
  EXPECT_EQ(c.StoreFolder, u"");
  EXPECT_EQ(c.LogFolder, u"");
  // A missing key gives 10, while a key that is present but holds letters gives 0, as in the test
  // above.
  EXPECT_EQ(c.DiskLimitSize, 10);
  EXPECT_EQ(&ReceiveConfig::Instance(), &ReceiveConfig::Instance());
}

TEST(ReceiveConfig, SaveWritesTheFourKeysAndKeepsEverythingElse) {
  TempFolder dir;
  const std::string before = Cp932("; 受信の設定\r\n[Other]\r\nKey=値\r\n\r\n[Receive]\r\nPortNo=104\r\nExtra=keep\r\n");
  dir.Write("Tidewell.ini", before);
  ReceiveConfig c;
  c.Load(dir.Win("Tidewell.ini"));
  c.PortNo = 11112;
  c.StoreFolder = u"D:\\受信";
  c.LogFolder = u"D:\\Log\\";
  c.SetDiskLimitSize(-2);
  EXPECT_TRUE(c.Save(dir.Win("Tidewell.ini")));
  // PortNo changes in its place, and the three keys the section lacked follow its last line, after
  // Extra. The comment, the other section and the unknown key stay byte for byte.
  EXPECT_EQ(dir.Read("Tidewell.ini"),
            Cp932("; 受信の設定\r\n[Other]\r\nKey=値\r\n\r\n[Receive]\r\nPortNo=11112\r\nExtra=keep\r\n"
                  "StoreFolder=D:\\受信\r\nLogFolder=D:\\Log\\\r\nDiskLimitSize=-2\r\n"));
  ReceiveConfig again;
  again.Load(dir.Win("Tidewell.ini"));
  EXPECT_EQ(again.PortNo, 11112);
  EXPECT_EQ(again.StoreFolder, u"D:\\受信");
  EXPECT_EQ(again.LogFolder, u"D:\\Log\\");
  EXPECT_EQ(again.DiskLimitSize, -2);
}

TEST(ReceiveConfig, SaveTellsWhenTheFileCannotBeWritten) {
  // Both fail for root too: a folder where the file should be, a file
  // where its folder should be.
  TempFolder dir;
  std::filesystem::create_directory(dir.Sys("Tidewell.ini"));
  dir.Write("Conf", "not a folder");
  ReceiveConfig c;
  c.PortNo = 11112;
  for (const char* rel : {"Tidewell.ini", "Conf/Tidewell.ini"}) {
    EXPECT_FALSE(c.Save(dir.Win(rel))) << rel;
  }
  // A failed Save must leave what stood in its way as it was.
  EXPECT_TRUE(std::filesystem::is_directory(dir.Sys("Tidewell.ini")));
  EXPECT_EQ(dir.Read("Conf"), "not a folder");
}
