// The database as its users meet it: registered in one run of the program,
// loaded again by the next one (a second controller over the same root).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "core/PathController.h"
#include "platform/sys/path_boundary.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "store/EquipmentTableHandler.h"
#include "store/LocalDbController.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Phantom.h"

namespace {

namespace fs = std::filesystem;

// A small CT image of scanner "Maker" / "Model" / station, in study number
// study (its own UIDs).
phantom::PhantomRecipe Image(const std::string& station, int study, int instance = 1) {
  phantom::PhantomRecipe r;
  r.columns = 16;
  r.rows = 16;
  r.discRadius = 3.0;
  r.manufacturer = "Maker";
  r.modelName = "Model";
  r.stationName = station;
  r.studyId = "S" + std::to_string(study);
  // The UIDs depend on the study and instance numbers alone: study 2, instance 1 gives a study UID
  // ending in .2, a series UID ending in .2.1 and an image UID ending in .2.1.1. Calling Image
  // again with the same numbers therefore yields the UIDs of a file received earlier, which the
  // tests use for lookups.
  r.studyUid = "1.2.826.0.1.3680043.9.7." + std::to_string(study);
  r.seriesUid = r.studyUid + ".1";
  r.seriesNumber = 1;
  r.instanceNumber = instance;
  r.sopUid = r.seriesUid + "." + std::to_string(instance);
  return r;
}

// Plays several runs of the program over one temporary root. Start builds and loads a controller,
// Receive feeds it a file through the import, and destroying it or starting another one stands for
// the restart, so what a later controller knows comes from the disk. Between runs the tests
// damage, rename or add files below Data to set up what a crash or an older state leaves behind.
class RestartTest : public testing::Test {
 protected:
  // Without an ini file the import reads the folder Tidebox below the root, which is where Receive
  // puts its files.
  void SetUp() override { t_.Folder("Tidebox"); }

