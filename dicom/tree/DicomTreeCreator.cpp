/*
 * Fills a DicomTreeManager in one of two ways: by walking the linked records of a DICOMDIR, or by
 * loading a list of files in parallel. The walk follows record offsets recursively and creates
 * patients, studies, series and images as it meets them. In the file import, the importing thread
 * starts the loads and deletes finished files, while each completion registers its own file in the
 * tree. A semaphore limits the parallel loads, m_section guards the counters and outcomes, and the
 * lists of the tree have their own locks. One object runs one import at a time, since the tree
 * pointer, the semaphore and the walk state are members.
 */
#include "dicom/tree/DicomTreeCreator.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/DebugLog.h"
#include "core/FileController.h"
#include "core/PathInfo.h"
#include "core/StringHelper.h"
#include "dicom/parse/DicomDictionary.h"
#include "dicom/parse/DicomElementReader.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomPatientInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "dicom/parse/DicomValueHelper.h"
#include "platform/sys/codepage.h"
#include "platform/sys/time.h"
QUINTARA_LOG_SOURCE("DicomTreeCreator.cpp");
namespace {

// The only value of the in-use flag that the walk accepts; a record with another value ends its
// chain.
constexpr uint16_t kRecordInUse = 0xFFFF;

// Directory records nest PATIENT > STUDY > SERIES > IMAGE, with a few more
// levels for other record types; a deeper nesting is a broken file, and
// following it would only use up the stack.
constexpr int kMaxDirectoryDepth = 32;

const char* const kCreateDicomDirTree = "DicomTreeCreator::CreateDicomDirTree";
const char* const kDecodeDicomDir = "DicomTreeCreator::DecodeDicomDir";
const char* const kCreateDicomFileTree = "DicomTreeCreator::CreateDicomFileTree";
const char* const kNotifyLoadDone = "DicomTreeCreator::DicomFileNotifyLoadDone";
const char* const kRegister = "DicomTreeCreator::RegisterDicomTreeManager";

// A Referenced File ID names a file at or below the DICOMDIR's folder. An
// absolute form (a leading separator, a drive or any colon) or a ".."
// component would let the DICOMDIR point anywhere on the machine, so such an
// ID is refused. The text is scanned as Shift-JIS, so a trail byte 0x5C is
// not taken for a separator; "/" counts as a separator as well, as it does
// for the file system.
bool IsFileIdInsideFolder(const std::string& fileId) {
  // An empty ID has no component that could lead out of the folder; the image path is then the
  // folder alone.
  if (fileId.empty()) return true;
  if (fileId[0] == '\\' || fileId[0] == '/') return false;
  std::string component;
  // Runs one step past the last character so that the final component is tested too: "A\.." is
  // refused at the end of the text. Only a component that is exactly ".." counts, so "A..B"
  // passes.
  for (size_t i = 0; i <= fileId.size(); ++i) {
    if (i == fileId.size() || fileId[i] == '\\' || fileId[i] == '/') {
      if (component == "..") return false;
      component.clear();
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(fileId[i]);
    if (c == ':') return false;
    component += fileId[i];
    // Takes the trail byte together with its lead byte, so the loop never looks at it alone. The
    // bound keeps a lead byte at the very end from reading past the text.
    if (plat::IsSjisLeadByte(c) && i + 1 < fileId.size()) component += fileId[++i];
  }
  return true;
}

}  // namespace

DicomTreeCreator::DicomTreeCreator() = default;

DicomTreeCreator::~DicomTreeCreator() = default;

int32_t DicomTreeCreator::GetRegisteredCount() {
  // The loading threads raise this count while an import runs, so even a plain read takes the
  // lock.
  SerializeLock lock(&m_section, true);
  return m_registered_count;
}

std::vector<int32_t> DicomTreeCreator::GetFileOutcomes() {
  SerializeLock lock(&m_section, true);
  // Returns a copy made under the lock; entry i belongs to paths[i] of the last file import.
  return m_outcomes;
}

int32_t DicomTreeCreator::GetPeakHeldFileCount() {
  SerializeLock lock(&m_section, true);
  return m_peak_held_files;
}

// --- DICOMDIR ----------------------------------------------------------------

bool DicomTreeCreator::CreateDicomDirTree(const std::string& path, DicomTreeManager* tree) {
  {
    SerializeLock lock(&m_section, true);
    // The walk does not raise this count, so it stays 0 after a DICOMDIR import.
    m_registered_count = 0;
  }
  m_tree = tree;
  if (tree == nullptr) {
    DEBUG_LOG("[ERROR]", kCreateDicomDirTree);
    return false;
  }

  // Declared before the file, so it is destroyed after it. It lives on the stack, hence the file
  // is told not to own its controllers.
  FileController controller;
  DicomFile file;
  file.SetOwnsControllers(false);
  file.SetFileController(&controller);
  if (!file.LoadDicomFile(path, &controller) || file.IsBusy() || !file.IsDicomDir()) {
    DEBUG_LOG("[ERROR]", kCreateDicomDirTree);
    return false;
  }

  BuildDicomDictionary();
  // The walk's decoder knows the buffer; its settings follow the file's
  // transfer syntax.
  DicomTinyDecoder decoder = file.GetDecoder();
  // Set on the local copy of the decoder, before any item is read with it.
  decoder.SetTransferSyntax(file.GetTransferSyntaxCode());

  const TagAddressMap& map = file.GetMap();
  uint32_t firstOffset = 0;
  if (!DicomElementReader(map, decoder.bigEndian).ReadUnsigned(kTagFirstRecordOffset, 4, firstOffset)) {
    DEBUG_LOG("[ERROR]", kCreateDicomDirTree);
    return false;
  }
  // Only the presence of this element is required; its value is not used, as the walk ends at a
  // next offset of 0.
  if (map.Find(kTagLastRecordOffset) == nullptr) {
    DEBUG_LOG("[ERROR]", kCreateDicomDirTree);
    return false;
  }

  // Without a record sequence the list stays empty. A first offset of 0 then gives an empty but
  // successful walk, and any other offset fails at its first lookup.
  TagAddressList items;
  bool recordsWhole = true;  // false when the file ends inside its records
  if (const TagAddress* sequence = map.Find(kTagDirectoryRecordSequence))
    decoder.GetItemAddressList(*sequence, items, &recordsWhole);
  // Records refer to each other by offset, so this map leads from an offset to the item. With
  // items at 400 and 900 it holds 400 -> 0 and 900 -> 1, and a next offset of 900 leads to
  // items[1]. If an offset occurs twice, emplace keeps the first.
  OffsetIndexMap offsets;
  for (size_t i = 0; i < items.size(); ++i)
    offsets.emplace(static_cast<uint32_t>(items[i].offset), static_cast<int32_t>(i));

  // These members are shared by all recursion levels of one walk, so they must be reset before
  // each walk, or records visited by an earlier one would look like a loop.
  m_visited_offsets.clear();
  m_walk_broken = false;
  m_walk_depth = 0;
  const bool walked =
      DecodeDicomDir(path, items, offsets, firstOffset, decoder, nullptr, nullptr, nullptr, nullptr);
  m_visited_offsets.clear();
  // A cut file lists only part of its records (and may cut one short): what
  // was read stays in the tree, but the listing is not complete.
  if (!recordsWhole)
    DEBUG_LOG("[ERROR]", kCreateDicomDirTree, "Directory records are cut short. [ %s ]", path.c_str());
  // A loop anywhere in the records makes the whole file suspect.
  return walked && !m_walk_broken && recordsWhole;
}

// Walks one chain of sibling records and calls itself for the lower level of each. The four parent
// pointers are passed by value: a PATIENT record sets patient for its lower level and for later
// siblings, while whatever a lower chain creates is forgotten on return. False means that this
// chain broke off; records created before that stay in the tree.
bool DicomTreeCreator::DecodeDicomDir(const std::string& path, const TagAddressList& items,
                                      const OffsetIndexMap& offsets, uint32_t offset, DicomTinyDecoder& decoder,
                                      DicomPatientInfo* patient, DicomStudyInfo* study, DicomSeriesInfo* series,
                                      DicomImageInfo* image) {
  if (m_walk_depth >= kMaxDirectoryDepth) {
    DEBUG_LOG("[ERROR]", kDecodeDicomDir, "Directory records nest too deep. [ %s ]", path.c_str());
    // Callers ignore the result of a lower chain, so this flag is what carries the failure up to
    // CreateDicomDirTree.
    m_walk_broken = true;
    return false;
  }
  // Lowers the depth on every way out, including the early returns in the loop. The depth
  // therefore counts open calls, not records.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(m_walk_depth);

  // Image paths are the DICOMDIR's folder followed by the Referenced File ID.
  const std::string folder = PathInfo(path).GetFolderPath();

  while (offset != 0) {
    auto found = offsets.find(offset);
    // An offset that is not the start of a listed item cannot be followed, so the chain ends as
    // failed.
    if (found == offsets.end() || found->second < 0) {
      DEBUG_LOG("[ERROR]", kDecodeDicomDir);
      return false;
    }
    // The set covers the whole walk, not just this chain. A record whose next offset is its own
    // fails on the second visit, and so does one reached from two parents. This guarantees that
    // the walk ends, as each item is handled at most once.
    if (!m_visited_offsets.insert(offset).second) {
      DEBUG_LOG("[ERROR]", kDecodeDicomDir, "Directory records loop at offset %u. [ %s ]", offset, path.c_str());
      m_walk_broken = true;
      return false;
    }

    TagAddressList elements;
    TagAddressMap record;
    if (decoder.DecodeItem(&elements, &record, items[static_cast<size_t>(found->second)]) == 0) {
      DEBUG_LOG("[ERROR]", kDecodeDicomDir);
      return false;
    }
    const DicomElementReader r(record, decoder.bigEndian);

    uint32_t inUse = 0;
    if (!r.ReadUnsigned(kTagRecordInUseFlag, 2, inUse) || inUse != kRecordInUse) {
      DEBUG_LOG("[ERROR]", kDecodeDicomDir);
      return false;
    }
    uint32_t next = 0;
    uint32_t lower = 0;
    if (!r.ReadUnsigned(kTagNextRecordOffset, 4, next) ||
        !r.ReadUnsigned(kTagLowerLevelOffset, 4, lower)) {
      DEBUG_LOG("[ERROR]", kDecodeDicomDir);
      return false;
    }
    // The step to the next sibling is taken before the record is handled, so skipped and refused
    // records still lead on to the next one.
    offset = next;
    if (record.Find(kTagDirectoryRecordType) == nullptr) {
      DEBUG_LOG("[ERROR]", kDecodeDicomDir);
      return false;
    }
    const std::string type = r.Text(kTagDirectoryRecordType);

    // A record whose parent level is missing (a STUDY before any PATIENT, and
    // so on) has nothing to attach to: it is skipped with its lower level.
    bool walkLower = true;
    if (CompareNoCase(type, "PATIENT") == 0) {
      const TagAddress* sex = record.Find(kTagPatientSex);
      // A missing element gives -1, the same value a study starts with.
      const int sexCode = sex == nullptr ? -1 : GetPatientSexCode(sex->value, sex->length);
      DicomPatientInfo* created =
          m_tree->m_patients.CreateDicomPatientInfo(r.Text(kTagPatientId), r.Text(kTagPatientName), sexCode);
      if (created != nullptr) patient = created;
    } else if (CompareNoCase(type, "STUDY") == 0) {
      if (patient == nullptr) {
        walkLower = false;
      } else {
        DicomStudyInfoContainer& studies = m_tree->m_studies;
        // Held from the lookup through the last field, so no other user of this lock sees a
        // half-filled study. The add inside takes the same lock again, so it must allow re-entry
        // by the same thread.
        SerializeLock lock(studies.GetCriticalSection(), true);
        studies.m_patient_info_id = patient->m_patient_info_id;
        DicomStudyInfo* s = studies.CreateDicomStudyInfo(r.Text(kTagStudyInstanceUid));
        if (s != nullptr) {
          // The fields are written for a study that was already in the list as well, so the latest
          // record with the same UID wins. RegisterDicomTreeManager differs: it fills only a new
          // study.
          s->StudyID = r.Text(kTagStudyId);
          s->SetStudyDate(r.Text(kTagStudyDate));
          s->SetStudyTime(r.Text(kTagStudyTime));
          s->StudyDescription = r.Text(kTagStudyDescription);
          s->Modality = r.Text(kTagModality);
          s->AccessionNumber = r.Text(kTagAccessionNumber);
          s->PatientID = patient->PatientID;
          s->PatientName = patient->PatientName;
          s->PatientSexCode = patient->PatientSexCode;
          // Needed for a study that was found by its UID: it does not pass through the add, which
          // stamps the patient id only on new ones.
          s->m_patient_info_id = patient->m_patient_info_id;
          study = s;
        }
      }
    } else if (CompareNoCase(type, "SERIES") == 0) {
      if (study == nullptr) {
        walkLower = false;
      } else {
        DicomSeriesInfoContainer& list = study->m_series;
        SerializeLock lock(list.GetCriticalSection(), true);
        // Set on the list before the create call, because lists pass their ids on to the records
        // they add.
        list.m_patient_info_id = study->m_patient_info_id;
        list.m_study_info_id = study->m_study_info_id;
        DicomSeriesInfo* s = list.CreateDicomSeriesInfo(r.Text(kTagSeriesInstanceUid));
        if (s != nullptr) {
          r.ReadIs(kTagSeriesNumber, s->SeriesNumber);
          s->SetSeriesDate(r.Text(kTagSeriesDate));
          s->SetSeriesTime(r.Text(kTagSeriesTime));
          s->Modality = r.Text(kTagModality);
          s->BodyPartExamined = r.Text(kTagBodyPartExamined);
          s->SeriesDescription = r.Text(kTagSeriesDescription);
          s->m_patient_info_id = study->m_patient_info_id;
          s->m_study_info_id = study->m_study_info_id;
          series = s;
        }
      }
    } else if (CompareNoCase(type, "IMAGE") == 0) {
      const std::string fileId = r.Text(kTagReferencedFileId);
      if (series == nullptr) {
        walkLower = false;
      } else if (!IsFileIdInsideFolder(fileId)) {
        // Only this image is dropped; the chain goes on and its result stays unaffected.
        DEBUG_LOG("[ERROR]", kDecodeDicomDir, "Referenced File ID leaves the DICOMDIR folder. [ %s ]",
                  fileId.c_str());
      } else {
        DicomImageInfoContainer& list = series->m_images;
        SerializeLock lock(list.GetCriticalSection(), true);
        list.m_patient_info_id = series->m_patient_info_id;
        list.m_study_info_id = series->m_study_info_id;
        list.m_series_info_id = series->m_series_info_id;
        DicomImageInfo* i = list.CreateDicomImageInfo(r.Text(kTagReferencedSopInstanceUid));
        if (i != nullptr) {
          i->FromDicomDir = 1;
          r.ReadIs(kTagInstanceNumber, i->InstanceNumber);
          // No separator is inserted, and IDs that begin with one were refused above, so the
          // folder text has to end with it.
          i->SetFilePath(folder + fileId);
          i->m_patient_info_id = series->m_patient_info_id;
          i->m_study_info_id = series->m_study_info_id;
          i->m_series_info_id = series->m_series_info_id;
          image = i;
        }
      }
    }

    // A failure below ends only that chain.
    if (walkLower && lower != 0)
      DecodeDicomDir(path, items, offsets, lower, decoder, patient, study, series, image);
  }
  return true;
}

// --- list of files -------------------------------------------------------------

bool DicomTreeCreator::CreateDicomFileTree(const std::vector<std::string>& paths, DicomTreeManager* tree) {
  {
    SerializeLock lock(&m_section, true);
    m_registered_count = 0;
    m_peak_held_files = 0;
    // One slot per path, made before any load starts, because a completion writes to the slot
    // given by its key.
    m_outcomes.assign(paths.size(), kOutcomeNone);
  }
  if (paths.empty()) {
    DEBUG_LOG("[ERROR]", kCreateDicomFileTree);
    return false;
  }
  std::vector<DicomFile*> files(paths.size(), nullptr);
  // One permit is taken for each file before it is created. It comes back exactly once: from the
  // completion, or from one of the two failure branches below.
  m_semaphore = new (std::nothrow) LoadSemaphore(kMaxParallelLoads);
  if (m_semaphore == nullptr) {
    DEBUG_LOG("[ERROR]", kCreateDicomFileTree);
    return false;
  }
  // Set before the first load, since the completions read it on their own threads. It may be null;
  // each file is then refused at registration.
  m_tree = tree;
  // The dictionary is complete before the first parallel parse.
  BuildDicomDictionary();

  // Slots of the files whose loads may still run.
  std::vector<size_t> running;
  for (size_t i = 0; i < paths.size(); ++i) {
    m_semaphore->acquire();
    plat::Sleep(1);
    // Files are let go as soon as their loads have ended, so a long list
    // never holds more than a handful of file buffers.
    ReleaseFinishedFiles(files, running, false);

    DicomFile* file = nullptr;
    try {
      file = new DicomFile();
      file->SetOwnsControllers(true);
    } catch (const std::bad_alloc&) {
      file = nullptr;
    }
    if (file == nullptr) {
      DEBUG_LOG("[ERROR]", kCreateDicomFileTree);
      // No load was started, so no completion would return the permit. Lost permits would add up
      // until acquire blocked for good. The outcome of this path stays kOutcomeNone.
      m_semaphore->release();
      continue;
    }
    // Listener and slot are set before the load starts, because the completion may come at once.
    file->SetListener(this);
    files[i] = file;
    running.push_back(i);
    {
      SerializeLock lock(&m_section, true);
      // Counts files that still exist, including those whose load has ended but which have not
      // been deleted yet.
      m_peak_held_files = std::max(m_peak_held_files, static_cast<int32_t>(running.size()));
    }
    // A failed start is taken to bring no completion, so the outcome, the object and the permit
    // are all settled here.
    if (!file->AsyncLoadDicomFile(static_cast<int32_t>(i), PathInfo(paths[i]))) {
      DEBUG_LOG("[ERROR]", kCreateDicomFileTree);
      {
        SerializeLock lock(&m_section, true);
        m_outcomes[i] = kOutcomeUnreadable;
      }
      delete file;
      files[i] = nullptr;
      // This slot was pushed last in the same pass, so it is the one removed.
      running.pop_back();
      m_semaphore->release();
    }
  }

  // Waits for the remaining loads. This must come before the semaphore is deleted, as a running
  // completion still releases it, and before the sort, as it may still add records.
  while (!ReleaseFinishedFiles(files, running, true)) {
  }

  delete m_semaphore;
  m_semaphore = nullptr;
  // Parallel loads end in no fixed order, so images were added in the order of their completion
  // and not in that of the paths.
  if (tree != nullptr) tree->SortAllSeriesAndImages();  // without a tree every file was refused
  for (DicomFile*& file : files) {
    delete file;
    file = nullptr;
  }
  // Says that the list was worked through, not that anything was registered; that is told by the
  // outcomes and the registered count.
  return true;
}

// Deletes the files whose loads have ended and closes up the running list in place. With running =
// {4, 5, 6} and only file 5 ended, slots 4 and 6 are kept and the result is false. True means that
// no load is left.
bool DicomTreeCreator::ReleaseFinishedFiles(std::vector<DicomFile*>& files, std::vector<size_t>& running,
                                            bool pause) {
  size_t kept = 0;
  for (size_t k = 0; k < running.size(); ++k) {
    const size_t slot = running[k];
    DicomFile* file = files[slot];
    const FileController* controller = file->GetFileController();
    const int32_t state = controller == nullptr ? FileController::kStateFailed : controller->GetLoadState();
    // kStateComplete is left out on purpose: the completion accepts that state and may still be
    // using the file. A file without a controller counts as failed and is deleted.
    if (state == FileController::kStateSucceeded || state == FileController::kStateFailed) {
      // Its completion has returned: its records (if any) are in the tree.
      delete file;
      files[slot] = nullptr;
    } else {
      running[kept++] = slot;
    }
    // Keeps the waiting loop in CreateDicomFileTree from spinning; it sleeps once for each slot
    // looked at.
    if (pause) plat::Sleep(1);
  }
  running.resize(kept);
  return running.empty();
}

// Completion of one load, called on the loading thread. It sorts the file into one outcome,
// registers it if it qualifies, stores the outcome under key (the index of the path), and then
// gives back first the bytes and then the permit.
void DicomTreeCreator::DicomFileNotifyLoadDone(int32_t key, DicomFile* file, void* /*user*/) {
  // Only a whole CT image is registered: a Part-10 file that is cut (a
  // receiver still writing it) parses up to the cut, and without its pixel
  // data it must neither be registered nor be taken for a finished file.
  int32_t outcome = kOutcomeUnreadable;
  const FileController* controller = file == nullptr ? nullptr : file->GetFileController();
  const int32_t state = controller == nullptr ? -1 : controller->GetLoadState();
  if (state == FileController::kStateComplete || state == FileController::kStateSucceeded) {
    const uint8_t* data = controller->GetData();
    const int64_t size = controller->GetByteCount();
    // A Part-10 file has a 128-byte preamble followed by "DICM", so 132 bytes are the least that
    // can be tested. The mark decides how an unusable file is reported: with it as incomplete,
    // without it as not DICOM.
    const bool part10 = data != nullptr && size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0;
    const TagAddressMap& map = file->GetMap();
    if (file->IsBusy()) {
      outcome = part10 ? kOutcomeIncomplete : kOutcomeNotDicom;
    } else if (map.Find(kTagSopClassUid) == nullptr) {
      outcome = part10 ? kOutcomeIncomplete : kOutcomeNotDicom;
    } else if (file->GetSopClassIndex() != kSopClassCtImage) {
      outcome = kOutcomeNoCtImage;
    } else if (map.Find(kTagPixelData) == nullptr) {
      outcome = kOutcomeIncomplete;
      DEBUG_LOG("[WARNING]", kNotifyLoadDone, "no pixel data: [ %s ]", file->GetPathInfo().GetFullPath().c_str());
    } else {
      // Set before the call, because registration writes an outcome only for success and for a
      // second copy; its other refusals keep this value.
      outcome = kOutcomeNotRegistered;
      RegisterDicomTreeManager(file, m_tree, &outcome);
    }
  }
  if (outcome == kOutcomeRegistered) {
    SerializeLock lock(&m_section, true);
    ++m_registered_count;
  } else {
    DEBUG_LOG("[ERROR]", kNotifyLoadDone);
  }
  {
    SerializeLock lock(&m_section, true);
    // The key is checked against the slots, so one outside the list changes nothing.
    if (key >= 0 && static_cast<size_t>(key) < m_outcomes.size()) m_outcomes[static_cast<size_t>(key)] = outcome;
  }
  // The records hold copies of everything they need: the file's bytes can go
  // at once, before the loading thread hands its slot on. (The file object
  // itself is deleted by the importing thread when the load has ended.)
  if (FileController* controller = file == nullptr ? nullptr : file->GetFileController()) controller->Release();
  // The last step: from here the importing thread may start another file. The semaphore still
  // exists, as it is deleted only after every load has reached a final state.
  if (m_semaphore != nullptr) m_semaphore->release();
}

// Copies the fields of one loaded CT image into study, series and image records. Several loading
// threads may be in here at once. At each level the lookup and the creation share one lock, so two
// files of the same series end up under one record. No patient record is made; the patient's data
// are kept in the study.
bool DicomTreeCreator::RegisterDicomTreeManager(DicomFile* file, DicomTreeManager* tree, int32_t* outcome) {
  if (tree == nullptr || file == nullptr) {
    DEBUG_LOG("[ERROR]", kRegister);
    return false;
  }
  const FileController* controller = file->GetFileController();
  const int32_t state = controller == nullptr ? -1 : controller->GetLoadState();
  // Applies the completion's conditions again, so a direct call refuses the same files.
  if (state != FileController::kStateComplete && state != FileController::kStateSucceeded) {
    DEBUG_LOG("[ERROR]", kRegister);
    return false;
  }
  const TagAddressMap& map = file->GetMap();
  if (file->IsBusy() || map.Find(kTagSopClassUid) == nullptr || file->GetSopClassIndex() != kSopClassCtImage) {
    DEBUG_LOG("[ERROR]", kRegister);
    return false;
  }
  BuildDicomDictionary();
  const int code = file->GetTransferSyntaxCode();
  // Matters for binary numbers such as Rows: 512 is stored as the bytes 00 02 in little-endian
  // order, which would read as 2 in the other order.
  const bool bigEndian = code == kExplicitVrBigEndian || code == kImplicitVrBigEndian;
  const DicomElementReader fields(map, bigEndian);

  const std::string manufacturer = fields.Text(kTagManufacturer);
  const std::string modelName = fields.Text(kTagManufacturerModelName);
  const std::string stationName = fields.Text(kTagStationName);
  const std::string fullPath = file->GetPathInfo().GetFullPath();

  // Study: under the study list's lock.
  if (map.Find(kTagStudyInstanceUid) == nullptr) {
    DEBUG_LOG("[ERROR]", kRegister, "StudyInstanceUID does not exist. [ %s ]", fullPath.c_str());
    return false;
  }
  DicomStudyInfo* study = nullptr;
  {
    DicomStudyInfoContainer& studies = tree->m_studies;
    SerializeLock lock(studies.GetCriticalSection(), true);
    const std::string uid = fields.Text(kTagStudyInstanceUid);
    study = studies.FindDicomStudyInfo(uid);
    // Only the first file of a study fills these fields; later files with the same UID leave them
    // unchanged.
    if (study == nullptr) {
      study = studies.CreateDicomStudyInfo(uid);
      if (study == nullptr) {
        DEBUG_LOG("[ERROR]", kRegister);
        return false;
      }
      study->PatientName = fields.Text(kTagPatientName);
      study->PatientID = fields.Text(kTagPatientId);
      const TagAddress* sex = map.Find(kTagPatientSex);
      study->PatientSexCode = sex == nullptr ? -1 : GetPatientSexCode(sex->value, sex->length);
      study->SetStudyDate(fields.Text(kTagStudyDate));
      study->SetStudyTime(fields.Text(kTagStudyTime));
      study->StudyID = fields.Text(kTagStudyId);
      study->AccessionNumber = fields.Text(kTagAccessionNumber);
      study->StudyDescription = fields.Text(kTagStudyDescription);
      study->PatientAge = fields.Text(kTagPatientAge);
      study->Manufacturer = manufacturer;
      study->ManufacturerModelName = modelName;
      study->StationName = stationName;
    }
  }
  // The study is used from here on without the list's lock, so no study may be removed while an
  // import runs.
  const int32_t studyId = study->m_study_info_id;

  // Series: under the study's series list lock.
  if (map.Find(kTagSeriesInstanceUid) == nullptr) {
    DEBUG_LOG("[ERROR]", kRegister, "SeriesInstanceUID does not exist. [ %s ]", fullPath.c_str());
    return false;
  }
  DicomSeriesInfo* series = nullptr;
  {
    DicomSeriesInfoContainer& list = study->m_series;
    SerializeLock lock(list.GetCriticalSection(), true);
    const std::string uid = fields.Text(kTagSeriesInstanceUid);
    series = list.FindDicomSeriesInfo(uid);
    if (series == nullptr) {
      // The list must carry the study id before it creates the series.
      list.m_study_info_id = studyId;
      series = list.CreateDicomSeriesInfo(uid);
      if (series == nullptr) {
        DEBUG_LOG("[ERROR]", kRegister);
        return false;
      }
      series->Modality = fields.Text(kTagModality);
      fields.ReadIs(kTagSeriesNumber, series->SeriesNumber);
      series->SetSeriesDate(fields.Text(kTagSeriesDate));
      series->SetSeriesTime(fields.Text(kTagSeriesTime));
      series->SeriesDescription = fields.Text(kTagSeriesDescription);
      series->BodyPartExamined = fields.Text(kTagBodyPartExamined);
      series->PatientPosition = fields.Text(kTagPatientPosition);
      series->m_study_info_id = studyId;
    }
  }

  // Image: under the series' image list lock.
  if (map.Find(kTagSopInstanceUid) == nullptr) {
    DEBUG_LOG("[ERROR]", kRegister, "SOPInstanceUID does not exist. [ %s ]", fullPath.c_str());
    return false;
  }
  DicomImageInfoContainer& images = series->m_images;
  // Unlike the two locks above, this one is held to the end of the function. The image is in the
  // list before its fields are filled, and the lock covers that time.
  SerializeLock lock(images.GetCriticalSection(), true);
  const std::string uid = fields.Text(kTagSopInstanceUid);
  // If the same file is listed twice, the first load registers it and the second ends here with
  // kOutcomeFound, without raising the registered count.
  if (images.FindDicomImageInfo(uid) != nullptr) {  // a second copy; the completion logs
    if (outcome != nullptr) *outcome = kOutcomeFound;
    return false;
  }
  images.m_study_info_id = studyId;
  images.m_series_info_id = series->m_series_info_id;
  DicomImageInfo* image = images.CreateDicomImageInfo(uid);
  if (image == nullptr) {
    DEBUG_LOG("[ERROR]", kRegister);
    return false;
  }
  // Taken from the series, so all images of a series created here share the position read from its
  // first file.
  image->PatientPosition = series->PatientPosition;
  image->TransferSyntaxCode = code;
  image->SopClassIndex = kSopClassCtImage;
  fields.ReadIs(kTagInstanceNumber, image->InstanceNumber);
  {
    const std::string types = fields.TrimmedBytes(kTagImageType);
    if (map.Find(kTagImageType) != nullptr) SplitDicomValues(image->ImageType, types.data(), types.size());
  }
  image->PatientOrientation = fields.Text(kTagPatientOrientation);
  // The counts follow DICOM: two spacings, six direction cosines (three for the row, three for the
  // column) and three coordinates.
  fields.ReadDsList(kTagPixelSpacing, 2, image->PixelSpacing);
  fields.ReadDsList(kTagImageOrientationPatient, 6, image->ImageOrientationPatient);
  fields.ReadDsList(kTagImagePositionPatient, 3, image->ImagePositionPatient);
  fields.ReadDs(kTagSliceThickness, image->SliceThickness);
  fields.ReadDs(kTagSliceLocation, image->SliceLocation);
  if (map.Find(kTagPhotometricInterpretation) != nullptr)
    image->PhotometricInterpretation = fields.TrimmedBytes(kTagPhotometricInterpretation);
  uint32_t value = 0;
  // A two-byte value is at most 65535, so the cast cannot turn negative. If the read fails, the
  // field keeps its initial value.
  if (fields.ReadUnsigned(kTagRows, 2, value)) image->Rows = static_cast<int32_t>(value);
  if (fields.ReadUnsigned(kTagColumns, 2, value)) image->Columns = static_cast<int32_t>(value);
  fields.ReadDs(kTagGantryDetectorTilt, image->GantryDetectorTilt);
  fields.ReadDs(kTagTableHeight, image->TableHeight);
  fields.ReadDs(kTagKvp, image->KVP);
  fields.ReadDs(kTagReconstructionDiameter, image->ReconstructionDiameter);
  fields.ReadIs(kTagExposureTime, image->ExposureTime);
  fields.ReadIs(kTagXRayTubeCurrent, image->XRayTubeCurrent);
  if (map.Find(kTagConvolutionKernel) != nullptr) image->ConvolutionKernel = fields.Text(kTagConvolutionKernel);
  // Stays below the geometry fields, because a value stored after this call could not enter the
  // centre.
  image->UpdateImageCenterPosition();
  // Assigns only the PathInfo part of the image; the fields filled above are not touched.
  static_cast<PathInfo&>(*image) = file->GetPathInfo();
  image->m_study_info_id = studyId;
  image->m_series_info_id = series->m_series_info_id;
  // Written last, so kOutcomeRegistered means that the record is complete.
  if (outcome != nullptr) *outcome = kOutcomeRegistered;
  return true;
}
