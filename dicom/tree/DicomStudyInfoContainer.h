// The flat list of all studies of a tree. A list whose OwnsRecords is false
// (the worklist of the current equipment) only refers to studies that
// another list owns: it takes them through AttachDicomStudyInfo, refuses to
// create or add, and deletes nothing.
#pragma once
#include <string>
#include <vector>

#include "dicom/tree/DicomInfoList.h"
#include "dicom/tree/DicomPatientInfoId.h"
#include "dicom/tree/DicomStudyInfoContainerId.h"
#include "dicom/tree/DicomStudyInfoId.h"
#include "dicom/tree/DicomStudyInfoSorter.h"

class DicomStudyInfo;

class DicomStudyInfoContainer
    : public DicomPatientInfoId,
      public DicomStudyInfoContainerId,
      public DicomInfoList<DicomStudyInfo, DicomStudyInfoId, &DicomStudyInfoId::m_study_info_id> {
 public:
  DicomStudyInfoContainer();
  ~DicomStudyInfoContainer() override;

  using DicomInfoList::OwnsRecords;

  // Stamps the list's patient id and issues the study id; 0 and nothing done
  // when the list does not own its studies. Under the lock.
  int32_t AddDicomStudyInfo(DicomStudyInfo* study);
  // Appends a study owned by another list, keeping its id; 0 and nothing
  // done when this list owns its studies. Under the lock.
  int32_t AttachDicomStudyInfo(DicomStudyInfo* study);

  // No lock (callers hold it).
  DicomStudyInfo* FindDicomStudyInfo(const std::string& studyInstanceUid);
  // Find, or make and add an empty study with this UID. Null when the list
  // does not own its studies or no record could be allocated. No lock of its
  // own (the add takes it).
  DicomStudyInfo* CreateDicomStudyInfo(const std::string& studyInstanceUid);
  // Deletes the study (when owned) and closes the gap. No lock.
  void RemoveDicomStudyInfo(int32_t studyId);

  // Under the lock.
  DicomStudyInfo* GetDicomStudyInfo(int32_t studyId);
  int32_t GetDicomStudyInfoIndex(int32_t studyId);
  DicomStudyInfo* GetCurrentDicomStudyInfo();
  void SetCurrentDicomStudyInfoId(int32_t studyId);
  void SetCurrentDicomStudyInfoIndex(int32_t index);
  // Fills ids with the study ids of one equipment, in list order; returns
  // their number.
  int32_t GetDicomStudyInfoIdsOfEquipment(int32_t equipmentId, std::vector<int32_t>& ids);
  void Clear();

  // Puts the list in the sorter's order. No lock; user-interface thread only.
  void Sort();

  DicomStudyInfoSorter m_sorter;
};
