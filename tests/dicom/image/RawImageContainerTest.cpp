/*
 * Loads lists of DICOM files from a scratch folder into one container and checks what is kept,
 * what is reported and how ids are given. A load goes through its whole list even when a file
 * fails: good files are appended with the next id, failed ones go to a failure list with location
 * and status, and the result is false if one failed. Images and ids build up over several loads
 * until Clear, while the failure list belongs to the latest load.
 */
#include "dicom/image/RawImageContainer.h"

#include <gtest/gtest.h>

#include "dicom/image/RawImage.h"
#include "tests/dicom/tree/StudyTreeFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

class RawImageContainerTest : public testing::Test {
 protected:
  fixture::ScratchFolder m_folder;
  RawImageContainer m_images;

  // Writes the file before returning its path, so a call inside a load's argument list has the
  // file on disk when the load starts.
  PathInfo Ct(const std::string& name, int instance) {
    fixture::CtImage c;
    c.instanceNumber = instance;
    fixture::WriteFile(m_folder.Sub(name), fixture::CtImageFile(c));
    return PathInfo(fixture::Win(m_folder.Sub(name)));
  }
  // Collects ids in index order, so one comparison checks the count, the order and the numbering.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (int32_t i = 0; i < m_images.GetCount(); ++i) ids.push_back(m_images.GetRawImageByIndex(i)->GetRawImageId());
    return ids;
  }
};

}  // namespace

TEST_F(RawImageContainerTest, AMissingFileIsSkippedAndTheLoadReportsFalse) {
  LogCapture log;
  const PathInfo missing(fixture::Win(m_folder.Sub("MISSING")));
  EXPECT_FALSE(m_images.LoadRawImage({Ct("A", 1), missing, Ct("C", 3)}));
  // The skipped file uses up no id: the third path gets id 2, not 3.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  // The logged count is what was asked for, not the two images that were kept.
  EXPECT_TRUE(log.Contains(" called RawImageContainer::LoadRawImage : image_count= 3 : RawImageContainer.cpp("));
  EXPECT_TRUE(log.Contains(" return RawImageContainer::LoadRawImage : result= 0 : RawImageContainer.cpp("));
  EXPECT_EQ(m_images.GetRawImageByIndex(-1), nullptr);
  // With two images the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(m_images.GetRawImageByIndex(2), nullptr);
  const auto failures = m_images.GetLoadFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].location.GetFullPath(), missing.GetFullPath());
  EXPECT_EQ(failures[0].status, DicomDecodeStatus::kReadFailed);
}

TEST_F(RawImageContainerTest, EachSkippedFileKeepsTheReasonItsDecodeGave) {
  fixture::WriteFile(m_folder.Sub("NOTDICOM"), "not an image at all");
  const PathInfo notDicom(fixture::Win(m_folder.Sub("NOTDICOM")));
  // The bad file comes first, so the good one is reached after a failure.
  EXPECT_FALSE(m_images.LoadRawImage({notDicom, Ct("B", 2)}));
  auto failures = m_images.GetLoadFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].status, DicomDecodeStatus::kNotDicom);
  EXPECT_TRUE(m_images.LoadRawImage({Ct("C", 3)}));  // a new load starts a new list
  EXPECT_TRUE(m_images.GetLoadFailures().empty());
}

TEST_F(RawImageContainerTest, LoadsAppendUntilClearRestartsTheIds) {
  EXPECT_TRUE(m_images.LoadRawImage({Ct("A", 1)}));
  EXPECT_TRUE(m_images.LoadRawImage({Ct("B", 2)}));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  EXPECT_EQ(m_images.GetRawImageByIndex(1)->GetRawImageId(), 2);
  EXPECT_TRUE(m_images.LoadRawImage({}));  // nothing asked, nothing missing
  EXPECT_EQ(m_images.GetCount(), 2);
  m_images.Clear();
  EXPECT_EQ(m_images.GetCount(), 0);
  EXPECT_TRUE(m_images.LoadRawImage({Ct("C", 3)}));
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
}
