// studydb list DATA | add DATA PATH... | delete DATA STUDY SERIES IDS
//
// The registry and the study tree of a data folder (DATA holds TestResultDB
// and StudyDB) as the main application loads, imports into and deletes
// from them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/PathController.h"
#include "core/StringHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/codepage.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/file_system.h"
#include "platform/sys/path_boundary.h"
#include "store/EquipmentInfo.h"
#include "store/EquipmentManager.h"
#include "store/LocalDbController.h"
#include "tools/common/DatabaseListing.h"
#include "tools/common/TraceToStderr.h"

namespace {

// Bad usage exits with 2, while a load, lookup, save or deletion that failed exits with 1.
int Usage() {
  std::fprintf(stderr,
               "usage: studydb list DATA\n"
               "       studydb add DATA PATH...\n"
               "       studydb delete DATA STUDY SERIES IDS   (0 chooses the level; IDS comma-separated)\n");
  return 2;
}

// One data folder and what was loaded from it. Paths inside the program use backslashes;
// FromSystemPath converts them on the way in and ToSystemPath for messages.
struct Db {
  std::string data;
  EquipmentManager equipment;
  DicomTreeManager tree;
  std::string TestResultDB() const { return data + "\\TestResultDB"; }
  std::string StudyDB() const { return data + "\\StudyDB"; }
};

bool Absent(const std::string& path) { return plat::GetEntryKind(path, false) == plat::EntryKind::kNone; }

// Loads both tables; false when either load failed (what loaded stays), with
// a line naming the table. With firstStart, a table not written yet is an
// empty one.
bool Load(Db& db, bool firstStart = false) {
  LocalDbController c;
  bool ok = true;
  // Clears ok on failure but does not stop, so a bad equipment table still lets the study table
  // load and both problems are reported in one run.
  auto load = [&](const std::string& folder, const char* name, auto&& run) {
    const std::string table = folder + "\\" + name;
    if (firstStart && Absent(table)) return;
    if (run()) return;
    std::fprintf(stderr, "studydb: %s could not be loaded\n", plat::ToSystemPath(table).c_str());
    ok = false;
  };
  load(db.TestResultDB(), LocalDbController::kEquipmentTableName,
       [&] { return c.LoadEquipmentDB(db.TestResultDB(), &db.equipment); });
  load(db.StudyDB(), LocalDbController::kStudyTableName, [&] { return c.LoadStudyDB(db.StudyDB(), &db.tree); });
  // Runs after both loads, whatever their outcome, because it links the entries of the two tables.
  c.CorrelateEquipmentAndStudy(&db.equipment, &db.tree);
  return ok;
}

// Every id names a study (study 0), a series of the study (series 0) or an
// image of the series; else a line naming what is not there, and false.
bool AllListed(Db& db, int32_t study, int32_t series, const std::vector<int32_t>& ids) {
  // Checks the parents first and then the ids. Missing ids are all reported, not just the first,
  // so one run shows everything that is wrong with the request.
  bool ok = true;
  auto missing = [&](const std::string& what) {
    std::fprintf(stderr, "studydb: no %s in %s\n", what.c_str(), plat::ToSystemPath(db.data).c_str());
    ok = false;
  };
  // Null here means either "not asked for" (0) or "not found"; the tests below tell the two apart
  // by looking at the number again.
  DicomStudyInfo* s = study == 0 ? nullptr : db.tree.GetDicomStudyInfo(study);
  DicomSeriesInfo* se = series == 0 ? nullptr : db.tree.GetDicomSeriesInfo(study, series);
  if (study != 0 && s == nullptr) {
    missing(FormatString("study %d", study));
    return false;
  }
  if (series != 0 && se == nullptr) {
    missing(FormatString("series %d of study %d", series, study));
    return false;
  }
  // At most one of the three tests applies to an id, depending on the level. With study 3, series
  // 0 and ids 1,2 the second one looks for series 1 and 2 of study 3.
  for (int32_t id : ids) {
    if (study == 0 && db.tree.GetDicomStudyInfo(id) == nullptr) missing(FormatString("study %d", id));
    if (study != 0 && series == 0 && db.tree.GetDicomSeriesInfo(study, id) == nullptr)
      missing(FormatString("series %d of study %d", id, study));
    if (se != nullptr && se->m_images.GetDicomImageInfo(id) == nullptr)
      missing(FormatString("image %d of series %d of study %d", id, series, study));
  }
  return ok;
}

void List(Db& db) { tools::PrintDatabase(*db.equipment.GetContainer(), db.tree, db.StudyDB()); }

// Turns "4,7" into 4 and 7. Each piece must be a whole number from 1 to INT32_MAX; 0 is refused,
// unlike in ParseId. On failure the list may already hold the earlier pieces, so it must not be
// used.
bool ParseIds(const std::string& text, std::vector<int32_t>* ids) {
  for (const std::string& piece : SplitString(text, ",")) {
    char* end = nullptr;
    long v = std::strtol(piece.c_str(), &end, 10);
    if (end == piece.c_str() || *end != '\0' || v <= 0 || v > INT32_MAX) return false;
    ids->push_back(static_cast<int32_t>(v));
  }
  return !ids->empty();
}

// Accepts 0, which in the study and series arguments means "not at this level". The output is
// written only on success.
bool ParseId(const char* text, int32_t* id) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > INT32_MAX) return false;
  *id = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  // Set up before anything is loaded, so that problems met while loading are already shown.
  tools::TraceProblemsToStderr();
  Db db;
  db.data = plat::FromSystemPath(argv[2]);
  while (db.data.size() > 1 && db.data.back() == '\\') db.data.pop_back();

  if (command == "list") {
    if (argc != 3) return Usage();
    // Whatever could be loaded is listed even after a failure; the exit code still tells that the
    // listing may be incomplete.
    const bool ok = Load(db);
    List(db);
    return ok ? 0 : 1;
  }
  if (command == "add") {
    if (argc < 4) return Usage();
    bool ok = Load(db, true);  // missing tables are fine: a first start
    std::vector<std::string> files;
    for (int i = 3; i < argc; ++i) {
      const std::string path = plat::FromSystemPath(argv[i]);
      if (PathController::ExistFolder(path)) {
        // The same list is passed for every folder, and single files are pushed onto it too, so
        // all paths end in one import below.
        if (!PathController::SearchSubordinateFile(path, "*.*", files, 1, 1000)) {
          std::fprintf(stderr, "studydb: cannot list %s\n", argv[i]);
          return 2;
        }
      } else {
        // Anything that is not an existing folder is taken as a file name, without a check here
        // that it exists.
        files.push_back(path);
      }
    }
    DicomTreeCreator creator;
    int32_t registered = 0;
    // The count stays 0 when there is nothing to import or the import returns false, so files=3
    // with registered=0 means that no image was reported as registered.
    if (!files.empty() && creator.CreateDicomFileTree(files, &db.tree)) registered = creator.GetRegisteredCount();
    std::printf("files=%zu\tregistered=%d\n", files.size(), registered);
    LocalDbController c;
    // In these three lines the call stands before "&& ok" so that it runs even when an earlier
    // step failed. With the operands swapped, the first failure would skip the remaining steps.
    ok = c.CorrelateEquipmentAndStudy(&db.equipment, &db.tree) && ok;
    ok = c.SaveEquipmentDB(db.TestResultDB(), &db.equipment, false) && ok;
    ok = c.SaveStudyDB(db.StudyDB(), &db.tree, false) && ok;
    return ok ? 0 : 1;
  }
  if (command == "delete") {
    int32_t study = 0, series = 0;
    std::vector<int32_t> ids;
    // The argument count is tested first, which makes the reads of argv[3] to argv[5] valid. A
    // series without a study is refused because series are looked up within their study.
    if (argc != 6 || !ParseId(argv[3], &study) || !ParseId(argv[4], &series) || !ParseIds(argv[5], &ids) ||
        (study == 0 && series != 0)) {
      return Usage();
    }
    // Nothing is deleted unless both tables loaded and every id was found, so one mistyped id
    // stops the whole request before any change.
    if (!Load(db) || !AllListed(db, study, series, ids)) return 1;
    LocalDbController c;
    bool ok;
    // The first 0 sets the level: "0 0 5" deletes study 5, "5 0 2" deletes series 2 of study 5,
    // and "5 2 1,3" deletes images 1 and 3 of that series.
    if (study == 0) {
      ok = c.DeleteStudyDB(db.StudyDB(), &db.tree, ids);
    } else if (series == 0) {
      ok = c.DeleteSeriesDB(db.StudyDB(), &db.tree, study, ids);
    } else {
      ok = c.DeleteImageDB(db.StudyDB(), &db.tree, study, series, ids);
    }
    return ok ? 0 : 1;
  }
  return Usage();
}
