// Image import and image management of the application controller.
#include <algorithm>
#include <set>

#include "core/DebugLog.h"
#include "core/PathController.h"
#include "core/StringHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "platform/sys/path_boundary.h"
#include "store/AppController.h"
#include "store/LocalDbController.h"

// Without a prompt object the text is only logged and the caller's default answer stands. A caller
// must therefore pass the answer that does no harm unattended: DeleteDicomImage passes kAnswerNo,
// and images in use are then not deleted.
IUserPrompt::Answer AppController::Prompt(const std::string& text, IUserPrompt::Buttons buttons,
                                          IUserPrompt::Icon icon, IUserPrompt::Answer defaultAnswer) {
  if (m_prompt == nullptr) {
    DEBUG_LOG("[WARNING]", "AppController::Prompt", "no prompt, default answer: %s", text.c_str());
    return defaultAnswer;
  }
  return m_prompt->Ask(text, buttons, icon, defaultAnswer);
}

void AppController::OpenHelp() {
  const std::string path = m_help_folder + "\\" + "Help.pdf";
  if (PathController::ExistFile(path)) {
    // With no viewer for it the user is told where the guide lies, in the
    // form the desktop names it, to open it another way.
    if (m_shell != nullptr && !m_shell->OpenDocument(path)) {
      const std::string shown = plat::FromSystemName(plat::ToSystemPath(path));
      Prompt("ヘルプファイルを開けませんでした。\n" + shown, IUserPrompt::kOk, IUserPrompt::kIconNone,
             IUserPrompt::kAnswerOk);
    }
    return;
  }
  Prompt("へプルファイルが見つかりません。", IUserPrompt::kOk, IUserPrompt::kIconNone, IUserPrompt::kAnswerOk);
}

namespace {
// True when a name on the way from folder down to path starts with ".".
// Separators are found character by character: the second byte of a
// two-byte character may be 0x5C.
bool IsHiddenBelow(const std::string& folder, const std::string& path) {
  bool nameStarts = true;  // the folder ends where a name or a separator begins
  // The folder's own part of the path is skipped, so a dot name above or in the folder does not
  // count; a path that does not begin with the folder is examined from its start. With folder
  // "C:\in", the path "C:\in\.tmp\a.dcm" is hidden, while "C:\in\a.b" is not, because its dot
  // follows a letter.
  for (size_t i = path.starts_with(folder) ? folder.size() : 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '\\' || c == '/') {
      nameStarts = true;
      continue;
    }
    if (nameStarts && c == '.') return true;
    nameStarts = false;
    // The lead byte and its second byte are passed over as one character. The name "ソ.dcm" starts
    // with 0x83 0x5C; taking that 0x5C for a separator would make the dot after it look like the
    // start of a hidden name.
    if (plat::IsSjisLeadByte(c)) ++i;
  }
  return false;
}
}  // namespace

// The overlap is tested in both directions, because either folder lying inside the other exposes
// the tables to the import. The message is written only when the result is false, so it must point
// to a string. ImportDicomDir calls this before it looks for files.
bool AppController::CheckFolderSettings(std::string* message) const {
  bool nested = false;
  for (const std::string* db : {&m_study_db_folder, &m_test_result_db_folder})
    nested |= plat::IsSameOrBelow(*db, m_receive_folder) || plat::IsSameOrBelow(m_receive_folder, *db);
  if (!nested) return true;
  *message = FormatString(
      "データフォルダ[%s]と受信フォルダ[%s]が重なっています。\n"
      "受信画像登録は受信フォルダ内のファイルをすべて読み込んで削除するため、データベースが失われます。\n"
      "データフォルダと受信フォルダを別の場所に設定してください。",
      m_data_folder.c_str(), m_receive_folder.c_str());
  DEBUG_LOG("[ERROR]", "AppController::CheckFolderSettings", "data folder %s and received-files folder %s are nested",
            m_data_folder.c_str(), m_receive_folder.c_str());
  return false;
}

