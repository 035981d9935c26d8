/*
 * Holds the program's working state in one shared object: folders, settings, the equipment and
 * study databases, the selected equipment and the test being recorded. SetupFolders, LoadConfig
 * and LoadDB must run in that order, as each uses paths set before it. SelectEquipment then fixes
 * the equipment, SetupCurrentTestResult provides an open result, AddWorksheet numbers it and
 * writes its files, and FixedTestResult approves it. Listed results belong to the per-equipment
 * lists; m_current_test_result is a plain pointer into them and has to be cleared when its result
 * is destroyed.
 */
#include "store/AppController.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/DebugLog.h"
#include "core/PathController.h"
#include "core/PathInfo.h"
#include "core/StringHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "platform/sys/file_system.h"
#include "platform/sys/profile.h"
#include "store/EquipmentInfo.h"
#include "store/LocalDbController.h"
#include "store/RecordLayouts.h"
#include "store/ReferenceValueHandler.h"
#include "store/TestImageInfoTableHandler.h"
#include "store/TestInfoTableHandler.h"
#include "store/TestResultHandler.h"

AppController& AppController::GetInstance() {
  // Function-local static: constructed on first use (thread-safe), destroyed
  // at program exit.
  static AppController instance;
  return instance;
}

AppController::AppController() = default;

AppController::~AppController() { ClearTestResults(); }

void AppController::ClearTestResults() {
  // The lists cleared next own the result this points to, so the pointer goes first.
  m_current_test_result = nullptr;
  m_equipment_test_infos.clear();
  ClearAxialSelectImage();
}

void AppController::ClearAxialSelectImage() { m_axial_select_images.clear(); }

// shortName changes the text of item 1 alone, whose long name also covers the uniformity of item
// 2. An unknown item gives an empty text.
std::string GetTestItemName(int32_t item, bool shortName) {
  switch (item) {
    case 0: return "ノイズ";
    case 1: return shortName ? "平均CT値" : "平均CT値・均一性";
    case 2: return "均一性";
    case 3: return "スライス厚(アキシャル)";
    case 4: return "スライス厚(ヘリカル ビーズ)";
    case 5: return "スライス厚(ヘリカル コイン)";
    case 6: return "空間分解能(金属線)";
    case 7: return "空間分解能(繰返しパターン)";
    case 8: return "低コントラスト分解能 ";
    case 9: return "線量(CTDIw 16cm)";
    case 10: return "線量(CTDIw 32cm)";
    case 11: return "線量(CTDIfree air)";
    default: return "";
  }
}

namespace {
// The numbers matter beyond the name: FixedTestResult stores basic values for categories 0 and 2,
// but not for 1.
std::string CategoryName(int32_t category) {
  switch (category) {
    case 0: return "受入試験";
    case 1: return "不変性試験";
    case 2: return "準受入試験";
    default: return "";
  }
}
}  // namespace

// ---------------------------------------------------------------- start-up

namespace {
// Lets the table loaders tell a table that is not there, which may just mean a new database, from
// one that is there and fails to load.
bool Absent(const std::string& path) { return plat::GetEntryKind(path, false) == plat::EntryKind::kNone; }
// A database folder made and never written to: it holds nothing at all, so
// its table is not lost but not written yet.
bool NewFolder(const std::string& folder) {
  std::vector<plat::FolderEntry> entries;
  // A folder that is missing or cannot be listed does not count as new, so LoadDB goes on to the
  // real load and reports what that finds.
  return PathController::ExistFolder(folder) && plat::ListFolder(folder, &entries, false) && entries.empty();
}

// Before the first test neither test table is written; a table missing
// after that is lost.
bool NoTestRecordedYet(AppController& c) {
  // Files, memory and equipment records must all agree that no test exists. A single equipment
  // whose latest test number is 5 is enough to call the absent tables lost.
  if (!Absent(c.GetTestInfoTablePath()) || !Absent(c.GetTestImageInfoTablePath())) return false;
  if (c.m_last_test_no != 0 || !c.m_test_infos.empty()) return false;
  EquipmentInfoContainer& list = *c.m_equipment_manager.GetContainer();
  SerializeLock lock(list.GetCriticalSection(), true);
  for (EquipmentInfo* e : list.m_list)
    if (e->m_latest_test_no != 0) return false;
  return true;
}
}  // namespace

// root must end with a separator, because the folder names are appended to it directly: "C:\App\"
// gives "C:\App\Data". The values set here are defaults that LoadConfig may replace.
void AppController::SetupFolders(const std::string& root) {
  m_data_folder = FormatString("%s%s", root.c_str(), "Data");
  m_test_result_db_folder = FormatString("%s\\%s", m_data_folder.c_str(), "TestResultDB");
  m_study_db_folder = FormatString("%s\\%s", m_data_folder.c_str(), "StudyDB");
  m_receive_folder = root + "Tidebox";
  m_help_folder = root + "Help";
  m_conf_folder = root + "Conf";
  // The drive of root is the starting point for both the CSV and the import folder until the
  // settings name others.
  PathInfo location;
  location.SetFilePath(root);
  m_last_csv_folder = location.GetDrive();
  m_image_import_folder = location.GetDrive();
}

bool AppController::LoadConfig(const std::string& iniName) {
  DEBUG_LOG("called", "AppController::LoadConfig", "ini= %s", iniName.c_str());
  // Needs m_conf_folder, so SetupFolders must have run.
  m_ini_file_path = m_conf_folder + "\\" + iniName;
  // LoadAppConfig leaves a field alone when its key is missing or empty, so these presets survive
  // an incomplete settings file.
  m_config.m_data_folder = m_data_folder;
  m_config.m_csv_save_folder = m_last_csv_folder;
  m_config.m_image_import_folder = m_image_import_folder;
  m_config.LoadAppConfig(m_ini_file_path);
  if (!m_config.m_data_folder.empty()) m_data_folder = m_config.m_data_folder;
  if (!m_config.m_csv_save_folder.empty()) m_last_csv_folder = m_config.m_csv_save_folder;
  if (!m_config.m_image_import_folder.empty()) m_image_import_folder = m_config.m_image_import_folder;
  // Both database folders lie under the data folder, which the settings may just have moved, so
  // the paths made in SetupFolders are built again.
  m_test_result_db_folder = FormatString("%s\\%s", m_data_folder.c_str(), "TestResultDB");
  m_study_db_folder = FormatString("%s\\%s", m_data_folder.c_str(), "StudyDB");
  // The receive folder comes from a second settings file in the same folder; without an entry
  // there the default from SetupFolders stays.
  const std::string store =
      plat::GetPrivateProfileString("Receive", "StoreFolder", "", 260, m_conf_folder + "\\" + "Tidewell.ini");
  if (!store.empty()) m_receive_folder = store;
  return true;
}