  // A controller over the root, loaded as the program loads it at start.
  std::unique_ptr<AppController> Start() {
    // LoadDB comes last because the settings in Conf can name another data folder, and the tables
    // must be read from that one.
    auto c = std::make_unique<AppController>();
    c->SetupFolders(t_.Win() + "\\");
    c->LoadConfig("Quintara.ini");
    c->LoadDB();
    return c;
  }
  // The file into the received-files folder, then the import; the number
  // of images registered.
  int32_t Receive(AppController& c, const std::string& name, const phantom::PhantomRecipe& r) {
    // The import takes the file out of the folder, so a test that wants it received again has to
    // write it again. An image the database already holds counts as 0 registered.
    t_.File("Tidebox\\" + name, phantom::MakeCtDicomFile(r));
    int32_t files = 0, registered = 0;
    // EXPECT and not ASSERT, because ASSERT works only in functions that return void.
    EXPECT_TRUE(c.ImportDicomDir(files, registered));
    return registered;
  }
  static DicomStudyInfo* StudyOfUid(AppController& c, const std::string& uid) {
    // Searches by UID because folder names and study positions can differ from run to run; nullptr
    // means that the study is not registered.
    for (int32_t i = 0; i < c.m_study_db.GetDicomStudyInfoCount(); ++i)
      if (c.m_study_db.GetDicomStudyInfoByIndex(i)->StudyInstanceUID == uid) return c.m_study_db.GetDicomStudyInfoByIndex(i);
    return nullptr;
  }
  static int32_t ImageCount(DicomStudyInfo* s) {
    int32_t n = 0;
    for (int32_t j = 0; j < s->m_series.GetCount(); ++j) n += s->m_series.GetByIndex(j)->m_images.GetCount();
    return n;
  }
  // Returns a reference, so setting the sorter through it changes the controller's own registry.
  static EquipmentInfoContainer& Registry(AppController& c) { return *c.m_equipment_manager.GetContainer(); }
  // The names of the entries of a folder below the root.
  std::vector<std::string> Entries(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(t_.Sys(rel))) out.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting lets a test take entry 0 as the data folder, since
    // "S1_..." sorts before "Study.tbl" and "1_..." before "Series.tbl".
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every path below the data folder that holds ".$tmp".
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> out;
    // The whole path is searched, so files inside a ".$tmp" folder are reported as well as the
    // folder itself.
    for (const auto& e : fs::recursive_directory_iterator(t_.Sys("Data")))
      if (e.path().string().find(".$tmp") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
  // Records noise at 5 mm in a new test of the category on the equipment,
  // with the first image of its first study; the test number.
  int32_t RecordNoise(AppController& c, int32_t equipId, int32_t category) {
    // The scanner and the category are chosen before SetupCurrentTestResult, which prepares the
    // test that AddWorksheet then writes the row into.
    EXPECT_TRUE(c.SelectEquipment(equipId));
    c.m_test_category = category;
    EXPECT_TRUE(c.SetupCurrentTestResult());
    c.m_test_item = 0;
    c.m_scan_thickness_um = 5000;
    c.m_test_images.clear();
    // The loop ends as soon as one image is found. Studies of other scanners are skipped, so the
    // image belongs to the equipment under test.
    for (int32_t i = 0; i < c.m_study_db.GetDicomStudyInfoCount() && c.m_test_images.empty(); ++i) {
      DicomStudyInfo* s = c.m_study_db.GetDicomStudyInfoByIndex(i);
      if (s->m_equipment_info_id == equipId) c.m_test_images.push_back(s->m_series.GetByIndex(0)->m_images.GetByIndex(0));
    }
    t_.File("Data\\TestResultDB\\$ResultImage.png", "png of the result page");
    EXPECT_TRUE(c.AddWorksheet(0, 0, 5000, "4.2", true));
    // 0 stands for no recorded test, which is why callers check that the number is greater than 0.
    return c.m_current_test_result != nullptr ? c.m_current_test_result->test_no : 0;
  }

  TempTree t_;
  LogCapture m_log;
};

TEST_F(RestartTest, AStudyIdLongerThanItsFieldLoadsAgainAndIsRegisteredOnce) {
  struct Case {
    std::string studyId, stored;
  } cases[] = {
      {"受入試験２０２４年５月", "受入試験２０２４"},           // 22 bytes in CP932
      {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOP"},            // a scanner ignoring the limit
      {"A受入試験２０２４年５月", "A受入試験２０２"},          // the cut falls inside a character
  };
  int study = 0;
  // The field holds 16 bytes. Eight two-byte characters fill it exactly, but with a leading "A"
  // the 16th byte would be half a character, so that ID is stored as 1 + 7 * 2 = 15 bytes.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.studyId);
    // Each case starts with an empty database, so the counts of studies and folders below refer to
    // this case alone.
    fs::remove_all(t_.Sys("Data"));
    phantom::PhantomRecipe r = Image("ST", ++study);
    r.studyId = k.studyId;
    {
      // The inner block destroys the first controller before the second one loads, as when the
      // program is closed and opened again.
      auto first = Start();
      ASSERT_EQ(Receive(*first, "a.dcm", r), 1);
    }
    auto second = Start();
    DicomStudyInfo* s = StudyOfUid(*second, r.studyUid);
    ASSERT_NE(s, nullptr) << "the study loads again";
    EXPECT_EQ(s->StudyID, k.stored);
    EXPECT_EQ(s->m_series.GetCount(), 1);
    EXPECT_EQ(ImageCount(s), 1);
    // The file still carries the long ID while the database holds the cut one; the image must be
    // recognised all the same.
    EXPECT_EQ(Receive(*second, "a.dcm", r), 0) << "the same file again adds nothing";
    EXPECT_EQ(Entries("Data\\StudyDB").size(), 2u) << "Study.tbl and one study folder";
    auto third = Start();
    EXPECT_EQ(third->m_study_db.GetDicomStudyInfoCount(), 1);
  }
}

TEST_F(RestartTest, AStudyFolderNamedAfterTheWholeLongIdLoadsAgain) {
  phantom::PhantomRecipe r = Image("ST", 1);
  r.studyId = "受入試験２０２４年５月";
  std::string cutName;
  {
    auto first = Start();
    ASSERT_EQ(Receive(*first, "a.dcm", r), 1);
    cutName = LocalDbController::MakeStudyFolderName(first->m_study_db.GetDicomStudyInfoByIndex(0));
  }
  // The folder as earlier versions named it: the Study ID as read, not as stored.
  const std::string stamp = cutName.substr(cutName.rfind('_'));
  // The part from the last underscore on is the time stamp that makes the folder unique. It is
  // kept, and the cut ID before it is swapped for the whole one.
  const std::string longName = LocalDbController::SanitizeFileName(r.studyId) + stamp;
  // The table still holds the cut ID, so the folder name it leads to no longer exists when the
  // next controller loads.
  fs::rename(t_.Sys("Data\\StudyDB\\" + cutName), t_.Sys("Data\\StudyDB\\" + longName));

  auto second = Start();
  DicomStudyInfo* s = StudyOfUid(*second, r.studyUid);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ImageCount(s), 1);
  EXPECT_TRUE(m_log.Contains("[WARNING] LocalDbController::LoadStudyTable"));
  EXPECT_TRUE(t_.Has("Data\\StudyDB\\" + cutName + "\\Series.tbl")) << "the folder takes the name the table gives";
  EXPECT_FALSE(t_.Has("Data\\StudyDB\\" + longName));
  // Importing the file again shows that the images were really reattached to the study: had they
  // been lost, this would register 1.
  EXPECT_EQ(Receive(*second, "a.dcm", r), 0);
  // A further start has to find the study under the name the folder was given during the repair.
  auto third = Start();
  ASSERT_NE(StudyOfUid(*third, r.studyUid), nullptr);
  EXPECT_EQ(ImageCount(StudyOfUid(*third, r.studyUid)), 1);
}

TEST_F(RestartTest, AScannerWithoutStationNameKeepsItsStudiesAndTestsInASortedTable) {
  const phantom::PhantomRecipe blank = Image("", 1);
  const phantom::PhantomRecipe named = Image("ST-B", 2);
  int32_t testNo = 0;
  {
    auto c = Start();
    ASSERT_EQ(Receive(*c, "a.dcm", blank), 1);
    ASSERT_EQ(Receive(*c, "b.dcm", named), 1);
    ASSERT_EQ(Registry(*c).GetCount(), 2);
    EXPECT_EQ(StudyOfUid(*c, blank.studyUid)->m_equipment_info_id, 1);
    // Page 0 sorted by station, descending; a recorded test writes every slot.
    Registry(*c).m_sorter.m_key = EquipmentInfoSorter::kStationName;
    Registry(*c).m_sorter.m_ascending = false;
    // Sorting changes the order in memory. Descending by station puts "ST-B" before the empty
    // name, so the scanner with id 2 comes ahead of the one with id 1.
    Registry(*c).Sort();
    // Recording a test for scanner 1 makes the controller write the table in that order.
    testNo = RecordNoise(*c, 1, 0);
    ASSERT_GT(testNo, 0);
  }
  std::vector<EquipmentRecord> slots;
  int32_t last = 0;
  // Reads the table directly to prove the starting point: slot 0 now holds scanner 2. A loader
  // that took the slot position for the id would swap the two scanners, and the checks below would
  // notice.
  ASSERT_TRUE(EquipmentTableHandler().LoadEquipmentTable(t_.Win("Data\\TestResultDB\\Equipment.tbl"), slots, &last));
  ASSERT_EQ(slots.size(), 2u);
  ASSERT_EQ(slots[0].station_name, "ST-B") << "the table in the sorted order";

  auto c = Start();
  ASSERT_EQ(Registry(*c).GetCount(), 2);
  EquipmentInfo* e1 = c->FindEquipmentInfo(1);
  ASSERT_NE(e1, nullptr);
  // The empty station is a valid value here and must not be taken for an unused slot or for
  // missing data.
  EXPECT_EQ(e1->m_station_name, "");
  EXPECT_EQ(StudyOfUid(*c, blank.studyUid)->m_equipment_info_id, 1);
  EXPECT_EQ(StudyOfUid(*c, named.studyUid)->m_equipment_info_id, 2);
  ASSERT_TRUE(c->SelectEquipment(1));
  // The test number must follow the scanner's id too; with the ids swapped, the recorded test
  // would show up under "ST-B".
  EXPECT_EQ(c->m_latest_test_no, testNo);
  ASSERT_NE(c->m_current_test_result, nullptr) << "the test is reached";
  EXPECT_EQ(c->m_current_test_result->rows.GetCount(), 1u);
  // A new study of the scanner without station joins it, not the other.
  ASSERT_EQ(Receive(*c, "c.dcm", Image("", 3)), 1);
  EXPECT_EQ(StudyOfUid(*c, Image("", 3).studyUid)->m_equipment_info_id, 1);
  EXPECT_EQ(Registry(*c).GetCount(), 2);
  // Ends this run before the next controller loads the same files.
  c.reset();
  auto again = Start();
  EXPECT_EQ(Registry(*again).GetCount(), 2);
  EXPECT_EQ(StudyOfUid(*again, blank.studyUid)->m_equipment_info_id, 1);
}

TEST_F(RestartTest, ALongStationNameStaysOneScannerAcrossARestart) {
  struct Case {
    std::string station, stored;
  } cases[] = {
      {"東京第一病院ＣＴ室", "東京第一病院ＣＴ"},  // 18 bytes in CP932
      {"A東京第一病院ＣＴ室", "A東京第一病院Ｃ"},  // the cut falls inside a character
      {"STATION-OF-THE-SECOND-FLOOR", "STATION-OF-THE-S"},
  };
  int study = 0;
  // The station field also holds 16 bytes and is cut at a character boundary: eight two-byte
  // characters fit, while "A" followed by seven of them stops at 15 bytes.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.station);
    fs::remove_all(t_.Sys("Data"));
    {
      auto first = Start();
      // The study number goes up with each received file and across the cases, so a second file
      // brings a new study and not a repeat of the first.
      ASSERT_EQ(Receive(*first, "a.dcm", Image(k.station, ++study)), 1);
      ASSERT_EQ(Registry(*first).GetCount(), 1);
    }
    {
      auto second = Start();
      ASSERT_EQ(Receive(*second, "b.dcm", Image(k.station, ++study)), 1);
      // The new file names the station in full while the table holds the cut name. Comparing the
      // two without cutting would register a second scanner.
      ASSERT_EQ(Registry(*second).GetCount(), 1) << "one scanner";
      EXPECT_EQ(Registry(*second).GetByIndex(0)->m_station_name, k.stored);
      // study is not raised here, so Image returns the UIDs of the file that was just received.
      EXPECT_EQ(StudyOfUid(*second, Image(k.station, study).studyUid)->m_equipment_info_id, 1);
    }
    auto third = Start();
    EXPECT_EQ(Registry(*third).GetCount(), 1);
    EXPECT_EQ(third->m_study_db.GetDicomStudyInfoCount(), 2);
  }
}

