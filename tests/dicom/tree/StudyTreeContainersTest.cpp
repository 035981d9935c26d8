/*
 * Exercises the record lists of the study tree, which find a record either by position or by a
 * numeric id. The tests fill a list through its add or create calls, then compare ids, positions
 * and the current id after removal, clearing, sorting and selection. A study carries a series list
 * and a series carries an image list, so some tests walk down the levels and set the ancestor ids
 * of a child list by hand where they need them. One test lets a second study list refer to records
 * that another list owns, and the last two go through the tree manager, which looks up and sorts
 * across levels.
 */
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomPatientInfoContainer.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "tests/support/LogCapture.h"

namespace {

// Adds series with the given series numbers; returns their ids.
std::vector<int32_t> AddSeries(DicomSeriesInfoContainer& list, std::vector<int> numbers) {
  std::vector<int32_t> ids;
  for (int n : numbers) {
    // The list takes over each record it accepts, so nothing here deletes it.
    auto* s = new DicomSeriesInfo();
    s->SeriesNumber = n;
    ids.push_back(list.AddDicomSeriesInfo(s));
  }
  return ids;
}

// Reads by position rather than by id, so the result shows the order a sort left behind.
std::vector<int> NumbersInOrder(DicomSeriesInfoContainer& list) {
  std::vector<int> out;
  for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list.GetByIndex(i)->SeriesNumber);
  return out;
}

}  // namespace

TEST(StudyTreeContainerTest, AddIssuesIdsFromOneAndTheFirstBecomesCurrent) {
  DicomSeriesInfoContainer list;
  // Set before the records are added, so that the list has these ids to stamp on them.
  list.m_patient_info_id = 4;
  list.m_study_info_id = 9;
  EXPECT_EQ(AddSeries(list, {10, 20, 30}), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list.GetCurrentId(), 1);
  DicomSeriesInfo* second = list.GetDicomSeriesInfo(2, true);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->SeriesNumber, 20);
  EXPECT_EQ(second->m_patient_info_id, 4);  // ancestor ids stamped by the list
  EXPECT_EQ(second->m_study_info_id, 9);
  // Id 7 was never issued. The record lookup answers null, but the position lookup answers -1,
  // because 0 is a valid position.
  EXPECT_EQ(list.GetDicomSeriesInfo(7, true), nullptr);
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(7), -1);
  EXPECT_EQ(list.GetByIndex(-1), nullptr);
  EXPECT_EQ(list.GetByIndex(3), nullptr);
  // Ids start at 1, so 0 can stand for a refused record without being mistaken for an id.
  EXPECT_EQ(list.AddDicomSeriesInfo(nullptr), 0);
}

TEST(StudyTreeContainerTest, RemovalRenumbersPositionsAndNeverReusesIds) {
  DicomSeriesInfoContainer list;
  AddSeries(list, {10, 20, 30});
  // Taking out the middle record moves id 3 from position 2 to position 1, while its id stays the
  // same.
  list.RemoveDicomSeriesInfo(2);
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(1), 0);
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(2), -1);
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(3), 1);
  EXPECT_EQ(list.GetDicomSeriesInfo(3, true)->SeriesNumber, 30);
  // Two records remain, yet the next id is 4: ids follow the last one issued, not the count.
  // Adding to a list that has a current record leaves that choice alone.
  EXPECT_EQ(AddSeries(list, {40}), (std::vector<int32_t>{4}));
  EXPECT_EQ(list.GetCurrentId(), 1);

  // Removing the current record makes the first remaining one current.
  list.RemoveDicomSeriesInfo(1);
  EXPECT_EQ(list.GetCurrentId(), 3);
  // An absent current id: the current record is null until the absent id is
  // removed, which makes the first record current again.
  list.SetCurrentDicomSeriesInfoId(77);
  EXPECT_EQ(list.GetCurrentDicomSeriesInfo(), nullptr);
  list.RemoveDicomSeriesInfo(77);
  EXPECT_EQ(list.GetCurrentId(), 3);
  EXPECT_EQ(list.GetCount(), 2);
  // Ids 3 and 4 are the last two records. Once both are gone the current id falls back to 0, which
  // means none.
  list.RemoveDicomSeriesInfo(3);
  list.RemoveDicomSeriesInfo(4);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurrentId(), 0);
}

