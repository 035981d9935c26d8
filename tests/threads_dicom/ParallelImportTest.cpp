// A list import reads up to four files at once, each registered into the
// shared tree on its own loading thread.
#include <gtest/gtest.h>

#include "dicom/DicomImageInfo.h"
#include "dicom/DicomSeriesInfo.h"
#include "dicom/DicomStudyInfo.h"
#include "dicom/DicomTreeCreator.h"
#include "dicom/DicomTreeManager.h"
#include "tests/dicom/StudyTreeFixtures.h"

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