// The entries of found and outcomes run in parallel, and ImportDicomDir relies on that to decide
// which file to delete. The counts are not preset here: files is set once something is found,
// registered only on full success. An empty folder is a success that leaves both counts and the
// outcomes as the caller passed them.
bool AppController::AddDicomImageFolder(const std::string& folder, int32_t& files, int32_t& registered,
                                        std::vector<std::string>& found, std::vector<int32_t>* outcomes) {
  static const char* const kName = "AppController::AddDicomImageFolder";
  DEBUG_LOG("called", kName, "folder= %s", folder.c_str());
  found.clear();
  if (!PathController::SearchSubordinateFile(folder, "*.*", found, 1, 1000)) {
    DEBUG_LOG("[ERROR]", kName, "SearchSubordinateFile failed: %s", folder.c_str());
    return false;
  }
  // Hidden files go before the tree is built, so the outcomes line up with the shortened list.
  // They are not counted in files, and ImportDicomDir neither deletes them nor reports them as
  // kept.
  std::erase_if(found, [&folder](const std::string& path) { return IsHiddenBelow(folder, path); });
  if (found.empty()) return true;
  files = static_cast<int32_t>(found.size());
  DicomTreeCreator creator;
  if (!creator.CreateDicomFileTree(found, &m_study_db)) {
    DEBUG_LOG("[ERROR]", kName, "CreateDicomFileTree failed.");
    return false;
  }
  if (outcomes != nullptr) *outcomes = creator.GetFileOutcomes();
  // The tables are saved before success is reported. ImportDicomDir deletes received files only
  // after that, so a failed save leaves them in place for another import.
  if (!PostDicomImageManagement(true)) {
    DEBUG_LOG("[ERROR]", kName, "PostDicomImageManagement failed.");
    return false;
  }
  registered = creator.GetRegisteredCount();
  return true;
}

// The result tells whether the import was carried out, not whether the folder was emptied. With
// five files found, one unreadable and one that cannot be deleted, the result is true and kept
// receives two paths. A null kept is allowed.
bool AppController::ImportDicomDir(int32_t& files, int32_t& registered, std::vector<std::string>* kept) {
  static const char* const kName = "AppController::ImportDicomDir";
  std::string refusal;
  if (!CheckFolderSettings(&refusal)) {
    DEBUG_LOG("[ERROR]", kName, "the folders are nested: nothing imported");
    return false;
  }
  std::vector<std::string> found;
  std::vector<int32_t> outcomes;
  if (!AddDicomImageFolder(m_receive_folder, files, registered, found, &outcomes)) {
    DEBUG_LOG("[ERROR]", kName, "AddDicomImageFolder failed.");
    return false;
  }
  bool deleteFailed = false;
  for (size_t i = 0; i < found.size(); ++i) {
    // A file without an outcome of its own gets kOutcomeNone, which is not among the finished
    // outcomes below, so a missing result keeps the file.
    const int32_t outcome = i < outcomes.size() ? outcomes[i] : DicomTreeCreator::kOutcomeNone;
    // Only a file this import is done with goes: a file that could not be
    // read, or is not whole yet, is found again by the next import.
    const bool done = outcome == DicomTreeCreator::kOutcomeRegistered || outcome == DicomTreeCreator::kOutcomeFound ||
                      outcome == DicomTreeCreator::kOutcomeNoCtImage || outcome == DicomTreeCreator::kOutcomeNotDicom;
    if (!done) {
      DEBUG_LOG("[WARNING]", kName, "file kept (outcome %d): %s", outcome, found[i].c_str());
      if (kept != nullptr) kept->push_back(found[i]);
      continue;
    }
    // A failed deletion does not undo or fail the import, since the records are already saved; the
    // path is handed back through kept instead.
    if (!PathController::DeleteFileA(found[i], 1, 0)) {
      deleteFailed = true;
      if (kept != nullptr) kept->push_back(found[i]);
    }
  }
  if (deleteFailed) DEBUG_LOG("[WARNING]", kName, "DeleteFile failed.");
  return true;
}

// The path list is input and output. With isDicomDir its first entry is taken as the DICOMDIR,
// further entries are ignored, and the list is replaced by the image paths the DICOMDIR names;
// files then counts those images.
bool AppController::AddDicomImageFile(std::vector<std::string>& paths, bool isDicomDir, int32_t& files,
                                      int32_t& registered) {
  static const char* const kName = "AppController::AddDicomImageFile";
  files = static_cast<int32_t>(paths.size());
  if (isDicomDir) {
    if (paths.empty()) {
      DEBUG_LOG("[ERROR]", kName, "CreateDicomDirTree failed.");
      return false;
    }
    // The DICOMDIR is expanded into a temporary tree that serves only to collect full paths.
    // Registration in m_study_db happens below through CreateDicomFileTree, the same way as for
    // files chosen singly.
    DicomTreeManager listed;
    DicomTreeCreator dir;
    if (!dir.CreateDicomDirTree(paths.front(), &listed)) {
      DEBUG_LOG("[ERROR]", kName, "CreateDicomDirTree failed. [ %s ]", paths.front().c_str());
      return false;
    }
    std::vector<std::string> images;
    for (int32_t i = 0; i < listed.GetDicomStudyInfoCount(); ++i) {
      DicomStudyInfo* s = listed.GetDicomStudyInfoByIndex(i);
      for (int32_t j = 0; j < s->m_series.GetCount(); ++j) {
        DicomSeriesInfo* se = s->m_series.GetByIndex(j);
        for (int32_t k = 0; k < se->m_images.GetCount(); ++k) images.push_back(se->m_images.GetByIndex(k)->GetFullPath());
      }
    }
    paths = images;
    files = static_cast<int32_t>(paths.size());
  }
  DicomTreeCreator creator;
  if (!creator.CreateDicomFileTree(paths, &m_study_db)) {
    DEBUG_LOG("[ERROR]", kName, "CreateDicomFileTree failed.");
    return false;
  }
  // Set before the tables are saved, so the caller gets the count even when saving fails and the
  // result is false.
  registered = creator.GetRegisteredCount();
  if (!PostDicomImageManagement(true)) {
    DEBUG_LOG("[ERROR]", kName, "PostDicomImageManagement failed.");
    return false;
  }
  return true;
}

