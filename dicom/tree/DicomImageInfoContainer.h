// The images of one series; it carries the ids of its patient, study and
// series and stamps them onto every image it adds.
#pragma once
#include <string>

#include "dicom/tree/DicomImageInfoContainerId.h"
#include "dicom/tree/DicomImageInfoId.h"
#include "dicom/tree/DicomImageInfoSorter.h"
#include "dicom/tree/DicomInfoList.h"
#include "dicom/tree/DicomPatientInfoId.h"
#include "dicom/tree/DicomSeriesInfoId.h"
#include "dicom/tree/DicomStudyInfoId.h"

class DicomImageInfo;

class DicomImageInfoContainer
    : public DicomPatientInfoId,
      public DicomStudyInfoId,
      public DicomSeriesInfoId,
      public DicomImageInfoContainerId,
      public DicomInfoList<DicomImageInfo, DicomImageInfoId, &DicomImageInfoId::m_image_info_id> {
 public:
  DicomImageInfoContainer();
  ~DicomImageInfoContainer() override;

  // Stamps the patient, study and series ids and issues the image id; under
  // the lock.
  int32_t AddDicomImageInfo(DicomImageInfo* image);

  // No lock (callers hold it).
  DicomImageInfo* FindDicomImageInfo(const std::string& sopInstanceUid);
  DicomImageInfo* CreateDicomImageInfo(const std::string& sopInstanceUid);
  void RemoveDicomImageInfo(int32_t imageId);

  // Under the lock.
  DicomImageInfo* GetDicomImageInfo(int32_t imageId);
  int32_t GetDicomImageInfoIndex(int32_t imageId);
  void SetCurrentDicomImageInfoId(int32_t imageId);
  void SetCurrentDicomImageInfoIndex(int32_t index);
  void Clear();

  // No lock; user-interface thread only.
  void Sort();

  DicomImageInfoSorter m_sorter;
};
