// The CSV files of the measurement data and of the worksheet: their bytes
// (CP932, CR LF, separators, numbers in the C locale) and the replacement of
// an existing file under write and move failures.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dicom/tree/DicomImageInfo.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "store/AppController.h"
#include "store/CsvText.h"
#include "tests/platform/sys/TempTree.h"

namespace {

using plat::FileOp;

// Saves measurement and worksheet CSV files from one AppController with fixed values and compares
// the files' text with literals written out here. SetUp fills the controller, a test changes the
// few fields it is about, saves into the temporary tree and reads the file back. Header and
// SpatialResolutionFile spell out the text that SetUp's values give, so a changed value there
// needs the same change in them. The last test makes file operations fail and checks that the old
// file survives.
class CsvTest : public testing::Test {
 protected:
  void SetUp() override {
    c_.m_equipment_name = "CT \"A\"";
    c_.m_station_name = "ST-1";
    c_.m_test_category = 0;
    // The item number picks both the title in the header and the body below it: 6 is the
    // metal-wire resolution file, 3 the axial one, 5 the helical coin one.
    c_.m_test_item = 6;
    c_.m_scan_kv = 120;
    c_.m_scan_ma = 200;
    // Times are held in ms and lengths in um, while the file shows seconds and millimetres with
    // three decimals: 750 becomes 0.750, 250000 becomes 250.000 and 5000 becomes 5.000.
    c_.m_scan_exposure_ms = 750;
    c_.m_scan_kernel = "FC13";
    c_.m_scan_fov_um = 250000;
    c_.m_scan_thickness_um = 5000;
    c_.m_analysis.mtfCurve = {{0.0, 1.0}, {0.5, 0.25}};
    c_.m_analysis.valueProfile = {{0.0, 10.5}, {1.0, -3.25}};
  }
  std::string Header(const char* item) const {
    return std::string("\"装置名\",\"CT \"\"A\"\"\"\r\n\"ステーション名\",\"ST-1\"\r\n\"試験分類\",\"受入試験\"\r\n") +
           "\"試験項目\",\"" + item +
           "\"\r\n\r\n\"管電圧[kV]\",120\r\n\"管電流[mA]\",200\r\n\"スキャンタイム[sec]\", 0.750\r\n"
           "\"関数\",\"FC13\"\r\n\"FOV[mm]\",250.000\r\n\"設定スライス厚[mm]\",5.000\r\n";
  }
  // The second table numbers its rows 1 and 2 and drops the x values of valueProfile; the helical
  // file in HelicalBodyAndOtherItems prints those x values instead.
  std::string SpatialResolutionFile() const {
    return Header("空間分解能(金属線)") +
           "\r\n\"空間周波数[LP/mm]\",\"MTF値\"\r\n0.000, 1.000\r\n0.500, 0.250\r\n"
           "\r\n\"Index\",\"CT値\"\r\n1, 10.500\r\n2, -3.250\r\n";
  }

  // Members are destroyed in reverse order, so the controller goes before the tree that holds its
  // files.
  TempTree t_;
  AppController c_;
  plat::ScopedFileFaults m_faults;
};

TEST_F(CsvTest, SpatialResolutionBytes) {
  ASSERT_TRUE(c_.SaveTestItemCsv(t_.Win("mtf.csv")));
  const std::string bytes = t_.Read("mtf.csv");
  EXPECT_EQ(bytes, SpatialResolutionFile());
  // Comparing file and literals alone would also succeed if both shared some other encoding. These
  // six bytes, three two-byte characters after the opening quote, pin the code page itself.
  EXPECT_EQ(bytes.substr(1, 6), "\x91\x95\x92\x75\x96\xBC") << "CP932 on disk";
  // The curves stay for a second save.
  ASSERT_TRUE(c_.SaveTestItemCsv(t_.Win("mtf.csv")));
  EXPECT_EQ(t_.Read("mtf.csv"), bytes);
  // A finished save must remove its backup too, because a "$bak" file left behind makes the next
  // save fail.
  EXPECT_FALSE(t_.Has("mtf.csv.$tmp"));
  EXPECT_FALSE(t_.Has("mtf.csv.$bak"));
}

TEST_F(CsvTest, NumbersInTheCLocaleWhateverLcNumericSays) {
  // A comma-decimal locale of our own, so the test needs none installed.
  const std::string dir = t_.Root() + "/locale";
  const std::string make = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(("mkdir -p " + dir + " && " + make).c_str()) != 0) FAIL() << "localedef could not build de_DE.UTF-8 (packages libc-bin and locales)";
  // LOCPATH has to be set before setlocale, which looks there for the locale just built.
  setenv("LOCPATH", dir.c_str(), 1);
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5") << "the locale is comma-decimal";
  // The result is kept and asserted after the locale is restored: a failing ASSERT returns at once
  // and would leave the decimal comma set for the tests that follow.
  const bool ok = c_.SaveTestItemCsv(t_.Win("mtf.csv"));
  std::setlocale(LC_NUMERIC, before.c_str());
  unsetenv("LOCPATH");
  ASSERT_TRUE(ok);
  EXPECT_EQ(t_.Read("mtf.csv"), SpatialResolutionFile());
}