// Brings the equipment list into line with m_study_db and saves it, so it must run after the study
// tree has changed. DeleteDicomImage passes false for saveStudyTable, because its own delete calls
// are already given the study folder.
bool AppController::PostDicomImageManagement(bool saveStudyTable) {
  static const char* const kName = "AppController::PostDicomImageManagement";
  LocalDbController db;
  EquipmentInfoContainer& c = *m_equipment_manager.GetContainer();
  const int32_t before = c.GetCount();
  if (!db.CorrelateEquipmentAndStudy(&m_equipment_manager, &m_study_db)) {
    DEBUG_LOG("[ERROR]", kName, "CorrelateEquipmentAndStudy failed.");
    return false;
  }
  // A changed count shows that the correlation altered the equipment list; otherwise the order and
  // the changed flag are left alone. A failure to update the test information is logged but does
  // not stop the saving.
  if (c.GetCount() != before) {
    if (!UpdateEquipmentTestInfo()) DEBUG_LOG("[ERROR]", kName, "UpdateEquipmentTestInfo failed.");
    // Sorting moves entries to other indexes, while lookups by id keep working because Sort
    // rebuilds the id map. An index taken before this call may name another scanner afterwards.
    c.Sort();
    m_equipment_list_changed = true;
  }
  if (!db.SaveEquipmentTable(m_test_result_db_folder, &m_equipment_manager, false)) {
    DEBUG_LOG("[ERROR]", kName, "SaveEquipmentTable failed.");
    return false;
  }
  if (saveStudyTable && !db.SaveStudyTable(m_study_db_folder, &m_study_db, false)) {
    DEBUG_LOG("[ERROR]", kName, "SaveStudyTable failed.");
    return false;
  }
  return true;
}

// The two leading ids decide what the list holds: (3, 2, {5, 6}) means images 5 and 6 of series 2,
// (3, 0, {2}) all images of series 2, and (0, 0, {3}) all images of study 3. Pointers are appended
// to m_test_images, so the caller clears it first. An unknown id returns false with the list
// partly filled; DeleteDicomImage empties it on the way out.
bool AppController::GetDeleteImageList(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& ids) {
  static const char* const kName = "AppController::GetDeleteImageList";
  auto appendSeries = [this](DicomSeriesInfo* se) {
    for (int32_t k = 0; k < se->m_images.GetCount(); ++k) m_test_images.push_back(se->m_images.GetByIndex(k));
  };
  if (studyId != 0 && seriesId != 0) {
    DicomSeriesInfo* se = m_study_db.GetDicomSeriesInfo(studyId, seriesId);
    if (se == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "no series %d of study %d", seriesId, studyId);
      return false;
    }
    for (int32_t id : ids) {
      DicomImageInfo* im = se->m_images.GetDicomImageInfo(id);
      if (im == nullptr) {
        DEBUG_LOG("[ERROR]", kName, "no image %d", id);
        return false;
      }
      m_test_images.push_back(im);
    }
    return true;
  }
  if (studyId != 0) {
    for (int32_t id : ids) {
      DicomSeriesInfo* se = m_study_db.GetDicomSeriesInfo(studyId, id);
      if (se == nullptr) {
        DEBUG_LOG("[ERROR]", kName, "no series %d of study %d", id, studyId);
        return false;
      }
      appendSeries(se);
    }
    return true;
  }
  for (int32_t id : ids) {
    DicomStudyInfo* s = m_study_db.GetDicomStudyInfo(id);
    if (s == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "no study %d", id);
      return false;
    }
    for (int32_t j = 0; j < s->m_series.GetCount(); ++j) appendSeries(s->m_series.GetByIndex(j));
  }
  return true;
}

