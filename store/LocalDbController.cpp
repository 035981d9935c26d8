/*
 * Keeps the equipment registry and the study, series and image tree in step with tables and
 * folders on disk. Loads go down level by level: a folder name is rebuilt from its record, and a
 * record whose folder or file cannot be read is taken out of memory but held for the next save.
 * Saves go down the same way, build new folders under a work name, rename them into place and
 * write the table of a level after its entries; undo actions take back a failed save. Deletes
 * change memory, then the table, then the disk. Correlation links studies to equipment once both
 * are loaded.
 */
#include "store/LocalDbController.h"

#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "core/CriticalSection.h"
#include "core/DebugLog.h"
#include "core/PathController.h"
#include "core/StringHelper.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "store/DbRecords.h"
#include "store/EquipmentInfo.h"
#include "store/EquipmentManager.h"
#include "store/EquipmentTableHandler.h"
#include "store/ImageTableHandler.h"
#include "store/RecordLayouts.h"
#include "store/SeriesTableHandler.h"
#include "store/StudyTableHandler.h"

namespace {

// TidyFolder deletes whatever ends with this suffix during a load, so nothing that must last may
// carry it.
constexpr const char* kTmp = ".$tmp";

// Files and folders count alike, since either one blocks the name for a new entry.
bool Exists(const std::string& path) { return plat::GetEntryKind(path, false) != plat::EntryKind::kNone; }

// Slots that a load passed over (their folder or file could not be read),
// by the path of their table; every save of that table writes them back.
struct HeldSlots {
  // One mutex serves the three maps. It is held only while a map is read or changed, not while
  // tables are written.
  std::mutex mutex;
  // The key is the path of the table under its final folder name. A save that works in a ".$tmp"
  // folder must therefore look up the final path, not the one it writes to.
  std::map<std::string, std::vector<StudyRecord>> studies;
  std::map<std::string, std::vector<SeriesRecord>> series;
  std::map<std::string, std::vector<ImageRecord>> images;
};
// The object is made on first use and shared by the loads, saves and deletes of the whole program.
// It lives in memory only; the slots themselves are still in the table on disk until that table is
// rewritten.
HeldSlots& Held() {
  static HeldSlots held;
  return held;
}
template <class R>
void SetHeld(std::map<std::string, std::vector<R>>& map, const std::string& table, std::vector<R> slots) {
  // Each load replaces what an earlier load of the same table held. When everything could be read
  // this time, the entry goes away, so that a later save does not write the recovered records
  // twice.
  std::lock_guard<std::mutex> lock(Held().mutex);
  if (slots.empty()) {
    map.erase(table);
  } else {
    map[table] = std::move(slots);
  }
}
template <class R>
std::vector<R> GetHeld(std::map<std::string, std::vector<R>>& map, const std::string& table) {
  // The caller gets a copy and can append it to its records without the lock. Looking up with find
  // adds no empty entry for a table that holds nothing.
  std::lock_guard<std::mutex> lock(Held().mutex);
  auto it = map.find(table);
  return it == map.end() ? std::vector<R>{} : it->second;
}
// A deleted folder takes the held slots of the tables below it along.
void ForgetHeldBelow(const std::string& folder) {
  // The closing backslash keeps neighbours apart: deleting "db\1_2" must not drop the slots of
  // "db\1_20", whose path begins with the same characters.
  const std::string prefix = folder + "\\";
  std::lock_guard<std::mutex> lock(Held().mutex);
  auto drop = [&](auto& map) {
    // The map is sorted by path, so the keys with this prefix stand side by side from lower_bound
    // on, and the first key without it ends the loop. erase returns the next position, which keeps
    // the iterator valid.
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
      it = map.erase(it);
  };
  drop(Held().studies);
  drop(Held().series);
  drop(Held().images);
}

// What a save did that must be undone when it fails before the records it
// stamped are in place: stamps set back to 0, created files and folders
// removed. Actions run in reverse order.
class Undo {
 public:
  // Actions hold plain pointers to records of the tree, so a record must not be removed while an
  // action for it is pending.
  void Add(std::function<void()> action) { m_actions.push_back(std::move(action)); }
  // The actions of a lower level are appended behind those of the parent. With the parent at
  // "stamp series, create folder" and the child at "stamp image, copy file", the reverse run
  // deletes the file, resets the image, removes the folder and resets the series last.
  void MoveInto(Undo* parent) {
    for (auto& a : m_actions) parent->m_actions.push_back(std::move(a));
    m_actions.clear();
  }
  // The list is emptied afterwards, so that a second call does nothing.
  void Run() {
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it) (*it)();
    m_actions.clear();
  }
  // Committed: what was done stays.
  void Discard() { m_actions.clear(); }

 private:
  std::vector<std::function<void()>> m_actions;
};

// On success, what a level did is in place when its folder is final;
// otherwise it still depends on the parent's rename and table.
void Finish(Undo& local, bool folderIsFinal, Undo* parent) {
  // In a final folder the table just written already lists the new entries, and taking them back
  // later would leave it pointing at nothing. In a work folder they vanish if a level above fails,
  // so the parent must be able to reset their stamps.
  if (folderIsFinal || parent == nullptr) {
    local.Discard();
  } else {
    local.MoveInto(parent);
  }
}

// The result is ignored so that the remaining undo actions still run. After a rename both the work
// path and the final path are registered, and the work path is then no longer there.
void RemoveCreatedFolder(const std::string& path) { PathController::DeleteFolder(path, true, 1, 0); }

// Stamps a new record so that its name, made by name(record), is taken in
// folder neither as it is nor with ".$tmp" appended.
template <class Record, class NameOf>
void StampFreeName(const std::string& folder, Record* record, NameOf name) {
  // The name contains the stamp, so the record must be stamped before name can be called.
  // IssueStamp gives a later stamp on each pass, hence another name.
  for (int tries = 0;; ++tries) {
    record->RegistrationDateTime = LocalDbController::IssueStamp();
    const std::string path = folder + "\\" + name(record);
    // The loop has an end: after 100001 stamps the last one stays even if its name is taken, and
    // the caller's own file operations have to deal with that.
    if ((!Exists(path) && !Exists(path + kTmp)) || tries >= 100000) return;
  }
}

// What a save cut short (a killed program) left in folder. Work entries
// (names ending with ".$tmp") never came into place: they are removed. An
// entry of the records' kind (a folder, or with recordsAreFiles a ".dcm"
// file) under a name the table does not list is kept, since it may hold
// data, and reported; new records never take its name (StampFreeName). With
// no listed names only work entries are looked at.
void TidyFolder(const std::string& folder, const std::set<std::string>* listed, bool recordsAreFiles,
                const char* logName) {
  // Runs during loads. Log entries carry the name of the calling load, and a failure to delete is
  // logged without making the load fail.
  std::vector<plat::FolderEntry> entries;
  if (!plat::ListFolder(folder, &entries, false)) return;
  for (const plat::FolderEntry& e : entries) {
    const std::string path = folder + "\\" + e.name;
    // Tested before the list of names, so a work entry goes whether or not a list was given.
    if (e.name.ends_with(kTmp)) {
      if (e.kind == plat::EntryKind::kFolder ? PathController::DeleteFolder(path, true, 1, 0)
                                             : PathController::DeleteFileA(path, 1, 0)) {
        DEBUG_LOG("[WARNING]", logName, "work entry of an unfinished save removed: %s", path.c_str());
      } else {
        DEBUG_LOG("[ERROR]", logName, "work entry of an unfinished save not removed: %s", path.c_str());
      }
      continue;
    }
    // A null list means that the names are not known, for instance because the table could not be
    // read. Reporting every folder as unlisted would then be wrong.
    if (listed == nullptr || listed->count(e.name) != 0) continue;
    // The kind decides what is worth a report: in a series folder the table file does not end with
    // ".dcm" and stays unmentioned, and in the upper folders plain files do.
    const bool ofKind = recordsAreFiles ? e.kind == plat::EntryKind::kFile && e.name.ends_with(".dcm")
                                        : e.kind == plat::EntryKind::kFolder;
    if (ofKind) DEBUG_LOG("[WARNING]", logName, "no table lists it, left as it is: %s", path.c_str());
  }
}

