// Fills a DicomTreeManager with patients, studies, series and images, either
// from a DICOMDIR (its directory records are walked through their offsets)
// or from a list of files (each read and parsed on a worker thread, at most
// four at a time, and every CT image registered under its study, series and
// image UIDs). One creator serves one call at a time.
#pragma once
#include <cstdint>
#include <map>
#include <semaphore>
#include <set>
#include <string>
#include <vector>

#include "core/CriticalSection.h"
#include "dicom/parse/DicomFile.h"
#include "dicom/parse/DicomTinyDecoder.h"
#include "dicom/parse/TagAddress.h"

class DicomTreeManager;
class DicomPatientInfo;
class DicomStudyInfo;
class DicomSeriesInfo;
class DicomImageInfo;

class DicomTreeCreator : public IDicomFileNotify {
 public:
  // Files in flight during a list load.
  static constexpr int kMaxParallelLoads = 4;
  using LoadSemaphore = std::counting_semaphore<kMaxParallelLoads>;

  DicomTreeCreator();
  ~DicomTreeCreator() override;
  DicomTreeCreator(const DicomTreeCreator&) = delete;
  DicomTreeCreator& operator=(const DicomTreeCreator&) = delete;

  // Called by each file on its loading thread: registers the file and hands
  // its semaphore count back.
  void DicomFileNotifyLoadDone(int32_t key, DicomFile* file, void* user) override;

  // Reads the DICOMDIR at path and adds its records to the tree; true when
  // the root chain of records was walked to its end.
  bool CreateDicomDirTree(const std::string& path, DicomTreeManager* tree);

  // Loads and registers every file, then sorts the tree's series and images.
  // Returns only when every load has ended. False only for an empty list or
  // when the loads cannot be set up; true whatever became of single files.
  bool CreateDicomFileTree(const std::vector<std::string>& paths, DicomTreeManager* tree);

  // Images registered by the current or last list load.
  int32_t GetRegisteredCount();

  // What became of each file of the last list load.
  enum FileOutcome : int32_t {
    kOutcomeNone = 0,           // not loaded
    kOutcomeRegistered = 1,     // a CT image, now in the tree
    kOutcomeFound = 2,          // a CT image that was in the tree already
    kOutcomeNoCtImage = 3,      // read whole and parsed: no CT image
    kOutcomeNotDicom = 4,       // read whole, no DICOM data set in it
    kOutcomeIncomplete = 5,     // a Part-10 file that does not parse whole (being written, cut)
    kOutcomeUnreadable = 6,     // the file could not be read
    kOutcomeNotRegistered = 7,  // a CT image that could not be registered (a UID missing)
  };
  // One outcome per path, in the order of the list.
  std::vector<int32_t> GetFileOutcomes();

  // The largest number of loaded files held at once during the last list
  // load. A file is let go as soon as its load has ended, so this stays near
  // the number of parallel loads however long the list is.
  int32_t GetPeakHeldFileCount();

 private:
  // File offset of a directory record's item -> its index in the item list.
  using OffsetIndexMap = std::map<uint32_t, int32_t>;

  // Walks one chain of sibling records starting at offset; each record's
  // lower level is walked by a recursive call. True when the chain ends with
  // offset 0.
  bool DecodeDicomDir(const std::string& path, const TagAddressList& items, const OffsetIndexMap& offsets,
                      uint32_t offset, DicomTinyDecoder& decoder, DicomPatientInfo* patient,
                      DicomStudyInfo* study, DicomSeriesInfo* series, DicomImageInfo* image);

  // Registers one parsed image file (on its loading thread); *outcome (when
  // given) tells a registered, a found and a refused image apart.
  bool RegisterDicomTreeManager(DicomFile* file, DicomTreeManager* tree, int32_t* outcome = nullptr);

  // Deletes the files of the given slots whose loads have ended and drops
  // those slots from the list; returns true when none is left running.
  // With pause, sleeps 1 ms after looking at each file.
  bool ReleaseFinishedFiles(std::vector<DicomFile*>& files, std::vector<size_t>& running, bool pause);

  LoadSemaphore* m_semaphore = nullptr;  // only during a list load
  DicomTreeManager* m_tree = nullptr;     // not owned
  CriticalSection m_section;              // guards the two counts
  int32_t m_registered_count = 0;
  int32_t m_peak_held_files = 0;
  std::vector<int32_t> m_outcomes;  // by list index, under m_section
  // Record offsets already met in the current DICOMDIR walk: an offset met
  // twice means that the chains loop.
  std::set<uint32_t> m_visited_offsets;
  bool m_walk_broken = false;  // a loop or a runaway nesting was met
  int m_walk_depth = 0;        // chains being walked, one inside the other
};