// Returns false when any part failed, yet a failed equipment load or test table does not stop the
// steps after it. Failed studies or a failed correlation end the load early.
bool AppController::LoadDB() {
  static const char* const kName = "AppController::LoadDB";
  DEBUG_LOG("called", kName);
  LocalDbController db;
  // A new database (its folders made, nothing imported yet) is an empty
  // one, not a failure.
  const bool equipmentLoaded =
      NewFolder(m_test_result_db_folder) || db.LoadEquipmentDB(m_test_result_db_folder, &m_equipment_manager);
  if (!equipmentLoaded) DEBUG_LOG("[ERROR]", kName, "LoadEquipmentDB failed.");
  // Seeding comes before the correlation, so that the equipment is already listed under its former
  // id when studies are matched to it.
  if (!equipmentLoaded) SeedRebuiltEquipment();
  if (!NewFolder(m_study_db_folder) && !db.LoadStudyDB(m_study_db_folder, &m_study_db)) {
    DEBUG_LOG("[ERROR]", kName, "LoadStudyDB failed.");
    // Even without studies the seeded equipment gets its test numbers and flags back and is saved.
    if (!equipmentLoaded) TakeUpRebuiltEquipment();
    return false;
  }
  if (!db.CorrelateEquipmentAndStudy(&m_equipment_manager, &m_study_db)) {
    DEBUG_LOG("[ERROR]", kName, "CorrelateEquipmentAndStudy failed.");
    return false;
  }
  // Must precede UpdateEquipmentTestInfo, which reads a reference file just when the flag set in
  // here says that it exists.
  if (!equipmentLoaded) TakeUpRebuiltEquipment();
  bool ok = true;
  if (!UpdateEquipmentTestInfo()) {
    DEBUG_LOG("[ERROR]", kName, "UpdateEquipmentTestInfo failed.");
    ok = false;
  }
  // The test-image records are read even when the test table was not: a
  // later save would otherwise write a table without them.
  if (!LoadTestImageInfoTable()) {
    DEBUG_LOG("[ERROR]", kName, "LoadTestImageInfoTable failed.");
    ok = false;
  }
  return ok;
}

namespace {
// The identity texts as "Equipment.tbl" holds them (a reference file's block
// keeps the Station Name in 64 bytes).
void FitEquipmentTexts(EquipmentInfo* e) {
  using namespace record_layout::equipment;
  e->m_manufacturer = record_codec::CutText(e->m_manufacturer, kManufacturer.width);
  e->m_model_name = record_codec::CutText(e->m_model_name, kModelName.width);
  e->m_station_name = record_codec::CutText(e->m_station_name, kStationName.width);
}
}  // namespace

// Used when the equipment table could not be loaded: each numbered equipment folder is matched
// with the equipment block inside its reference files, and that equipment is listed again under
// the folder's number. Test numbers and flags are filled in later by TakeUpRebuiltEquipment.
void AppController::SeedRebuiltEquipment() {
  static const char* const kName = "AppController::SeedRebuiltEquipment";
  std::vector<plat::FolderEntry> entries;
  if (!plat::ListFolder(m_test_result_db_folder, &entries, false)) return;
  EquipmentInfoContainer& c = *m_equipment_manager.GetContainer();
  // Held over the whole scan, so that the checks for a used id or known texts still hold when the
  // equipment is added.
  SerializeLock lock(c.GetCriticalSection(), true);
  for (const plat::FolderEntry& entry : entries) {
    // Formatting the number again rejects names that merely begin with digits: "007" gives 7 and
    // back "007", while "7" and "007old" differ from their formatted form and are passed over.
    const int32_t id = std::atoi(entry.name.c_str());
    if (entry.kind != plat::EntryKind::kFolder || id <= 0 || FormatString("%03d", id) != entry.name ||
        c.GetEquipmentInfo(id) != nullptr) {
      continue;
    }
    // The basic value file is tried first and the accompanying document second; the first readable
    // one that carries the folder's id decides.
    for (const std::string& path : {GetBasicValueFilePath(id), GetAccompanyingDocFilePath(id)}) {
      auto block = std::make_unique<EquipmentInfo>();
      ReferenceValueList values;
      if (!PathController::ExistFile(path) || !ReferenceValueHandler().LoadReferenceValue(path, *block, values) ||
          block->GetId() != id) {
        continue;
      }
      FitEquipmentTexts(block.get());
      // Equipment with the same texts is listed already, so the second file is not tried either
      // and no double entry arises.
      if (c.FindSameEquipmentInfo(block->m_manufacturer, block->m_model_name, block->m_station_name) != nullptr) break;
      DEBUG_LOG("[WARNING]", kName, "equipment %d given back from %s", id, path.c_str());
      // release passes ownership to the container; block must not delete the object as well.
      c.AddEquipmentInfo(block.release());
      break;
    }
  }
}

