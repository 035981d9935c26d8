/*
 * Checks how settings are read from and written back to an INI file, down to the exact bytes.
 * Presets are put into the object before loading, and a key that is absent or a folder left empty
 * keeps what is already there. Saving touches only the keys that belong to the program's exit and
 * leaves other lines as they were, including unreadable ones and mixed line ends. The window
 * rectangle travels as hex digits with a checksum, so a damaged entry can be told from a good one.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/codepage.h"
#include "store/AppConfig.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"

namespace {

// A config preset as the controller presets it before loading.
AppConfig Preset() {
  // Loading overwrites only what the file supplies, so these three folders must be set first for
  // the fallback to show.
  AppConfig c;
  c.m_data_folder = "C:\\Quintara\\Data";
  c.m_csv_save_folder = "C:\\";
  c.m_image_import_folder = "C:\\";
  return c;
}

TEST(AppConfig, LoadsEveryKeyWithItsDefaults) {
  struct Case {
    const char* name;
    std::string ini;
    // Each case brings its own check, so it looks only at the fields its text is about.
    std::function<void(const AppConfig&)> check;
  } cases[] = {
      {"missing keys keep defaults and presets", "[Quintara]\r\nDataFolder=\r\n",
       [](const AppConfig& c) {
         EXPECT_EQ(c.m_data_folder, "C:\\Quintara\\Data");
         EXPECT_EQ(c.m_marker_size1, 5);
         EXPECT_EQ(c.m_marker_size2, 3);
         EXPECT_EQ(c.m_roi_diameter_beads, 2500);
         EXPECT_EQ(c.m_anonymous, 0);
         EXPECT_FALSE(c.m_window_maximize);
         EXPECT_EQ(c.m_window_rect.right, 0);
       }},
      {"values", "[quintara]\r\nDataFolder = D:\\データ\\表 \r\nWindow_Maximize=1\r\nROIDiameterCoin=3000\r\n"
                 "CSVSaveFolder=E:\\csv\r\nImageImportFolder=F:\\in\r\n[Graph]\r\nMarkerSize1=7\r\nMarkerSize2=0\r\n"
                 "[Debug]\r\nAnonymous=2\r\n",
       [](const AppConfig& c) {
         // Blanks around the equals sign and at the end of the line are dropped, and [quintara] in
         // lower case is still found.
         EXPECT_EQ(c.m_data_folder, "D:\\データ\\表");
         EXPECT_TRUE(c.m_window_maximize);
         EXPECT_EQ(c.m_roi_diameter_coin, 3000);
         EXPECT_EQ(c.m_roi_diameter_beads, 2500);
         EXPECT_EQ(c.m_csv_save_folder, "E:\\csv");
         EXPECT_EQ(c.m_image_import_folder, "F:\\in");
         EXPECT_EQ(c.m_marker_size1, 7);
         // An explicit 0 is a value of its own and does not fall back to the default 3.
         EXPECT_EQ(c.m_marker_size2, 0);
         EXPECT_EQ(c.m_anonymous, 2);
       }},
      {"maximised only for 1", "[Quintara]\r\nWindow_Maximize=2\r\n",
       [](const AppConfig& c) { EXPECT_FALSE(c.m_window_maximize); }},
      {"a damaged rectangle keeps the field", "[Quintara]\r\nWindow_Rect=0A000000140000001E0000002800000065\r\n",
       [](const AppConfig& c) { EXPECT_EQ(c.m_window_rect.left, 0); }},
      {"a good rectangle", "[Quintara]\r\nWindow_Rect=0A000000140000001E0000002800000064\r\n",
       [](const AppConfig& c) {
         // Four little-endian 32-bit numbers: 0A000000 is 10, then 20, 30 and 40. The last byte is
         // their byte sum, 10 + 20 + 30 + 40 = 100 = 64 hex. The damaged case ends in 65, so its
         // rectangle is ignored.
         EXPECT_EQ(c.m_window_rect.left, 10);
         EXPECT_EQ(c.m_window_rect.top, 20);
         EXPECT_EQ(c.m_window_rect.right, 30);
         EXPECT_EQ(c.m_window_rect.bottom, 40);
       }},
      {"a folder longer than 259 bytes is cut", "[Quintara]\r\nDataFolder=" + std::string(300, 'd') + "\r\n",
       [](const AppConfig& c) { EXPECT_EQ(c.m_data_folder, std::string(259, 'd')); }},
  };
  for (const Case& k : cases) {
    TempTree t;
    t.File("Quintara.ini", k.ini);
    AppConfig c = Preset();
    EXPECT_TRUE(c.LoadAppConfig(t.Win("Quintara.ini"))) << k.name;
    SCOPED_TRACE(k.name);
    k.check(c);
  }
  // Without any file the load still succeeds and the presets stay.
  TempTree none;
  AppConfig c = Preset();
  EXPECT_TRUE(c.LoadAppConfig(none.Win("Quintara.ini")));
  EXPECT_EQ(c.m_data_folder, "C:\\Quintara\\Data");
}

TEST(AppConfig, SavesTheExitKeysAndKeepsForeignLines) {
  TempTree t;
  // Mixes a comment, a line without an equals sign, LF and CRLF line ends and bytes that are not
  // valid text, all of which must survive the save.
  const std::string before =
      "; 設定\r\n[Quintara]\r\nDataFolder=\r\nROIDiameterBeads=3000\r\nforeign line without equals\r\n\r\n"
      "[Graph]\nMarkerSize1=9\n[Other]\r\nx=\xFF\xFE\r\n";
  t.Folder("Conf");
  t.File("Conf\\Quintara.ini", before);
  AppConfig c = Preset();
  ASSERT_TRUE(c.LoadAppConfig(t.Win("Conf\\Quintara.ini")));
  // Negative edges check the sign: -8 is stored as F8FFFFFF.
  c.m_window_rect = {-8, -8, 1928, 1048};
  c.m_window_maximize = true;
  // In code page 932 the last character ends in the byte 5C, the backslash, so code handling the
  // path byte by byte could take it for a separator. The folder must come back whole.
  c.m_image_import_folder = "C:\\画像\\ソ";
  ASSERT_TRUE(c.SaveAppConfig(t.Win("Conf\\Quintara.ini")));
  const std::string after = t.Read("Conf\\Quintara.ini");
  // Window_Rect: 16 bytes as 32 hex digits and the checksum byte.
  const std::string rect = "F8FFFFFFF8FFFFFF880700001804000095";
  ASSERT_EQ(rect.size(), 34u);
  // DataFolder is filled in where it stood. The keys not yet present go behind the last key of
  // their section, ahead of the foreign line, and lines ending in a bare LF keep that ending.
  EXPECT_EQ(after,
            "; 設定\r\n[Quintara]\r\nDataFolder=C:\\Quintara\\Data\r\nROIDiameterBeads=3000\r\n"
            "Window_Rect=" + rect + "\r\nWindow_Maximize=1\r\nCSVSaveFolder=C:\\\r\n"
            "ImageImportFolder=C:\\画像\\ソ\r\nforeign line without equals\r\n\r\n"
            "[Graph]\nMarkerSize1=9\n[Other]\r\nx=\xFF\xFE\r\n");
  // No presets this time, so the folder checked below can only come from the file.
  AppConfig back;
  ASSERT_TRUE(back.LoadAppConfig(t.Win("Conf\\Quintara.ini")));
  EXPECT_EQ(back.m_window_rect.left, -8);
  EXPECT_EQ(back.m_window_rect.bottom, 1048);
  EXPECT_TRUE(back.m_window_maximize);
  EXPECT_EQ(back.m_image_import_folder, "C:\\画像\\ソ");
  EXPECT_EQ(back.m_roi_diameter_beads, 3000);
  EXPECT_EQ(back.m_marker_size1, 9);
}

TEST(AppConfig, AFirstSaveCreatesTheFolderAndWritesOnlyTheExitKeys) {
  TempTree t;
  AppConfig c = Preset();
  ASSERT_TRUE(c.SaveAppConfig(t.Win("Conf\\Quintara.ini")));
  // Markers and ROI diameters are not written, so their defaults stay out of a new file. An
  // all-zero rectangle has the checksum 00, which gives 34 zeros.
  EXPECT_EQ(t.Read("Conf\\Quintara.ini"),
            "[Quintara]\r\nWindow_Rect=0000000000000000000000000000000000\r\nWindow_Maximize=0\r\n"
            "DataFolder=C:\\Quintara\\Data\r\nCSVSaveFolder=C:\\\r\nImageImportFolder=C:\\\r\n");
  // Empty texts are written as empty values.
  AppConfig e;
  ASSERT_TRUE(e.SaveAppConfig(t.Win("Conf\\b.ini")));
  EXPECT_NE(t.Read("Conf\\b.ini").find("\r\nDataFolder=\r\n"), std::string::npos);
}

TEST(AppConfig, AFolderThatCannotBeMadeFailsTheSaveAndWritesNothing) {
  TempTree t;
  // A plain file occupies the name of the folder, so the folder cannot be created and the save
  // must report failure.
  t.File("Conf", "a file where the folder should be");
  LogCapture log;
  AppConfig c = Preset();
  EXPECT_FALSE(c.SaveAppConfig(t.Win("Conf\\Quintara.ini")));
  EXPECT_TRUE(log.Contains("[ERROR] AppConfig::SaveAppConfig"));
  EXPECT_EQ(t.Read("Conf"), "a file where the folder should be");
}

}  // namespace