TEST(StudyTreeContainerTest, ClearRestartsIdsAndCurrentButKeepsTheSorter) {
  DicomSeriesInfoContainer list;
  AddSeries(list, {1, 2});
  // Moves the current id off the first record, so that a value left over from before the clear
  // would show up as 2.
  list.SetCurrentDicomSeriesInfoId(2);
  list.m_sorter.SortKey = 3;
  list.m_sorter.Ascending = false;
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  // The counter reads 0 until an id is issued, although the first id is 1. After ids 1 and 2 it
  // would read 3.
  EXPECT_EQ(list.GetNextId(), 0);
  EXPECT_EQ(list.GetCurrentId(), 0);  // the current id does not survive a clear
  EXPECT_EQ(list.m_sorter.SortKey, 3);
  EXPECT_FALSE(list.m_sorter.Ascending);
  EXPECT_EQ(AddSeries(list, {5}), (std::vector<int32_t>{1}));
  EXPECT_EQ(list.GetCurrentId(), 1);
}

TEST(StudyTreeContainerTest, SortRebuildsTheIdMap) {
  DicomSeriesInfoContainer list;
  AddSeries(list, {3, 1, 2});  // ids 1, 2, 3
  // With key 1 the list is ordered by series number.
  list.m_sorter.SortKey = 1;
  list.Sort();
  EXPECT_EQ(NumbersInOrder(list), (std::vector<int>{1, 2, 3}));
  // Series number 1 was added second, so it has id 2 and now stands at position 0. With the old
  // positions still in the map, id 1 would lead to the record at position 0, number 1, instead of
  // its own number 3.
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(2), 0);
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(3), 1);
  EXPECT_EQ(list.GetDicomSeriesInfoIndex(1), 2);
  EXPECT_EQ(list.GetDicomSeriesInfo(1, true)->SeriesNumber, 3);
  list.m_sorter.Ascending = false;
  list.Sort();
  // Reversing the order puts the ids at 1, 3, 2, and each id must still find its own record.
  EXPECT_EQ(NumbersInOrder(list), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list.GetDicomSeriesInfo(3, true)->SeriesNumber, 2);
}