TEST_F(RestartTest, TheImportLeavesTheReceiversHiddenPartFilesAlone) {
  const std::string whole = phantom::MakeCtDicomFile(Image("ST", 1));
  t_.File("Tidebox\\.tw-0001.part", whole.substr(0, 100));  // being written
  // This file is a complete image that would import without trouble, so its name alone has to keep
  // it out.
  t_.File("Tidebox\\.tw-0002.part", phantom::MakeCtDicomFile(Image("ST", 2)));  // written, not yet named
  t_.File("Tidebox\\.hidden", "no DICOM file");
  auto c = Start();
  int32_t files = 0, registered = 0;
  t_.File("Tidebox\\a.dcm", whole);
  ASSERT_TRUE(c->ImportDicomDir(files, registered));
  // One file is counted: the hidden ones are left out of the total as well, not just out of the
  // registration.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(t_.Read("Tidebox\\.tw-0001.part"), whole.substr(0, 100));
  EXPECT_TRUE(t_.Has("Tidebox\\.tw-0002.part"));
  EXPECT_TRUE(t_.Has("Tidebox\\.hidden"));
  EXPECT_FALSE(t_.Has("Tidebox\\a.dcm"));
  EXPECT_EQ(StudyOfUid(*c, Image("ST", 2).studyUid), nullptr);
}