// The names of the folders (or files) that the slots of a table give.
template <class Info, class Record, class NameOf>
std::set<std::string> ListedNames(const std::vector<Record>& records, NameOf nameOf) {
  // Callers pass all records the table returned, also those passed over or held, since their
  // folders are listed and must not be reported as strays.
  std::set<std::string> names;
  for (const Record& r : records) {
    // The record is turned into a temporary object so that the name comes from the same function
    // that the saves use; a second way of building names could drift from it.
    Info named;
    LocalDbController::FromRecord(r, &named);
    names.insert(nameOf(&named));
  }
  return names;
}

// Earlier versions named a study folder after the whole Study ID while the
// table keeps it cut to its field. When no folder has the name the stored
// record gives, the one folder whose name starts with the stored Study ID and
// ends with the record's stamp takes that name.
void TakeUpLongNamedStudyFolder(const std::string& folder, const DicomStudyInfo* study) {
  static const char* const kName = "LocalDbController::LoadStudyTable";
  // Runs before the study's folder is opened. Failure is only logged: the folder is then not found
  // under the stored name, and LoadStudyTable holds the record instead of losing it.
  const std::string name = LocalDbController::MakeStudyFolderName(study);
  if (Exists(folder + "\\" + name)) return;
  // The name was sanitised when the folder was made, so the stored Study ID must go through the
  // same function before it is compared.
  const std::string head = LocalDbController::SanitizeFileName(study->StudyID);
  const std::string tail = "_" + FormatPackedDateTime(study->RegistrationDateTime);
  std::vector<plat::FolderEntry> entries;
  if (!plat::ListFolder(folder, &entries, false)) return;
  std::vector<std::string> candidates;
  for (const plat::FolderEntry& e : entries) {
    // With a stored ID cut to "ABCD", the name sought is "ABCD_" plus the stamp; a folder
    // "ABCDEF_" plus the same stamp is longer, shares head and tail, and is a candidate.
    if (e.kind == plat::EntryKind::kFolder && e.name.size() > name.size() && e.name.starts_with(head) &&
        e.name.ends_with(tail)) {
      candidates.push_back(e.name);
    }
  }
  // With two or more candidates there is no telling which one belongs to the record, so none is
  // renamed.
  if (candidates.size() != 1) return;
  const std::string from = folder + "\\" + candidates[0];
  if (PathController::MoveFileA(from, folder + "\\" + name)) {
    DEBUG_LOG("[WARNING]", kName, "study folder %s renamed to %s", from.c_str(), name.c_str());
  } else {
    DEBUG_LOG("[WARNING]", kName, "study folder %s could not be renamed to %s", from.c_str(), name.c_str());
  }
}

// The save of one level, shared by the public operations and the levels above.
bool SaveImages(const std::string& work, const std::string& final, bool folderIsFinal, DicomSeriesInfo* series,
                bool force, Undo* parent);
// work is the folder written to now, final the path it will have once the folders above are
// renamed; the two are equal for a folder already in place. folderIsFinal tells whether that is so
// and decides in Finish who owns the undo actions.
bool SaveSeries(const std::string& work, const std::string& final, bool folderIsFinal, DicomStudyInfo* study,
                bool force, Undo* parent);
// The root folder of the studies is never built under a work name, so this level needs neither a
// second path nor the flag.
bool SaveStudies(const std::string& folder, DicomTreeManager* tree, bool force, Undo* parent);

constexpr const char* kSaveImageTable = "LocalDbController::SaveImageTable";
constexpr const char* kSaveSeriesTable = "LocalDbController::SaveSeriesTable";
constexpr const char* kSaveStudyTable = "LocalDbController::SaveStudyTable";

// Saves one record that has a folder of its own in folder; saveBelow(name,
// work, isNew) saves what the record's folder holds into work. A new record
// is stamped with a free name and its folder is built under that name with
// ".$tmp" appended, renamed into place only once everything below it is
// saved, so a failed save never leaves a half-made folder under a real name.
// Sets *changed when a new folder was put in place. On false the caller
// runs undo.
template <class Record, class NameOf, class SaveBelow>
bool SaveInOwnFolder(const std::string& folder, Record* record, NameOf nameOf, const char* logName, Undo& undo,
                     SaveBelow saveBelow, bool* changed) {
  // A stamp of 0 marks a record that has never been saved. That is why undo must set it back to 0:
  // the next save then treats the record as new again.
  const bool isNew = record->RegistrationDateTime == 0;
  if (isNew) {
    // The update time is kept as well, because the caller overwrites it once this function has
    // succeeded, and a later record of the same level may still fail.
    const PackedDateTime previousUpdate = record->UpdateDateTime;
    StampFreeName(folder, record, nameOf);
    undo.Add([record, previousUpdate]() {
      record->RegistrationDateTime = 0;
      record->UpdateDateTime = previousUpdate;
    });
  }
  const std::string name = nameOf(record);
  const std::string target = folder + "\\" + name;
  // The folder of a known record is worked on in place; only a new one goes through the work name.
  const std::string work = isNew ? target + kTmp : target;
  if (isNew) {
    // StampFreeName avoids names whose work folder exists, so this meets one only when its tries
    // ran out or the folder appeared since. It must not be reused, or its old content would be
    // renamed into place too.
    if (Exists(work) && !PathController::DeleteFolder(work, true, 1, 0)) {
      DEBUG_LOG("[ERROR]", logName, "DeleteFolder failed: %s", work.c_str());
      return false;
    }
    if (!PathController::CreateFolder(work)) {
      DEBUG_LOG("[ERROR]", logName, "CreateFolder failed: %s", work.c_str());
      return false;
    }
    // Registered only once the folder exists, and before saveBelow, so that the actions of the
    // lower levels run ahead of it in an undo.
    undo.Add([work]() { RemoveCreatedFolder(work); });
  }
  // The work folder is not renamed when this fails. The caller's undo removes it and resets the
  // stamps of what was saved inside.
  if (!saveBelow(name, work, isNew)) return false;
  if (isNew) {
    // This rename is the step that makes the new record visible under its real name; the folder's
    // own table and content are complete by then.
    if (!PathController::MoveFileA(work, target)) {
      DEBUG_LOG("[ERROR]", logName, "MoveFileA failed: %s", work.c_str());
      return false;
    }
    // In an undo this runs before the actions of the levels below. Their file paths still lead
    // into the former work folder and find nothing, but their stamp resets are still needed.
    undo.Add([target]() { RemoveCreatedFolder(target); });
    *changed = true;
  }
  return true;
}