// Completes equipment that was listed without its former record: latest test number, reference
// file flags and dates come from what lies on disk. The equipment table is then written, if at
// least one entry was completed.
void AppController::TakeUpRebuiltEquipment() {
  static const char* const kName = "AppController::TakeUpRebuiltEquipment";
  std::vector<TestInfo> tests;
  int32_t last = 0;
  // Read into a local list, because m_test_infos is filled later in LoadDB by
  // UpdateEquipmentTestInfo.
  if (PathController::ExistFile(GetTestInfoTablePath()))
    TestInfoTableHandler().LoadTestInfoTable(GetTestInfoTablePath(), tests, &last);
  EquipmentInfoContainer& c = *m_equipment_manager.GetContainer();
  bool taken = false;
  int32_t largestTested = 0;
  for (const TestInfo& t : tests) largestTested = std::max(largestTested, t.equipment_id);
  for (int32_t i = 0; i < c.GetCount(); ++i) {
    EquipmentInfo* e = c.GetByIndex(i);
    const int32_t id = e->GetId();
    // A set creation date marks an entry that has its record, and such an entry keeps its values.
    // Without a folder on disk there is nothing to take up.
    if (e->m_created != 0 || !PathController::ExistFolder(FormatString("%s\\%03d", m_test_result_db_folder.c_str(), id)))
      continue;
    // A reference file names the equipment it belongs to: a folder of other
    // texts is not taken up (the save keeps it aside).
    const std::string accompanying = GetAccompanyingDocFilePath(id), basic = GetBasicValueFilePath(id);
    bool same = true;
    // A file that is missing or unreadable says nothing against the match, but one readable file
    // with other texts is enough to refuse the folder.
    for (const std::string* path : {&accompanying, &basic}) {
      EquipmentInfo block;
      ReferenceValueList values;
      if (!PathController::ExistFile(*path) || !ReferenceValueHandler().LoadReferenceValue(*path, block, values)) continue;
      // The listed texts may have been cut to the table's widths, so the block is cut alike before
      // comparing.
      FitEquipmentTexts(&block);
      same &= block.m_manufacturer == e->m_manufacturer && block.m_model_name == e->m_model_name &&
              block.m_station_name == e->m_station_name;
    }
    if (!same) {
      DEBUG_LOG("[WARNING]", kName, "the folder of equipment %d belongs to other equipment", id);
      continue;
    }
    // Takes the largest number, whatever the row order: rows 3, 8 and 5 give 8.
    for (const TestInfo& t : tests)
      if (t.equipment_id == id) e->m_latest_test_no = std::max(e->m_latest_test_no, t.test_no);
    e->m_has_accompanying_doc = PathController::ExistFile(accompanying);
    e->m_has_basic_value = PathController::ExistFile(basic);
    // Setting the date also marks the entry as complete, so a further pass would skip it.
    e->m_created = GetPackedLocalTime(nullptr);
    e->m_updated = e->m_created;
    taken = true;
    DEBUG_LOG("[WARNING]", kName, "equipment %d rebuilt: latest test %d, accompanying %d, basic %d", id,
              e->m_latest_test_no, e->m_has_accompanying_doc ? 1 : 0, e->m_has_basic_value ? 1 : 0);
  }
  {
    // A new equipment never takes the id of tests whose equipment lost its studies.
    SerializeLock lock(c.GetCriticalSection(), true);
    // With tests of equipment 12 in the table the next id is at least 13, even if equipment 12
    // itself is no longer listed.
    c.m_next_id = std::max(c.m_next_id, largestTested + 1);
  }
  // A failed save is just logged; the rebuilt list stays usable in memory.
  if (taken && !SaveEquipmentInfo()) DEBUG_LOG("[ERROR]", kName, "SaveEquipmentInfo failed.");
}

// ---------------------------------------------------------------- selection

EquipmentInfo* AppController::FindEquipmentInfo(int32_t equipId) {
  return m_equipment_manager.GetContainer()->GetEquipmentInfo(equipId);
}

// Id 0 means no equipment and succeeds. An unknown id clears the selection fields too, but returns
// false.
bool AppController::SelectEquipment(int32_t equipId) {
  DEBUG_LOG("called", "AppController::SelectEquipment", "equip_id= %d", equipId);
  // Choosing the same equipment again keeps the open result and the worklist and reads nothing
  // from disk.
  if (equipId == m_current_equip_id) return true;
  if (equipId != 0) {
    if (EquipmentInfo* e = FindEquipmentInfo(equipId)) {
      EquipmentInfoContainer& c = *m_equipment_manager.GetContainer();
      {
        // The lock covers the container's own field alone and is released before the files are
        // read.
        SerializeLock lock(c.GetCriticalSection(), true);
        c.m_current_id = equipId;
      }
      // LoadTestResult and SetupEquipmentWorklist work on the current id and latest test number,
      // so these are set before either is called.
      m_current_equip_id = equipId;
      m_latest_test_no = e->m_latest_test_no;
      m_equipment_name = e->m_model_name;
      m_station_name = e->m_station_name;
      // The previous equipment's result never stays current for this one.
      m_current_test_result = nullptr;
      // The outcome is not passed on: equipment whose latest result cannot be read is still
      // selected, with no current result.
      if (m_latest_test_no > 0) LoadTestResult();
      SetupEquipmentWorklist();
      return true;
    }
  }
  m_current_equip_id = 0;
  m_latest_test_no = 0;
  m_equipment_name.clear();
  m_station_name.clear();
  return equipId == 0;
}

// Rebuilds the worklist from the studies of the current equipment. The entries are the same
// objects the study database holds, not copies.
bool AppController::SetupEquipmentWorklist() {
  std::vector<int32_t> ids;
  m_study_db.m_studies.GetDicomStudyInfoIdsOfEquipment(m_current_equip_id, ids);
  m_worklist.m_studies.Clear();
  // The studies belong to m_study_db, so the worklist must not free them.
  m_worklist.m_studies.OwnsRecords = false;
  for (int32_t id : ids) {
    DicomStudyInfo* study = m_study_db.GetDicomStudyInfo(id);
    if (study != nullptr) m_worklist.m_studies.AttachDicomStudyInfo(study);
  }
  return true;
}