TEST_F(RestartTest, ADataFolderInsideTheReceivedFilesFolderIsNeverImported) {
  struct Case {
    const char* what;
    std::string quintaraIni, tidewellIni;
    bool linked;  // "inbox" is a link to the study database
  } cases[] = {
      {"data below store", "[Quintara]\r\nDataFolder=" + t_.Win("Tidebox\\Data") + "\r\n", "", false},
      {"store below data", "", "[Receive]\r\nStoreFolder=" + t_.Win("Data\\StudyDB") + "\\\r\n", false},
      {"the same folder", "[Quintara]\r\nDataFolder=" + t_.Win("Tidebox") + "\r\n", "", false},
      {"through a link", "", "[Receive]\r\nStoreFolder=" + t_.Win("inbox") + "\r\n", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // remove_all on a link deletes the link and not the folder it points to, so the rounds do not
    // disturb each other through "inbox".
    for (const char* f : {"Conf", "Data", "Tidebox", "inbox"}) fs::remove_all(t_.Sys(f));
    t_.Folder("Conf");
    if (!k.quintaraIni.empty()) t_.File("Conf\\Quintara.ini", k.quintaraIni);
    if (!k.tidewellIni.empty()) t_.File("Conf\\Tidewell.ini", k.tidewellIni);
    if (k.linked) t_.Link(t_.Sys("Data/StudyDB"), "inbox");
    // A database with one study, made under settings that keep the folders apart.
    auto c = Start();
    // The configured folder is remembered and then replaced in memory, because the import refuses
    // to run while the two folders overlap and the test first needs a study that could be lost.
    const std::string store = c->m_receive_folder;
    c->m_receive_folder = t_.Win("apart");
    t_.Folder("apart");
    t_.File("apart\\a.dcm", phantom::MakeCtDicomFile(Image("ST", 1)));
    int32_t files = 0, registered = 0;
    ASSERT_TRUE(c->ImportDicomDir(files, registered));
    ASSERT_EQ(registered, 1);
    c.reset();
    // The folder must exist before the first listing is taken; if it were created later, it would
    // show up as an added entry.
    PathController::CreateFolder(store);
    std::map<std::string, std::string> before;
    // The listing maps each path to a mark for folder or file. It detects entries that vanish,
    // appear or change kind, but does not compare contents.
    for (const auto& e : fs::recursive_directory_iterator(t_.Sys())) before[e.path().string()] = e.is_directory() ? "" : "f";

    auto nested = Start();
    std::string message;
    EXPECT_FALSE(nested->CheckFolderSettings(&message));
    // The message has to name both folders in brackets, so the user can see which settings
    // collide.
    EXPECT_NE(message.find("[" + nested->m_data_folder + "]"), std::string::npos) << message;
    EXPECT_NE(message.find("[" + nested->m_receive_folder + "]"), std::string::npos) << message;
    // The refusal comes before any file is taken. Otherwise the import would treat the database's
    // own images as received files and remove them.
    EXPECT_FALSE(nested->ImportDicomDir(files, registered));
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(t_.Sys())) after[e.path().string()] = e.is_directory() ? "" : "f";
    EXPECT_EQ(after, before) << "nothing deleted, nothing added";
  }
  // A folder beside the data folder whose name begins with its name, and a
  // folder in the data folder beside the database, pass.
  for (const char* store : {"Data2", "Data\\Tidebox"}) {
    SCOPED_TRACE(store);
    // "Data2" begins with "Data" but lies beside it, so comparing paths as bare text would wrongly
    // reject it. "Data\Tidebox" lies inside the data folder, yet apart from the study database.
    t_.File("Conf\\Tidewell.ini", "[Receive]\r\nStoreFolder=" + t_.Win(store) + "\r\n");
    // remove just returns false when the file is not there, which is the case after the last round
    // above.
    fs::remove(t_.Sys("Conf\\Quintara.ini"));
    auto apart = Start();
    std::string message;
    EXPECT_TRUE(apart->CheckFolderSettings(&message));
    EXPECT_EQ(message, "");
  }
}