// Copies the file of each new image into the work folder and gathers a record for every image, old
// or new, because the table is written as a whole. Known images cost no file access. When the
// folder is final, the result is committed here; otherwise the undo actions pass to the series
// level.
bool SaveImages(const std::string& work, const std::string& final, bool folderIsFinal, DicomSeriesInfo* series,
                bool force, Undo* parent) {
  DEBUG_LOG("called", kSaveImageTable, "folder= %s", work.c_str());
  Undo undo;
  // Every failing exit goes through here, so that copied files, stamps and paths are taken back
  // together.
  auto fail = [&]() {
    undo.Run();
    return false;
  };
  // Also called for a folder that exists, as the public saves and known series come this way; the
  // save depends on it succeeding then.
  if (!PathController::CreateFolder(work)) {
    DEBUG_LOG("[ERROR]", kSaveImageTable, "CreateFolder failed: %s", work.c_str());
    return fail();
  }
  DicomImageInfoContainer& list = series->m_images;
  // The count is read once, so the list must not be changed by others while the save runs.
  const int32_t count = list.GetCount();
  std::vector<ImageRecord> records;
  bool changed = false;
  for (int32_t i = 0; i < count; ++i) {
    DicomImageInfo* image = list.GetByIndex(i);
    if (image == nullptr) continue;
    const bool isNew = image->RegistrationDateTime == 0;
    if (isNew) {
      // Only the path part of the image is copied. SetFilePath below replaces it with the place in
      // the database, but the copy still needs the source, and undo needs it to let a later save
      // find the file again.
      const PathInfo source = *image;
      const PackedDateTime previousUpdate = image->UpdateDateTime;
      // The free name is looked for in work, since that is where the file is about to be put.
      StampFreeName(work, image, &LocalDbController::MakeImageFileName);
      undo.Add([image, source, previousUpdate]() {
        static_cast<PathInfo&>(*image) = source;
        image->RegistrationDateTime = 0;
        image->UpdateDateTime = previousUpdate;
      });
      changed = true;
      const std::string name = LocalDbController::MakeImageFileName(image);
      const std::string target = work + "\\" + name;
      const std::string from = source.GetFullPath();
      // The copy is made under the work name and then renamed, so a copy broken off half way never
      // stands under a ".dcm" name that looks complete.
      if (!PathController::CopyFileA(from, target + kTmp)) {
        DEBUG_LOG("[ERROR]", kSaveImageTable, "CopyFileA failed: %s -> %s", from.c_str(), (target + kTmp).c_str());
        // The partial copy has no undo action yet and is therefore removed by hand.
        PathController::DeleteFileA(target + kTmp);
        return fail();
      }
      if (!PathController::MoveFileA(target + kTmp, target)) {
        DEBUG_LOG("[ERROR]", kSaveImageTable, "MoveFileA failed: %s", target.c_str());
        PathController::DeleteFileA(target + kTmp);
        return fail();
      }
      // From here on the file has its real name, and an undo has to delete it under that name.
      undo.Add([target]() { PathController::DeleteFileA(target); });
      // Where the file is once the folders above are in place.
      image->SetFilePath(final + "\\" + name);
    }
    if (changed) image->UpdateDateTime = GetPackedLocalTime(nullptr);
    ImageRecord r;
    LocalDbController::ToRecord(image, &r);
    records.push_back(r);
  }
  // Without a new image the table on disk already says the same and is left alone. Deletes pass
  // force, because a missing entry does not set changed.
  if (changed || force) {
    const std::string table = work + "\\" + LocalDbController::kImageTableName;
    // Held slots are asked for under the final path, the one the load used as key. With 10 images
    // in memory and 2 held, the table gets 12 records, so a file that is missing only for a while
    // is not forgotten. A series folder just created has none.
    std::vector<ImageRecord> held = GetHeld(Held().images, final + "\\" + LocalDbController::kImageTableName);
    records.insert(records.end(), held.begin(), held.end());
    if (!ImageTableHandler().SaveImageTable(table, records)) {
      DEBUG_LOG("[ERROR]", kSaveImageTable, "SaveImageTable failed: %s", table.c_str());
      return fail();
    }
  }
  // Reached only after the table is written; committing earlier would leave files without a record
  // if writing it failed.
  Finish(undo, folderIsFinal, parent);
  return true;
}

// Works like SaveImages one level up: each series is saved in its own folder first, and the series
// table follows when a folder was added or force is set. New images in a known series do not set
// changed here, since the table in that series' folder already covers them.
bool SaveSeries(const std::string& work, const std::string& final, bool folderIsFinal, DicomStudyInfo* study,
                bool force, Undo* parent) {
  DEBUG_LOG("called", kSaveSeriesTable, "folder= %s", work.c_str());
  Undo undo;
  auto fail = [&]() {
    undo.Run();
    return false;
  };
  if (!PathController::CreateFolder(work)) {
    DEBUG_LOG("[ERROR]", kSaveSeriesTable, "CreateFolder failed: %s", work.c_str());
    return fail();
  }
  DicomSeriesInfoContainer& list = study->m_series;
  const int32_t count = list.GetCount();
  std::vector<SeriesRecord> records;
  bool changed = false;
  for (int32_t i = 0; i < count; ++i) {
    DicomSeriesInfo* series = list.GetByIndex(i);
    if (series == nullptr) continue;
    const bool saved = SaveInOwnFolder(
        work, series, &LocalDbController::MakeSeriesFolderName, kSaveSeriesTable, undo,
        [&](const std::string& name, const std::string& seriesWork, bool isNew) {
          // The image level may commit on its own only if the study folder is in place and the
          // series folder was there before. A known series in a known study thus keeps its new
          // images even if a later series fails, while a new series hands its undo actions up. The
          // false leaves unchanged image tables untouched.
          return SaveImages(seriesWork, final + "\\" + name, folderIsFinal && !isNew, series, false, &undo);
        },
        &changed);
    // The first failure ends the level, and the new series already put in place during this call
    // are removed again.
    if (!saved) return fail();
    if (changed) series->UpdateDateTime = GetPackedLocalTime(nullptr);
    SeriesRecord r;
    LocalDbController::ToRecord(series, &r);
    records.push_back(r);
  }
  if (changed || force) {
    const std::string table = work + "\\" + LocalDbController::kSeriesTableName;
    std::vector<SeriesRecord> held = GetHeld(Held().series, final + "\\" + LocalDbController::kSeriesTableName);
    records.insert(records.end(), held.begin(), held.end());
    if (!SeriesTableHandler().SaveSeriesTable(table, records)) {
      DEBUG_LOG("[ERROR]", kSaveSeriesTable, "SaveSeriesTable failed: %s", table.c_str());
      return fail();
    }
  }
  Finish(undo, folderIsFinal, parent);
  return true;
}

// The top of the save. The parent is never given anything: the root folder counts as final, so
// success commits every study at once, and a failure takes back the new folders of this call.
bool SaveStudies(const std::string& folder, DicomTreeManager* tree, bool force, Undo* parent) {
  DEBUG_LOG("called", kSaveStudyTable, "folder= %s", folder.c_str());
  Undo undo;
  auto fail = [&]() {
    undo.Run();
    return false;
  };
  if (!PathController::CreateFolder(folder)) {
    DEBUG_LOG("[ERROR]", kSaveStudyTable, "CreateFolder failed: %s", folder.c_str());
    return fail();
  }
  DicomStudyInfoContainer& list = tree->m_studies;
  const int32_t count = list.GetCount();
  std::vector<StudyRecord> records;
  bool changed = false;
  for (int32_t i = 0; i < count; ++i) {
    DicomStudyInfo* study = list.GetByIndex(i);
    if (study == nullptr) continue;
    // The folder name contains the Study ID and the table keeps it cut to its field. Cutting it
    // before the folder is named makes a later load build the same name from the record. Known
    // studies already have a folder and keep their texts.
    if (study->RegistrationDateTime == 0) LocalDbController::FitStudyTexts(study);
    const bool saved = SaveInOwnFolder(
        folder, study, &LocalDbController::MakeStudyFolderName, kSaveStudyTable, undo,
        [&](const std::string& name, const std::string& work, bool isNew) {
          // The series level sees a final folder only for a known study. For a new one the work
          // path and the later path differ, and its undo actions come back to this level.
          return SaveSeries(work, folder + "\\" + name, !isNew, study, false, &undo);
        },
        &changed);
    if (!saved) return fail();
    if (changed) study->UpdateDateTime = GetPackedLocalTime(nullptr);
    StudyRecord r;
    LocalDbController::ToRecord(study, &r);
    records.push_back(r);
  }
  if (changed || force) {
    const std::string table = folder + "\\" + LocalDbController::kStudyTableName;
    // The folder is never a work folder here, so the path of the table is itself the key the load
    // used.
    std::vector<StudyRecord> held = GetHeld(Held().studies, table);
    records.insert(records.end(), held.begin(), held.end());
    if (!StudyTableHandler().SaveStudyTable(table, records)) {
      DEBUG_LOG("[ERROR]", kSaveStudyTable, "SaveStudyTable failed: %s", table.c_str());
      return fail();
    }
  }
  Finish(undo, true, parent);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- names

std::string LocalDbController::SanitizeFileName(const std::string& text) {
  // Turns a text in code page 932 into one that can be part of a Windows file name, replacing each
  // unusable byte with an underscore: "A/B:1" becomes "A_B_1". Two different texts can thus give
  // the same result; the stamp in the folder name keeps them apart.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Control characters and the characters that Windows forbids in names. This looks only at the
    // first byte of a character; the second byte of a two-byte character can have the value of a
    // backslash and must not be taken for one.
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      out += '_';
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A character is kept only when the file system gives it back as it was.
    const size_t n = plat::IsSjisLeadByte(c) && i + 1 < text.size() ? 2 : 1;
    // A lead byte at the very end of the text has no partner and is tried alone.
    const std::string ch = text.substr(i, n);
    // Converting there and back shows whether the character survives the trip through the file
    // system's Unicode names. If not, the name read from disk would differ from the one built
    // here.
    if (plat::Utf8ToCp932(plat::Cp932ToUtf8(ch)) == ch) {
      out += ch;
      i += n;
    } else {
      // Only one byte is given up. The byte after it is examined anew as the possible start of a
      // character.
      out += '_';
      ++i;
    }
  }
  return out;
}

