/*
 * Exercises the controller as the application uses it: derive the folders, load the settings, open
 * the database, select a scanner, then record and approve results. Most tests work on a temporary
 * folder tree and check both the objects in memory and the files left on disk. State builds up in
 * the controller from step to step, so the folders come before the settings, the scanner before
 * the category and the category before the current result. A second, fresh controller on the same
 * tree shows what was really stored. Injected file errors and removed tables show which parts
 * still go through when one of them fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "dicom/tree/DicomImageInfo.h"
#include "store/ReferenceValueHandler.h"
#include "store/StudyTableHandler.h"
#include "store/TestImageInfoTableHandler.h"
#include "store/TestInfoTableHandler.h"
#include "store/TestResultHandler.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"

namespace {

using plat::FileOp;

TEST(AppControllerTest, OneInstanceWhoseAnonymousSettingTestsCanSet) {
  AppController& a = AppController::GetInstance();
  AppController& b = AppController::GetInstance();
  EXPECT_EQ(&a, &b);
  // The instance is shared by the whole test program, so this holds only while other tests leave
  // the setting at 0. The test puts it back itself below.
  EXPECT_EQ(a.m_config.m_anonymous, 0);  // default until the settings file says otherwise
  a.m_config.m_anonymous = 1;
  EXPECT_EQ(AppController::GetInstance().m_config.m_anonymous, 1);
  a.m_config.m_anonymous = 0;
  EXPECT_NE(&a.m_study_db, &a.m_worklist);
  EXPECT_EQ(a.m_study_db.GetDicomStudyInfoCount(), 0);
  EXPECT_EQ(a.m_raw_images.GetCount(), 0);
  // -1 means that nothing has been chosen yet; 0 is already a valid category and a valid item.
  EXPECT_EQ(a.m_test_category, -1);
  EXPECT_EQ(a.m_test_item, -1);
}

TEST(AppControllerPaths, FoldersNamesAndPaths) {
  AppController c;
  // The root is passed with its trailing backslash, and the folders are derived by appending to
  // it.
  c.SetupFolders("C:\\Quintara\\");
  EXPECT_EQ(c.m_data_folder, "C:\\Quintara\\Data");
  EXPECT_EQ(c.m_test_result_db_folder, "C:\\Quintara\\Data\\TestResultDB");
  EXPECT_EQ(c.m_study_db_folder, "C:\\Quintara\\Data\\StudyDB");
  EXPECT_EQ(c.m_help_folder, "C:\\Quintara\\Help");
  EXPECT_EQ(c.m_conf_folder, "C:\\Quintara\\Conf");
  EXPECT_EQ(c.m_receive_folder, "C:\\Quintara\\Tidebox");
  EXPECT_EQ(c.m_last_csv_folder, "C:");
  EXPECT_EQ(c.m_image_import_folder, "C:");
  // Test number 0 stands for a test not yet recorded, so paths use the next free number instead,
  // 41 + 1 = 42.
  c.m_last_test_no = 41;
  const std::string db = c.m_test_result_db_folder;
  EXPECT_EQ(c.GetResultImagePath(3, 0, 4, 5000), db + "\\003\\042\\003_042_004_05000.png");
  // The numbers are padded, not cut: 1234 keeps its four digits, 7 becomes 007, and the thickness
  // 500 is padded to five digits.
  EXPECT_EQ(c.GetResultImagePath(1234, 7, 0, 500), db + "\\1234\\007\\1234_007_000_00500.png");
  EXPECT_EQ(c.GetTestResultFilePath(2, 8), db + "\\002\\008\\TestResult.dat");
  EXPECT_EQ(c.GetAccompanyingDocFilePath(5), db + "\\005\\AccompanyingDocInfo.dat");
  EXPECT_EQ(c.GetBasicValueFilePath(5), db + "\\005\\BasicValueInfo.dat");
  EXPECT_EQ(c.GetTestInfoTablePath(), db + "\\TestInfo.tbl");
  EXPECT_EQ(c.GetTemporaryResultImagePath(), db + "\\$ResultImage.png");
  // The data folder is compared without regard to case, while the remainder keeps its own
  // spelling. A path on another drive, or one shorter than the folder, gives an empty text.
  EXPECT_EQ(c.MakeRelativePath("c:\\quintara\\data\\StudyDB\\x.dcm"), "\\StudyDB\\x.dcm");
  EXPECT_EQ(c.MakeRelativePath("D:\\Quintara\\Data\\StudyDB\\x.dcm"), "");
  EXPECT_EQ(c.MakeRelativePath("C:\\"), "");
  EXPECT_EQ(c.MakeAbsolutePath("\\StudyDB\\x.dcm"), "C:\\Quintara\\Data\\StudyDB\\x.dcm");
  // Names.
  EXPECT_EQ(GetTestItemName(8, false), "低コントラスト分解能 ");
  // The second argument asks for the narrower name, without the uniformity that item 1 measures
  // along with the mean.
  EXPECT_EQ(GetTestItemName(1, true), "平均CT値");
  EXPECT_EQ(GetTestItemName(1, false), "平均CT値・均一性");
  EXPECT_EQ(GetTestItemName(12, false), "");
  EXPECT_EQ(GetTestItemName(-1, false), "");
  EXPECT_TRUE(c.IsExistTestItemResult()) << "no current result counts as recorded";
  EXPECT_EQ(c.GetGraphPoints(0), nullptr);
  c.m_analysis.graphProfiles.resize(2);
  // Returns a pointer into the analysis result, not a copy, so it is good only while the profiles
  // are not resized. An index at or beyond the count gives null, as with the empty list above.
  EXPECT_EQ(c.GetGraphPoints(1), &c.m_analysis.graphProfiles[1]);
  EXPECT_EQ(c.GetGraphPoints(2), nullptr);
  c.m_test_category = 2;
  EXPECT_EQ(c.GetTestCategoryName(), "準受入試験");
  c.m_test_category = 3;
  EXPECT_EQ(c.GetTestCategoryName(), "");
  c.m_equipment_name = "Model";
  EXPECT_EQ(c.GetEquipmentDisplayName(), "Model");
  // The setting hides the name only where it is displayed; the stored equipment name stays as it
  // is.
  c.m_config.m_anonymous = 1;
  EXPECT_EQ(c.GetEquipmentDisplayName(), "Anonymous");
}

TEST(AppControllerConfig, SettingsMoveTheDataFolderAndTheReceivedFiles) {
  TempTree t;
  t.Folder("Conf");
  // Moves the database folders to another drive. Help keeps its place under the program root,
  // because only folders below the data folder follow this key.
  t.File("Conf\\Quintara.ini", "[Quintara]\r\nDataFolder=D:\\Data\r\n");
  // The receive folder is taken from a second settings file in the same Conf folder.
  t.File("Conf\\Tidewell.ini", "[Receive]\r\nStoreFolder=E:\\受信\r\n");
  AppController c;
  c.SetupFolders(t.Win() + "\\");
  ASSERT_TRUE(c.LoadConfig("Quintara.ini"));
  EXPECT_EQ(c.m_ini_file_path, t.Win("Conf\\Quintara.ini"));
  EXPECT_EQ(c.m_test_result_db_folder, "D:\\Data\\TestResultDB");
  EXPECT_EQ(c.m_study_db_folder, "D:\\Data\\StudyDB");
  EXPECT_EQ(c.m_help_folder, t.Win("Help"));
  EXPECT_EQ(c.m_receive_folder, "E:\\受信");
  // An empty StoreFolder and an empty DataFolder keep the derived folders.
  t.File("Conf\\Quintara.ini", "[Quintara]\r\nDataFolder=\r\n");
  t.File("Conf\\Tidewell.ini", "[Receive]\r\nStoreFolder=\r\n");
  // A new controller is needed, because the first one already carries the folders it loaded.
  AppController d;
  d.SetupFolders(t.Win() + "\\");
  ASSERT_TRUE(d.LoadConfig("Quintara.ini"));
  EXPECT_EQ(d.m_data_folder, t.Win("Data"));
  EXPECT_EQ(d.m_receive_folder, t.Win("Tidebox"));
  EXPECT_EQ(d.m_config.m_data_folder, t.Win("Data")) << "written back at exit";
}

// A controller over a temporary root with two registered equipment.
class RecordingTest : public testing::Test {
 protected:
  // Gives each test a saved study table and two scanners with ids 1 and 2, but no test table.
  // Whether one exists matters to several tests, so each writes its own if it needs one.
  void SetUp() override {
    c_.SetupFolders(t_.Win() + "\\");
    c_.LoadConfig("Quintara.ini");
    ASSERT_TRUE(StudyTableHandler().SaveStudyTable(t_.Win("Data\\StudyDB\\Study.tbl"), {}));
    EquipmentInfoContainer& reg = *c_.m_equipment_manager.GetContainer();
    reg.CreateEquipmentInfo(0, "MakerA", "M1", "ST-A");
    reg.CreateEquipmentInfo(0, "MakerB", "M2", "ST-B");
    ASSERT_TRUE(c_.SaveEquipmentInfo());
  }
  std::string Db(const std::string& rel) const { return "Data\\TestResultDB\\" + rel; }
  // Stands for the picture of the result page that recording takes over. Its text lets a test
  // recognise the content after the move.
  void Capture() { t_.File(Db("$ResultImage.png"), "png of the result page"); }
  // Opens a test of the category on equipment 2 and records noise at 5 mm.
  bool RecordNoise(int category, const std::string& text) {
    // These steps report their own failures, so the returned flag speaks for the recording alone.
    EXPECT_TRUE(c_.SelectEquipment(2));
    c_.m_test_category = category;
    EXPECT_TRUE(c_.SetupCurrentTestResult());
    c_.m_test_item = 0;
    c_.m_scan_thickness_um = 5000;
    m_image.SetFilePath(t_.Win("Data\\StudyDB\\S_1\\1_1\\1_1.dcm"));
    c_.m_test_images = {&m_image};
    Capture();
    return c_.AddWorksheet(0, 0, 5000, text, true);
  }

  TempTree t_;
  LogCapture m_log;
  DicomImageInfo m_image;
  AppController c_;
};

TEST_F(RecordingTest, ANewTestTakesTheNextNumberAndWritesItsFiles) {
  // The table has no rows but its counter stands at 7, so the next test must be 8: numbering
  // follows the counter and not the number of rows.
  ASSERT_TRUE(TestInfoTableHandler().SaveTestInfoTable(t_.Win(Db("TestInfo.tbl")), {}, 7));
  ASSERT_TRUE(c_.UpdateEquipmentTestInfo());
  EXPECT_EQ(c_.m_last_test_no, 7);
  ASSERT_TRUE(RecordNoise(0, "12.34"));
  EXPECT_EQ(c_.m_current_test_result->test_no, 8);
  EXPECT_EQ(c_.m_latest_test_no, 8);
  std::vector<TestInfo> rows;
  int32_t counter = 0;
  ASSERT_TRUE(TestInfoTableHandler().LoadTestInfoTable(t_.Win(Db("TestInfo.tbl")), rows, &counter));
  EXPECT_EQ(counter, 8);
  ASSERT_EQ(rows.size(), 1u);
  // The table stores the path relative to the data folder, so the database can be moved.
  EXPECT_EQ(rows[0], (TestInfo{8, 2, "\\TestResultDB\\002\\008\\TestResult.dat"}));
  // The bytes as the layout has them: counter in word 5, the row in slot 0.
  const std::string bytes = t_.Read(Db("TestInfo.tbl"));
  // 512 bytes of header and a single 512-byte row.
  ASSERT_EQ(bytes.size(), 1024u);
  // The length is given explicitly, because the constructor would otherwise stop at the first zero
  // byte.
  EXPECT_EQ(bytes.substr(20, 4), std::string("\x08\0\0\0", 4));
  // A row starts with the test number and the equipment id as little-endian 32-bit words, followed
  // at offset 8 by the path and its closing zero: 36 characters and 1 make the 37 compared below.
  EXPECT_EQ(bytes.substr(512, 8), std::string("\x08\0\0\0\x02\0\0\0", 8));
  EXPECT_EQ(bytes.substr(520, 37), "\\TestResultDB\\002\\008\\TestResult.dat" + std::string(1, '\0'));
  EXPECT_EQ(c_.FindEquipmentInfo(2)->m_latest_test_no, 8);
  TestResult r;
  ASSERT_TRUE(TestResultHandler().LoadTestResult(t_.Win(Db("002\\008\\TestResult.dat")), r));
  ASSERT_EQ(r.rows.GetCount(), 1u);
  EXPECT_EQ(r.rows.Items()[0], (TestItemResult{0, 0, 5000, "12.34", "\\TestResultDB\\002\\008\\002_008_000_05000.png"}));
  EXPECT_EQ(r.test_date, "2024/05/01");
  EXPECT_EQ(t_.Read(Db("002\\008\\002_008_000_05000.png")), "png of the result page");
  // The picture was moved, not copied, so a later recording needs a new capture.
  EXPECT_FALSE(t_.Has(Db("$ResultImage.png")));

  EXPECT_TRUE(c_.IsExistTestItemResult());
  // A result counts as recorded only for the same thickness, so the same item at 10 mm is still
  // open.
  c_.m_scan_thickness_um = 10000;
  EXPECT_FALSE(c_.IsExistTestItemResult());
  c_.m_scan_thickness_um = 5000;

  // Recording it again replaces the row and the image.
  c_.m_test_item = 0;
  // The recording above used up the first capture, and different text shows which picture ends up
  // in the folder.
  t_.File(Db("$ResultImage.png"), "second capture");
  ASSERT_TRUE(c_.AddWorksheet(0, 0, 5000, "13.00", true));
  ASSERT_TRUE(TestResultHandler().LoadTestResult(t_.Win(Db("002\\008\\TestResult.dat")), r));
  ASSERT_EQ(r.rows.GetCount(), 1u);
  EXPECT_EQ(r.rows.Items()[0].value_text, "13.00");
  EXPECT_EQ(t_.Read(Db("002\\008\\002_008_000_05000.png")), "second capture");

  // A fresh controller finds the latest result of the equipment.
  AppController again;
  again.SetupFolders(t_.Win() + "\\");
  again.LoadConfig("Quintara.ini");
  again.LoadDB();
  // Selecting the scanner is what loads its latest result from disk, found through the test number
  // stored with the equipment.
  ASSERT_TRUE(again.SelectEquipment(2));
  ASSERT_NE(again.m_current_test_result, nullptr);
  EXPECT_EQ(again.m_current_test_result->test_no, 8);
  EXPECT_EQ(again.m_last_test_no, 8);
}

TEST_F(RecordingTest, TheCounterNeverRestartsOverEarlierTests) {
  // No test table (lost), but equipment 1 recorded test 12 and a folder of
  // test 13 is left on disk.
  c_.FindEquipmentInfo(1)->m_latest_test_no = 12;
  t_.Folder(Db("002\\013"));
  EXPECT_FALSE(c_.UpdateEquipmentTestInfo());
  ASSERT_TRUE(RecordNoise(1, "1.0"));
  EXPECT_EQ(c_.m_current_test_result->test_no, 14);
  // The folder left over from test 13 must stay untouched.
  EXPECT_FALSE(t_.Has(Db("002\\013\\TestResult.dat")));
}

TEST_F(RecordingTest, AFailedResultFileFailsTheRecordingButTheOtherFilesAreWritten) {
  c_.UpdateEquipmentTestInfo();
  plat::ScopedFileFaults faults;
  // Makes opening the result file fail with a full disk. The fault applies to that file name only,
  // so the picture and the test table can still be written, and it ends with the scope object.
  plat::InjectFileFault(FileOp::kOpen, plat::kErrorDiskFull, 1, 0, "TestResult.dat");
  EXPECT_FALSE(RecordNoise(0, "4.2"));
  EXPECT_TRUE(m_log.Contains("SaveTestResult failed."));
  EXPECT_TRUE(t_.Has(Db("002\\001\\002_001_000_05000.png")));
  EXPECT_TRUE(t_.Has(Db("TestInfo.tbl")));
}

TEST_F(RecordingTest, SelectingAnotherEquipmentNeverKeepsTheFormerResult) {
  c_.UpdateEquipmentTestInfo();
  ASSERT_TRUE(RecordNoise(0, "4.2"));
  TestResult* former = c_.m_current_test_result;
  ASSERT_NE(former, nullptr);
  // Equipment 1 claims a latest test whose file is missing.
  c_.FindEquipmentInfo(1)->m_latest_test_no = 5;
  EXPECT_TRUE(c_.SelectEquipment(1));
  EXPECT_EQ(c_.m_current_test_result, nullptr);
  EXPECT_TRUE(c_.FindEquipmentTestInfo(1)->results.empty()) << "the empty result made for the load is gone";
  EXPECT_EQ(c_.m_equipment_manager.GetContainer()->m_current_id, 1);
  // An unknown id clears the selection and keeps the container's current id.
  EXPECT_FALSE(c_.SelectEquipment(99));
  EXPECT_EQ(c_.m_current_equip_id, 0);
  EXPECT_EQ(c_.m_equipment_manager.GetContainer()->m_current_id, 1);
  // Id 0 is a valid choice meaning no scanner, so the call succeeds and the station name is
  // emptied.
  EXPECT_TRUE(c_.SelectEquipment(0));
  EXPECT_EQ(c_.m_station_name, "");
}

TEST_F(RecordingTest, ApprovalMergesBasicValuesAndAFailedSaveLeavesItUnapproved) {
  c_.UpdateEquipmentTestInfo();
  // Basic values: noise 5 mm and uniformity 5 mm.
  EquipmentTestInfo* entry = c_.FindEquipmentTestInfo(2);
  // A value is made of item, sub-item, thickness in um and text. The first three identify it, so
  // recording noise at 5 mm replaces "old".
  entry->basic_values.SetReferenceValue({0, 0, 5000, "old"});
  entry->basic_values.SetReferenceValue({2, 0, 5000, "u"});
  ASSERT_TRUE(RecordNoise(0, "4.2"));
  // A second thickness in the same test, so the approval has one value to replace and one to add.
  c_.m_scan_thickness_um = 10000;
  Capture();
  ASSERT_TRUE(c_.AddWorksheet(0, 0, 10000, "3.9", true));
  {
    plat::ScopedFileFaults faults;
    // The result is first written under a temporary name, and the fault hits that write. The
    // approval date must then be empty again, or memory would claim an approval the disk does not
    // have.
    plat::InjectFileFault(FileOp::kWrite, plat::kErrorDiskFull, 1, 0, "TestResult.dat.$tmp");
    EXPECT_FALSE(c_.FixedTestResult());
    EXPECT_EQ(c_.m_current_test_result->fix_date, "");
  }
  // The fault ended with the block above, so the same call now goes through without any repair in
  // between.
  ASSERT_TRUE(c_.FixedTestResult());
  EXPECT_EQ(c_.m_current_test_result->fix_date, "2024/05/01");
  const auto& v = entry->basic_values.Values();
  ASSERT_EQ(v.size(), 3u);
  // Noise at 10 mm is new, noise at 5 mm has replaced "old", and the uniformity value, which this
  // test did not measure, is kept.
  EXPECT_EQ(v[0], (ReferenceValue{0, 0, 10000, "3.9"}));
  EXPECT_EQ(v[1], (ReferenceValue{0, 0, 5000, "4.2"}));
  EXPECT_EQ(v[2], (ReferenceValue{2, 0, 5000, "u"}));
  EXPECT_TRUE(c_.FindEquipmentInfo(2)->m_has_basic_value);
  EquipmentInfo block;
  ReferenceValueList file;
  // The merged values must also be on disk, under the data of the scanner they belong to.
  ASSERT_TRUE(ReferenceValueHandler().LoadReferenceValue(t_.Win(Db("002\\BasicValueInfo.dat")), block, file));
  EXPECT_EQ(file.Values(), v);
  EXPECT_EQ(block.m_manufacturer, "MakerB");
  // After approval the next choice of a category opens a new test.
  ASSERT_TRUE(c_.SetupCurrentTestResult());
  // 0 marks a test that gets its number with its first recording. The approved one is closed and
  // takes no more rows.
  EXPECT_EQ(c_.m_current_test_result->test_no, 0);
}

TEST_F(RecordingTest, ABrokenReferenceFileStillLetsTheTestTableLoad) {
  ASSERT_TRUE(TestInfoTableHandler().SaveTestInfoTable(t_.Win(Db("TestInfo.tbl")), {TestInfo{3, 1, "\\x"}}, 3));
  // The flag promises a file that does not exist, so reading it fails. The call as a whole reports
  // false, but the counter and both equipment entries are still there.
  c_.FindEquipmentInfo(1)->m_has_accompanying_doc = true;  // the file is missing
  EXPECT_FALSE(c_.UpdateEquipmentTestInfo());
  EXPECT_TRUE(m_log.Contains("LoadAccompanyingDoc failed."));
  EXPECT_EQ(c_.m_last_test_no, 3);
  ASSERT_EQ(c_.m_equipment_test_infos.size(), 2u);
  EXPECT_EQ(c_.FindEquipmentTestInfo(1)->accompanying_doc_values.GetCount(), 0u);
  // A row of an equipment without an entry is passed over by the full load.
  c_.m_test_infos.push_back(TestInfo{4, 77, "\\y"});
  EXPECT_FALSE(c_.LoadAllTestResult());
}

TEST_F(RecordingTest, LoadReadsTheTestImagesAlsoWithoutATestTable) {
  // Paths are stored relative to the data folder and come back absolute, as checked below.
  ASSERT_TRUE(TestImageInfoTableHandler().SaveTestImageInfoTable(
      t_.Win(Db("TestImageInfo.tbl")), {TestImageRecord{3, 0, 5000, "\\StudyDB\\a.dcm"}}));
  // The image table makes the difference here: a database holding only scanners counts as new and
  // loads without complaint, as NewDatabaseTest shows.
  EXPECT_FALSE(c_.LoadDB()) << "no test table";
  EXPECT_TRUE(m_log.Contains("UpdateEquipmentTestInfo failed."));
  ASSERT_EQ(c_.m_test_image_info.Records().size(), 1u);
  EXPECT_EQ(c_.m_test_image_info.Records()[0].path, t_.Win("Data\\StudyDB\\a.dcm"));
}

// A new database (its folders made and empty, or scanners imported and no
// test recorded) loads without an error; a table missing beside the data
// it lists is lost and still fails the load.
TEST(NewDatabaseTest, LoadsWithoutAnErrorUntilATableIsLost) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the case functions capture nothing.
    void (*make)(TempTree&);
    bool loads;
  };
  const Case cases[] = {
      {"folders made, nothing in them", [](TempTree&) {}, true},
      {"a scanner imported, no test recorded",
       [](TempTree& t) {
         // A separate controller writes the files, so the one under test starts with nothing in
         // memory.
         AppController w;
         w.SetupFolders(t.Win() + "\\");
         w.LoadConfig("Quintara.ini");
         w.m_equipment_manager.GetContainer()->CreateEquipmentInfo(0, "MakerA", "M1", "ST-A");
         ASSERT_TRUE(w.SaveEquipmentInfo());
         ASSERT_TRUE(StudyTableHandler().SaveStudyTable(t.Win("Data\\StudyDB\\Study.tbl"), {}));
       },
       true},
      {"a study folder without its table", [](TempTree& t) { t.Folder("Data\\StudyDB\\S_1_20240501100203.045"); },
       false},
  };
  for (const Case& k : cases) {
    TempTree t;
    t.Folder("Data\\TestResultDB");
    t.Folder("Data\\StudyDB");
    k.make(t);
    // Capturing starts only after the case has been prepared, so messages from the preparation are
    // not counted.
    LogCapture log;
    AppController c;
    c.SetupFolders(t.Win() + "\\");
    c.LoadConfig("Quintara.ini");
    EXPECT_EQ(c.LoadDB(), k.loads) << k.name;
    // An error line must appear exactly when the load fails; a clean new database logs none.
    EXPECT_EQ(log.Contains("[ERROR]"), !k.loads) << k.name;
  }
}

}  // namespace

namespace {

TEST_F(RecordingTest, AccompanyingValuesSetTheirFlagOnceAndLoadAllAddsNothingTwice) {
  c_.UpdateEquipmentTestInfo();
  ASSERT_TRUE(c_.SelectEquipment(1));
  EquipmentTestInfo* entry = c_.FindCurrentEquipmentTestInfo();
  entry->accompanying_doc_values.SetReferenceValue({0, 0, 5000, "5.0"});
  // Item 9 stays in memory only: the file read back below holds just the noise value.
  entry->accompanying_doc_values.SetReferenceValue({9, 0, 0, "not written"});
  ASSERT_TRUE(c_.SaveAccompanyingDoc());
  EXPECT_TRUE(c_.FindEquipmentInfo(1)->m_has_accompanying_doc);
  EquipmentInfo block;
  ReferenceValueList file;
  ASSERT_TRUE(ReferenceValueHandler().LoadReferenceValue(t_.Win(Db("001\\AccompanyingDocInfo.dat")), block, file));
  EXPECT_EQ(file.Values(), (std::vector<ReferenceValue>{{0, 0, 5000, "5.0"}}));
  // The first save set the flag and stored it in the equipment table. The bytes are kept to show
  // that a second save leaves that table unchanged.
  const std::string table = t_.Read(Db("Equipment.tbl"));
  ASSERT_TRUE(c_.SaveAccompanyingDoc());
  EXPECT_EQ(t_.Read(Db("Equipment.tbl")), table) << "the flag was set already";

  // Two recorded tests; a fresh controller loads them all once.
  ASSERT_TRUE(RecordNoise(1, "1.1"));
  // Approved by hand, so the next RecordNoise opens a second test; otherwise it would replace the
  // row in the open one.
  c_.m_current_test_result->fix_date = "2024/05/01";
  // Writes the date to disk as well, since the fresh controller below knows only the files.
  ASSERT_TRUE(c_.SaveTestResult());
  ASSERT_TRUE(RecordNoise(1, "1.2"));
  AppController again;
  again.SetupFolders(t_.Win() + "\\");
  again.LoadConfig("Quintara.ini");
  again.LoadDB();
  EXPECT_TRUE(again.LoadAllTestResult());
  EXPECT_EQ(again.FindEquipmentTestInfo(2)->results.size(), 2u);
  // False means that nothing was added on this call. Results already held are recognised and
  // skipped, so the count stays at 2.
  EXPECT_FALSE(again.LoadAllTestResult()) << "every row skipped";
  EXPECT_EQ(again.FindEquipmentTestInfo(2)->results.size(), 2u);
  EXPECT_EQ(again.FindEquipmentTestInfo(1)->accompanying_doc_values.GetCount(), 1u);
}

}  // namespace

namespace {

TEST(AppControllerHelp, OpensTheDocumentOrSaysItIsMissing) {
  // Records the paths it is asked to open and answers with the viewer flag, so one object plays
  // both a working system and one without a viewer.
  struct Shell : IShell {
    std::vector<std::string> opened;
    bool viewer = true;
    bool OpenDocument(const std::string& path) override {
      opened.push_back(path);
      return viewer;
    }
  } shell;
  struct Prompt : IUserPrompt {
    std::vector<std::string> texts;
    // Help messages must be plain notices with a single OK button and no icon, so both are checked
    // on each call.
    Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer defaultAnswer) override {
      EXPECT_EQ(buttons, kOk);
      EXPECT_EQ(icon, kIconNone);
      texts.push_back(text);
      return defaultAnswer;
    }
  } prompt;
  TempTree t;
  AppController c;
  c.SetupFolders(t.Win() + "\\");
  c.SetShell(&shell);
  c.SetUserPrompt(&prompt);
  c.OpenHelp();
  // A document that is not there is reported to the user and never handed to the shell.
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_EQ(prompt.texts, std::vector<std::string>{"へプルファイルが見つかりません。"});
  t.Folder("Help");
  t.File("Help\\Help.pdf", "%PDF");
  c.OpenHelp();
  EXPECT_EQ(shell.opened, std::vector<std::string>{t.Win("Help\\Help.pdf")});
  // Still one text: a successful opening shows no box.
  EXPECT_EQ(prompt.texts.size(), 1u);
  // No viewer opened it: a box says so and where the file lies.
  shell.viewer = false;
  c.OpenHelp();
  ASSERT_EQ(prompt.texts.size(), 2u);
  // The box names the file in the form the host system uses, with forward slashes below the root,
  // while the shell was given the Windows form.
  EXPECT_EQ(prompt.texts[1], "ヘルプファイルを開けませんでした。\n" + t.Sys("Help/Help.pdf"));
  // The controller was given pointers to two local objects of this test, so both are detached at
  // the end.
  c.SetUserPrompt(nullptr);
  c.SetShell(nullptr);
}

}  // namespace