TEST_F(RestartTest, AKilledImportLeavesNothingBehindThatNoTableListsOrCleans) {
  const phantom::PhantomRecipe a = Image("ST", 1), b = Image("ST", 2);
  std::string orphan;
  {
    auto c = Start();
    ASSERT_EQ(Receive(*c, "a.dcm", a), 1);
    // Killed after the new study's folder took its final name, before
    // "Study.tbl" was written: the earlier table, the received file still there.
    const std::string table = t_.Read("Data\\StudyDB\\Study.tbl");
    // The import runs to its end and is then partly undone: the earlier table and the received
    // file are put back, which gives the state of a kill between the two steps.
    ASSERT_EQ(Receive(*c, "b.dcm", b), 1);
    // The folder name is taken while this controller still knows the study, because after the
    // restart no table leads to it.
    orphan = LocalDbController::MakeStudyFolderName(StudyOfUid(*c, b.studyUid));
    t_.File("Data\\StudyDB\\Study.tbl", table);
    t_.File("Tidebox\\b.dcm", phantom::MakeCtDicomFile(b));
  }
  // Work entries of other kills: a study folder, a table, a copied image,
  // an equipment folder.
  const std::string aStudy = Entries("Data\\StudyDB")[0];
  // Entry 0 is the series folder, as its name begins with the series number 1 and sorts before
  // "Series.tbl".
  const std::string aSeries = Entries("Data\\StudyDB\\" + aStudy)[0];
  t_.Folder("Data\\StudyDB\\S9_20240501100203.999.$tmp\\1_20240501100203.999");
  t_.File("Data\\StudyDB\\S9_20240501100203.999.$tmp\\1_20240501100203.999\\1_20240501100203.999.dcm", "copy");
  t_.File("Data\\StudyDB\\Study.tbl.$tmp", "table being written");
  t_.File("Data\\StudyDB\\" + aStudy + "\\" + aSeries + "\\7_20240501100203.999.dcm.$tmp", "copy");
  // A copy moved into a stored series whose table was not written yet.
  const std::string strayImage = "Data\\StudyDB\\" + aStudy + "\\" + aSeries + "\\8_20240501100203.998.dcm";
  // Unlike the work entries, this copy already has its final name, so nothing tells it from a real
  // image except that no table lists it.
  t_.File(strayImage, "copy");
  t_.Folder("Data\\TestResultDB\\002.$tmp");
  t_.File("Data\\TestResultDB\\Equipment.tbl.$tmp", "table being written");

  // Drops the lines of the first run, so the warnings counted below come from this start.
  m_log.Clear();
  auto c = Start();
  // Names with ".$tmp" mark unfinished work, so loading deletes them at whatever depth they lie,
  // from the tables down to a single copied image.
  EXPECT_EQ(WorkEntries(), std::vector<std::string>{});
  int warned = 0;
  for (const std::string& line : m_log.Lines())
    if (line.find("[WARNING]") != std::string::npos && line.find(orphan) != std::string::npos) ++warned;
  EXPECT_EQ(warned, 1) << "the folder no table lists is logged once";
  EXPECT_TRUE(t_.Has("Data\\StudyDB\\" + orphan + "\\Series.tbl")) << "and kept: it may hold data";
  EXPECT_TRUE(t_.Has(strayImage));
  EXPECT_TRUE(m_log.Contains("[WARNING] LocalDbController::LoadImageTable : no table lists it, left as it is: " +
                            t_.Win(strayImage)));
  ASSERT_NE(StudyOfUid(*c, a.studyUid), nullptr);
  // The study's folder is on disk, but the table decides what is loaded, so the study stays
  // unknown until its file is imported again.
  EXPECT_EQ(StudyOfUid(*c, b.studyUid), nullptr);
  int32_t files = 0, registered = 0;
  ASSERT_TRUE(c->ImportDicomDir(files, registered));
  EXPECT_EQ(registered, 1) << "the received file is imported again";
  // The repeated import gets a folder of its own and does not write into the orphan, whose
  // contents are kept.
  EXPECT_NE(LocalDbController::MakeStudyFolderName(StudyOfUid(*c, b.studyUid)), orphan);
  EXPECT_TRUE(t_.Has("Data\\StudyDB\\" + orphan + "\\Series.tbl"));
  c.reset();
  auto again = Start();
  // Two studies, although three study folders now exist: the orphan must not come back as a
  // duplicate.
  EXPECT_EQ(again->m_study_db.GetDicomStudyInfoCount(), 2);
  EXPECT_EQ(ImageCount(StudyOfUid(*again, b.studyUid)), 1);
}