// Makes sure there is a result that may still be changed. An open one is used again, and otherwise
// a new one is listed for the current equipment.
bool AppController::SetupCurrentTestResult() {
  static const char* const kName = "AppController::SetupCurrentTestResult";
  // A filled fix_date means approved, so further worksheets need a new result. The approved object
  // stays in its list, which owns it.
  if (m_current_test_result != nullptr && !m_current_test_result->fix_date.empty()) m_current_test_result = nullptr;
  if (m_current_test_result != nullptr) return true;
  TestResult* r = new (std::nothrow) TestResult();
  if (r == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "メモリエラー");
    return false;
  }
  r->equipment_id = m_current_equip_id;
  r->category = m_test_category;
  // On success the list owns r. On failure it was not taken, so it is deleted here.
  if (!AddTestResult(m_current_equip_id, r)) {
    DEBUG_LOG("[ERROR]", kName, "AddTestResult failed.");
    delete r;
    return false;
  }
  m_current_test_result = r;
  return true;
}

// Takes ownership of result exactly when it returns true; after false the caller still owns it.
// The list is kept in ascending test number, with a result not yet numbered (test_no 0) at the
// end.
bool AppController::AddTestResult(int32_t equipmentId, TestResult* result) {
  EquipmentTestInfo* entry = FindEquipmentTestInfo(equipmentId);
  if (entry == nullptr || result == nullptr) {
    DEBUG_LOG("[ERROR]", "AppController::AddTestResult", "データ不整合エラー");
    return false;
  }
  auto& list = entry->results;
  for (auto it = list.begin(); it != list.end(); ++it) {
    // Wrapping the same pointer a second time would delete it twice. AddWorksheet relies on this
    // branch when it numbers a result that is already listed.
    if (it->get() == result) return true;  // listed already: keeps its place
    if (result->test_no != 0 && (*it)->test_no == result->test_no) {
      // Another object with a listed number is not taken: the caller keeps it.
      DEBUG_LOG("[ERROR]", "AppController::AddTestResult", "test %d listed already", result->test_no);
      return false;
    }
  }
  if (result->test_no != 0) {
    // With 3, 7 and 0 listed, a result numbered 5 goes before the 7 and one numbered 9 goes before
    // the 0.
    for (auto it = list.begin(); it != list.end(); ++it) {
      if ((*it)->test_no > result->test_no || (*it)->test_no == 0) {  // an unsaved one stays last
        list.insert(it, std::unique_ptr<TestResult>(result));
        return true;
      }
    }
  }
  // Reached by an unsaved result, or by a number above all those listed when no unsaved one is
  // there.
  list.emplace_back(result);
  return true;
}

bool AppController::SaveEquipmentInfo() {
  if (LocalDbController().SaveEquipmentDB(m_test_result_db_folder, &m_equipment_manager, true)) return true;
  DEBUG_LOG("[ERROR]", "AppController::SaveEquipmentInfo", "SaveEquipmentDB failed.");
  return false;
}

// ---------------------------------------------------------------- names and paths

std::string AppController::GetEquipmentDisplayName() const {
  // Replaces the shown name only; m_equipment_name keeps the real one.
  return m_config.m_anonymous != 0 ? std::string("Anonymous") : m_equipment_name;
}

std::string AppController::GetTestCategoryName() const { return CategoryName(m_test_category); }

std::string AppController::GetTestInfoTablePath() const { return m_test_result_db_folder + "\\TestInfo.tbl"; }

std::string AppController::GetTestImageInfoTablePath() const {
  return m_test_result_db_folder + "\\TestImageInfo.tbl";
}

std::string AppController::GetAccompanyingDocFilePath(int32_t equipId) const {
  return FormatString("%s\\%03d\\%s", m_test_result_db_folder.c_str(), equipId, "AccompanyingDocInfo.dat");
}

std::string AppController::GetBasicValueFilePath(int32_t equipId) const {
  return FormatString("%s\\%03d\\%s", m_test_result_db_folder.c_str(), equipId, "BasicValueInfo.dat");
}

// Equipment 2 and test 15 give "002\015\TestResult.dat" below the result folder. Larger numbers
// are not cut, as %03d is a minimum width.
std::string AppController::GetTestResultFilePath(int32_t equipId, int32_t testNo) const {
  return FormatString("%s\\%03d\\%03d\\%s", m_test_result_db_folder.c_str(), equipId, testNo, "TestResult.dat");
}

// Built from m_latest_test_no and not from the current result, so that member must be right before
// this is used for loading or saving.
std::string AppController::GetCurrentTestResultFilePath() const {
  return GetTestResultFilePath(m_current_equip_id, m_latest_test_no);
}

std::string AppController::GetResultImagePath(int32_t equipId, int32_t testNo, int32_t item,
                                              int32_t thicknessUm) const {
  // Zero stands for a test not numbered yet, taken here as the one after m_last_test_no. For
  // equipment 2, test 15, item 3 and 5,000 micrometres the file name is "002_015_003_05000.png".
  if (testNo == 0) testNo = m_last_test_no + 1;
  return FormatString("%s\\%03d\\%03d\\%03d_%03d_%03d_%05d.png", m_test_result_db_folder.c_str(), equipId, testNo,
                      equipId, testNo, item, thicknessUm);
}

std::string AppController::GetCurrentResultImagePath() const {
  return GetResultImagePath(m_current_equip_id, m_latest_test_no, m_test_item, m_scan_thickness_um);
}

// One fixed name for the picture waiting to be recorded; AddWorksheet moves it to its final name.
std::string AppController::GetTemporaryResultImagePath() const {
  return m_test_result_db_folder + "\\$ResultImage.png";
}

// Strips the data folder, ignoring case, and gives an empty text for a path outside it. With
// "C:\App\Data" as data folder, "C:\App\Data\TestResultDB\TestInfo.tbl" becomes
// "\TestResultDB\TestInfo.tbl"; the leading separator stays.
std::string AppController::MakeRelativePath(const std::string& path) const {
  if (path.size() < m_data_folder.size()) return std::string();
  if (CompareNoCase(path.substr(0, m_data_folder.size()), m_data_folder) != 0) return std::string();
  return path.substr(m_data_folder.size());
}

// Needs no separator in between, because MakeRelativePath leaves one at the front.
std::string AppController::MakeAbsolutePath(const std::string& relative) const { return m_data_folder + relative; }