TEST_F(CsvTest, AxialBodyWithAMissingTenthWidthAndAShortCurve) {
  c_.m_test_item = 3;
  DicomImageInfo images[4];
  auto first = std::make_unique<AxialSelectImage>();
  images[0].SliceLocation = 12.5;
  first->image = &images[0];
  c_.m_axial_select_images.push_back(std::move(first));
  for (DicomImageInfo& im : images) c_.m_test_images.push_back(&im);
  c_.m_analysis.fwhms = {5.0, 5.1, 4.9, 5.0};
  // DBL_MAX marks a width that could not be measured; the file shows the word error in its column.
  c_.m_analysis.fwtms = {9.0, DBL_MAX, 9.1, 9.2};
  // The third curve has one point where the others have two. Its cell in the second row stays
  // empty but keeps its separator, so the fourth value does not slide into column #3.
  c_.m_analysis.normalizedProfiles = {{{-0.1, 0.5}, {0.0, 1.0}}, {{-0.1, 0.4}, {0.0, 0.9}}, {{-0.1, 0.3}}, {{-0.1, 0.2}, {0.0, 0.8}}};
  // One inner list per image becomes one column, so the first row takes the first value of each
  // list: 100, 200, 300, 400.
  c_.m_analysis.roiValues = {{100, 101}, {200, 201}, {300, 301}, {400, 401}};
  ASSERT_TRUE(c_.SaveTestItemCsv(t_.Win("axial.csv")));
  EXPECT_EQ(t_.Read("axial.csv"),
            Header("スライス厚(アキシャル)") +
                "\r\n\"スライス位置\",12.500\r\n"
                "\"計測値\",\"Image#1\",\"Image#2\",\"Image#3\",\"Image#4\"\r\n"
                "\"FWHM\",5.000,5.100,4.900,5.000\r\n"
                "\"FWTM\",9.000,error,9.100,9.200\r\n"
                "\r\n\"SSP（正規化）\"\r\n\"Position[mm]\",\"#1\",\"#2\",\"#3\",\"#4\"\r\n"
                "-0.100, 0.500, 0.400, 0.300, 0.200\r\n0.000, 1.000, 0.900, , 0.800\r\n"
                "\r\n\"SSP（CT値）\"\r\n\"Index\",\"#1\",\"#2\",\"#3\",\"#4\"\r\n"
                "1, 100.000, 200.000, 300.000, 400.000\r\n2, 101.000, 201.000, 301.000, 401.000\r\n");
  EXPECT_EQ(c_.m_analysis.normalizedProfiles.size(), 4u);
}

TEST_F(CsvTest, HelicalBodyAndOtherItems) {
  c_.m_test_item = 5;
  c_.m_analysis.graphProfiles = {{{-1.0, 0.5}, {0.0, 1.0}}};
  ASSERT_TRUE(c_.SaveTestItemCsv(t_.Win("h.csv")));
  EXPECT_EQ(t_.Read("h.csv"), Header("スライス厚(ヘリカル コイン)") +
                                  "\r\n\"Position[mm]\",\"相対値\"\r\n-1.000, 0.500\r\n0.000, 1.000\r\n"
                                  "\r\n\"Position[mm]\",\"CT値\"\r\n0.000, 10.500\r\n1.000, -3.250\r\n");
  // For these items the save is refused before a target or work file appears.
  for (int item : {0, 1, 2, 7, 11}) {
    c_.m_test_item = item;
    EXPECT_FALSE(c_.SaveTestItemCsv(t_.Win("none.csv"))) << item;
  }
  EXPECT_FALSE(t_.Has("none.csv"));
  EXPECT_FALSE(t_.Has("none.csv.$tmp"));
}

TEST_F(CsvTest, AValueRoundingToZeroHasNoSign) {
  c_.m_test_item = 4;
  // With three decimals -0.0004 would print as -0.000, and a plain -0.0 keeps its sign as well;
  // both must come out as 0.000.
  c_.m_analysis.graphProfiles = {{{-0.0, 1.0}, {-0.0004, -0.0}}};
  c_.m_analysis.valueProfile = {{-0.0001, -0.0004}};
  ASSERT_TRUE(c_.SaveTestItemCsv(t_.Win("h.csv")));
  const std::string bytes = t_.Read("h.csv");
  EXPECT_EQ(bytes.find("-0.000"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\r\n0.000, 1.000\r\n0.000, 0.000\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\"CT値\"\r\n0.000, 0.000\r\n"), std::string::npos) << bytes;
}

TEST_F(CsvTest, WorksheetFile) {
  // The worksheet text arrives with bare LF line ends and follows the three scanner lines and one
  // empty line.
  ASSERT_TRUE(c_.SaveWorksheetCsv(t_.Win("ws.csv"), "\"項目\",\"値\"\n\"ノイズ\",\"4.02\"\n"));
  EXPECT_EQ(t_.Read("ws.csv"),
            "\"装置名\",\"CT \"\"A\"\"\"\r\n\"ステーション名\",\"ST-1\"\r\n\"試験分類\",\"受入試験\"\r\n\r\n"
            "\"項目\",\"値\"\r\n\"ノイズ\",\"4.02\"\r\n");
}