TEST_F(RestartTest, ACutEquipmentTableIsRebuiltWithItsApprovedTest) {
  int32_t testNo = 0;
  {
    auto c = Start();
    ASSERT_EQ(Receive(*c, "a.dcm", Image("ST-A", 1)), 1);
    ASSERT_EQ(Receive(*c, "b.dcm", Image("ST-B", 2)), 1);
    testNo = RecordNoise(*c, 1, 0);
    ASSERT_GT(testNo, 0);
    // The names are filled in before FixedTestResult, which approves the test; after the restart a
    // non-empty fix_date shows that the approval was kept.
    c->m_current_test_result->safety_manager = "安全 太郎";
    c->m_current_test_result->performer = "実施 花子";
    ASSERT_TRUE(c->FixedTestResult());
  }
  const std::string table = t_.Read("Data\\TestResultDB\\Equipment.tbl");
  // Seven bytes short, the table can no longer be read as a whole, so the next start has to
  // rebuild it.
  t_.File("Data\\TestResultDB\\Equipment.tbl", table.substr(0, table.size() - 7));

  {
    auto c = Start();
    // Both scanners must come back without the table: their names from the stored studies, the
    // test number and approval from the result folders.
    ASSERT_EQ(Registry(*c).GetCount(), 2);
    EquipmentInfo* e = c->FindEquipmentInfo(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_station_name, "ST-A");
    EXPECT_EQ(e->m_latest_test_no, testNo);
    // This flag has to agree with the BasicValueInfo.dat file of the scanner; no accompanying
    // document was stored, so the other flag stays false.
    EXPECT_TRUE(e->m_has_basic_value);
    EXPECT_FALSE(e->m_has_accompanying_doc);
    // The second scanner has no test, so the number of the first must not spill over to it.
    EXPECT_EQ(c->FindEquipmentInfo(2)->m_latest_test_no, 0);
    ASSERT_TRUE(c->SelectEquipment(1));
    ASSERT_NE(c->m_current_test_result, nullptr) << "the approved test belongs to its scanner";
    EXPECT_NE(c->m_current_test_result->fix_date, "");
    EXPECT_EQ(c->FindCurrentEquipmentTestInfo()->basic_values.GetCount(), 1u);
  }
  // The unreadable table is kept under another name and not overwritten, so its bytes can still be
  // examined.
  EXPECT_TRUE(t_.Has("Data\\TestResultDB\\Equipment.tbl.damaged"));
  // The folder 001 belongs to scanner 1. A rebuild that handed out new ids could have moved it
  // aside as a leftover, which the next check rules out.
  EXPECT_TRUE(t_.Has("Data\\TestResultDB\\001\\BasicValueInfo.dat")) << "the results stay where they are";
  EXPECT_FALSE(t_.Has("Data\\TestResultDB\\001.$old"));
  // This start reads the rebuilt table from disk and must reach the same result as the start that
  // made it.
  auto again = Start();
  ASSERT_NE(again->FindEquipmentInfo(1), nullptr);
  EXPECT_EQ(again->FindEquipmentInfo(1)->m_latest_test_no, testNo);
  EXPECT_TRUE(again->FindEquipmentInfo(1)->m_has_basic_value);
}

