// The series of one study; it carries the ids of its patient and study and
// stamps them onto every series it adds.
#pragma once
#include <string>

#include "dicom/tree/DicomInfoList.h"
#include "dicom/tree/DicomPatientInfoId.h"
#include "dicom/tree/DicomSeriesInfoContainerId.h"
#include "dicom/tree/DicomSeriesInfoId.h"
#include "dicom/tree/DicomSeriesInfoSorter.h"
#include "dicom/tree/DicomStudyInfoId.h"

class DicomSeriesInfo;

class DicomSeriesInfoContainer
    : public DicomPatientInfoId,
      public DicomStudyInfoId,
      public DicomSeriesInfoContainerId,
      public DicomInfoList<DicomSeriesInfo, DicomSeriesInfoId, &DicomSeriesInfoId::m_series_info_id> {
 public:
  DicomSeriesInfoContainer();
  ~DicomSeriesInfoContainer() override;

  // Stamps the patient and study ids and issues the series id; under the lock.
  int32_t AddDicomSeriesInfo(DicomSeriesInfo* series);

  // No lock (callers hold it).
  DicomSeriesInfo* FindDicomSeriesInfo(const std::string& seriesInstanceUid);
  DicomSeriesInfo* CreateDicomSeriesInfo(const std::string& seriesInstanceUid);
  void RemoveDicomSeriesInfo(int32_t seriesId);

  // The look-up by id; holds the lock only when lock is true.
  DicomSeriesInfo* GetDicomSeriesInfo(int32_t seriesId, bool lock);
  // Under the lock.
  int32_t GetDicomSeriesInfoIndex(int32_t seriesId);
  DicomSeriesInfo* GetCurrentDicomSeriesInfo();
  void SetCurrentDicomSeriesInfoId(int32_t seriesId);
  void SetCurrentDicomSeriesInfoIndex(int32_t index);
  void Clear();

  // No lock; user-interface thread only.
  void Sort();

  DicomSeriesInfoSorter m_sorter;
};