TEST(StudyTreeContainerTest, SetCurrentIndexSelectsTheFirstRecordAndLogsIt) {
  // Must exist before the calls under test, since the whole captured log is compared below.
  LogCapture log;
  DicomStudyInfoContainer studies;
  DicomStudyInfo* study = studies.CreateDicomStudyInfo("1.2.3");
  study->StudyID = "S7";
  // Creating the study already made it current. Selecting id 0 undoes that, so the log shows prev=
  // 1 here and prev= 0 for the selection by index that follows.
  studies.SetCurrentDicomStudyInfoId(0);
  studies.SetCurrentDicomStudyInfoIndex(0);
  EXPECT_EQ(studies.GetCurrentDicomStudyInfo(), study);
  // The ancestor study id of this series list is left unset, which is why its log line reads
  // study_info= 0. The image list below is given both of its ancestor ids and logs them as 1.
  DicomSeriesInfo* series = study->m_series.CreateDicomSeriesInfo("1.2.3.4");
  series->SeriesNumber = 5;
  study->m_series.SetCurrentDicomSeriesInfoIndex(0);
  DicomImageInfoContainer& images = series->m_images;
  images.m_study_info_id = 1;
  images.m_series_info_id = 1;
  images.CreateDicomImageInfo("1.2.3.4.5")->InstanceNumber = 12;
  // The image became current when it was created, so the new and the previous id are both 1 in the
  // log.
  images.SetCurrentDicomImageInfoIndex(0);
  images.SetCurrentDicomImageInfoIndex(1);  // no record there: none current, no [DEBUG] line
  EXPECT_EQ(images.GetCurrentId(), 0);
  images.Sort();

  // Line numbers are left out: they move whenever the source is edited.
  std::vector<std::string> lines = log.Lines();
  // The pattern is tied to the end of the line, so a trailing "(123)" becomes "(L)" while numbers
  // inside the message stay as they are.
  for (auto& l : lines) l = std::regex_replace(l, std::regex("\\(\\d+\\)$"), "(L)");
  const std::string s = std::string("\n") + LogCapture::kStamp;
  // Order counts here. A selection by index logs its call first and adds a [DEBUG] line only when
  // a record stands at that index, so index 1 leaves a single line.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                s + " called DicomStudyInfoContainer::SetCurrentDicomStudyInfoId : study_info_id= 0, prev= 1 : "
                    "DicomStudyInfoContainer.cpp(L)",
                s + " called DicomStudyInfoContainer::SetCurrentDicomStudyInfoIndex : study_info_index= 0 : "
                    "DicomStudyInfoContainer.cpp(L)",
                s + " [DEBUG] DicomStudyInfoContainer::SetCurrentDicomStudyInfoIndex : study_info_id= 1, prev= 0, "
                    "study#= S7, index= 0 : DicomStudyInfoContainer.cpp(L)",
                s + " called DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoIndex : series_info_index= 0 : "
                    "DicomSeriesInfoContainer.cpp(L)",
                s + " [DEBUG] DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoIndex : study_info= 0, "
                    "series_info_id= 1, prev= 1, series#= 5, index= 0 : DicomSeriesInfoContainer.cpp(L)",
                s + " called DicomImageInfoContainer::SetCurrentDicomImageInfoIndex : image_info_index= 0 : "
                    "DicomImageInfoContainer.cpp(L)",
                s + " [DEBUG] DicomImageInfoContainer::SetCurrentDicomImageInfoIndex : study_info= 1, "
                    "series_info_id= 1, image_info_id= 1, prev= 1, image#= 12, index= 0 : "
                    "DicomImageInfoContainer.cpp(L)",
                s + " called DicomImageInfoContainer::SetCurrentDicomImageInfoIndex : image_info_index= 1 : "
                    "DicomImageInfoContainer.cpp(L)",
                s + " called DicomImageInfoContainer::Sort : DicomImageInfoContainer.cpp(L)",
            }));
}

TEST(StudyTreeContainerTest, FindOrCreateByUidReturnsTheExistingRecord) {
  DicomStudyInfoContainer studies;
  DicomStudyInfo* a = studies.CreateDicomStudyInfo("1.2.840.1");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->StudyInstanceUID, "1.2.840.1");
  EXPECT_EQ(studies.CreateDicomStudyInfo("1.2.840.1"), a);
  EXPECT_EQ(studies.FindDicomStudyInfo("1.2.840"), nullptr);   // same bytes and same length
  EXPECT_EQ(studies.FindDicomStudyInfo("1.2.840.10"), nullptr);
  // This UID merely extends the first one, so a prefix match would wrongly hand back the first
  // study.
  DicomStudyInfo* b = studies.CreateDicomStudyInfo("1.2.840.10");
  EXPECT_NE(b, a);
  EXPECT_EQ(studies.GetCount(), 2);
  EXPECT_EQ(studies.GetNextId(), 3);  // the repeated create issued no id

  DicomSeriesInfoContainer& series = a->m_series;
  // The child list is told its study id before it creates a series, so that the series can carry
  // it.
  series.m_study_info_id = a->m_study_info_id;
  DicomSeriesInfo* s1 = series.CreateDicomSeriesInfo("9.1");
  EXPECT_EQ(series.CreateDicomSeriesInfo("9.1"), s1);
  EXPECT_EQ(series.GetNextId(), 2);
  EXPECT_EQ(s1->m_study_info_id, 1);

  DicomImageInfoContainer& images = s1->m_images;
  images.m_study_info_id = 1;
  images.m_series_info_id = s1->m_series_info_id;
  DicomImageInfo* i1 = images.CreateDicomImageInfo("9.1.1");
  EXPECT_EQ(images.CreateDicomImageInfo("9.1.1"), i1);
  EXPECT_EQ(images.FindDicomImageInfo("9.1.1"), i1);
  EXPECT_EQ(i1->m_series_info_id, 1);
  EXPECT_EQ(images.GetDicomImageInfo(1), i1);
  // A removed image must also vanish from the search by UID, not just from the ids.
  images.RemoveDicomImageInfo(1);
  EXPECT_EQ(images.FindDicomImageInfo("9.1.1"), nullptr);
}