TEST_F(RestartTest, ARebuiltScannerKeepsTheIdItsReferenceFileNames) {
  // The first scanner's studies are deleted: rebuilt from the studies alone,
  // the approved scanner would come first and take the other's id.
  int32_t testNo = 0;
  {
    auto c = Start();
    ASSERT_EQ(Receive(*c, "a.dcm", Image("ST-A", 1)), 1);
    ASSERT_EQ(Receive(*c, "b.dcm", Image("ST-B", 2)), 1);
    ASSERT_EQ(Receive(*c, "c.dcm", Image("ST-C", 3)), 1);
    // Scanner 2 gets an approved test and with it a reference file that names its id; scanners 1
    // and 3 have none.
    testNo = RecordNoise(*c, 2, 0);
    ASSERT_TRUE(c->FixedTestResult());
    bool deleted = false;
    // Deletes the one study of "ST-A", so the studies that remain name just "ST-B" and "ST-C".
    ASSERT_TRUE(c->DeleteDicomImage(0, 0, {StudyOfUid(*c, Image("ST-A", 1).studyUid)->m_study_info_id}, deleted));
    ASSERT_TRUE(deleted);
  }
  t_.File("Data\\TestResultDB\\Equipment.tbl", "cut");
  auto c = Start();
  // Numbering the remaining scanners in order would give "ST-B" id 1 and "ST-C" id 2, and the
  // approved results of id 2 would land on the wrong scanner.
  EquipmentInfo* b = c->FindEquipmentInfo(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_station_name, "ST-B");
  EXPECT_EQ(b->m_latest_test_no, testNo);
  EXPECT_TRUE(b->m_has_basic_value);
  // The study has to be linked again to the id that was kept, or the images and results of one
  // scanner would drift apart.
  EXPECT_EQ(StudyOfUid(*c, Image("ST-B", 2).studyUid)->m_equipment_info_id, 2);
  // The scanner without reference files takes the first id not in use.
  EquipmentInfo* other = c->FindEquipmentInfo(StudyOfUid(*c, Image("ST-C", 3).studyUid)->m_equipment_info_id);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->m_station_name, "ST-C");
  // The exact id is left open; what counts is that it does not collide with the reserved 2 and
  // brings no test number along.
  EXPECT_NE(other->GetId(), 2);
  EXPECT_EQ(other->m_latest_test_no, 0);
}

}  // namespace