std::string LocalDbController::MakeEquipmentFolderName(const EquipmentInfo* equipment) {
  // Three digits at least: id 7 gives "007" and id 1234 gives "1234". Different ids never share a
  // name, so no stamp is needed.
  return FormatString("%03d", equipment->GetId());
}

std::string LocalDbController::MakeStudyFolderName(const DicomStudyInfo* study) {
  // Built only from fields the study table stores, so that a load finds the folder again. Changing
  // the Study ID or the stamp of a saved study would make its folder unreachable. An empty ID
  // gives a name that starts with the underscore.
  return SanitizeFileName(study->StudyID) + "_" + FormatPackedDateTime(study->RegistrationDateTime);
}

std::string LocalDbController::MakeSeriesFolderName(const DicomSeriesInfo* series) {
  // Series 3 gives "3_" followed by its stamp. Two series with the same number differ in their
  // stamps, so both can stand in one study folder.
  return FormatString("%d_", series->SeriesNumber) + FormatPackedDateTime(series->RegistrationDateTime);
}

std::string LocalDbController::MakeImageFileName(const DicomImageInfo* image) {
  // The instance number may repeat within a series; the stamp makes the file name unique. The
  // ending is also what TidyFolder recognises image files by.
  return FormatString("%d_", image->InstanceNumber) + FormatPackedDateTime(image->RegistrationDateTime) + ".dcm";
}

// ---------------------------------------------------------------- stamps

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months of the year before, so that the year begins in March and
  // the leap day falls at its end.
  y -= m <= 2;
  // Eras are blocks of 400 years with 146097 days each. The correction rounds years below zero
  // down, not towards zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: April gives (153 * 1 + 2) / 5 = 31, the length of March,
  // and its first day adds nothing more.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days lie between 1 March of year 0 and the start of 1970. For 1 March 2000 the era is 5
  // and doe is 0, giving 730485 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}
// The exact inverse of DaysFromCivil: 11017 becomes 730485 again, era 5 with no days left over,
// which is 1 March 2000.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions take out the leap days before dividing by 365. The last one is for the final day
  // of an era: 146096 - 100 + 4 - 1 = 145999 still gives year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February, and the year goes up by
  // one for them.
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}
}  // namespace

// Goes through a linear count of milliseconds so that carries reach every field: one millisecond
// after 31 December 23:59:59.999 is 1 January 00:00:00.000 of the next year.
PackedDateTime LocalDbController::AddMilliseconds(PackedDateTime t, int64_t ms) {
  const DateTimeFields f = UnpackDateTime(t);
  // A value such as 0 has no month and is caught here. A day 31 in a short month passes, and the
  // day count carries it into the following month.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
      f.second > 59 || f.millisecond > 999) {
    return t + static_cast<uint64_t>(ms);  // no calendar time: keep the order at least
  }
  const int64_t dayMs = 86400000;
  int64_t total = DaysFromCivil(f.year, f.month, f.day) * dayMs +
                  ((f.hour * 60 + f.minute) * 60 + f.second) * int64_t{1000} + f.millisecond + ms;
  // Rounds down for times before 1970 as well: a total of -1 gives day -1, and the rest becomes
  // 86399999, the last millisecond of that day. Plain division would give day 0 and a negative
  // time.
  int64_t days = total >= 0 ? total / dayMs : (total - dayMs + 1) / dayMs;
  int64_t rest = total - days * dayMs;
  DateTimeFields out;
  CivilFromDays(days, &out.year, &out.month, &out.day);
  out.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  out.second = static_cast<int>(rest % 60);
  rest /= 60;
  out.minute = static_cast<int>(rest % 60);
  out.hour = static_cast<int>(rest / 60);
  return PackDateTime(out);
}

// Stamps rise strictly within one run of the program, also when several threads ask. Since last
// starts at 0 in each run, names left from earlier runs are ruled out by StampFreeName and not
// here.
PackedDateTime LocalDbController::IssueStamp() {
  static std::mutex mutex;
  static PackedDateTime last = 0;
  std::lock_guard<std::mutex> lock(mutex);
  PackedDateTime now = GetPackedLocalTime(nullptr);
  // Happens when two calls fall into the same millisecond or the clock was set back. Three calls
  // within one millisecond give t, t + 1 ms and t + 2 ms. Adding 1 to the packed value itself
  // would not carry from 999 into the next second.
  if (now <= last) now = AddMilliseconds(last, 1);
  last = now;
  return now;
}

// ---------------------------------------------------------------- mapping

void LocalDbController::FitStudyTexts(DicomStudyInfo* s) {
  using namespace record_layout::study;
  // Afterwards the texts in memory are those a reload of the table would give, which keeps folder
  // names and equipment matching the same before and after a restart. Text already short enough
  // should come back unchanged.
  auto fit = [](std::string& text, record_codec::Field f) { text = record_codec::CutText(text, f.width); };
  fit(s->StudyID, kStudyId);
  fit(s->PatientID, kPatientId);
  fit(s->PatientName, kPatientName);
  fit(s->AccessionNumber, kAccessionNumber);
  fit(s->Modality, kModality);
  fit(s->Manufacturer, kManufacturer);
  fit(s->ManufacturerModelName, kModelName);
  fit(s->StationName, kStationName);
  fit(s->StudyDescription, kStudyDescription);
}

void LocalDbController::ToRecord(DicomStudyInfo* s, StudyRecord* r) {
  // Marks the slot as used. The two stamps next to it must not be 0 either, since LoadStudyTable
  // skips such a record.
  r->in_use = 1;
  r->registered = s->RegistrationDateTime;
  r->updated = s->UpdateDateTime;
  r->study_date_time = s->StudyDateTime;
  r->study_instance_uid = s->StudyInstanceUID;
  r->study_id = s->StudyID;
  r->patient_id = s->PatientID;
  r->patient_name = s->PatientName;
  r->patient_sex = s->PatientSexCode;
  r->accession_number = s->AccessionNumber;
  // Taken through the getter and not from the field. FromRecord puts the stored text back into the
  // field.
  r->modality = s->GetModality();
  r->manufacturer = s->Manufacturer;
  r->model_name = s->ManufacturerModelName;
  r->station_name = s->StationName;
  r->study_description = s->StudyDescription;
}

void LocalDbController::FromRecord(const StudyRecord& r, DicomStudyInfo* s) {
  // Must stay the mirror of ToRecord. ListedNames also uses it on temporary objects, so it has to
  // fill the Study ID and the stamp, from which the folder name is made.
  s->RegistrationDateTime = r.registered;
  s->UpdateDateTime = r.updated;
  s->StudyDateTime = r.study_date_time;
  s->StudyInstanceUID = r.study_instance_uid;
  s->StudyID = r.study_id;
  s->PatientID = r.patient_id;
  s->PatientName = r.patient_name;
  s->PatientSexCode = r.patient_sex;
  s->AccessionNumber = r.accession_number;
  s->Modality = r.modality;
  s->Manufacturer = r.manufacturer;
  s->ManufacturerModelName = r.model_name;
  s->StationName = r.station_name;
  s->StudyDescription = r.study_description;
}

void LocalDbController::ToRecord(const DicomSeriesInfo* s, SeriesRecord* r) {
  r->in_use = 1;
  r->registered = s->RegistrationDateTime;
  r->updated = s->UpdateDateTime;
  r->series_date_time = s->SeriesDateTime;
  r->series_instance_uid = s->SeriesInstanceUID;
  // The number is part of the folder name; without it in the table a load could not find the
  // folder.
  r->series_number = s->SeriesNumber;
  r->modality = s->Modality;
  r->patient_position = s->PatientPosition;
  r->body_part_examined = s->BodyPartExamined;
  r->series_description = s->SeriesDescription;
}