TEST(StudyTreeContainerTest, PatientFindTreatsEmptyKeysAsWildcards) {
  // Empty text and a sex code of -1 match anything, and the search returns the first patient that
  // fits all given keys.
  DicomPatientInfoContainer patients;
  DicomPatientInfo* p1 = patients.CreateDicomPatientInfo("P1", "DOE^JOHN", 0);
  DicomPatientInfo* p2 = patients.CreateDicomPatientInfo("P2", "DOE^JANE", 2);
  DicomPatientInfo* p3 = patients.CreateDicomPatientInfo("P3", "ROE^ANN", 1);
  EXPECT_EQ(p1->m_patient_info_id, 1);
  EXPECT_EQ(p3->m_patient_info_id, 3);
  EXPECT_EQ(p3->PatientSexCode, 1);
  EXPECT_EQ(patients.FindDicomPatientInfo("", "", -1), p1);
  EXPECT_EQ(patients.FindDicomPatientInfo("", "", 1), p3);
  EXPECT_EQ(patients.FindDicomPatientInfo("", "DOE^JANE", -1), p2);
  // P2 has sex code 2. Code 0 is a real value that gets compared, so it does not act as a
  // wildcard.
  EXPECT_EQ(patients.FindDicomPatientInfo("P2", "", 0), nullptr);
  // Creating uses the same matching as finding: the id alone is enough to return the existing P2,
  // and the count stays at 3.
  EXPECT_EQ(patients.CreateDicomPatientInfo("P2", "", -1), p2);
  EXPECT_EQ(patients.GetCount(), 3);
}

TEST(StudyTreeContainerTest, NonOwningStudyListOnlyRefersToStudiesOfAnother) {
  DicomTreeManager database;
  // The UIDs are chosen so that each study's text equals the id it is issued, 1 to 7.
  for (const char* uid : {"1", "2", "3", "4", "5", "6", "7"}) database.m_studies.CreateDicomStudyInfo(uid);
  DicomStudyInfo* s7 = database.GetDicomStudyInfo(7);
  DicomStudyInfo* s3 = database.GetDicomStudyInfo(3);
  s7->m_equipment_info_id = 2;
  s3->m_equipment_info_id = 2;
  s3->m_series.CreateDicomSeriesInfo("3.1");

  // An owning list refuses to attach.
  EXPECT_EQ(database.m_studies.AttachDicomStudyInfo(s3), 0);
  EXPECT_EQ(database.GetDicomStudyInfoCount(), 7);

  // The 99 must be gone afterwards, which shows that the call replaces the content of the vector.
  // The ids come in list order, not in the order the equipment was assigned.
  std::vector<int32_t> ids{99};
  EXPECT_EQ(database.m_studies.GetDicomStudyInfoIdsOfEquipment(2, ids), 2);
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 7}));

  {
    DicomTreeManager worklist;
    worklist.m_studies.Clear();
    // Switched off while the list is empty and before anything is attached, so the list never
    // treats the studies of the database as its own.
    worklist.m_studies.OwnsRecords = false;
    EXPECT_EQ(worklist.m_studies.CreateDicomStudyInfo("8"), nullptr);
    auto* loose = new DicomStudyInfo();
    // The refused record stays with the caller, who has to delete it.
    EXPECT_EQ(worklist.m_studies.AddDicomStudyInfo(loose), 0);
    delete loose;
    // An attached study keeps the id its owner issued, so the calls return 7 and 3. Positions
    // follow the order of attaching, the first one becomes current, and the list's own id counter
    // stays at 0.
    EXPECT_EQ(worklist.m_studies.AttachDicomStudyInfo(s7), 7);
    EXPECT_EQ(worklist.m_studies.AttachDicomStudyInfo(s3), 3);
    EXPECT_EQ(worklist.m_studies.GetCurrentId(), 7);
    EXPECT_EQ(worklist.m_studies.GetDicomStudyInfoIndex(7), 0);
    EXPECT_EQ(worklist.m_studies.GetDicomStudyInfoIndex(3), 1);
    EXPECT_EQ(worklist.m_studies.GetNextId(), 0);
    EXPECT_EQ(worklist.GetDicomSeriesInfo(3, 1), s3->m_series.GetByIndex(0));
    // Only the reference is dropped; the study itself is read again after the block.
    worklist.m_studies.RemoveDicomStudyInfo(7);
    EXPECT_EQ(worklist.m_studies.GetCurrentId(), 3);
    worklist.m_studies.Clear();
    // Attached once more so that the list still holds a reference when it is destroyed.
    worklist.m_studies.AttachDicomStudyInfo(s3);
  }  // destroying the worklist deletes nothing

  EXPECT_EQ(database.GetDicomStudyInfo(7), s7);
  EXPECT_EQ(s7->m_study_info_id, 7);
  EXPECT_EQ(s3->m_series.GetCount(), 1);
}

