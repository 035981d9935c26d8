#include "dicom/image/RawImageContainer.h"

#include <gtest/gtest.h>

#include "dicom/image/RawImage.h"
#include "tests/dicom/tree/StudyTreeFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

class RawImageContainerTest : public testing::Test {
 protected:
  fixture::ScratchFolder folder_;
  RawImageContainer images_;

  PathInfo Ct(const std::string& name, int instance) {
    fixture::CtImage c;
    c.instanceNumber = instance;
    fixture::WriteFile(folder_.Sub(name), fixture::CtImageFile(c));
    return PathInfo(fixture::Win(folder_.Sub(name)));
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (int32_t i = 0; i < images_.GetCount(); ++i) ids.push_back(images_.GetRawImageByIndex(i)->GetRawImageId());
    return ids;
  }
};

}  // namespace

TEST_F(RawImageContainerTest, AMissingFileIsSkippedAndTheLoadReportsFalse) {
  LogCapture log;
  const PathInfo missing(fixture::Win(folder_.Sub("MISSING")));
  EXPECT_FALSE(images_.LoadRawImage({Ct("A", 1), missing, Ct("C", 3)}));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(log.Contains(" called RawImageContainer::LoadRawImage : image_count= 3 : RawImageContainer.cpp("));
  EXPECT_TRUE(log.Contains(" return RawImageContainer::LoadRawImage : result= 0 : RawImageContainer.cpp("));
  EXPECT_EQ(images_.GetRawImageByIndex(-1), nullptr);
  EXPECT_EQ(images_.GetRawImageByIndex(2), nullptr);
}

TEST_F(RawImageContainerTest, LoadsAppendUntilClearRestartsTheIds) {
  EXPECT_TRUE(images_.LoadRawImage({Ct("A", 1)}));
  EXPECT_TRUE(images_.LoadRawImage({Ct("B", 2)}));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  EXPECT_EQ(images_.GetRawImageByIndex(1)->GetRawImageId(), 2);
  EXPECT_TRUE(images_.LoadRawImage({}));  // nothing asked, nothing missing
  EXPECT_EQ(images_.GetCount(), 2);
  images_.Clear();
  EXPECT_EQ(images_.GetCount(), 0);
  EXPECT_TRUE(images_.LoadRawImage({Ct("C", 3)}));
  EXPECT_EQ(Ids(), (std::vector<int>{1}));
}