// ---------------------------------------------------------------- results

EquipmentTestInfo* AppController::FindEquipmentTestInfo(int32_t equipId) {
  for (auto& e : m_equipment_test_infos)
    if (e->equipment_id == equipId) return e.get();
  return nullptr;
}

EquipmentTestInfo* AppController::FindCurrentEquipmentTestInfo() { return FindEquipmentTestInfo(m_current_equip_id); }

// Relies on the order AddTestResult keeps: the last entry is the unsaved result if there is one,
// else the highest number. Null when the equipment has no entry or no results.
TestResult* AppController::GetLatestTestResult() {
  EquipmentTestInfo* e = FindCurrentEquipmentTestInfo();
  if (e == nullptr || e->results.empty()) return nullptr;
  return e->results.back().get();
}

// Gives one more than the largest number known from the counter, the equipment records and the
// test rows, then moves on past numbers whose folder exists. Numbers are shared by all equipment,
// not counted for each.
int32_t AppController::NextTestNumber() {
  int32_t largest = m_last_test_no;
  EquipmentInfoContainer& c = *m_equipment_manager.GetContainer();
  std::vector<int32_t> ids;
  {
    SerializeLock lock(c.GetCriticalSection(), true);
    for (EquipmentInfo* e : c.m_list) {
      largest = std::max(largest, e->m_latest_test_no);
      // Ids are collected under the lock so that the folder checks below can run without holding
      // it.
      ids.push_back(e->GetId());
    }
  }
  for (const TestInfo& t : m_test_infos) largest = std::max(largest, t.test_no);
  int32_t n = largest + 1;
  // A folder of that number left by earlier data would mix two tests.
  for (bool taken = true; taken && n < INT32_MAX;) {
    taken = false;
    for (int32_t id : ids) {
      // A hit under any equipment raises n and starts over with the first id, since the new number
      // must be free everywhere. If 16 exists for the second equipment, 17 is checked against the
      // first one again. The limit in the loop above keeps n from overflowing.
      if (PathController::ExistFolder(FormatString("%s\\%03d\\%03d", m_test_result_db_folder.c_str(), id, n))) {
        taken = true;
        ++n;
        break;
      }
    }
  }
  return n;
}

// Records one row of the current result. The first row also gives the result its number and enters
// it in the test table and the equipment record. With save set, the result file, the picture and
// the list of source images are written as well. An equipment must be selected and
// SetupCurrentTestResult called before.
bool AppController::AddWorksheet(int32_t item, int32_t subItem, int32_t thicknessUm, const std::string& text,
                                 bool save) {
  static const char* const kName = "AppController::AddWorksheet";
  DEBUG_LOG("called", kName, "item= %d, sub_item= %d, thickness= %d, save= %d", item, subItem, thicknessUm,
            save ? 1 : 0);
  TestResult* result = m_current_test_result;
  if (result == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "データ整合性エラー");
    return false;
  }
  // Taken once, so the test date, the equipment's update time and the result's update date of one
  // call agree.
  const PackedDateTime now = GetPackedLocalTime(nullptr);
  // A number other than 0 means that an earlier row, or a load, has registered this test already.
  if (result->test_no == 0) {
    const int32_t number = NextTestNumber();
    result->equipment_id = m_current_equip_id;
    result->test_no = number;
    // Both counters are set before the steps below: SaveTestInfoTable writes m_last_test_no into
    // the table, and the result file path is built from m_latest_test_no.
    m_last_test_no = number;
    m_latest_test_no = number;
    result->category = m_test_category;
    result->test_date = FormatPackedDate(now);
    // The result is normally listed already as unsaved; this call then confirms its place and
    // refuses a number that an entry before it uses.
    if (!AddTestResult(m_current_equip_id, result)) {
      DEBUG_LOG("[ERROR]", kName, "AddTestResult failed.");
      return false;
    }
    // The path is stored relative to the data folder, so the table does not depend on where that
    // folder lies.
    m_test_infos.push_back(TestInfo{number, m_current_equip_id, MakeRelativePath(GetCurrentTestResultFilePath())});
    if (!SaveTestInfoTable()) {
      DEBUG_LOG("[ERROR]", kName, "SaveTestInfoTable failed.");
      return false;
    }
    // This is the equipment SelectEquipment set in the container, found there by m_current_id.
    EquipmentInfo* e = m_equipment_manager.GetContainer()->GetCurrentEquipmentInfo();
    if (e == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "no current equipment");
      return false;
    }
    // NextTestNumber and NoTestRecordedYet both consult this field, so it is saved along with the
    // new table row.
    e->m_latest_test_no = number;
    e->m_updated = now;
    if (!SaveEquipmentInfo()) {
      DEBUG_LOG("[ERROR]", kName, "SaveEquipmentInfo failed.");
      return false;
    }
  }
  // The name is built from m_test_item and m_scan_thickness_um, not from the arguments, so those
  // members must agree with item and thicknessUm.
  const std::string imagePath = GetCurrentResultImagePath();
  result->rows.SetTestItemResult(TestItemResult{item, subItem, thicknessUm, text, MakeRelativePath(imagePath)});
  // Without save the row stays in memory until a later call with save, or SaveTestResult, writes
  // the whole result.
  if (!save) return true;
  result->update_date = FormatPackedDate(now);
  bool ok = true;
  if (!TestResultHandler().SaveTestResult(GetCurrentTestResultFilePath(), *result)) {
    // The other files are still written, but the recording is not reported
    // as done.
    DEBUG_LOG("[ERROR]", kName, "SaveTestResult failed.");
    ok = false;
  }
  // The row already names the final path, and here the waiting picture gets that name. If this
  // fails, no image records are added.
  if (!PathController::ReplaceFileA(GetTemporaryResultImagePath(), imagePath)) {
    DEBUG_LOG("[ERROR]", kName, "結果参照用ファイルのリネームエラー");
    return false;
  }
  // The three dose items keep no list of source images. ok is still false here if the result file
  // could not be written.
  if (item == 9 || item == 10 || item == 11) return ok;
  std::vector<TestImageRecord> records;
  // One record for each image used, with its full path; SaveTestImageInfoTable makes the paths
  // relative when it writes them.
  for (DicomImageInfo* image : m_test_images)
    records.push_back(TestImageRecord{result->test_no, item, thicknessUm, image->GetFullPath()});
  if (!m_test_image_info.AddTestImageInfoTableData(records)) {
    DEBUG_LOG("[ERROR]", kName, "AddTestImageInfoTableData failed.");
    return false;
  }
  if (!SaveTestImageInfoTable()) {
    DEBUG_LOG("[ERROR]", kName, "SaveTestImageInfoTable failed.");
    return false;
  }
  return ok;
}