void LocalDbController::FromRecord(const SeriesRecord& r, DicomSeriesInfo* s) {
  // Ids of the study, the series and the equipment are not in the record. They belong to the
  // running program and are set by LoadSeriesTable and later by the correlation.
  s->RegistrationDateTime = r.registered;
  s->UpdateDateTime = r.updated;
  s->SeriesDateTime = r.series_date_time;
  s->SeriesInstanceUID = r.series_instance_uid;
  s->SeriesNumber = r.series_number;
  s->Modality = r.modality;
  s->PatientPosition = r.patient_position;
  s->BodyPartExamined = r.body_part_examined;
  s->SeriesDescription = r.series_description;
}

void LocalDbController::ToRecord(const DicomImageInfo* m, ImageRecord* r) {
  // The path of the file is not stored. LoadImageTable builds it from the folder and the file
  // name, so the whole database folder can be moved.
  r->in_use = 1;
  r->registered = m->RegistrationDateTime;
  r->updated = m->UpdateDateTime;
  r->image_date_time = m->ImageDateTime;
  r->sop_instance_uid = m->SOPInstanceUID;
  // The class and the transfer syntax are kept as UID texts on disk and as small codes in memory,
  // so the table does not depend on how the codes are numbered.
  r->sop_class_uid = m->GetSopClassUid();
  r->transfer_syntax_uid = m->GetTransferSyntaxUid();
  r->image_type = m->GetImageTypeText();
  r->photometric_interpretation = m->PhotometricInterpretation;
  r->instance_number = m->InstanceNumber;
  r->rows = m->Rows;
  r->columns = m->Columns;
  for (int i = 0; i < 2; ++i) r->pixel_spacing[i] = m->PixelSpacing[i];
  r->reconstruction_diameter = m->ReconstructionDiameter;
  r->table_height = m->TableHeight;
  for (int i = 0; i < 3; ++i) r->image_position[i] = m->ImagePositionPatient[i];
  for (int i = 0; i < 6; ++i) r->image_orientation[i] = m->ImageOrientationPatient[i];
  r->slice_location = m->SliceLocation;
  r->slice_thickness = m->SliceThickness;
  r->gantry_tilt = m->GantryDetectorTilt;
  r->kvp = m->KVP;
  r->xray_tube_current = m->XRayTubeCurrent;
  r->exposure_time = m->ExposureTime;
  r->convolution_kernel = m->ConvolutionKernel;
}

void LocalDbController::FromRecord(const ImageRecord& r, DicomImageInfo* m) {
  m->RegistrationDateTime = r.registered;
  m->UpdateDateTime = r.updated;
  m->ImageDateTime = r.image_date_time;
  m->SOPInstanceUID = r.sop_instance_uid;
  // Looks the code up again from the stored UID text, the reverse of the getter used in ToRecord.
  m->SopClassIndex = GetSopClassIndex(r.sop_class_uid.c_str());
  m->TransferSyntaxCode = GetTransferSyntaxCode(r.transfer_syntax_uid.c_str());
  // Cleared first and split only when there is text, so that an empty field gives an empty list.
  m->ImageType.clear();
  if (!r.image_type.empty()) SplitDicomValues(m->ImageType, r.image_type.data(), r.image_type.size());
  m->PhotometricInterpretation = r.photometric_interpretation;
  m->InstanceNumber = r.instance_number;
  m->Rows = r.rows;
  m->Columns = r.columns;
  for (int i = 0; i < 2; ++i) m->PixelSpacing[i] = r.pixel_spacing[i];
  m->ReconstructionDiameter = r.reconstruction_diameter;
  m->TableHeight = r.table_height;
  for (int i = 0; i < 3; ++i) m->ImagePositionPatient[i] = r.image_position[i];
  for (int i = 0; i < 6; ++i) m->ImageOrientationPatient[i] = r.image_orientation[i];
  m->SliceLocation = r.slice_location;
  m->SliceThickness = r.slice_thickness;
  m->GantryDetectorTilt = r.gantry_tilt;
  m->KVP = r.kvp;
  m->XRayTubeCurrent = r.xray_tube_current;
  m->ExposureTime = r.exposure_time;
  m->ConvolutionKernel = r.convolution_kernel;
}

// ---------------------------------------------------------------- equipment

bool LocalDbController::LoadEquipmentTable(const std::string& folder, EquipmentManager* manager) {
  // Adds the stored equipment to what the container already holds; nothing is cleared first. A
  // failure part way leaves the entries added up to then.
  static const char* const kName = "LocalDbController::LoadEquipmentTable";
  DEBUG_LOG("called", kName, "folder= %s", folder.c_str());
  if (!PathController::ExistFolder(folder)) {
    DEBUG_LOG("[ERROR]", kName, "folder does not exist: %s", folder.c_str());
    return false;
  }
  // No names are passed, so only work entries are removed here, and folders such as those kept
  // aside as ".$old" are neither touched nor reported.
  TidyFolder(folder, nullptr, false, kName);
  std::vector<EquipmentRecord> records;
  int32_t lastId = 0;
  const std::string table = folder + "\\" + kEquipmentTableName;
  if (!EquipmentTableHandler().LoadEquipmentTable(table, records, &lastId)) {
    DEBUG_LOG("[ERROR]", kName, "LoadEquipmentTable failed: %s", table.c_str());
    return false;
  }
  EquipmentInfoContainer& c = *manager->GetContainer();
  SerializeLock lock(c.GetCriticalSection(), true);
  // Begins with the stored counter, so ids that were issued once but are no longer in the table
  // are not given out again.
  int32_t largest = lastId;
  for (const EquipmentRecord& r : records) {
    if (r.created == 0 || r.updated == 0) continue;
    // Every stored slot loads under its own id: its studies, tests and
    // reference values are reached by that id. A repeated set of texts is
    // only reported.
    if (const EquipmentInfo* earlier = c.FindSameEquipmentInfo(r.manufacturer, r.model_name, r.station_name))
      DEBUG_LOG("[WARNING]", kName, "equipment %d repeats the texts of equipment %d", r.id, earlier->GetId());
    EquipmentInfo* e = new (std::nothrow) EquipmentInfo();
    if (e == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "CreateEquipmentInfo failed");
      return false;
    }
    // Set before the entry is added, because a non-zero id is kept and goes into the map as it is,
    // while an id set afterwards would be missing there.
    e->m_equipment_info_id = r.id;
    e->m_manufacturer = r.manufacturer;
    e->m_model_name = r.model_name;
    e->m_station_name = r.station_name;
    c.AddEquipmentInfo(e);
    e->m_created = r.created;
    e->m_updated = r.updated;
    e->m_latest_test_no = r.latest_test_no;
    e->m_has_accompanying_doc = r.has_accompanying_doc != 0;
    e->m_has_basic_value = r.has_basic_value != 0;
    // Asks the entry and not the record: a stored id of 0 was replaced by AddEquipmentInfo.
    if (e->GetId() > largest) largest = e->GetId();
  }
  // A damaged counter word must not hand out an id that is in use: the
  // results of two scanners would share a folder.
  if (largest > lastId) DEBUG_LOG("[WARNING]", kName, "last issued id %d below stored id %d", lastId, largest);
  // With a stored counter of 5 and ids up to 7 the next id is 8; with a counter of 9 it is 10. Set
  // after the loop, it also overrides what adding entries may have done to it.
  c.m_next_id = largest + 1;
  return true;
}

