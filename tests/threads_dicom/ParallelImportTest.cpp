// A list import reads up to four files at once, each registered into the
// shared tree on its own loading thread.
#include <gtest/gtest.h>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "dicom/tree/DicomTreeManager.h"
#include "tests/dicom/tree/StudyTreeFixtures.h"

TEST(ParallelImportTest, FourWayImportFillsOneTreeWithoutRaces) {
  fixture::ScratchFolder folder;
  std::vector<std::string> paths;
  // Two studies of two series each, files interleaved so that parallel
  // loads meet in the same lists; every file listed twice.
  for (int n = 0; n < 32; ++n) {
    fixture::CtImage c;
    c.studyUid = "1.2.392.7." + std::to_string(n % 2);
    c.seriesNumber = 1 + (n / 2) % 2;
    c.seriesUid = c.studyUid + "." + std::to_string(c.seriesNumber);
    c.instanceNumber = 100 - n;
    c.sopUid = c.seriesUid + "." + std::to_string(n);
    const std::string name = "IMG" + std::to_string(n);
    fixture::WriteFile(folder.Sub(name), fixture::CtImageFile(c));
    paths.push_back(fixture::Win(folder.Sub(name)));
  }
  std::vector<std::string> twice = paths;
  twice.insert(twice.end(), paths.begin(), paths.end());

  DicomTreeManager tree;
  DicomTreeCreator creator;
  ASSERT_TRUE(creator.CreateDicomFileTree(twice, &tree));
  EXPECT_EQ(creator.GetRegisteredCount(), 32);
  ASSERT_EQ(tree.GetDicomStudyInfoCount(), 2);
  for (int32_t s = 0; s < 2; ++s) {
    DicomStudyInfo* study = tree.GetDicomStudyInfoByIndex(s);
    ASSERT_EQ(study->m_series.GetCount(), 2);
    for (int32_t k = 0; k < 2; ++k) {
      DicomSeriesInfo* series = study->m_series.GetByIndex(k);
      EXPECT_EQ(series->SeriesNumber, k + 1);
      ASSERT_EQ(series->GetImageCount(), 8);
      for (int32_t i = 1; i < 8; ++i)
        EXPECT_LT(series->m_images.GetByIndex(i - 1)->InstanceNumber, series->m_images.GetByIndex(i)->InstanceNumber);
    }
  }
}

// A registration takes the study list's lock, then the series list's, then
// the image list's, each released before the next is taken. Taking them here
// nested in the opposite order is then harmless; had the import held one
// while taking the next, ThreadSanitizer would report the inverted order as
// a possible deadlock.
TEST(ParallelImportTest, RegistrationNeverNestsTheListLocks) {
  fixture::ScratchFolder folder;
  std::vector<std::string> paths;
  for (int n = 0; n < 8; ++n) {
    fixture::CtImage c;
    c.instanceNumber = n + 1;
    c.sopUid = "1.2.392.1.1." + std::to_string(n + 1);
    const std::string name = "IMG" + std::to_string(n);
    fixture::WriteFile(folder.Sub(name), fixture::CtImageFile(c));
    paths.push_back(fixture::Win(folder.Sub(name)));
  }
  DicomTreeManager tree;
  DicomTreeCreator creator;
  ASSERT_TRUE(creator.CreateDicomFileTree(paths, &tree));
  ASSERT_EQ(creator.GetRegisteredCount(), 8);
  DicomStudyInfo* study = tree.GetDicomStudyInfoByIndex(0);
  ASSERT_NE(study, nullptr);
  DicomSeriesInfo* series = study->m_series.GetByIndex(0);
  ASSERT_NE(series, nullptr);
  {
    SerializeLock images(series->m_images.GetCriticalSection(), true);
    SerializeLock seriesList(study->m_series.GetCriticalSection(), true);
    SerializeLock studies(tree.m_studies.GetCriticalSection(), true);
    EXPECT_EQ(series->m_images.GetCount(), 8);
  }
  // Clearing a tree rightly nests the locks downwards (a study's series list
  // is cleared while the study list is); take the tree apart level by level
  // so that this test's own inverted order is the only one it shows.
  study->m_series.RemoveDicomSeriesInfo(series->m_series_info_id);
  tree.m_studies.RemoveDicomStudyInfo(study->m_study_info_id);
  EXPECT_EQ(tree.GetDicomStudyInfoCount(), 0);
}
