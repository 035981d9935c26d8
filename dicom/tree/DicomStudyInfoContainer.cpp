/*
 * Wraps the generic record list with the rules for studies: lookup by UID, creation, selection,
 * the ids of one equipment, and sorting. OwnsRecords splits the lists in two kinds: an owning list
 * creates and adds, a referring list only attaches. Finding and creating rely on the caller's
 * lock, so a find and the add after it count as one step.
 */
#include "dicom/tree/DicomStudyInfoContainer.h"

#include "core/DebugLog.h"
#include "dicom/tree/DicomStudyInfo.h"
QUINTARA_LOG_SOURCE("DicomStudyInfoContainer.cpp");
DicomStudyInfoContainer::DicomStudyInfoContainer() = default;

DicomStudyInfoContainer::~DicomStudyInfoContainer() { Clear(); }

int32_t DicomStudyInfoContainer::AddDicomStudyInfo(DicomStudyInfo* study) {
  if (!OwnsRecords) return 0;
  // The patient id comes from the list, so the caller sets the list's m_patient_info_id before
  // adding.
  return AddRecord(study, [this](DicomStudyInfo* s) { s->m_patient_info_id = m_patient_info_id; });
}

int32_t DicomStudyInfoContainer::AttachDicomStudyInfo(DicomStudyInfo* study) {
  if (OwnsRecords) return 0;
  return AttachRecord(study);
}

DicomStudyInfo* DicomStudyInfoContainer::FindDicomStudyInfo(const std::string& studyInstanceUid) {
  return FindRecord([&](const DicomStudyInfo& s) { return s.StudyInstanceUID == studyInstanceUid; });
}

DicomStudyInfo* DicomStudyInfoContainer::CreateDicomStudyInfo(const std::string& studyInstanceUid) {
  if (!OwnsRecords) return nullptr;
  DicomStudyInfo* study = FindDicomStudyInfo(studyInstanceUid);
  if (study != nullptr) return study;
  // The study enters the list and gets its id before its UID is set. Until then a search for the
  // UID would miss it, which is why the caller holds the lock over the whole call.
  study = NewRecord();
  if (study == nullptr) return nullptr;
  AddDicomStudyInfo(study);
  study->StudyInstanceUID = studyInstanceUid;
  return study;
}

void DicomStudyInfoContainer::RemoveDicomStudyInfo(int32_t studyId) { RemoveRecord(studyId); }

DicomStudyInfo* DicomStudyInfoContainer::GetDicomStudyInfo(int32_t studyId) { return LookUpRecord(studyId); }

int32_t DicomStudyInfoContainer::GetDicomStudyInfoIndex(int32_t studyId) { return IndexOfRecord(studyId); }

DicomStudyInfo* DicomStudyInfoContainer::GetCurrentDicomStudyInfo() { return CurrentRecord(); }

void DicomStudyInfoContainer::SetCurrentDicomStudyInfoId(int32_t studyId) {
  const int32_t previous = SetCurrentRecordId(studyId);
  DEBUG_LOG("called", "DicomStudyInfoContainer::SetCurrentDicomStudyInfoId", "study_info_id= %d, prev= %d",
            studyId, previous);
}

void DicomStudyInfoContainer::SetCurrentDicomStudyInfoIndex(int32_t index) {
  DEBUG_LOG("called", "DicomStudyInfoContainer::SetCurrentDicomStudyInfoIndex", "study_info_index= %d", index);
  SelectRecordAtIndex(index, [index](const DicomStudyInfo& study, int32_t previous) {
    DEBUG_LOG("[DEBUG]", "DicomStudyInfoContainer::SetCurrentDicomStudyInfoIndex",
              "study_info_id= %d, prev= %d, study#= %s, index= %d", study.m_study_info_id, previous,
              study.StudyID.c_str(), index);
  });
}

int32_t DicomStudyInfoContainer::GetDicomStudyInfoIdsOfEquipment(int32_t equipmentId, std::vector<int32_t>& ids) {
  SerializeLock lock(&m_section, true);
  // Emptied first, so a reused vector holds no ids of an earlier query and the returned size is
  // the number of matches.
  ids.clear();
  for (const DicomStudyInfo* study : m_records)
    if (study->m_equipment_info_id == equipmentId) ids.push_back(study->m_study_info_id);
  return static_cast<int32_t>(ids.size());
}

void DicomStudyInfoContainer::Clear() { ClearRecords(); }

void DicomStudyInfoContainer::Sort() {
  DEBUG_LOG("called", "DicomStudyInfoContainer::Sort");
  // Sorting works on a copy, so one key and one direction apply to every comparison of this run.
  const DicomStudyInfoSorter sorter = m_sorter;
  SortRecords([&sorter](const DicomStudyInfo* a, const DicomStudyInfo* b) { return sorter.Compare(a, b); });
}