bool AppController::IsExistTestItemResult() const {
  if (m_current_test_result == nullptr) {
    DEBUG_LOG("[ERROR]", "AppController::IsExistTestItemResult", "データ整合性エラー");
    // A missing result also answers true, so true alone does not prove that a row exists.
    return true;
  }
  // The sub item is not compared: a row with any sub item of this test and thickness counts.
  for (const TestItemResult& r : m_current_test_result->rows.Items())
    if (r.test_item == m_test_item && r.thickness_um == m_scan_thickness_um) return true;
  return false;
}

bool AppController::SaveTestResult() {
  if (m_current_test_result == nullptr) {
    DEBUG_LOG("[ERROR]", "AppController::SaveTestResult", "no current result");
    return false;
  }
  // Writes to the path of the latest test number, which AddWorksheet or SelectEquipment must have
  // set for this result.
  if (TestResultHandler().SaveTestResult(GetCurrentTestResultFilePath(), *m_current_test_result)) return true;
  DEBUG_LOG("[ERROR]", "AppController::SaveTestResult", "SaveTestResult failed.");
  return false;
}

// Reads the file of the latest test number into the newest listed result of the current equipment,
// or into a new one when none is listed. The result becomes current only after a successful read.
bool AppController::LoadTestResult() {
  static const char* const kName = "AppController::LoadTestResult";
  TestResult* target = GetLatestTestResult();
  bool made = false;
  if (target == nullptr) {
    target = new (std::nothrow) TestResult();
    if (target == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "メモリエラー");
      return false;
    }
    // The list takes the object before the file is read, so from here on a failure must remove it
    // through the list and not with delete.
    if (!AddTestResult(m_current_equip_id, target)) {
      DEBUG_LOG("[ERROR]", kName, "AddTestResult failed.");
      delete target;
      return false;
    }
    made = true;
  }
  if (TestResultHandler().LoadTestResult(GetCurrentTestResultFilePath(), *target)) {
    m_current_test_result = target;
    return true;
  }
  DEBUG_LOG("[ERROR]", kName, "LoadTestResult failed.");
  if (made) {
    // The empty result made for the load does not stay in the list.
    EquipmentTestInfo* entry = FindCurrentEquipmentTestInfo();
    if (entry != nullptr) {
      // Erasing destroys the object. No pointer to it is left behind, as m_current_test_result has
      // not been set to it.
      std::erase_if(entry->results, [target](const std::unique_ptr<TestResult>& r) { return r.get() == target; });
    }
  }
  return false;
}

// Reads the results of every table row whose equipment has an entry, leaving those already listed
// alone. The first failure ends the run, and results read until then stay listed.
bool AppController::LoadAllTestResult() {
  static const char* const kName = "AppController::LoadAllTestResult";
  bool result = false;
  for (const TestInfo& row : m_test_infos) {
    EquipmentTestInfo* entry = FindEquipmentTestInfo(row.equipment_id);
    if (entry == nullptr) {
      DEBUG_LOG("[WARNING]", kName, "test %d of unknown equipment %d passed over", row.test_no, row.equipment_id);
      continue;
    }
    // SelectEquipment may have loaded the newest test already; a second object with its number
    // would be refused by AddTestResult.
    bool listed = false;
    for (const auto& r : entry->results) listed |= r->test_no == row.test_no;
    if (listed) continue;
    TestResult* r = new (std::nothrow) TestResult();
    if (r == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "メモリエラー");
      return false;
    }
    result = TestResultHandler().LoadTestResult(GetTestResultFilePath(row.equipment_id, row.test_no), *r);
    // The load is tested first, so a result that could not be read is not listed. In both failures
    // r still belongs to this method.
    if (!result || !AddTestResult(row.equipment_id, r)) {
      DEBUG_LOG("[ERROR]", kName, "LoadTestResult failed.");
      delete r;
      return false;
    }
  }
  return result;
}

// Approves the current result by giving it a fix_date and saving it. From then on
// SetupCurrentTestResult starts a new result instead of reusing this one.
bool AppController::FixedTestResult() {
  static const char* const kName = "AppController::FixedTestResult";
  if (m_current_test_result == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "no current result");
    return false;
  }
  const int32_t category = m_current_test_result->category;
  // For these categories the measured values become the equipment's basic values. They are saved
  // before the approval, so a failure here leaves the result open.
  if ((category == 0 || category == 2) && !SaveBasicValue()) {
    DEBUG_LOG("[ERROR]", kName, "SaveBasicValue failed.");
    return false;
  }
  m_current_test_result->fix_date = FormatPackedDate(GetPackedLocalTime(nullptr));
  if (!SaveTestResult()) {
    // Not approved on disk: not approved in memory either.
    m_current_test_result->fix_date.clear();
    DEBUG_LOG("[ERROR]", kName, "SaveTestResult failed.");
    return false;
  }
  return true;
}