// Writes the registry, giving each new entry a folder named after its id. The table is rewritten
// when an entry is new or touchAll is set; other changes to an entry reach the disk only through
// touchAll.
bool LocalDbController::SaveEquipmentTable(const std::string& folder, EquipmentManager* manager, bool touchAll) {
  static const char* const kName = "LocalDbController::SaveEquipmentTable";
  DEBUG_LOG("called", kName, "folder= %s, touch_all= %d", folder.c_str(), touchAll ? 1 : 0);
  if (!PathController::CreateFolder(folder)) {
    DEBUG_LOG("[ERROR]", kName, "CreateFolder failed: %s", folder.c_str());
    return false;
  }
  EquipmentInfoContainer& c = *manager->GetContainer();
  int32_t lastId = 0;
  int32_t count = 0;
  {
    SerializeLock lock(c.GetCriticalSection(), true);
    // The reverse of the load, which sets the next id to the last one plus 1. Counter and count
    // are read under one lock, so they belong together.
    lastId = c.m_next_id - 1;
    count = static_cast<int32_t>(c.m_list.size());
  }
  Undo undo;
  auto fail = [&]() {
    undo.Run();
    return false;
  };
  std::vector<EquipmentRecord> records;
  bool changed = false;
  for (int32_t i = 0; i < count; ++i) {
    // The lock is taken anew for each entry and not held over the file work. If the list has
    // become shorter meanwhile, the position gives null and is skipped.
    EquipmentInfo* e = c.GetByIndex(i);
    if (e == nullptr) continue;
    const bool isNew = e->m_created == 0;
    const std::string f = folder + "\\" + MakeEquipmentFolderName(e);
    if (isNew) {
      // The plain clock is enough here: the folder is named by the id, so equal times of two
      // entries do no harm.
      e->m_created = GetPackedLocalTime(nullptr);
      undo.Add([e]() { e->m_created = 0; });
      if (Exists(f)) {
        std::vector<plat::FolderEntry> entries;
        // Only a folder that can be read and is empty may be deleted. One that cannot be listed is
        // treated as if it held results.
        if (plat::GetEntryKind(f, false) == plat::EntryKind::kFolder && plat::ListFolder(f, &entries, false) &&
            entries.empty()) {
          if (!PathController::DeleteFolder(f, true, 1, 0)) {
            DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s", f.c_str());
            return fail();
          }
        } else {
          // Earlier results of this id (after a lost table) are kept aside,
          // never deleted.
          std::string aside = f + ".$old";
          // For "007" the names tried are "007.$old", "007.$old2", "007.$old3" and so on. The move
          // has no undo action, so the old results stay aside even if the save fails later.
          for (int n = 2; Exists(aside) && n < 10000; ++n) aside = FormatString("%s.$old%d", f.c_str(), n);
          if (!PathController::MoveFileA(f, aside)) {
            DEBUG_LOG("[ERROR]", kName, "MoveFileA failed: %s -> %s", f.c_str(), aside.c_str());
            return fail();
          }
          DEBUG_LOG("[WARNING]", kName, "folder in the way kept as %s", aside.c_str());
        }
      }
      if (Exists(f + kTmp) && !PathController::DeleteFolder(f + kTmp, true, 1, 0)) {
        DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s%s", f.c_str(), kTmp);
        return fail();
      }
      if (!PathController::CreateFolder(f + kTmp)) {
        DEBUG_LOG("[ERROR]", kName, "CreateFolder failed: %s%s", f.c_str(), kTmp);
        return fail();
      }
      undo.Add([f]() { RemoveCreatedFolder(f + kTmp); });
      if (!PathController::MoveFileA(f + kTmp, f)) {
        DEBUG_LOG("[ERROR]", kName, "MoveFileA failed: %s%s", f.c_str(), kTmp);
        return fail();
      }
      // Once renamed, the folder needs an action for its real name; the earlier one covers only a
      // failure of the rename itself.
      undo.Add([f]() { RemoveCreatedFolder(f); });
    }
    if (isNew || touchAll) {
      e->m_updated = GetPackedLocalTime(nullptr);
      changed = true;
    }
    // Known entries get a record as well, because the table is written as a whole and one left out
    // would be gone.
    EquipmentRecord r;
    r.id = e->GetId();
    r.in_use = 1;
    r.created = e->m_created;
    r.updated = e->m_updated;
    r.manufacturer = e->m_manufacturer;
    r.model_name = e->m_model_name;
    r.station_name = e->m_station_name;
    r.latest_test_no = e->m_latest_test_no;
    r.has_accompanying_doc = e->m_has_accompanying_doc ? 1 : 0;
    r.has_basic_value = e->m_has_basic_value ? 1 : 0;
    records.push_back(r);
  }
  // Nothing can be waiting in undo here, since each new entry that got this far has also added a
  // record. An empty registry thus leaves an existing table as it is.
  if (records.empty()) return true;
  if (changed) {
    const std::string table = folder + "\\" + kEquipmentTableName;
    if (!EquipmentTableHandler().SaveEquipmentTable(table, records, lastId)) {
      DEBUG_LOG("[ERROR]", kName, "SaveEquipmentTable failed: %s", table.c_str());
      return fail();
    }
  }
  // The new folders and stamps are now backed by the table, or there were none to begin with.
  undo.Discard();
  return true;
}

// ---------------------------------------------------------------- loads

bool LocalDbController::LoadStudyTable(const std::string& folder, DicomTreeManager* tree) {
  // Fills the tree from the study table and goes down into each study's folder. A study that
  // cannot be read does not fail the load; false means that the folder or the table itself was not
  // usable or that memory ran out.
  static const char* const kName = "LocalDbController::LoadStudyTable";
  DEBUG_LOG("called", kName, "folder= %s", folder.c_str());
  if (!PathController::ExistFolder(folder)) {
    DEBUG_LOG("[ERROR]", kName, "folder does not exist: %s", folder.c_str());
    return false;
  }
  const std::string table = folder + "\\" + kStudyTableName;
  std::vector<StudyRecord> records;
  if (!StudyTableHandler().LoadStudyTable(table, records)) {
    DEBUG_LOG("[ERROR]", kName, "LoadStudyTable failed: %s", table.c_str());
    // The table's names are unknown here, so only work entries are cleared away and no folder is
    // reported.
    TidyFolder(folder, nullptr, false, kName);
    return false;
  }
  std::vector<StudyRecord> held;
  DicomStudyInfoContainer& list = tree->m_studies;
  // Held for the whole load, so that users of the list do not see a study before its series are
  // in.
  SerializeLock lock(list.GetCriticalSection(), true);
  for (const StudyRecord& r : records) {
    if (r.registered == 0 || r.updated == 0) continue;
    if (list.FindDicomStudyInfo(r.study_instance_uid) != nullptr) continue;  // the first slot counts
    DicomStudyInfo* study = list.CreateDicomStudyInfo(r.study_instance_uid);
    if (study == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "CreateDicomStudyInfo failed");
      return false;
    }
    // The folder name comes from the study's fields, so the record has to be copied in before
    // either line below.
    FromRecord(r, study);
    TakeUpLongNamedStudyFolder(folder, study);
    const std::string studyFolder = folder + "\\" + MakeStudyFolderName(study);
    if (!LoadSeriesTable(studyFolder, study)) {
      DEBUG_LOG("[WARNING]", kName, "study passed over: %s", studyFolder.c_str());
      // An incomplete study must not stay in memory, or the next save would write its tables
      // without the parts that failed to load. The record goes to held exactly as it was read, and
      // SaveStudies writes it back.
      list.RemoveDicomStudyInfo(study->m_study_info_id);
      held.push_back(r);
    }
  }
  // Made from all records and not from the loaded studies, so the folder of a held study counts as
  // listed.
  const std::set<std::string> listed = ListedNames<DicomStudyInfo>(records, &LocalDbController::MakeStudyFolderName);
  TidyFolder(folder, &listed, false, kName);
  // Set only when the load has come through; the key is the same path that SaveStudies builds.
  SetHeld(Held().studies, table, std::move(held));
  return true;
}

// Fills one study from its folder. A false here makes LoadStudyTable hold the whole study, whereas
// a single unreadable series is held at this level and the study still loads.
bool LocalDbController::LoadSeriesTable(const std::string& studyFolder, DicomStudyInfo* study) {
  static const char* const kName = "LocalDbController::LoadSeriesTable";
  DEBUG_LOG("called", kName, "folder= %s", studyFolder.c_str());
  if (!PathController::ExistFolder(studyFolder)) {
    DEBUG_LOG("[ERROR]", kName, "folder does not exist: %s", studyFolder.c_str());
    return false;
  }
  const std::string table = studyFolder + "\\" + kSeriesTableName;
  std::vector<SeriesRecord> records;
  if (!SeriesTableHandler().LoadSeriesTable(table, records)) {
    DEBUG_LOG("[ERROR]", kName, "LoadSeriesTable failed: %s", table.c_str());
    return false;
  }
  std::vector<SeriesRecord> held;
  DicomSeriesInfoContainer& list = study->m_series;
  SerializeLock lock(list.GetCriticalSection(), true);
  const int32_t studyId = study->m_study_info_id;
  list.m_study_info_id = studyId;
  for (const SeriesRecord& r : records) {
    if (r.registered == 0 || r.updated == 0) continue;
    if (list.FindDicomSeriesInfo(r.series_instance_uid) != nullptr) continue;
    DicomSeriesInfo* series = list.CreateDicomSeriesInfo(r.series_instance_uid);
    if (series == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "CreateDicomSeriesInfo failed");
      return false;
    }
    FromRecord(r, series);
    // The study's value at this moment. CorrelateEquipmentAndStudy later sets the real equipment
    // id on all three levels.
    series->m_equipment_info_id = study->m_equipment_info_id;
    series->m_study_info_id = studyId;
    const std::string seriesFolder = studyFolder + "\\" + MakeSeriesFolderName(series);
    // The ids above are set first because the image level copies them from the series into each
    // image.
    if (!LoadImageTable(seriesFolder, series)) {
      DEBUG_LOG("[WARNING]", kName, "series passed over: %s", seriesFolder.c_str());
      list.RemoveDicomSeriesInfo(series->m_series_info_id);
      held.push_back(r);
    }
  }
  const std::set<std::string> listed = ListedNames<DicomSeriesInfo>(records, &LocalDbController::MakeSeriesFolderName);
  TidyFolder(studyFolder, &listed, false, kName);
  SetHeld(Held().series, table, std::move(held));
  return true;
}

