/*
 * Exercises LocalDbController against real folders: phantom files are imported into a tree,
 * matched to equipment, saved as tables and image copies, then loaded into fresh objects and
 * compared. The order matters, since CorrelateEquipmentAndStudy gives studies their equipment ids
 * before the saves write them. A registration time of 0 marks a record as not yet saved, and the
 * same time goes into folder and file names. Snapshots of the data folder before and after a call
 * show which files it touched. Other cases damage tables, move files away or inject file errors to
 * check what is kept and what is undone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/file_system.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/last_error.h"
#include "store/EquipmentInfo.h"
#include "store/EquipmentManager.h"
#include "store/EquipmentTableHandler.h"
#include "store/ImageTableHandler.h"
#include "store/LocalDbController.h"
#include "store/SeriesTableHandler.h"
#include "store/StudyTableHandler.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Phantom.h"

namespace {

namespace fs = std::filesystem;
using plat::FileOp;

// Builds related UIDs from the letter and the two numbers: ('B', 7, 4) gives a study ending in .2,
// a series in .2.7 and an image in .2.7.4. Calls with the same letter share a study, and with the
// same series number a series. The letter becomes a single digit, so the scheme holds from A to I.
phantom::PhantomRecipe Scanner(char which, int series, int instance) {
  phantom::PhantomRecipe r;
  r.columns = 16;
  r.rows = 16;
  r.discRadius = 3.0;
  r.manufacturer = std::string("Maker") + which;
  r.modelName = "M";
  r.stationName = std::string("ST-") + which;
  r.studyId = std::string("S") + which;
  r.studyUid = std::string("1.2.826.0.1.3680043.9.") + static_cast<char>('0' + (which - 'A' + 1));
  r.seriesNumber = series;
  r.seriesUid = r.studyUid + "." + std::to_string(series);
  r.instanceNumber = instance;
  r.sopUid = r.seriesUid + "." + std::to_string(instance);
  return r;
}

class StudyDbTest : public testing::Test {
 protected:
  std::string Data() const { return t_.Win("data"); }
  std::string StudyDB() const { return Data() + "\\StudyDB"; }
  std::string ResultDB() const { return Data() + "\\TestResultDB"; }

  // Writes a phantom file into the import folder; returns its path.
  std::string File(const phantom::PhantomRecipe& r, const std::string& name) {
    t_.Folder("in");
    t_.File("in\\" + name, phantom::MakeCtDicomFile(r));
    return t_.Win("in\\" + name);
  }
  // Adds to whatever the tree already holds, so repeated calls with one tree act like imports on
  // top of earlier ones.
  void Import(DicomTreeManager& tree, const std::vector<std::string>& paths) {
    DicomTreeCreator creator;
    ASSERT_TRUE(creator.CreateDicomFileTree(paths, &tree));
  }
  // Registers and saves as an import does.
  void ImportAndSave(const std::vector<std::string>& paths) {
    // Works on the fixture's own tree and registry, so a second call in a test saves on top of the
    // first. Equipment is saved before the studies that refer to its ids.
    Import(m_tree, paths);
    LocalDbController c;
    ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&m_equipment, &m_tree));
    ASSERT_TRUE(c.SaveEquipmentDB(ResultDB(), &m_equipment, false));
    ASSERT_TRUE(c.SaveStudyDB(StudyDB(), &m_tree, false));
  }
  // Every file and folder below the data folder: relative name -> content
  // (folders: "<folder>").
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    const fs::path root = t_.Sys("data");
    // A data folder not yet made counts as empty, so a snapshot may be taken before the first
    // save.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = fs::relative(e.path(), root).string();
      // Keys keep the system's forward slashes, as in "StudyDB/Study.tbl", while TempTree wants
      // the backslash form to read the content.
      out[rel] = e.is_directory() ? "<folder>" : t_.Read("data\\" + plat::FromSystemPath(rel));
    }
    return out;
  }
  static std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                          const std::map<std::string, std::string>& b) {
    // Marks names with "+" for new, "~" for changed content and "-" for gone. New and changed
    // names come first, in key order, because they follow the map; the gone ones are added after
    // them. Tests that look at the last entry rely on this order.
    std::vector<std::string> names;
    for (const auto& [k, v] : b) {
      auto it = a.find(k);
      if (it == a.end()) {
        names.push_back("+" + k);
      } else if (it->second != v) {
        names.push_back("~" + k);
      }
    }
    for (const auto& [k, v] : a)
      if (!b.count(k)) names.push_back("-" + k);
    return names;
  }
  // Looks for the ".$tmp" mark anywhere in a relative name, so a leftover temporary folder counts
  // as well as a file.
  bool AnyTemporary() const {
    for (const auto& [k, v] : Snapshot())
      if (k.find(".$tmp") != std::string::npos) return true;
    return false;
  }
  // UID lines of a tree, for comparing two trees.
  static std::vector<std::string> Uids(DicomTreeManager& tree) {
    // Indents by level, so a UID that turned up at the wrong level would not compare equal. The
    // order of records is compared too.
    std::vector<std::string> out;
    for (int32_t i = 0; i < tree.GetDicomStudyInfoCount(); ++i) {
      DicomStudyInfo* s = tree.GetDicomStudyInfoByIndex(i);
      out.push_back(s->StudyInstanceUID);
      for (int32_t j = 0; j < s->m_series.GetCount(); ++j) {
        DicomSeriesInfo* se = s->m_series.GetByIndex(j);
        out.push_back(" " + se->SeriesInstanceUID);
        for (int32_t k = 0; k < se->m_images.GetCount(); ++k)
          out.push_back("  " + se->m_images.GetByIndex(k)->SOPInstanceUID);
      }
    }
    return out;
  }
  // A fresh registry and tree loaded from the data folder.
  struct Loaded {
    EquipmentManager equipment;
    DicomTreeManager tree;
    bool equipmentOk = false, studyOk = false;
  };
  // Stores both results instead of asserting them, so a test can also expect a load to fail. The
  // controller is new each time and carries nothing over from the save.
  void Load(Loaded& l) {
    LocalDbController c;
    l.equipmentOk = c.LoadEquipmentDB(ResultDB(), &l.equipment);
    l.studyOk = c.LoadStudyDB(StudyDB(), &l.tree);
  }
  // The study of a Study ID: registration order follows the parallel loads.
  static DicomStudyInfo* StudyOf(DicomTreeManager& tree, const std::string& studyId) {
    for (int32_t i = 0; i < tree.GetDicomStudyInfoCount(); ++i)
      if (tree.GetDicomStudyInfoByIndex(i)->StudyID == studyId) return tree.GetDicomStudyInfoByIndex(i);
    ADD_FAILURE() << "no study " << studyId;
    return nullptr;
  }
  // Like the study look-up, reports a failure and returns nullptr when nothing matches, so callers
  // check the pointer before using it.
  static DicomSeriesInfo* SeriesOf(DicomStudyInfo* study, int32_t number) {
    for (int32_t j = 0; j < study->m_series.GetCount(); ++j)
      if (study->m_series.GetByIndex(j)->SeriesNumber == number) return study->m_series.GetByIndex(j);
    ADD_FAILURE() << "no series " << number;
    return nullptr;
  }
  // The name is made from the Study ID and the registration time, so it is the real folder only
  // once the study has been saved.
  std::string StudyFolder(DicomStudyInfo* s) const { return StudyDB() + "\\" + LocalDbController::MakeStudyFolderName(s); }

  TempTree t_;
  LogCapture m_log;  // pins the clock
  EquipmentManager m_equipment;
  DicomTreeManager m_tree;
};

TEST_F(StudyDbTest, AFirstImportBuildsTheFoldersAndLoadsBack) {
  // Nothing has been saved yet, so both loads must fail. A missing database is an error, unlike an
  // empty one.
  Loaded none;
  Load(none);
  EXPECT_FALSE(none.equipmentOk);
  EXPECT_FALSE(none.studyOk);
  EXPECT_TRUE(m_log.Contains("[ERROR] LocalDbController::LoadStudyDB"));

  const std::string a1 = File(Scanner('A', 2, 1), "a1.dcm");
  const std::string a2 = File(Scanner('A', 2, -3), "a2.dcm");
  const std::string b1 = File(Scanner('B', 7, 4), "b1.dcm");
  ImportAndSave({a1, a2, b1});
  EXPECT_FALSE(AnyTemporary());
  EXPECT_EQ(m_equipment.GetContainer()->GetCount(), 2);

  // Every image names its copy below its series folder, under the names the
  // records give.
  for (int32_t i = 0; i < m_tree.GetDicomStudyInfoCount(); ++i) {
    DicomStudyInfo* s = m_tree.GetDicomStudyInfoByIndex(i);
    // A saved study must have left the unsaved state, and the folder names expected below are
    // built from this time.
    ASSERT_NE(s->RegistrationDateTime, 0u);
    for (int32_t j = 0; j < s->m_series.GetCount(); ++j) {
      DicomSeriesInfo* se = s->m_series.GetByIndex(j);
      for (int32_t k = 0; k < se->m_images.GetCount(); ++k) {
        DicomImageInfo* im = se->m_images.GetByIndex(k);
        EXPECT_EQ(im->GetFullPath(), StudyFolder(s) + "\\" + LocalDbController::MakeSeriesFolderName(se) + "\\" +
                                         LocalDbController::MakeImageFileName(im));
        EXPECT_TRUE(plat::GetEntryKind(im->GetFullPath()) == plat::EntryKind::kFile);
        // The equipment id is set on the study and must have reached each image under it.
        EXPECT_EQ(im->m_equipment_info_id, s->m_equipment_info_id);
      }
    }
  }
  const auto snap = Snapshot();
  EXPECT_TRUE(snap.count("TestResultDB/001") && snap.count("TestResultDB/002"));
  EXPECT_TRUE(snap.count("TestResultDB/Equipment.tbl"));
  bool minusThree = false;
  // The minus sign is legal in a file name and must not be replaced, so the name begins with
  // "-3_".
  for (const auto& [k, v] : snap) minusThree |= fs::path(k).filename().string().starts_with("-3_");
  EXPECT_TRUE(minusThree) << "Instance Number -3 names its file";

  Loaded back;
  Load(back);
  ASSERT_TRUE(back.equipmentOk);
  ASSERT_TRUE(back.studyOk);
  EXPECT_EQ(Uids(back.tree), Uids(m_tree));
  // Two equipments were stored as 1 and 2. The counter comes back from the table, so the next new
  // one gets 3.
  EXPECT_EQ(back.equipment.GetContainer()->m_next_id, 3);
  DicomImageInfo* im = back.tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0)->m_images.GetByIndex(0);
  EXPECT_EQ(im->SopClassIndex, 10);
  EXPECT_EQ(im->TransferSyntaxCode, 2);
  EXPECT_EQ(im->ImageType.size(), 3u);
  EXPECT_EQ(im->PixelSpacing[0], 0.5);
  EXPECT_EQ(im->PatientPosition, "HFS");
  EXPECT_TRUE(plat::GetEntryKind(im->GetFullPath()) == plat::EntryKind::kFile);

  // A second import of the same files adds nothing and writes nothing.
  const auto before = Snapshot();
  // The images are already in the tree and carry registration times, so the save finds nothing
  // new. An empty difference also shows that no table was rewritten with the same records.
  ImportAndSave({a1, a2, b1});
  EXPECT_EQ(Changed(before, Snapshot()), std::vector<std::string>{});
}

TEST_F(StudyDbTest, EachSaveRewritesOnlyTheTablesOfNewRecords) {
  ImportAndSave({File(Scanner('A', 2, 1), "a1.dcm"), File(Scanner('B', 1, 1), "b1.dcm")});
  // Found by Study ID and not by index, because the order in the tree may vary. Both pointers stay
  // in use across the later imports.
  DicomStudyInfo* a = StudyOf(m_tree, "SA");
  DicomStudyInfo* b = StudyOf(m_tree, "SB");
  ASSERT_TRUE(a && b);
  const std::string aFolder = fs::path(plat::ToSystemPath(StudyFolder(a))).filename().string();
  const std::string aSeries = LocalDbController::MakeSeriesFolderName(a->m_series.GetByIndex(0));

  // One new image in a stored series: only that series' table changes.
  auto before = Snapshot();
  ImportAndSave({File(Scanner('A', 2, 2), "a2.dcm")});
  std::vector<std::string> changed = Changed(before, Snapshot());
  ASSERT_EQ(changed.size(), 2u);
  // Digits sort before letters, so the new file "2_..." comes first and "Image.tbl" second. Study
  // and series tables higher up must not appear at all.
  EXPECT_EQ(changed[1], "~StudyDB/" + aFolder + "/" + aSeries + "/Image.tbl");
  EXPECT_TRUE(changed[0].starts_with("+StudyDB/" + aFolder + "/" + aSeries + "/2_"));

  // A new series in a stored study: its folder and the study's series table.
  before = Snapshot();
  ImportAndSave({File(Scanner('A', 5, 1), "a5.dcm")});
  changed = Changed(before, Snapshot());
  EXPECT_EQ(changed.back(), "~StudyDB/" + aFolder + "/Series.tbl");
  // Apart from the rewritten series table, everything reported must lie in the new folder of
  // series 5.
  for (const std::string& c : changed) EXPECT_TRUE(c.starts_with("+StudyDB/" + aFolder + "/5_") || c == changed.back()) << c;

  // A whole new study, sorted before the stored ones: one new folder, the
  // study table rewritten, every later study restamped.
  const PackedDateTime bUpdated = b->UpdateDateTime;
  int tick = 0;  // a clock that moves, so a restamp shows
  // LogCapture holds the clock still, which would hide a new time stamp. This source moves on one
  // second per call: call 61 gives 09:01:00. Minutes and seconds stay in range for the first 3600
  // calls.
  plat::SetLocalTimeSourceForTesting([&tick] {
    plat::SystemTime t;
    t.year = 2024; t.month = 5; t.day = 2; t.hour = 9; t.minute = tick / 60; t.second = tick % 60;
    ++tick;
    return t;
  });
  phantom::PhantomRecipe first = Scanner('A', 1, 1);
  // The digit 0 sorts before the S of "SA" and "SB", so the ascending sort below puts this study
  // at the head of the table.
  first.studyId = "0FIRST";
  first.studyUid = "1.2.826.0.1.3680043.9.0";
  first.seriesUid = first.studyUid + ".1";
  first.sopUid = first.seriesUid + ".1";
  // Imports without saving, because the sort has to come between the two: the position in the tree
  // at save time decides which studies count as later.
  Import(m_tree, {File(first, "first.dcm")});
  m_tree.m_studies.m_sorter.SortKey = 6;  // Study ID
  m_tree.m_studies.m_sorter.Ascending = true;
  m_tree.m_studies.Sort();
  before = Snapshot();
  LocalDbController c;
  ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&m_equipment, &m_tree));
  ASSERT_TRUE(c.SaveStudyDB(StudyDB(), &m_tree, false));
  changed = Changed(before, Snapshot());
  EXPECT_EQ(changed.back(), "~StudyDB/Study.tbl");
  // The stored studies' own folders stay untouched; their new times are written in the study table
  // alone.
  for (const std::string& ch : changed) EXPECT_TRUE(ch.starts_with("+StudyDB/0FIRST_") || ch == changed.back()) << ch;
  // Study B now stands behind the new one, so it gets a later update time although nothing in it
  // changed.
  EXPECT_GT(b->UpdateDateTime, bUpdated) << "a study after the new one";
  EXPECT_FALSE(AnyTemporary());
}

TEST_F(StudyDbTest, DeletingCascadesToAnEmptyStudyTable) {
  ImportAndSave({File(Scanner('A', 2, 1), "a1.dcm"), File(Scanner('A', 2, 2), "a2.dcm"),
                 File(Scanner('A', 3, 1), "a3.dcm"), File(Scanner('B', 1, 1), "b1.dcm")});
  LocalDbController c;
  DicomStudyInfo* a = StudyOf(m_tree, "SA");
  ASSERT_NE(a, nullptr);
  // Ids and paths are copied now, because the deletions below remove the records they come from.
  // The last check still needs both ids after the study is gone.
  const int32_t aId = a->m_study_info_id;
  const std::string aFolder = StudyFolder(a);
  DicomSeriesInfo* s2 = SeriesOf(a, 2);
  ASSERT_NE(s2, nullptr);
  const int32_t s2Id = s2->m_series_info_id;
  const std::string s2Folder = aFolder + "\\" + LocalDbController::MakeSeriesFolderName(s2);
  const std::string firstFile = s2->m_images.GetByIndex(0)->GetFullPath();

  // One image of two: its file goes, the series stays.
  ASSERT_TRUE(c.DeleteImageDB(StudyDB(), &m_tree, aId, s2Id, {s2->m_images.GetByIndex(0)->m_image_info_id}));
  // GetFullPath gives an absolute path with backslashes, but Has wants one relative to the
  // temporary root. The path is turned into system form, made relative, and turned back.
  EXPECT_FALSE(t_.Has(plat::FromSystemPath(fs::relative(plat::ToSystemPath(firstFile), t_.Root()).string())));
  EXPECT_EQ(s2->m_images.GetCount(), 1);
  // The last image: the series and its folder go.
  ASSERT_TRUE(c.DeleteImageDB(StudyDB(), &m_tree, aId, s2Id, {s2->m_images.GetByIndex(0)->m_image_info_id}));
  // Deleting the last image also removed series 2 from the study, so only series 3 is left.
  EXPECT_EQ(a->m_series.GetCount(), 1);
  EXPECT_FALSE(plat::GetEntryKind(s2Folder) == plat::EntryKind::kFolder);
  // The last series: the study goes.
  ASSERT_TRUE(c.DeleteSeriesDB(StudyDB(), &m_tree, aId, {a->m_series.GetByIndex(0)->m_series_info_id}));
  EXPECT_EQ(m_tree.GetDicomStudyInfoCount(), 1);
  EXPECT_FALSE(plat::GetEntryKind(aFolder) == plat::EntryKind::kFolder);
  // The last study: an empty table.
  ASSERT_TRUE(c.DeleteStudyDB(StudyDB(), &m_tree, {m_tree.GetDicomStudyInfoByIndex(0)->m_study_info_id, 999}));
  // The list passed above also held 999, which names no study. The call still succeeds and deletes
  // the one it finds.
  EXPECT_EQ(m_tree.GetDicomStudyInfoCount(), 0);
  // The emptied table remains as a file of 512 bytes. That is why the load at the end succeeds
  // with no studies, where a missing database would fail.
  EXPECT_EQ(t_.Read("data\\StudyDB\\Study.tbl").size(), 512u);
  std::vector<std::string> left;
  for (const auto& [k, v] : Snapshot())
    if (k.starts_with("StudyDB/")) left.push_back(k);
  EXPECT_EQ(left, std::vector<std::string>{"StudyDB/Study.tbl"});
  // Here the study itself is unknown, so there is nothing to delete from and the call reports
  // failure.
  EXPECT_FALSE(c.DeleteImageDB(StudyDB(), &m_tree, aId, s2Id, {1})) << "an id that names nothing";

  Loaded back;
  Load(back);
  EXPECT_TRUE(back.studyOk);
  EXPECT_EQ(back.tree.GetDicomStudyInfoCount(), 0);
}

TEST_F(StudyDbTest, LoadTakesTheFirstOfTwoSlotsAndIgnoresUnstampedOnes) {
  ImportAndSave({File(Scanner('A', 2, 1), "a1.dcm")});
  const std::string table = StudyDB() + "\\Study.tbl";
  std::vector<StudyRecord> records;
  ASSERT_TRUE(StudyTableHandler().LoadStudyTable(table, records));
  // Keeps the Study Instance UID of the first record, so the table holds two slots for one study.
  StudyRecord twin = records[0];
  twin.study_description = "second slot";
  twin.registered += 1;  // another folder, which the load never reads
  StudyRecord unstamped = records[0];
  unstamped.study_instance_uid = "1.2.3.unstamped";
  // An update time of 0 marks a slot as unused. It has its own UID, so it is passed over for the
  // missing stamp and not as a repeat.
  unstamped.updated = 0;
  records.push_back(twin);
  records.push_back(unstamped);
  // Writes through the table handler directly, since the controller would not produce such a table
  // itself.
  ASSERT_TRUE(StudyTableHandler().SaveStudyTable(table, records));
  Loaded back;
  Load(back);
  ASSERT_TRUE(back.studyOk);
  ASSERT_EQ(back.tree.GetDicomStudyInfoCount(), 1);
  EXPECT_EQ(back.tree.GetDicomStudyInfoByIndex(0)->StudyDescription, records[0].study_description);
  // One series, not two: the second slot adds nothing to the study already loaded.
  EXPECT_EQ(back.tree.GetDicomStudyInfoByIndex(0)->m_series.GetCount(), 1);

  // Every stored equipment slot loads under its id, also one with an empty
  // Station Name after another of the same maker and model, and a repeat of
  // the same texts (reported); a damaged counter never hands out a used id.
  EquipmentRecord e1{4, 1, 1, 1, "Maker", "Model", "ST1", 0, 0, 0};
  EquipmentRecord e2{5, 1, 1, 1, "Maker", "Model", "", 0, 0, 0};
  EquipmentRecord e3{9, 1, 0, 1, "Other", "Model", "ST", 0, 0, 0};  // never saved: passed over
  EquipmentRecord e4{6, 1, 1, 1, "Maker", "Model", "ST1", 3, 0, 1};
  // The stored counter is 2, lower than the ids already in the table.
  ASSERT_TRUE(EquipmentTableHandler().SaveEquipmentTable(ResultDB() + "\\Equipment.tbl", {e1, e2, e3, e4}, 2));
  EquipmentManager m;
  ASSERT_TRUE(LocalDbController().LoadEquipmentDB(ResultDB(), &m));
  ASSERT_EQ(m.GetContainer()->GetCount(), 3);
  EXPECT_EQ(m.GetContainer()->GetByIndex(0)->GetId(), 4);
  EXPECT_EQ(m.GetContainer()->GetByIndex(1)->GetId(), 5);
  EXPECT_EQ(m.GetContainer()->GetByIndex(1)->m_station_name, "");
  EXPECT_EQ(m.GetContainer()->GetByIndex(2)->GetId(), 6);
  // The test number 3 belongs to the last record, which shows that the repeat was loaded as its
  // own entry and not merged into equipment 4.
  EXPECT_EQ(m.GetContainer()->GetByIndex(2)->m_latest_test_no, 3);
  EXPECT_TRUE(m_log.Contains("[WARNING] LocalDbController::LoadEquipmentTable : equipment 6 repeats the texts of equipment 4"));
  // The highest id loaded is 6, so the counter is raised from 2 to 7. The id 9 does not count, as
  // its slot was passed over.
  EXPECT_EQ(m.GetContainer()->m_next_id, 7);
}

TEST(StudyDbNames, SanitizerKeepsCharactersTheFileSystemGivesBack) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"123", "123"},
      {"a/b:c", "a_b_c"},
      {"\\*?\"<>|", "_______"},
      {std::string("t\x01\x1F\x7F", 4), "t___"},
      {"ソ表ポ", "ソ表ポ"},  // 83 5C, 95 5C, 83 7C: the second bytes are no separators
      {"ｱｲ", "ｱｲ"},        // half-width katakana, single bytes
      {"\x80x", "_x"},
      {"\xFF", "_"},
      {"\x81", "_"},          // a lead byte with nothing after it
      {"\x81\x20", "_ "},     // a lead byte with no valid second byte
      {"", ""},
  };
  // Each refused byte becomes one underscore, so seven forbidden characters give seven. A valid
  // two-byte character is taken as a whole, even if its second byte equals a backslash. When the
  // second byte is not valid, only the lead byte is replaced and the next one is judged by itself:
  // 81 20 becomes an underscore and a space.
  for (const Case& c : cases) {
    const std::string s = LocalDbController::SanitizeFileName(c.in);
    EXPECT_EQ(s, c.out) << c.in;
    // The name must survive the way to the file system and back. Otherwise a folder could be
    // written under one name and looked for under another.
    EXPECT_EQ(plat::FromSystemName(plat::ToSystemName(s)), s) << c.in;
  }
  DicomStudyInfo study;
  study.StudyID = "1/2";
  study.RegistrationDateTime = PackDateTime({2015, 10, 13, 12, 34, 56, 789});
  // Only the Study ID is sanitized, "1/2" to "1_2"; the time follows after one more underscore,
  // down to the millisecond.
  EXPECT_EQ(LocalDbController::MakeStudyFolderName(&study), "1_2_20151013123456.789");
  study.StudyID.clear();
  // An empty Study ID still leaves the underscore, and the time alone makes the name.
  EXPECT_EQ(LocalDbController::MakeStudyFolderName(&study), "_20151013123456.789");
  EquipmentInfo e;
  e.m_equipment_info_id = 1234;
  // Three digits are a minimum width, not a limit: 7 is padded to 007, while 1234 keeps all four.
  EXPECT_EQ(LocalDbController::MakeEquipmentFolderName(&e), "1234");
  e.m_equipment_info_id = 7;
  EXPECT_EQ(LocalDbController::MakeEquipmentFolderName(&e), "007");
  // One millisecond must carry through every field: here into the next year, and below into 29
  // February, because 2024 is a leap year.
  EXPECT_EQ(FormatPackedDateTime(LocalDbController::AddMilliseconds(PackDateTime({2024, 12, 31, 23, 59, 59, 999}), 1)),
            "20250101000000.000");
  EXPECT_EQ(FormatPackedDateTime(LocalDbController::AddMilliseconds(PackDateTime({2024, 2, 28, 23, 59, 59, 999}), 1)),
            "20240229000000.000");
}

TEST_F(StudyDbTest, TwoNewImagesOfOneInstanceNumberInOneMillisecondGetTheirOwnFiles) {
  phantom::PhantomRecipe r1 = Scanner('A', 2, 4);
  phantom::PhantomRecipe r2 = r1;
  // A different UID makes this a second image and not a repeat of the first. Everything that goes
  // into the file name is the same, as the clock stands still.
  r2.sopUid += ".9";
  r2.discValue = 200.0;  // other pixels
  const std::string f1 = File(r1, "one.dcm");
  const std::string f2 = File(r2, "two.dcm");
  ImportAndSave({f1, f2});
  DicomSeriesInfo* se = m_tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0);
  ASSERT_EQ(se->m_images.GetCount(), 2);
  DicomImageInfo* i1 = se->m_images.GetByIndex(0);
  DicomImageInfo* i2 = se->m_images.GetByIndex(1);
  // The clash is settled by moving one registration time on, which also changes the file name made
  // from it.
  EXPECT_LT(i1->RegistrationDateTime, i2->RegistrationDateTime);
  EXPECT_NE(i1->GetFullPath(), i2->GetFullPath());
  auto content = [&](DicomImageInfo* im) {
    return t_.Read(plat::FromSystemPath(fs::relative(plat::ToSystemPath(im->GetFullPath()), t_.Root()).string()));
  };
  const std::string c1 = content(i1), c2 = content(i2);
  // Either image may come first in the series, so both pairings are accepted. What matters is that
  // each copy holds the bytes of one source and neither was overwritten.
  EXPECT_TRUE((c1 == t_.Read("in\\one.dcm") && c2 == t_.Read("in\\two.dcm")) ||
              (c1 == t_.Read("in\\two.dcm") && c2 == t_.Read("in\\one.dcm")));
  EXPECT_NE(c1, c2);
}

TEST_F(StudyDbTest, WhatCannotBeLoadedIsPassedOverAndKeptInItsTable) {
  ImportAndSave({File(Scanner('A', 2, 1), "a1.dcm"), File(Scanner('A', 2, 2), "a2.dcm"),
                 File(Scanner('A', 2, 3), "a3.dcm"), File(Scanner('B', 1, 1), "b1.dcm")});
  DicomStudyInfo* a = StudyOf(m_tree, "SA");
  ASSERT_NE(a, nullptr);
  DicomSeriesInfo* se = a->m_series.GetByIndex(0);
  const std::string seriesFolder = StudyFolder(a) + "\\" + LocalDbController::MakeSeriesFolderName(se);
  // Path and UID are noted before the file is moved, to be matched later against the log and the
  // table.
  const std::string missing = se->m_images.GetByIndex(1)->GetFullPath();
  const std::string missingUid = se->m_images.GetByIndex(1)->SOPInstanceUID;
  const std::string kept = plat::ToSystemPath(missing) + ".away";
  // Moves the file aside instead of deleting it, so the end of the test can put it back.
  fs::rename(plat::ToSystemPath(missing), kept);
  // The other study's series table is refused.
  DicomStudyInfo* b = StudyOf(m_tree, "SB");
  ASSERT_NE(b, nullptr);
  const std::string bTable = plat::ToSystemPath(StudyFolder(b) + "\\Series.tbl");
  const std::string bTableBytes = t_.Read(plat::FromSystemPath(fs::relative(bTable, t_.Root()).string()));
  // The full content was read just before, as the cut to 100 bytes loses the rest.
  fs::resize_file(bTable, 100);

  Loaded l;
  Load(l);
  ASSERT_TRUE(l.studyOk);
  // The load as a whole succeeds: a missing image costs only that image, and a bad series table
  // only its study. Each leaves a warning with the path.
  EXPECT_TRUE(m_log.Contains("[WARNING] LocalDbController::LoadImageTable : image passed over, its file is missing: " + missing));
  EXPECT_TRUE(m_log.Contains("[WARNING] LocalDbController::LoadStudyTable : study passed over: " + StudyFolder(b)));
  ASSERT_EQ(l.tree.GetDicomStudyInfoCount(), 1);
  DicomStudyInfo* la = l.tree.GetDicomStudyInfoByIndex(0);
  DicomSeriesInfo* ls = la->m_series.GetByIndex(0);
  // Three images were saved and one has no file, so two are loaded.
  ASSERT_EQ(ls->m_images.GetCount(), 2);

  // Saves of those tables write the held slots back.
  LocalDbController c;
  // Forces the image table to be written again while the missing image is not in the tree. A table
  // made from the tree alone would lose its record.
  ASSERT_TRUE(c.DeleteImageDB(StudyDB(), &l.tree, la->m_study_info_id, ls->m_series_info_id,
                              {ls->m_images.GetByIndex(0)->m_image_info_id}));
  ASSERT_TRUE(c.SaveStudyDB(StudyDB(), &l.tree, true));
  std::vector<ImageRecord> images;
  ASSERT_TRUE(ImageTableHandler().LoadImageTable(seriesFolder + "\\Image.tbl", images));
  // One loaded image is left after the deletion, and the held slot makes two. The held one is
  // expected behind it.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].sop_instance_uid, missingUid);
  std::vector<StudyRecord> studies;
  ASSERT_TRUE(StudyTableHandler().LoadStudyTable(StudyDB() + "\\Study.tbl", studies));
  // Study A comes from the tree and study B from its held slot, although B was never loaded.
  EXPECT_EQ(studies.size(), 2u);

  // With the causes gone, both come back.
  fs::rename(kept, plat::ToSystemPath(missing));
  t_.File(plat::FromSystemPath(fs::relative(bTable, t_.Root()).string()), bTableBytes);
  Loaded again;
  Load(again);
  ASSERT_TRUE(again.studyOk);
  EXPECT_EQ(again.tree.GetDicomStudyInfoCount(), 2);
  // Three images less the one deleted above leaves two, the returned one among them.
  EXPECT_EQ(StudyOf(again.tree, "SA")->m_series.GetByIndex(0)->m_images.GetCount(), 2);
}

TEST_F(StudyDbTest, AFailureAtAnyStepOfANewStudySaveLeavesNothingHalfDone) {
  const std::vector<std::string> files = {File(Scanner('A', 2, 1), "a1.dcm"), File(Scanner('A', 2, 2), "a2.dcm"),
                                          File(Scanner('A', 3, 1), "a3.dcm")};
  int failures = 0;
  // Eight operations with six positions each make 48 runs. A higher skip lets more calls of that
  // kind through first, so the error moves to a later step of the save.
  for (FileOp op : {FileOp::kMkdir, FileOp::kCopy, FileOp::kMove, FileOp::kRename, FileOp::kOpen, FileOp::kWrite,
                    FileOp::kFlush, FileOp::kReplace}) {
    for (int skip = 0; skip < 6; ++skip) {
      SCOPED_TRACE(testing::Message() << "op " << int(op) << " skip " << skip);
      // Each run starts without a data folder and with a new tree and registry, so no run builds
      // on the outcome of the one before.
      fs::remove_all(t_.Sys("data"));
      DicomTreeManager tree;
      EquipmentManager equipment;
      Import(tree, files);
      LocalDbController c;
      ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&equipment, &tree));
      bool ok;
      {
        plat::ScopedFileFaults faults;
        // The path filter limits the error to the data folder. The import files lie outside it and
        // stay readable.
        plat::InjectFileFault(op, plat::kErrorDiskFull, 1, skip, "/data/");
        ok = c.SaveStudyDB(StudyDB(), &tree, false);
      }
      // An operation used no more often than the skip count is never hit, and the save then
      // succeeds. Such a run goes straight to the second save.
      if (!ok) {
        ++failures;
        EXPECT_FALSE(AnyTemporary());
        DicomStudyInfo* s = tree.GetDicomStudyInfoByIndex(0);
        // The times go back to 0 at all three levels. Otherwise the next save would take these
        // records for stored ones and leave them out.
        EXPECT_EQ(s->RegistrationDateTime, 0u);
        for (int32_t j = 0; j < s->m_series.GetCount(); ++j) {
          DicomSeriesInfo* se = s->m_series.GetByIndex(j);
          EXPECT_EQ(se->RegistrationDateTime, 0u);
          for (int32_t k = 0; k < se->m_images.GetCount(); ++k) {
            DicomImageInfo* im = se->m_images.GetByIndex(k);
            EXPECT_EQ(im->RegistrationDateTime, 0u);
            // The image must point at its import file again, since the copy in the database was
            // taken back and the retry has to copy from somewhere.
            EXPECT_TRUE(im->GetFullPath().find("\\in\\") != std::string::npos) << im->GetFullPath();
          }
        }
        // At most the top folder and a study table may remain; a study folder without a table
        // entry would be an orphan.
        for (const auto& [k, v] : Snapshot()) EXPECT_TRUE(k == "StudyDB" || k == "StudyDB/Study.tbl") << k;
      }
      // Saves the same tree again with the errors gone. After a failure this is the real retry;
      // after a success it is a save with nothing new. Both must load back complete.
      ASSERT_TRUE(c.SaveStudyDB(StudyDB(), &tree, false));
      EXPECT_FALSE(AnyTemporary());
      Loaded back;
      Load(back);
      ASSERT_TRUE(back.studyOk);
      EXPECT_EQ(Uids(back.tree), Uids(tree));
    }
  }
  // Guards the test itself: if the filter or the operations stopped matching, all runs would
  // succeed and the checks on failure would be skipped unnoticed.
  EXPECT_GT(failures, 20) << "the faults hit the save";
}

TEST_F(StudyDbTest, ANewEquipmentNeverDeletesAnEarlierFolderThatHoldsSomething) {
  // Puts folders where equipments 1 and 2 will want theirs: 001 with a result inside, 002 empty.
  t_.Folder("data\\TestResultDB\\001\\007");
  t_.File("data\\TestResultDB\\001\\007\\TestResult.dat", "earlier result");
  t_.Folder("data\\TestResultDB\\002");
  ImportAndSave({File(Scanner('A', 2, 1), "a1.dcm"), File(Scanner('B', 2, 1), "b1.dcm")});
  // The folder with content is renamed as a whole, so the result is still found under it, and a
  // new empty 001 takes its place.
  EXPECT_EQ(t_.Read("data\\TestResultDB\\001.$old\\007\\TestResult.dat"), "earlier result");
  EXPECT_TRUE(m_log.Contains("[WARNING] LocalDbController::SaveEquipmentTable : folder in the way kept as"));
  EXPECT_TRUE(fs::is_directory(t_.Sys("data\\TestResultDB\\001")));
  EXPECT_TRUE(fs::is_empty(t_.Sys("data\\TestResultDB\\001")));
  EXPECT_TRUE(fs::is_directory(t_.Sys("data\\TestResultDB\\002")));
  // An empty folder has nothing to keep, so it leaves no ".$old" copy behind.
  EXPECT_FALSE(t_.Has("data\\TestResultDB\\002.$old"));
}

TEST_F(StudyDbTest, CorrelationMatchesEmptyTextsToTheFirstEquipment) {
  phantom::PhantomRecipe blank = Scanner('C', 1, 1);
  blank.manufacturer.clear();
  blank.modelName.clear();
  blank.stationName.clear();
  Import(m_tree, {File(blank, "blank.dcm")});
  LocalDbController c;
  ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&m_equipment, &m_tree));
  ASSERT_EQ(m_equipment.GetContainer()->GetCount(), 1) << "an empty registry gets an equipment of empty texts";
  EXPECT_EQ(m_equipment.GetContainer()->GetByIndex(0)->m_manufacturer, "");
  // An equipment's empty texts match nothing: a study with texts gets its
  // own equipment; a study without texts joins the first.
  Import(m_tree, {File(Scanner('A', 1, 1), "a.dcm")});
  ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&m_equipment, &m_tree));
  EXPECT_EQ(m_equipment.GetContainer()->GetCount(), 2);
  // The blank equipment has id 1 and the new one id 2. If empty texts in the registry matched
  // anything, this study would have joined 1.
  EXPECT_EQ(m_tree.GetDicomStudyInfoByIndex(1)->m_equipment_info_id, 2);
  DicomSeriesInfo* se = m_tree.GetDicomStudyInfoByIndex(1)->m_series.GetByIndex(0);
  EXPECT_EQ(se->m_images.GetByIndex(0)->m_equipment_info_id, 2);
  m_equipment.GetContainer()->m_sorter.m_key = EquipmentInfoSorter::kManufacturer;
  m_equipment.GetContainer()->m_sorter.m_ascending = false;
  // Descending order puts "MakerA" in front of the empty text, so the first entry and the exact
  // match for the blank study are now different ones.
  m_equipment.GetContainer()->Sort();  // the blank equipment last
  // An id that no equipment has. The next call must replace it, not keep it because it is set.
  m_tree.GetDicomStudyInfoByIndex(1)->m_equipment_info_id = 99;
  ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&m_equipment, &m_tree));
  EXPECT_EQ(m_tree.GetDicomStudyInfoByIndex(1)->m_equipment_info_id, 2) << "every study is assigned again";
  // A search by empty texts alone would give the first entry, now 2. The result 1 shows that an
  // exact match is tried before that.
  EXPECT_EQ(m_tree.GetDicomStudyInfoByIndex(0)->m_equipment_info_id, 1) << "the equipment of its very texts first";
  // With no equipment of its very texts, a study with an empty Station Name
  // joins the first of its maker and model.
  phantom::PhantomRecipe noStation = Scanner('A', 1, 1);
  noStation.stationName.clear();
  // Gives this study its own UIDs, or the import would take it for the one already in the tree.
  noStation.studyUid += ".5";
  noStation.seriesUid = noStation.studyUid + ".1";
  noStation.sopUid = noStation.seriesUid + ".1";
  Import(m_tree, {File(noStation, "nostation.dcm")});
  ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&m_equipment, &m_tree));
  EXPECT_EQ(m_equipment.GetContainer()->GetCount(), 2);
  // Equipment 2 has the same maker and model, and the empty Station Name is no obstacle. No third
  // equipment is made.
  EXPECT_EQ(m_tree.GetDicomStudyInfoByIndex(2)->m_equipment_info_id, 2);
}

}  // namespace

namespace {

// A data folder whose own name holds ".$tmp": the final locations of new
// images are built from the final names, not by cutting ".$tmp" out.
TEST(StudyDbPaths, ADataFolderNamedWithTmpKeepsItsName) {
  TempTree t;
  LogCapture log;
  t.Folder("in");
  phantom::PhantomRecipe r = Scanner('A', 2, 1);
  t.File("in\\a.dcm", phantom::MakeCtDicomFile(r));
  // The mark stands in the middle of a parent folder's name, where it is an ordinary part of the
  // path.
  const std::string studyDb = t.Win("x.$tmp.data\\StudyDB");
  DicomTreeManager tree;
  EquipmentManager equipment;
  DicomTreeCreator creator;
  ASSERT_TRUE(creator.CreateDicomFileTree({t.Win("in\\a.dcm")}, &tree));
  LocalDbController c;
  ASSERT_TRUE(c.CorrelateEquipmentAndStudy(&equipment, &tree));
  ASSERT_TRUE(c.SaveStudyDB(studyDb, &tree, false));
  DicomImageInfo* im = tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0)->m_images.GetByIndex(0);
  // Cutting the mark out would give "x.data", so the path would no longer begin with the folder
  // that was passed in. The next check makes sure that the file is really there.
  EXPECT_EQ(im->GetFullPath().rfind(studyDb + "\\", 0), 0u) << im->GetFullPath();
  EXPECT_TRUE(plat::GetEntryKind(im->GetFullPath()) == plat::EntryKind::kFile) << im->GetFullPath();
}

}  // namespace