// Gives each listed equipment an entry for its results and reference values, then reads the test
// table. It can be called again: an equipment that has its entry keeps everything in it.
bool AppController::UpdateEquipmentTestInfo() {
  static const char* const kName = "AppController::UpdateEquipmentTestInfo";
  EquipmentInfoContainer& c = *m_equipment_manager.GetContainer();
  const int32_t n = c.GetCount();
  // With 3 entries and 5 equipment, two empty ones are added. Entries live on the heap, so
  // pointers to them stay valid when the list grows.
  while (static_cast<int32_t>(m_equipment_test_infos.size()) < n)
    m_equipment_test_infos.push_back(std::make_unique<EquipmentTestInfo>());
  bool ok = true;
  for (int32_t i = 0; i < n; ++i) {
    EquipmentInfo* e = c.GetByIndex(i);
    if (e == nullptr) {
      DEBUG_LOG("[ERROR]", kName, "データ整合性エラー");
      continue;
    }
    EquipmentTestInfo* entry = FindEquipmentTestInfo(e->GetId());
    if (entry != nullptr) continue;  // keeps its results and values
    for (auto& candidate : m_equipment_test_infos) {
      // An id of 0 marks an entry no equipment has taken yet.
      if (candidate->equipment_id == 0) {
        entry = candidate.get();
        break;
      }
    }
    if (entry == nullptr) break;
    entry->equipment_id = e->GetId();
    // A reference file that cannot be read leaves its list empty; the rest
    // (above all the test table and its counter) is still loaded.
    if (e->m_has_accompanying_doc && !LoadAccompanyingDoc(*entry)) {
      DEBUG_LOG("[ERROR]", kName, "LoadAccompanyingDoc failed.");
      ok = false;
    }
    if (e->m_has_basic_value && !LoadBasicValue(*entry)) {
      DEBUG_LOG("[ERROR]", kName, "LoadBasicValue failed.");
      ok = false;
    }
  }
  // Read last and for every call; without the table the answer is false whatever the reference
  // files gave.
  if (!LoadTestInfoTable()) {
    DEBUG_LOG("[ERROR]", kName, "LoadTestInfoTable failed.");
    return false;
  }
  return ok;
}

void AppController::DiscardCurrentTestResult() {
  // A numbered result has its row in the test table and must stay listed; just one that was never
  // numbered can be dropped.
  if (m_current_test_result == nullptr || m_current_test_result->test_no != 0) return;
  for (auto& entry : m_equipment_test_infos) {
    // Checking the last entry is enough, because AddTestResult keeps an unsaved result at the end.
    if (!entry->results.empty() && entry->results.back().get() == m_current_test_result) {
      // This destroys the result, so the pointer is reset before returning.
      entry->results.pop_back();
      break;
    }
  }
  m_current_test_result = nullptr;
}

bool AppController::LoadTestInfoTable() {
  const std::string path = GetTestInfoTablePath();
  if (Absent(path)) return NoTestRecordedYet(*this);  // else the table is lost
  int32_t last = 0;
  std::vector<TestInfo> rows;
  // Rows and counter go into locals first, so a failed read leaves those in memory unchanged.
  if (!TestInfoTableHandler().LoadTestInfoTable(path, rows, &last)) {
    DEBUG_LOG("[ERROR]", "AppController::LoadTestInfoTable", "LoadTestInfoTable failed.");
    return false;
  }
  m_test_infos = std::move(rows);
  m_last_test_no = last;
  return true;
}

bool AppController::SaveTestInfoTable() {
  if (TestInfoTableHandler().SaveTestInfoTable(GetTestInfoTablePath(), m_test_infos, m_last_test_no)) return true;
  DEBUG_LOG("[ERROR]", "AppController::SaveTestInfoTable", "SaveTestInfoTable failed.");
  return false;
}

bool AppController::LoadTestImageInfoTable() {
  static const char* const kName = "AppController::LoadTestImageInfoTable";
  // Cleared before anything can fail, so records of an earlier load do not remain after an error.
  m_test_image_info.Clear();
  // An absent table is accepted just while no test is recorded; otherwise the load below is
  // attempted and its failure reported.
  if (Absent(GetTestImageInfoTablePath()) && NoTestRecordedYet(*this)) return true;
  std::vector<TestImageRecord> records;
  if (!TestImageInfoTableHandler().LoadTestImageInfoTable(GetTestImageInfoTablePath(), records)) {
    DEBUG_LOG("[ERROR]", kName, "LoadTestImageInfoTable failed.");
    return false;
  }
  // The file holds paths relative to the data folder, while the records in memory hold full ones.
  for (TestImageRecord& r : records) r.path = MakeAbsolutePath(r.path);
  if (!m_test_image_info.AddTestImageInfoTableData(records)) {
    DEBUG_LOG("[ERROR]", kName, "AddTestImageInfoTableData failed.");
    return false;
  }
  return true;
}

bool AppController::SaveTestImageInfoTable() {
  if (m_test_image_info.Records().empty()) return true;
  // Works on a copy, because the records in memory must keep their full paths.
  std::vector<TestImageRecord> records = m_test_image_info.Records();
  for (TestImageRecord& r : records) r.path = MakeRelativePath(r.path);
  if (TestImageInfoTableHandler().SaveTestImageInfoTable(GetTestImageInfoTablePath(), records)) return true;
  DEBUG_LOG("[ERROR]", "AppController::SaveTestImageInfoTable", "SaveTestImageInfoTable failed.");
  return false;
}

bool AppController::UpdateTestImageInfoTable(const std::vector<std::string>& paths) {
  // Paths must be given in full, as the records in memory hold them.
  for (const std::string& p : paths) m_test_image_info.DeleteTestImageFile(p);
  if (SaveTestImageInfoTable()) return true;
  DEBUG_LOG("[ERROR]", "AppController::UpdateTestImageInfoTable", "SaveTestImageInfoTable failed.");
  return false;
}

