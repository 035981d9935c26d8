// The one process-wide hub of the main application: it owns the settings,
// the equipment registry, the study trees, the images of the current
// measurement, the test results and reference values, and the folder paths;
// every page works through it.
//
// Paths keep the program's form (CP932, "\" separators); a folder taken from
// the system goes through plat::FromSystemPath first, so comparisons never
// meet "/" and "\" for one separator.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ImageAnalysis.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/RoiInfo.h"
#include "analysis/RoiInfoContainer.h"
#include "dicom/image/RawImageContainer.h"
#include "dicom/tree/DicomTreeManager.h"
#include "store/AppConfig.h"
#include "store/EquipmentManager.h"
#include "store/ReferenceValue.h"
#include "store/TestImageInfo.h"
#include "store/TestResult.h"
#include "store/UserPrompt.h"

class DicomImageInfo;
class EquipmentInfo;
class PlaneImage;

// One equipment's results (ascending by test number, an unsaved one only
// last) and its two lists of reference values. Results are owned here.
struct EquipmentTestInfo {
  int32_t equipment_id = 0;
  std::vector<std::unique_ptr<TestResult>> results;
  ReferenceValueList accompanying_doc_values;
  ReferenceValueList basic_values;
};

// An image of the axial slice-thickness selection.
struct AxialSelectImage {
  std::string study_id;  // the study's Study ID, copied
  int32_t series_number = 0;
  DicomImageInfo* image = nullptr;  // not owned
};

// TestItemType display name; short_name gives "平均CT値" for item 1.
std::string GetTestItemName(int32_t item, bool shortName);

class AppController {
 public:
  // The single instance of the program, created on the first call and
  // destroyed at exit.
  static AppController& GetInstance();

  // Tests make a fresh controller of their own.
  AppController();
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Start-up, in this order. root: the installation folder with a trailing
  // backslash.
  void SetupFolders(const std::string& root);
  bool LoadConfig(const std::string& iniName);
  bool LoadDB();

  // Selection.
  bool SelectEquipment(int32_t equipId);
  bool SetupEquipmentWorklist();
  EquipmentInfo* FindEquipmentInfo(int32_t equipId);
  bool SetupCurrentTestResult();
  // Files a result into its equipment's list; the list takes ownership when
  // the result is not listed yet (a listed result keeps its place).
  bool AddTestResult(int32_t equipmentId, TestResult* result);
  bool SaveEquipmentInfo();

  // Results (test table, result files, test images).
  bool AddWorksheet(int32_t item, int32_t subItem, int32_t thicknessUm, const std::string& text, bool save);
  bool SaveTestResult();
  bool LoadTestResult();
  bool LoadAllTestResult();
  bool FixedTestResult();
  bool UpdateEquipmentTestInfo();
  void DiscardCurrentTestResult();
  EquipmentTestInfo* FindCurrentEquipmentTestInfo();
  EquipmentTestInfo* FindEquipmentTestInfo(int32_t equipId);
  TestResult* GetLatestTestResult();
  bool LoadTestInfoTable();
  bool SaveTestInfoTable();
  bool LoadTestImageInfoTable();
  bool SaveTestImageInfoTable();
  bool UpdateTestImageInfoTable(const std::vector<std::string>& paths);
  bool GetTestResultImagePath(int32_t item, int32_t thicknessUm, int32_t column, bool allResults,
                              std::string& path, std::string& caption);

  // Reference values.
  bool SaveAccompanyingDoc();
  bool SaveBasicValue();
  bool LoadAccompanyingDoc(EquipmentTestInfo& entry);
  bool LoadBasicValue(EquipmentTestInfo& entry);

  // Every result and the axial selection go (at exit, and for tests).
  void ClearTestResults();
  void ClearAxialSelectImage();

  // Names.
  std::string GetEquipmentDisplayName() const;
  std::string GetTestCategoryName() const;

  // Paths.
  std::string GetTestInfoTablePath() const;
  std::string GetTestImageInfoTablePath() const;
  std::string GetAccompanyingDocFilePath(int32_t equipId) const;
  std::string GetBasicValueFilePath(int32_t equipId) const;
  std::string GetTestResultFilePath(int32_t equipId, int32_t testNo) const;
  std::string GetCurrentTestResultFilePath() const;
  std::string GetResultImagePath(int32_t equipId, int32_t testNo, int32_t item, int32_t thicknessUm) const;
  std::string GetCurrentResultImagePath() const;
  std::string GetTemporaryResultImagePath() const;
  std::string MakeRelativePath(const std::string& path) const;
  std::string MakeAbsolutePath(const std::string& relative) const;