// Fills one series. A missing image file does not make it fail; only an unusable folder or table
// or a failed allocation does, and the series is then held one level up.
bool LocalDbController::LoadImageTable(const std::string& seriesFolder, DicomSeriesInfo* series) {
  static const char* const kName = "LocalDbController::LoadImageTable";
  DEBUG_LOG("called", kName, "folder= %s", seriesFolder.c_str());
  if (!PathController::ExistFolder(seriesFolder)) {
    DEBUG_LOG("[ERROR]", kName, "folder does not exist: %s", seriesFolder.c_str());
    return false;
  }
  const std::string table = seriesFolder + "\\" + kImageTableName;
  std::vector<ImageRecord> records;
  if (!ImageTableHandler().LoadImageTable(table, records)) {
    DEBUG_LOG("[ERROR]", kName, "LoadImageTable failed: %s", table.c_str());
    return false;
  }
  std::vector<ImageRecord> held;
  DicomImageInfoContainer& list = series->m_images;
  SerializeLock lock(list.GetCriticalSection(), true);
  list.m_study_info_id = series->m_study_info_id;
  list.m_series_info_id = series->m_series_info_id;
  for (const ImageRecord& r : records) {
    if (r.registered == 0 || r.updated == 0) continue;
    if (list.FindDicomImageInfo(r.sop_instance_uid) != nullptr) continue;
    DicomImageInfo* image = list.CreateDicomImageInfo(r.sop_instance_uid);
    if (image == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "CreateDicomImageInfo failed");
      return false;
    }
    FromRecord(r, image);
    image->m_equipment_info_id = series->m_equipment_info_id;
    image->m_study_info_id = series->m_study_info_id;
    image->m_series_info_id = series->m_series_info_id;
    // The image record has no patient position, so it comes from the series. It is set, like the
    // geometry from FromRecord, before the centre position is worked out.
    image->PatientPosition = series->PatientPosition;
    image->UpdateImageCenterPosition();
    const std::string file = seriesFolder + "\\" + MakeImageFileName(image);
    image->SetFilePath(file);
    // The image leaves memory but its slot is held. Saves keep it in the table, and a later load
    // takes the image up again if the file is back.
    if (!PathController::ExistFile(file)) {
      DEBUG_LOG("[WARNING]", kName, "image passed over, its file is missing: %s", file.c_str());
      list.RemoveDicomImageInfo(image->m_image_info_id);
      held.push_back(r);
    }
  }
  const std::set<std::string> listed = ListedNames<DicomImageInfo>(records, &LocalDbController::MakeImageFileName);
  // True makes ".dcm" files the kind that is reported when no record lists them.
  TidyFolder(seriesFolder, &listed, true, kName);
  SetHeld(Held().images, table, std::move(held));
  return true;
}

// ---------------------------------------------------------------- saves

bool LocalDbController::SaveStudyTable(const std::string& folder, DicomTreeManager* tree, bool force) {
  // With no parent there is nobody to pass undo actions to, so the save either commits or takes
  // itself back.
  return SaveStudies(folder, tree, force, nullptr);
}

bool LocalDbController::SaveSeriesTable(const std::string& studyFolder, DicomStudyInfo* study, bool force) {
  // The folder is given as both work and final path because it already has its real name. New
  // series are therefore committed once their table is written, whatever the caller does next.
  return SaveSeries(studyFolder, studyFolder, true, study, force, nullptr);
}

bool LocalDbController::SaveImageTable(const std::string& seriesFolder, DicomSeriesInfo* series, bool force) {
  // The same for one series: files go straight into the real folder and are protected only by
  // their own work names.
  return SaveImages(seriesFolder, seriesFolder, true, series, force, nullptr);
}

// ---------------------------------------------------------------- deletes

bool LocalDbController::DeleteStudyDB(const std::string& folder, DicomTreeManager* tree,
                                      const std::vector<int32_t>& studyIds) {
  // Memory first, then the table, then the folders. If the program stops before the last step, a
  // folder remains that no table lists, which the next load reports; the other order could leave a
  // table that lists deleted data.
  static const char* const kName = "LocalDbController::DeleteStudyDB";
  DEBUG_LOG("called", kName, "count= %zu", studyIds.size());
  DicomStudyInfoContainer& list = tree->m_studies;
  SerializeLock lock(list.GetCriticalSection(), true);
  std::vector<std::string> folders;
  for (int32_t id : studyIds) {
    DicomStudyInfo* study = list.GetDicomStudyInfo(id);
    if (study == nullptr) continue;
    // The name needs the study's fields, so it is taken before the study is removed.
    folders.push_back(folder + "\\" + MakeStudyFolderName(study));
    list.RemoveDicomStudyInfo(id);
  }
  // Forced, since removing entries does not count as a change in SaveStudies. When it fails, the
  // folders stay on disk.
  if (!SaveStudyTable(folder, tree, true)) {
    DEBUG_LOG("[ERROR]", kName, "SaveStudyTable failed");
    return false;
  }
  for (const std::string& f : folders) {
    // Dropped with the folder, so that the slots do not outlive the tables they belong to.
    ForgetHeldBelow(f);
    // A folder that cannot be deleted is only logged, because the table no longer lists it and the
    // delete counts as done.
    if (!PathController::DeleteFolder(f, true, 1, 0)) DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s", f.c_str());
  }
  return true;
}

bool LocalDbController::DeleteSeriesDB(const std::string& folder, DicomTreeManager* tree, int32_t studyId,
                                       const std::vector<int32_t>& seriesIds) {
  // Removes series as DeleteStudyDB removes studies. A study left without series is then removed
  // as well, which needs a second save, this time of the study table.
  static const char* const kName = "LocalDbController::DeleteSeriesDB";
  DEBUG_LOG("called", kName, "study= %d, count= %zu", studyId, seriesIds.size());
  DicomStudyInfoContainer& studies = tree->m_studies;
  SerializeLock studyLock(studies.GetCriticalSection(), true);
  DicomStudyInfo* study = studies.GetDicomStudyInfo(studyId);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "no study %d", studyId);
    return false;
  }
  // Kept as a string, since it is still needed after the study object may have been removed.
  const std::string studyFolder = folder + "\\" + MakeStudyFolderName(study);
  // The study lock is taken before the series lock, the same order as in DeleteImageDB and in the
  // correlation. Taking them the other way round elsewhere could end in a deadlock.
  SerializeLock seriesLock(study->m_series.GetCriticalSection(), true);
  std::vector<std::string> folders;
  for (int32_t id : seriesIds) {
    DicomSeriesInfo* series = study->m_series.GetDicomSeriesInfo(id, false);
    if (series == nullptr) continue;
    folders.push_back(studyFolder + "\\" + MakeSeriesFolderName(series));
    study->m_series.RemoveDicomSeriesInfo(id);
  }
  if (!SaveSeriesTable(studyFolder, study, true)) {
    DEBUG_LOG("[ERROR]", kName, "SaveSeriesTable failed");
    return false;
  }
  for (const std::string& f : folders) {
    ForgetHeldBelow(f);
    if (!PathController::DeleteFolder(f, true, 1, 0)) DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s", f.c_str());
  }
  if (study->m_series.GetCount() == 0) {
    // The series list goes with its study: its lock is left first.
    seriesLock.Unlock();
    // From here on the study pointer must not be used.
    studies.RemoveDicomStudyInfo(studyId);
    if (!SaveStudyTable(folder, tree, true)) {
      DEBUG_LOG("[ERROR]", kName, "SaveStudyTable failed");
      return false;
    }
    ForgetHeldBelow(studyFolder);
    if (!PathController::DeleteFolder(studyFolder, true, 1, 0))
      DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s", studyFolder.c_str());
  }
  return true;
}