// Finds the stored picture of a test and builds its caption. With allResults the test is chosen by
// column among the current equipment's rows, otherwise it is the current result. path and caption
// are changed only on success.
bool AppController::GetTestResultImagePath(int32_t item, int32_t thicknessUm, int32_t column, bool allResults,
                                           std::string& path, std::string& caption) {
  static const char* const kName = "AppController::GetTestResultImagePath";
  int32_t number = 0;
  if (allResults) {
    int32_t seen = 0;
    for (const TestInfo& t : m_test_infos) {
      if (t.equipment_id != m_current_equip_id) continue;
      // Columns count from 0 over the rows of this equipment alone: with rows of equipment 1, 2
      // and 1, column 1 for equipment 1 is the third row.
      if (seen++ == column) {
        number = t.test_no;
        break;
      }
    }
  } else if (m_current_test_result != nullptr) {
    number = m_current_test_result->test_no;
  }
  // Covers a column past the last test, no current result, and a current result without a number.
  if (number == 0) {
    DEBUG_LOG("[ERROR]", kName, "データ整合性エラー");
    return false;
  }
  EquipmentTestInfo* entry = FindCurrentEquipmentTestInfo();
  TestResult* result = nullptr;
  if (entry != nullptr)
    for (auto& r : entry->results)
      if (r->test_no == number) result = r.get();
  // The result object supplies the category for the caption, so a test that is in the table but
  // not loaded ends here.
  if (result == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "データ整合性エラー");
    return false;
  }
  // Item 2 has no picture of its own and shows the one of item 1, whose long name covers both.
  const int32_t imageItem = item == 2 ? 1 : item;
  std::string candidate = GetResultImagePath(m_current_equip_id, number, imageItem, thicknessUm);
  if (!PathController::ExistFile(candidate)) {
    // Falls back to a picture with the same name as a bitmap: "_05000.png" is looked for as
    // "_05000.bmp".
    const size_t dot = candidate.rfind('.');
    if (dot == std::string::npos) return false;
    candidate = candidate.substr(0, dot + 1) + "bmp";
    if (!PathController::ExistFile(candidate)) return false;
  }
  path = candidate;
  const std::string itemName = imageItem == 0 ? std::string("ノイズ") : GetTestItemName(imageItem, false);
  caption = FormatString("%s > %s > %s > %s", GetEquipmentDisplayName().c_str(), m_station_name.c_str(),
                         CategoryName(result->category).c_str(), itemName.c_str());
  return true;
}

// ---------------------------------------------------------------- reference values

bool AppController::SaveAccompanyingDoc() {
  static const char* const kName = "AppController::SaveAccompanyingDoc";
  EquipmentTestInfo* entry = FindCurrentEquipmentTestInfo();
  if (entry == nullptr || entry->equipment_id != m_current_equip_id) {
    DEBUG_LOG("[ERROR]", kName, "データ不整合エラー");
    return false;
  }
  // Values without a positive thickness are left out of the file but stay in the list in memory.
  ReferenceValueList written;
  for (const ReferenceValue& v : entry->accompanying_doc_values.Values())
    if (v.thickness_um > 0) written.Append(v);
  EquipmentInfo* e = m_equipment_manager.GetContainer()->GetCurrentEquipmentInfo();
  if (e == nullptr) return false;
  if (!ReferenceValueHandler().SaveReferenceValue(GetAccompanyingDocFilePath(m_current_equip_id), *e, written)) {
    DEBUG_LOG("[ERROR]", kName, "SaveReferenceValue failed.");
    return false;
  }
  // The file is written before the flag. The other way round, a failed write would leave a flag
  // that makes the next start look for a file that is not there.
  if (!e->m_has_accompanying_doc) {
    e->m_has_accompanying_doc = true;
    if (!SaveEquipmentInfo()) {
      DEBUG_LOG("[ERROR]", kName, "SaveEquipmentInfo failed.");
      return false;
    }
  }
  return true;
}

// Merges the rows of the current result into the equipment's basic values and writes the whole
// list. Called by FixedTestResult before it sets the approval date.
bool AppController::SaveBasicValue() {
  static const char* const kName = "AppController::SaveBasicValue";
  EquipmentTestInfo* entry = FindCurrentEquipmentTestInfo();
  if (entry == nullptr || entry->equipment_id != m_current_equip_id || m_current_test_result == nullptr) {
    DEBUG_LOG("[ERROR]", kName, "データ不整合エラー");
    return false;
  }
  // Existing values are not cleared first, so those of items this test did not cover are kept.
  for (const TestItemResult& row : m_current_test_result->rows.Items())
    entry->basic_values.SetReferenceValue(ReferenceValue{row.test_item, row.sub_item, row.thickness_um, row.value_text});
  EquipmentInfo* e = m_equipment_manager.GetContainer()->GetCurrentEquipmentInfo();
  if (e == nullptr) return false;
  if (!ReferenceValueHandler().SaveReferenceValue(GetBasicValueFilePath(m_current_equip_id), *e, entry->basic_values)) {
    DEBUG_LOG("[ERROR]", kName, "SaveReferenceValue failed.");
    return false;
  }
  // Saved once, when the first file exists; later calls find the flag set and leave the equipment
  // table alone.
  if (!e->m_has_basic_value) {
    e->m_has_basic_value = true;
    if (!SaveEquipmentInfo()) {
      DEBUG_LOG("[ERROR]", kName, "SaveEquipmentInfo failed.");
      return false;
    }
  }
  return true;
}

bool AppController::LoadAccompanyingDoc(EquipmentTestInfo& entry) {
  // The file also carries an equipment block, which is read into scratch and dropped: the
  // equipment table stays the source for those texts.
  EquipmentInfo scratch;
  ReferenceValueList values;
  if (!ReferenceValueHandler().LoadReferenceValue(GetAccompanyingDocFilePath(entry.equipment_id), scratch, values)) {
    DEBUG_LOG("[ERROR]", "AppController::LoadAccompanyingDoc", "LoadReferenceValue failed.");
    return false;
  }
  // Assigned after a successful read, so a failure leaves the entry's list as it was.
  entry.accompanying_doc_values = values;
  return true;
}

bool AppController::LoadBasicValue(EquipmentTestInfo& entry) {
  EquipmentInfo scratch;
  ReferenceValueList values;
  // entry.equipment_id selects the file, so UpdateEquipmentTestInfo sets it before calling this.
  if (!ReferenceValueHandler().LoadReferenceValue(GetBasicValueFilePath(entry.equipment_id), scratch, values)) {
    DEBUG_LOG("[ERROR]", "AppController::LoadBasicValue", "LoadReferenceValue failed.");
    return false;
  }
  entry.basic_values = values;
  return true;
}
