/*
 * Runs AppController from received files to registered images and back to deletion, inside a
 * temporary folder tree. Phantom CT files are written to the receive folder or to a medium,
 * imported, and then looked up by SOP Instance UID in the study tree. The checks cover the counts
 * returned, the files left on disk, the log and the equipment list. Deletion is driven through a
 * scripted prompt, because an image used by a result needs an answer first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "store/AppController.h"
#include "store/StudyTableHandler.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Phantom.h"

namespace {

using plat::FileOp;

// Answers in the given order; a question beyond the script fails the test.
class ScriptedPrompt : public IUserPrompt {
 public:
  explicit ScriptedPrompt(std::deque<Answer> answers) : m_answers(std::move(answers)) {}
  // Records the text before looking at the script, so asked also counts a question too many. Each
  // question must carry the warning icon and No as its default; one beyond the script gets that
  // default, so the call under test can still finish.
  Answer Ask(const std::string& text, Buttons, Icon icon, Answer defaultAnswer) override {
    asked.push_back(text);
    EXPECT_EQ(icon, kIconWarning);
    EXPECT_EQ(defaultAnswer, kAnswerNo);
    if (m_answers.empty()) {
      ADD_FAILURE() << "unexpected question";
      return defaultAnswer;
    }
    Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
  }
  std::vector<std::string> asked;

 private:
  std::deque<Answer> m_answers;
};

phantom::PhantomRecipe Ct(const std::string& maker, int series, int instance) {
  phantom::PhantomRecipe r;
  r.columns = 16;
  r.rows = 16;
  r.discRadius = 3.0;
  r.manufacturer = maker;
  r.stationName = "ST";
  // The study UID ends in the length of the maker name: "MakerA" gives 9.6 and "MakerBB" gives
  // 9.7. Makers with names of equal length would therefore fall into one study.
  r.studyUid = "1.2.826.0.1.3680043.9." + std::to_string(maker.size());
  r.seriesUid = r.studyUid + "." + std::to_string(series);
  r.seriesNumber = series;
  r.instanceNumber = instance;
  r.sopUid = r.seriesUid + "." + std::to_string(instance);
  return r;
}

class ImageManagementTest : public testing::Test {
 protected:
  // The folders are set up before the configuration is loaded. The receive folder is made by hand,
  // since Received writes files straight into it.
  void SetUp() override {
    c_.SetupFolders(t_.Win() + "\\");
    c_.LoadConfig("Quintara.ini");
    t_.Folder("Tidebox");
  }
  void Received(const std::string& name, const std::string& bytes) { t_.File("Tidebox\\" + name, bytes); }
  // Walks every study, series and image until the UID matches. The pointer belongs to the tree and
  // is good only while the image stays in it; nullptr means the image is not registered.
  DicomImageInfo* ImageOf(const std::string& sopUid) {
    for (int32_t i = 0; i < c_.m_study_db.GetDicomStudyInfoCount(); ++i) {
      DicomStudyInfo* s = c_.m_study_db.GetDicomStudyInfoByIndex(i);
      for (int32_t j = 0; j < s->m_series.GetCount(); ++j) {
        DicomSeriesInfo* se = s->m_series.GetByIndex(j);
        for (int32_t k = 0; k < se->m_images.GetCount(); ++k)
          if (se->m_images.GetByIndex(k)->SOPInstanceUID == sopUid) return se->m_images.GetByIndex(k);
      }
    }
    return nullptr;
  }

  TempTree t_;
  LogCapture m_log;
  AppController c_;
};

TEST_F(ImageManagementTest, ImportRegistersCtImagesAndKeepsWhatIsNotWholeYet) {
  const std::string whole = phantom::MakeCtDicomFile(Ct("MakerA", 1, 1));
  Received("a1.dcm", whole);
  Received("b1.dcm", phantom::MakeCtDicomFile(Ct("MakerBB", 2, 1)));
  Received("note.txt", "no DICOM file");
  // Cuts at 50 bytes less than the first file's length. The two phantoms differ only in instance
  // number and UID, so this takes the end off the second one.
  Received("cut.dcm", phantom::MakeCtDicomFile(Ct("MakerA", 1, 2)).substr(0, whole.size() - 50));
  int32_t files = 0, registered = 0;
  std::vector<std::string> kept;
  ASSERT_TRUE(c_.ImportDicomDir(files, registered, &kept));
  // All four files are counted, the text file included, but only the two whole CT images are
  // registered. The text file is deleted and the cut one is kept, as its remaining bytes may still
  // arrive.
  EXPECT_EQ(files, 4);
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(kept, std::vector<std::string>{t_.Win("Tidebox\\cut.dcm")});
  EXPECT_TRUE(t_.Has("Tidebox\\cut.dcm"));
  EXPECT_FALSE(t_.Has("Tidebox\\a1.dcm"));
  EXPECT_FALSE(t_.Has("Tidebox\\note.txt"));
  EXPECT_TRUE(m_log.Contains("file kept (outcome 5): " + t_.Win("Tidebox\\cut.dcm")));
  EXPECT_EQ(c_.m_equipment_manager.GetContainer()->GetCount(), 2);
  EXPECT_TRUE(c_.m_equipment_list_changed);
  ASSERT_NE(ImageOf("1.2.826.0.1.3680043.9.6.1.1"), nullptr);
  EXPECT_EQ(ImageOf("1.2.826.0.1.3680043.9.6.1.2"), nullptr) << "a cut file is not registered";
  EXPECT_EQ(c_.m_equipment_test_infos.size(), 2u);

  // The same file again is found, not added, and deleted; a file that cannot
  // be deleted stays with a warning.
  Received("again.dcm", whole);
  Received("held.dcm", phantom::MakeCtDicomFile(Ct("MakerA", 1, 3)));
  plat::ScopedFileFaults faults;
  // Refuses the deletion of held.dcm only, so again.dcm in the same run can still be removed.
  plat::InjectFileFault(FileOp::kUnlink, plat::kErrorAccessDenied, 1, 0, "held.dcm");
  kept.clear();
  ASSERT_TRUE(c_.ImportDicomDir(files, registered, &kept));
  // The one registered image is held.dcm: failing to delete the source file does not undo its
  // registration. The repeated file adds nothing to the count.
  EXPECT_EQ(registered, 1);
  EXPECT_FALSE(t_.Has("Tidebox\\again.dcm"));
  EXPECT_TRUE(t_.Has("Tidebox\\held.dcm"));
  EXPECT_TRUE(m_log.Contains("[WARNING] AppController::ImportDicomDir : DeleteFile failed."));
}

TEST_F(ImageManagementTest, ADicomDirImportRegistersTheImagesItLists) {
  t_.Folder("media\\DIR000");
  t_.File("media\\DIR000\\IMG00001", phantom::MakeCtDicomFile(Ct("MakerA", 1, 1)));
  t_.File("media\\DIR000\\IMG00002", phantom::MakeCtDicomFile(Ct("MakerA", 1, 2)));
  t_.File("media\\DIR000\\IMG00003", phantom::MakeCtDicomFile(Ct("MakerBB", 4, 1)));
  const std::string media = t_.Sys("media");
  const std::string command =
      "dcmmkdir -q +r +I -Pgp +id '" + media + "' --output-file '" + media + "/DICOMDIR' 2>&1";
  // Needs the DCMTK tool dcmmkdir on the search path. It writes a real DICOMDIR, so the import
  // reads a directory made by another program.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> paths = {t_.Win("media\\DICOMDIR")};
  int32_t files = 0, registered = 0;
  ASSERT_TRUE(c_.AddDicomImageFile(paths, true, files, registered));
  // Counts the three images listed, not the DICOMDIR file whose path was passed in.
  EXPECT_EQ(files, 3);
  EXPECT_EQ(registered, 3);
  EXPECT_EQ(c_.m_equipment_manager.GetContainer()->GetCount(), 2);
  DicomImageInfo* im = ImageOf("1.2.826.0.1.3680043.9.6.1.2");
  ASSERT_NE(im, nullptr);
  // A reverse search limited to position 0 is a starts-with test: the result is 0 only if the path
  // begins with the database folder.
  EXPECT_EQ(im->GetFullPath().rfind(c_.m_study_db_folder + "\\", 0), 0u) << "copied into the database";
  EXPECT_TRUE(t_.Has("media\\DIR000\\IMG00002")) << "the medium is left as it is";
}

TEST_F(ImageManagementTest, AMissingFolderChangesNothing) {
  int32_t files = 0, registered = 0;
  std::vector<std::string> found;
  EXPECT_FALSE(c_.AddDicomImageFolder(t_.Win("nowhere"), files, registered, found));
  EXPECT_TRUE(m_log.Contains(t_.Win("nowhere")));
  std::vector<std::string> paths = {t_.Win("nowhere\\DICOMDIR")};
  // The second route is tried as well, a DICOMDIR path in a folder that does not exist. Both must
  // fail before anything is registered or the Data folder is made.
  EXPECT_FALSE(c_.AddDicomImageFile(paths, true, files, registered));
  EXPECT_TRUE(m_log.Contains("CreateDicomDirTree failed."));
  EXPECT_EQ(c_.m_study_db.GetDicomStudyInfoCount(), 0);
  EXPECT_FALSE(t_.Has("Data"));
}

TEST_F(ImageManagementTest, DeletingAUsedImageAsksAndLeavesNoDanglingReference) {
  Received("a1.dcm", phantom::MakeCtDicomFile(Ct("MakerA", 1, 1)));
  Received("a2.dcm", phantom::MakeCtDicomFile(Ct("MakerA", 1, 2)));
  int32_t files = 0, registered = 0;
  ASSERT_TRUE(c_.ImportDicomDir(files, registered));
  DicomImageInfo* used = ImageOf("1.2.826.0.1.3680043.9.6.1.1");
  DicomImageInfo* free = ImageOf("1.2.826.0.1.3680043.9.6.1.2");
  ASSERT_TRUE(used && free);
  // Ties the image to results in two ways: a stored record that holds its path, and an axial
  // selection that holds a raw pointer. Deleting the image must clear both, or the pointer would
  // outlive its target.
  ASSERT_TRUE(c_.m_test_image_info.AddTestImageInfoTableData({TestImageRecord{3, 0, 5000, used->GetFullPath()}}));
  c_.m_axial_select_images.push_back(std::make_unique<AxialSelectImage>(AxialSelectImage{"", 1, used}));
  ASSERT_TRUE(c_.SelectEquipment(1));
  const int32_t study = used->m_study_info_id, series = used->m_series_info_id;

  // An image no result uses goes without a question.
  ScriptedPrompt none({});
  c_.SetUserPrompt(&none);
  bool deleted = false;
  // The empty script turns any question into a test failure, so this also proves that the unused
  // image is deleted silently.
  ASSERT_TRUE(c_.DeleteDicomImage(study, series, {free->m_image_info_id}, deleted));
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(none.asked.empty());

  // The used one: No keeps everything, Yes deletes it and its rows.
  ScriptedPrompt answers({IUserPrompt::kAnswerNo, IUserPrompt::kAnswerYes});
  c_.SetUserPrompt(&answers);
  // After No the call still returns true: a refusal is no error, and only the deleted flag tells
  // the two outcomes apart.
  ASSERT_TRUE(c_.DeleteDicomImage(study, series, {used->m_image_info_id}, deleted));
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(c_.m_test_images.empty());
  EXPECT_TRUE(m_log.Contains("MsgBox Clicked, ans= No"));
  EXPECT_EQ(ImageOf("1.2.826.0.1.3680043.9.6.1.1"), used);
  ASSERT_TRUE(c_.DeleteDicomImage(study, series, {used->m_image_info_id}, deleted));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(answers.asked.size(), 2u);
  EXPECT_EQ(answers.asked[0], "計測に使用している画像が含まれています。削除しますか？");
  EXPECT_EQ(ImageOf("1.2.826.0.1.3680043.9.6.1.1"), nullptr);
  EXPECT_TRUE(c_.m_test_images.empty());
  EXPECT_TRUE(c_.m_axial_select_images.empty());
  EXPECT_TRUE(c_.m_test_image_info.Records().empty());
  // This was the last image of its series and the last series of its study, so the deletion
  // empties all levels above it.
  EXPECT_EQ(c_.m_worklist.GetDicomStudyInfoCount(), 0) << "the emptied study is gone from the worklist too";
  // The prompts are locals of this test while the controller is a fixture member that outlives
  // them, so the pointer must be taken back here.
  c_.SetUserPrompt(nullptr);
}

}  // namespace
