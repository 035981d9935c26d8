// The study database and the equipment registry on disk:
//
//   TestResultDB\Equipment.tbl             the registry
//   TestResultDB\NNN\                      one folder per equipment ("%03d")
//   StudyDB\Study.tbl                      the studies
//   StudyDB\<Study ID>_<ts>\Series.tbl     the series of a study
//   ...\<Series Number>_<ts>\Image.tbl     the images of a series
//   ...\<Instance Number>_<ts>.dcm         the registered copy of each file
//
// (ts: the record's registration time, "%04d%02d%02d%02d%02d%02d.%03d").
// A new study or series is built in its folder with ".$tmp" appended and put
// in place by one rename; a new image is copied to its name with ".$tmp"
// appended and then moved. A save that fails part-way leaves every record it
// stamped either in place or new again (stamp 0, its file the one it came
// from), and removes what it created for them, so the next save puts them in
// place.
//
// A study, series or image that cannot be loaded (its table refused, its
// folder or file missing) is passed over with a "[WARNING]"; its slot is
// kept and written back by every later save of its table, so it comes back
// once the cause is gone.
//
// Locks are taken in the order registry, study list, series list, image
// list. A save holds a list's lock only to read its size and fetch a record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/PackedDateTime.h"

class DicomImageInfo;
class DicomSeriesInfo;
class DicomStudyInfo;
class DicomTreeManager;
class EquipmentInfo;
class EquipmentManager;
struct ImageRecord;
struct SeriesRecord;
struct StudyRecord;

class LocalDbController {
 public:
  static constexpr const char* kEquipmentTableName = "Equipment.tbl";
  static constexpr const char* kStudyTableName = "Study.tbl";
  static constexpr const char* kSeriesTableName = "Series.tbl";
  static constexpr const char* kImageTableName = "Image.tbl";

  LocalDbController() = default;
  virtual ~LocalDbController() = default;

  // The registry from folder\"Equipment.tbl" (folder: TestResultDB).
  bool LoadEquipmentTable(const std::string& folder, EquipmentManager* manager);
  // New equipment folders, then "Equipment.tbl" when something changed
  // (touchAll: every entry counts as changed). An empty registry writes nothing.
  bool SaveEquipmentTable(const std::string& folder, EquipmentManager* manager, bool touchAll);

  // The study tree from folder\"Study.tbl" (folder: StudyDB) and below.
  bool LoadStudyTable(const std::string& folder, DicomTreeManager* tree);
  bool LoadSeriesTable(const std::string& studyFolder, DicomStudyInfo* study);
  bool LoadImageTable(const std::string& seriesFolder, DicomSeriesInfo* series);
  // New studies, series and images onto the disk; each table is written
  // when one of its records was new, or always with force.
  bool SaveStudyTable(const std::string& folder, DicomTreeManager* tree, bool force);
  bool SaveSeriesTable(const std::string& studyFolder, DicomStudyInfo* study, bool force);
  bool SaveImageTable(const std::string& seriesFolder, DicomSeriesInfo* series, bool force);

  // Remove from the tree and from the disk. folder: StudyDB.
  bool DeleteStudyDB(const std::string& folder, DicomTreeManager* tree, const std::vector<int32_t>& studyIds);
  bool DeleteSeriesDB(const std::string& folder, DicomTreeManager* tree, int32_t studyId,
                      const std::vector<int32_t>& seriesIds);
  bool DeleteImageDB(const std::string& folder, DicomTreeManager* tree, int32_t studyId, int32_t seriesId,
                     const std::vector<int32_t>& imageIds);

  // Assigns every study, series and image to the equipment whose three texts
  // equal its study's; without one, to the first equipment that matches them
  // (an empty text of the study matches any), adding equipment that is not
  // known yet.
  bool CorrelateEquipmentAndStudy(EquipmentManager* manager, DicomTreeManager* tree);

  // The top levels as the application controller calls them; a failure is
  // logged under these names too.
  bool LoadEquipmentDB(const std::string& testResultFolder, EquipmentManager* manager);
  bool SaveEquipmentDB(const std::string& testResultFolder, EquipmentManager* manager, bool touchAll);
  bool LoadStudyDB(const std::string& studyFolder, DicomTreeManager* tree);
  bool SaveStudyDB(const std::string& studyFolder, DicomTreeManager* tree, bool force);

  static std::string MakeEquipmentFolderName(const EquipmentInfo* equipment);
  static std::string MakeStudyFolderName(const DicomStudyInfo* study);
  static std::string MakeSeriesFolderName(const DicomSeriesInfo* series);
  static std::string MakeImageFileName(const DicomImageInfo* image);

  // A text as it may stand in a file name: characters a Windows file name
  // cannot hold (\ / : * ? " < > | and control characters) and bytes that
  // start no valid CP932 character become "_"; two-byte characters stay
  // whole, also with a 0x5C or 0x7C second byte.
  static std::string SanitizeFileName(const std::string& text);

  // The study's texts as its slot of "Study.tbl" holds them: each cut to its
  // field's width after its last whole character. Folder names, the
  // equipment texts and the table take the texts in this form, so that they
  // still agree after the next load. The Study Instance UID is left whole:
  // the import finds a study by the UID its files carry.
  static void FitStudyTexts(DicomStudyInfo* study);

  // The field mapping between the tree's records and the table slots.
  static void ToRecord(DicomStudyInfo* study, StudyRecord* record);
  static void FromRecord(const StudyRecord& record, DicomStudyInfo* study);
  static void ToRecord(const DicomSeriesInfo* series, SeriesRecord* record);
  static void FromRecord(const SeriesRecord& record, DicomSeriesInfo* series);
  static void ToRecord(const DicomImageInfo* image, ImageRecord* record);
  static void FromRecord(const ImageRecord& record, DicomImageInfo* image);

  // A registration stamp: the current time, but at least 1 ms after the last
  // one issued in this process.
  static PackedDateTime IssueStamp();
  // t moved on by ms milliseconds (calendar-correct).
  static PackedDateTime AddMilliseconds(PackedDateTime t, int64_t ms);
};