// An image counts as used when its full path equals the path of a test image record. Only used
// images add to paths, which is appended to and not cleared.
bool AppController::CheckDeleteImage(bool& used, std::vector<std::string>& paths) {
  used = false;
  for (DicomImageInfo* im : m_test_images) {
    if (im == nullptr) {
      DEBUG_LOG("[ERROR]", "AppController::CheckDeleteImage", "データ整合性エラー");
      return false;
    }
    const std::string path = im->GetFullPath();
    for (const TestImageRecord& r : m_test_image_info.Records()) {
      if (r.path == path) {
        used = true;
        paths.push_back(path);
        // One match is enough, so an image used by several records gives one path.
        break;
      }
    }
  }
  return true;
}

// The result and deleted must be read together. True with deleted false means the user declined;
// false with deleted true means the records are gone but the equipment or test image tables could
// not be brought up to date.
bool AppController::DeleteDicomImage(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& ids,
                                     bool& deleted) {
  static const char* const kName = "AppController::DeleteDicomImage";
  DEBUG_LOG("called", kName, "study= %d, series= %d, count= %zu", studyId, seriesId, ids.size());
  deleted = false;
  m_test_images.clear();
  // Whatever the way out, no list keeps a pointer to a deleted record.
  struct Cleanup {
    AppController* c;
    ~Cleanup() { c->m_test_images.clear(); }
  } cleanup{this};
  if (!GetDeleteImageList(studyId, seriesId, ids)) {
    DEBUG_LOG("[ERROR]", kName, "GetDeleteImageList failed.");
    return false;
  }
  bool used = false;
  std::vector<std::string> usedPaths;
  if (!CheckDeleteImage(used, usedPaths)) {
    DEBUG_LOG("[ERROR]", kName, "GetDeleteImageList failed.");
    return false;
  }
  if (used) {
    const IUserPrompt::Answer answer = Prompt("計測に使用している画像が含まれています。削除しますか？",
                                              IUserPrompt::kYesNo, IUserPrompt::kIconWarning, IUserPrompt::kAnswerNo);
    DEBUG_LOG("[OPERATION]", kName, "MsgBox Clicked, ans= %s", answer == IUserPrompt::kAnswerYes ? "Yes" : "No");
    if (answer != IUserPrompt::kAnswerYes) return true;
  }
  // The axial selection and the worklist refer to records about to go.
  const std::set<DicomImageInfo*> going(m_test_images.begin(), m_test_images.end());
  // Entries are matched by address, so this runs before the deletion, while the addresses still
  // identify live records. Selected images that are not being deleted stay selected.
  std::erase_if(m_axial_select_images,
                [&going](const std::unique_ptr<AxialSelectImage>& e) { return going.count(e->image) != 0; });
  m_worklist.m_studies.Clear();
  LocalDbController db;
  bool ok;
  // The level is chosen by the same zero tests as in GetDeleteImageList, so the ids mean the same
  // in the usage check and in the deletion. The two must be changed together.
  if (studyId == 0) {
    ok = db.DeleteStudyDB(m_study_db_folder, &m_study_db, ids);
    if (!ok) DEBUG_LOG("[ERROR]", kName, "DeleteStudyDB failed.");
  } else if (seriesId == 0) {
    ok = db.DeleteSeriesDB(m_study_db_folder, &m_study_db, studyId, ids);
    if (!ok) DEBUG_LOG("[ERROR]", kName, "DeleteSeriesDB failed.");
  } else {
    ok = db.DeleteImageDB(m_study_db_folder, &m_study_db, studyId, seriesId, ids);
    if (!ok) DEBUG_LOG("[ERROR]", kName, "DeleteImageDB failed.");
  }
  m_test_images.clear();
  // Called before ok is tested, so that the worklist emptied above is set up again after a failed
  // deletion too.
  SetupEquipmentWorklist();
  if (!ok) return false;
  deleted = true;
  if (!PostDicomImageManagement(false)) {
    DEBUG_LOG("[ERROR]", kName, "PostDicomImageManagement failed.");
    return false;
  }
  // Only the images found in use are passed on; without one, the test image table needs no update.
  if (!usedPaths.empty() && !UpdateTestImageInfoTable(usedPaths)) {
    DEBUG_LOG("[ERROR]", kName, "UpdateTestImageInfoTable failed.");
    return false;
  }
  return true;
}