// Texts that a spreadsheet would run as formulas get an apostrophe inside
// their quotes; plain numbers and other texts stay as they are.
TEST(CsvTextCell, GuardsFormulaTextsOnly) {
  // The first character decides, so "a=b" and " =x" stay as they are. A leading sign is accepted
  // when a plain number follows, as in "-0.52", but "-1." does not count as one and gets the
  // apostrophe.
  struct Case {
    std::string text, cell;
  } cases[] = {
      {"=1+2", "\"'=1+2\""},         {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""}, {"+cmd|x", "\"'+cmd|x\""},
      {"-1+2", "\"'-1+2\""},         {"-", "\"'-\""},
      {"\tx", "\"'\tx\""},           {"\rx", "\"'\rx\""},
      {"-0.52", "\"-0.52\""},        {"+12", "\"+12\""},
      {"-1.", "\"'-1.\""},           {"a=b", "\"a=b\""},
      {" =x", "\" =x\""},            {"", "\"\""},
      {"CT \"A\"", "\"CT \"\"A\"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvTextCell(c.text), c.cell) << c.text;
}

// The scanner's texts in the header come from received files: a model
// "=1+2" is written as the text "'=1+2".
TEST_F(CsvTest, FormulaTextsInTheHeaderAreGuarded) {
  c_.m_equipment_name = "=1+2";
  c_.m_station_name = "@SUM(A1)";
  c_.m_scan_kernel = "+cmd|x";
  ASSERT_TRUE(c_.SaveTestItemCsv(t_.Win("mtf.csv")));
  const std::string bytes = t_.Read("mtf.csv");
  EXPECT_NE(bytes.find("\"装置名\",\"'=1+2\"\r\n\"ステーション名\",\"'@SUM(A1)\"\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\"関数\",\"'+cmd|x\"\r\n"), std::string::npos) << bytes;
  // A measured -3.25 begins with a minus too, but it is written as a number, without quotes or
  // apostrophe.
  EXPECT_NE(bytes.find("\r\n2, -3.250\r\n"), std::string::npos) << "numbers stay bare";
}

// A line end inside a value: a CR LF stays one, a LF alone becomes CR LF.
TEST_F(CsvTest, LineEndsInsideValuesAreNotDoubled) {
  c_.m_station_name = "line1\r\nline2";
  // Replacing each LF blindly would turn the CR LF in "c\r\nd" into CR CR LF; the lone LF in
  // "a\nb" still has to gain its CR.
  ASSERT_TRUE(c_.SaveWorksheetCsv(t_.Win("ws.csv"), "\"a\nb\",\"c\r\nd\"\n"));
  EXPECT_EQ(t_.Read("ws.csv"),
            "\"装置名\",\"CT \"\"A\"\"\"\r\n\"ステーション名\",\"line1\r\nline2\"\r\n\"試験分類\",\"受入試験\"\r\n\r\n"
            "\"a\r\nb\",\"c\r\nd\"\r\n");
}

TEST_F(CsvTest, FailuresLeaveTheOldFile) {
  t_.File("mtf.csv", "old");
  struct Case {
    const char* what;
    FileOp op;
  } cases[] = {
      {"write of the new file", FileOp::kWrite},
      {"open of the new file", FileOp::kOpen},
      {"move of the new file into place", FileOp::kMove},
      {"rename of the new file into place", FileOp::kRename},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    plat::ClearFileFaults();
    plat::InjectFileFault(k.op, plat::kErrorDiskFull, 1, 0, "mtf.csv.$tmp");
    EXPECT_FALSE(c_.SaveTestItemCsv(t_.Win("mtf.csv")));
    // Exactly one hit proves that the save reached this operation, so the failure comes from the
    // injected fault and not from an earlier step.
    EXPECT_EQ(plat::InjectedFaultHits(k.op), 1);
    plat::ClearFileFaults();
    EXPECT_EQ(t_.Read("mtf.csv"), "old");
    // This also matters for the next round, since a leftover backup would make that save fail
    // before it reaches its own fault.
    EXPECT_FALSE(t_.Has("mtf.csv.$bak"));
  }
  // A backup left by an earlier failure blocks the save; nothing is touched.
  t_.File("mtf.csv.$bak", "older");
  EXPECT_FALSE(c_.SaveTestItemCsv(t_.Win("mtf.csv")));
  EXPECT_EQ(t_.Read("mtf.csv"), "old");
  EXPECT_EQ(t_.Read("mtf.csv.$bak"), "older");
  // A folder that does not exist.
  EXPECT_FALSE(c_.SaveTestItemCsv(t_.Win("nowhere\\mtf.csv")));
  EXPECT_FALSE(c_.SaveWorksheetCsv(t_.Win("nowhere\\ws.csv"), "x\n"));
}

}  // namespace