bool LocalDbController::DeleteImageDB(const std::string& folder, DicomTreeManager* tree, int32_t studyId,
                                      int32_t seriesId, const std::vector<int32_t>& imageIds) {
  // The same steps one level deeper. Emptying a series removes the series, and if that was the
  // last one the study goes too, so one call can write up to three tables, from the bottom up.
  static const char* const kName = "LocalDbController::DeleteImageDB";
  DEBUG_LOG("called", kName, "study= %d, series= %d, count= %zu", studyId, seriesId, imageIds.size());
  DicomStudyInfoContainer& studies = tree->m_studies;
  SerializeLock studyLock(studies.GetCriticalSection(), true);
  DicomStudyInfo* study = studies.GetDicomStudyInfo(studyId);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "no study %d", studyId);
    return false;
  }
  const std::string studyFolder = folder + "\\" + MakeStudyFolderName(study);
  SerializeLock seriesLock(study->m_series.GetCriticalSection(), true);
  DicomSeriesInfo* series = study->m_series.GetDicomSeriesInfo(seriesId, false);
  if (series == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "no series %d", seriesId);
    return false;
  }
  const std::string seriesFolder = studyFolder + "\\" + MakeSeriesFolderName(series);
  SerializeLock imageLock(series->m_images.GetCriticalSection(), true);
  std::vector<std::string> files;
  for (int32_t id : imageIds) {
    DicomImageInfo* image = series->m_images.GetDicomImageInfo(id);
    if (image == nullptr) continue;
    // The path is rebuilt from the fields and taken before the image is removed.
    files.push_back(seriesFolder + "\\" + MakeImageFileName(image));
    series->m_images.RemoveDicomImageInfo(id);
  }
  if (!SaveImageTable(seriesFolder, series, true)) {
    DEBUG_LOG("[ERROR]", kName, "SaveImageTable failed");
    return false;
  }
  for (const std::string& f : files) {
    // The table no longer names the file, so a failure is logged and the remaining files are still
    // deleted.
    if (!PathController::DeleteFileA(f, 1, 0)) DEBUG_LOG("[ERROR]", kName, "DeleteFileA failed: %s", f.c_str());
  }
  if (series->m_images.GetCount() == 0) {
    // The image list and its lock belong to the series that is about to be removed, so the lock
    // has to be left first.
    imageLock.Unlock();
    study->m_series.RemoveDicomSeriesInfo(seriesId);
    if (!SaveSeriesTable(studyFolder, study, true)) {
      DEBUG_LOG("[ERROR]", kName, "SaveSeriesTable failed");
      return false;
    }
    ForgetHeldBelow(seriesFolder);
    if (!PathController::DeleteFolder(seriesFolder, true, 1, 0))
      DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s", seriesFolder.c_str());
  }
  // Also tested when images remain, but the series is then still in the list and the count is not
  // 0.
  if (study->m_series.GetCount() == 0) {
    // As above for the level higher: the series lock lives inside the study.
    seriesLock.Unlock();
    studies.RemoveDicomStudyInfo(studyId);
    if (!SaveStudyTable(folder, tree, true)) {
      DEBUG_LOG("[ERROR]", kName, "SaveStudyTable failed");
      return false;
    }
    ForgetHeldBelow(studyFolder);
    if (!PathController::DeleteFolder(studyFolder, true, 1, 0))
      DEBUG_LOG("[ERROR]", kName, "DeleteFolder failed: %s", studyFolder.c_str());
  }
  return true;
}

// ---------------------------------------------------------------- correlation

bool LocalDbController::CorrelateEquipmentAndStudy(EquipmentManager* manager, DicomTreeManager* tree) {
  // Needs both registries loaded. Run before the equipment table is read, it would find no entries
  // and create new ones. Locks are taken from the registry down to the images.
  static const char* const kName = "LocalDbController::CorrelateEquipmentAndStudy";
  DEBUG_LOG("called", kName);
  EquipmentInfoContainer& c = *manager->GetContainer();
  SerializeLock registryLock(c.GetCriticalSection(), true);
  DicomStudyInfoContainer& studies = tree->m_studies;
  SerializeLock studyLock(studies.GetCriticalSection(), true);
  const int32_t count = studies.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    DicomStudyInfo* study = studies.GetByIndex(i);
    if (study == nullptr) continue;
    // Cuts the texts to the table's widths, so that a study just read from files finds the same
    // equipment as it will after a reload.
    FitStudyTexts(study);
    // The equipment of the very same texts comes first: an empty text of the
    // study matches any only when no equipment carries exactly its texts.
    EquipmentInfo* e = c.FindSameEquipmentInfo(study->Manufacturer, study->ManufacturerModelName, study->StationName);
    // CreateEquipmentInfo first searches with empty texts matching anything. A study with only the
    // manufacturer "A" joins an entry "A", "B", "C" if no entry has just "A" and two empty texts.
    // If nothing fits, the 0 makes the container issue a new id.
    if (e == nullptr)
      e = c.CreateEquipmentInfo(0, study->Manufacturer, study->ManufacturerModelName, study->StationName);
    if (e == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "CreateEquipmentInfo failed");
      return false;
    }
    // A new entry has its id at once, but its folder and record come only with the next
    // SaveEquipmentTable.
    const int32_t id = e->GetId();
    study->m_equipment_info_id = id;
    DicomSeriesInfoContainer& seriesList = study->m_series;
    SerializeLock seriesLock(seriesList.GetCriticalSection(), true);
    for (int32_t j = 0; j < seriesList.GetCount(); ++j) {
      DicomSeriesInfo* series = seriesList.GetByIndex(j);
      if (series == nullptr) continue;
      // Copied down so that a series or an image knows its equipment without going back to the
      // study.
      series->m_equipment_info_id = id;
      DicomImageInfoContainer& images = series->m_images;
      SerializeLock imageLock(images.GetCriticalSection(), true);
      for (int32_t k = 0; k < images.GetCount(); ++k) {
        if (DicomImageInfo* image = images.GetByIndex(k)) image->m_equipment_info_id = id;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- top levels

bool LocalDbController::LoadEquipmentDB(const std::string& testResultFolder, EquipmentManager* manager) {
  // The level below logs the cause; this adds the folder for which the whole load failed.
  if (LoadEquipmentTable(testResultFolder, manager)) return true;
  DEBUG_LOG("[ERROR]", "LocalDbController::LoadEquipmentDB", "folder= %s", testResultFolder.c_str());
  return false;
}

bool LocalDbController::SaveEquipmentDB(const std::string& testResultFolder, EquipmentManager* manager,
                                        bool touchAll) {
  // touchAll goes through unchanged, so a caller that edited known entries has to set it for the
  // table to be written.
  if (SaveEquipmentTable(testResultFolder, manager, touchAll)) return true;
  DEBUG_LOG("[ERROR]", "LocalDbController::SaveEquipmentDB", "folder= %s", testResultFolder.c_str());
  return false;
}

bool LocalDbController::LoadStudyDB(const std::string& studyFolder, DicomTreeManager* tree) {
  // True does not mean that every study was loaded: studies passed over are logged and held.
  if (LoadStudyTable(studyFolder, tree)) return true;
  DEBUG_LOG("[ERROR]", "LocalDbController::LoadStudyDB", "folder= %s", studyFolder.c_str());
  return false;
}

bool LocalDbController::SaveStudyDB(const std::string& studyFolder, DicomTreeManager* tree, bool force) {
  // Without force, the study table is written only when a study was added; new series and images
  // go into the tables of their own folders.
  if (SaveStudyTable(studyFolder, tree, force)) return true;
  DEBUG_LOG("[ERROR]", "LocalDbController::SaveStudyDB", "folder= %s", studyFolder.c_str());
  return false;
}