  std::string GetTestResultDbFolder() const { return m_test_result_db_folder; }
  std::string GetStudyDbFolder() const { return m_study_db_folder; }
  std::string GetImageImportFolder() const { return m_image_import_folder; }
  std::string GetLastCsvFolder() const { return m_last_csv_folder; }
  std::string GetStationName() const { return m_station_name; }

  void AppendTestImage(DicomImageInfo* image) { m_test_images.push_back(image); }
  // The i-th point list of the engine's graph data, or null.
  const PointProfile* GetGraphPoints(int32_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= m_analysis.graphProfiles.size()) return nullptr;
    return &m_analysis.graphProfiles[static_cast<size_t>(i)];
  }
  // True when the current result holds a row of m_test_item at
  // m_scan_thickness_um (any sub-item); with no current result an "[ERROR]"
  // is logged and it counts as true. The result panel asks before recording.
  bool IsExistTestItemResult() const;

  // Test image selection (the image selection page's Next, Select, Release).
  // Validates the images for m_test_item, fills m_test_images and takes the
  // scan condition; a refusal is told through the prompt, empties
  // m_test_images and gives false. Item 3 uses the axial selection instead
  // of the arguments.
  bool CheckImage(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& imageIds);
  bool IsMeasurableImage(const DicomImageInfo* image) const;
  void SetupScanCondition(const DicomImageInfo* image);
  // Axial slice thickness: up to four images taken one by one. reason is 0
  // when the image is accepted, else the code of the refusal (1 to 6).
  bool CheckAxialImage(const DicomImageInfo* image, const std::string& studyIdText, int32_t& reason) const;
  bool AddAxialSelectImage(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& imageIds);
  // Deletes the entries at these indices; the list is consumed (emptied).
  void DeleteAxialSelectImage(std::vector<int32_t>& indices);
  // Loads m_test_images as raw images and planes; firstPlaneId receives the
  // id of the first image's plane.
  bool LoadTestImage(int32_t& firstPlaneId);

  // Measurement of m_test_item on m_test_images: values, rows, m_error_no.
  bool Analysis();
  bool CalculateNoise();
  bool CalculateMeanCtAndUniformity();
  bool CalculateThicknessAxial();
  bool CalculateThicknessHelical(int32_t item);
  bool CalculateSpatialResolution();
  // Appends the item's default ROIs (centres in mm from the image centre).
  void GetDefaultRoiInfo(std::vector<RoiInfo>& rois, int32_t item) const;
  // Moves a rectangle onto the largest object of the plane.
  void SearchObjectCenter(int32_t item, const PlaneImage* plane, RoiInfo& roi) const;
  bool SearchHelicalObjectCenter(int32_t item, int32_t count, RoiInfo& roi);
  bool GetRectImageBuffer(int32_t item, int32_t index, double angle);
  bool GetCircleImageBuffer(int32_t item, int32_t index);
  bool GetCircleImageBufferSeries(int32_t item, int32_t count);
  bool GetThicknessAxialRoiAngle(std::vector<double>& angles) const;
  double GetSliceInterval() const;
  // Records m_result_value1/2 as the worksheet rows of m_test_item.
  bool RecordWorksheet();

  // CSV output; the target is replaced only once the new file is whole.
  bool SaveTestItemCsv(const std::string& path);
  bool SaveWorksheetCsv(const std::string& path, const std::string& worksheetText);
  bool SaveThicknessAxialCsv(const std::string& path);
  bool SaveThicknessHelicalCsv(const std::string& path);
  bool SaveSpatialResolutionCsv(const std::string& path);
  void MakeCsvHeaderBuffer(std::string& out, bool worksheet) const;
  // The row builders take copies: m_analysis keeps its curves for a second
  // save.
  static std::string AppendCsvPairRows(PointProfile pairs, bool numbered);
  static std::string AppendCsvColumnRows(std::vector<PointProfile> curves, bool numbered);

  // The received-files folder and the database (StudyDB, TestResultDB) lie
  // apart: neither holds the other. The import reads everything below the
  // received-files folder and deletes what it is done with, so nested
  // folders would lose the database; the program refuses them at start.
  // False with the message to show (which two folders, and why) when they
  // are nested.
  bool CheckFolderSettings(std::string* message) const;

  // Image import and management.
  // Registers what the receiver left in m_receive_folder and deletes the
  // files it is done with (registered, found, or no CT image in a file read
  // whole); a file that cannot be read or is not whole yet stays (listed in
  // *kept when given). Refused while the folders are nested (see
  // CheckFolderSettings).
  bool ImportDicomDir(int32_t& files, int32_t& registered, std::vector<std::string>* kept = nullptr);
  // Every file below the folder, except what lies under a name that starts
  // with "." (such as the receiver's ".tw-*.part" files still being written):
  // that is neither read nor counted.
  bool AddDicomImageFolder(const std::string& folder, int32_t& files, int32_t& registered,
                           std::vector<std::string>& found, std::vector<int32_t>* outcomes = nullptr);
  bool AddDicomImageFile(std::vector<std::string>& paths, bool isDicomDir, int32_t& files, int32_t& registered);
  bool DeleteDicomImage(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& ids, bool& deleted);
  bool PostDicomImageManagement(bool saveStudyTable);
  bool GetDeleteImageList(int32_t studyId, int32_t seriesId, const std::vector<int32_t>& ids);
  bool CheckDeleteImage(bool& used, std::vector<std::string>& paths);

  // Opens "Help.pdf" of the help folder, or says that it is missing.
  void OpenHelp();

  // The prompts and the desktop; with none set, the default answer is taken
  // and the text logged.
  void SetUserPrompt(IUserPrompt* prompt) { m_prompt = prompt; }
  void SetShell(IShell* shell) { m_shell = shell; }
  IUserPrompt::Answer Prompt(const std::string& text, IUserPrompt::Buttons buttons, IUserPrompt::Icon icon,
                             IUserPrompt::Answer defaultAnswer);

  // Members are public: the pages read and set them directly.
  std::string m_equipment_name;
  std::string m_station_name;
  int32_t m_current_equip_id = 0;
  int32_t m_latest_test_no = 0;
  int32_t m_test_category = -1;
  int32_t m_test_item = -1;
  int32_t m_scan_kv = 0;
  int32_t m_scan_ma = 0;
  int32_t m_scan_exposure_ms = 0;
  std::string m_scan_kernel;
  int32_t m_scan_fov_um = 0;
  int32_t m_scan_thickness_um = 0;
  double m_result_value1 = 0.0;
  double m_result_value2 = 0.0;
  TestResult* m_current_test_result = nullptr;  // owned by its equipment's list
  std::vector<DicomImageInfo*> m_test_images;    // not owned
  std::vector<std::unique_ptr<AxialSelectImage>> m_axial_select_images;
  std::vector<std::unique_ptr<EquipmentTestInfo>> m_equipment_test_infos;  // stable: pages keep pointers
  std::vector<TestInfo> m_test_infos;
  TestImageInfo m_test_image_info;
  int32_t m_last_test_no = 0;
  std::vector<std::vector<std::string>> m_result_rows;
  bool m_equipment_list_changed = false;
  int32_t m_error_no = 0;
  EquipmentManager m_equipment_manager;
  // Every registered study with its series and images; owns them.
  DicomTreeManager m_study_db;
  // The studies of the current equipment: refers to studies of m_study_db.
  DicomTreeManager m_worklist;
  std::string m_data_folder;
  std::string m_test_result_db_folder;
  std::string m_study_db_folder;
  std::string m_help_folder;
  std::string m_conf_folder;
  std::string m_receive_folder;
  std::string m_last_csv_folder;
  std::string m_image_import_folder;
  std::string m_ini_file_path;
  AppConfig m_config;
  // Decoded images of the current measurement or preview.
  RawImageContainer m_raw_images;
  // The planes made from them, which the image views show.
  PlaneImageContainer m_plane_images;
  // The ROIs placed by the current analysis, in placing order.
  RoiInfoContainer m_rois;
  ImageAnalysis m_analysis;

 private:
  IUserPrompt* m_prompt = nullptr;  // not owned
  IShell* m_shell = nullptr;        // not owned

  // The number a new test takes: one more than every number issued or
  // recorded, and never one whose folder exists already.
  int32_t NextTestNumber();
  // After "Equipment.tbl" could not be read, before the studies are
  // assigned again: each equipment folder whose reference file names it
  // (the file's block holds its id and three texts) gives that equipment
  // back under its id, so its studies find it by their texts.
  void SeedRebuiltEquipment();
  // After "Equipment.tbl" could not be read, the registry was rebuilt from
  // the studies. An entry whose folder holds earlier data takes it up: its
  // latest test from "TestInfo.tbl", its file flags from the files there;
  // then the table is written anew (an unreadable one is kept beside it).
  void TakeUpRebuiltEquipment();
};