TEST(DicomTreeManagerTest, GettersReturnNullOutsideTheTree) {
  DicomTreeManager tree;
  DicomStudyInfo* study = tree.m_studies.CreateDicomStudyInfo("1");
  study->m_series.CreateDicomSeriesInfo("1.1");
  EXPECT_EQ(tree.GetDicomStudyInfoCount(), 1);
  EXPECT_EQ(tree.GetDicomStudyInfoByIndex(0), study);
  EXPECT_EQ(tree.GetDicomStudyInfoByIndex(-1), nullptr);
  // Positions start at 0 and ids at 1, so position 1 is past the end although id 1 exists.
  EXPECT_EQ(tree.GetDicomStudyInfoByIndex(1), nullptr);
  EXPECT_EQ(tree.GetDicomStudyInfo(2), nullptr);
  EXPECT_NE(tree.GetDicomSeriesInfo(1, 1), nullptr);
  // The study id comes first and the series id second; a miss at either level gives null.
  EXPECT_EQ(tree.GetDicomSeriesInfo(2, 1), nullptr);
  EXPECT_EQ(tree.GetDicomSeriesInfo(1, 2), nullptr);
}

TEST(DicomTreeManagerTest, SortAllSeriesAndImagesOrdersChildrenButNotStudies) {
  DicomTreeManager tree;
  // B is added before A, so sorting the studies by UID would be noticed.
  for (const char* uid : {"B", "A"}) {
    DicomStudyInfo* study = tree.m_studies.CreateDicomStudyInfo(uid);
    for (int n : {3, 1, 2}) {
      // Each UID must differ within its list, because creating with a known UID returns the
      // existing record.
      DicomSeriesInfo* series = study->m_series.CreateDicomSeriesInfo(std::string(uid) + std::to_string(n));
      series->SeriesNumber = n;
      for (int k : {20, 5, 11}) {
        series->m_images.CreateDicomImageInfo(series->SeriesInstanceUID + "." + std::to_string(k))
            ->InstanceNumber = k;
      }
    }
  }
  tree.SortAllSeriesAndImages();
  EXPECT_EQ(tree.GetDicomStudyInfoByIndex(0)->StudyInstanceUID, "B");
  for (int32_t s = 0; s < tree.GetDicomStudyInfoCount(); ++s) {
    DicomSeriesInfoContainer& list = tree.GetDicomStudyInfoByIndex(s)->m_series;
    EXPECT_EQ(NumbersInOrder(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.m_sorter.SortKey, 1);
    EXPECT_TRUE(list.m_sorter.Ascending);
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      DicomImageInfoContainer& images = list.GetByIndex(i)->m_images;
      std::vector<int> numbers;
      for (int32_t k = 0; k < images.GetCount(); ++k) numbers.push_back(images.GetByIndex(k)->InstanceNumber);
      // Sorted as text, 5 would come last, so this order also proves a numeric comparison.
      EXPECT_EQ(numbers, (std::vector<int>{5, 11, 20}));
      EXPECT_EQ(images.m_sorter.SortKey, 1);
    }
  }
}
