// One in-memory DICOM tree: the patients of a DICOMDIR and one flat list of
// every study of the tree, each study holding its series and each series its
// images. Both lists are public: the tree creator, the study database and the
// application controller work on them directly.
#pragma once
#include <cstdint>

#include "dicom/tree/DicomPatientInfoContainer.h"
#include "dicom/tree/DicomStudyInfoContainer.h"

class DicomStudyInfo;
class DicomSeriesInfo;

class DicomTreeManager {
 public:
  DicomTreeManager();
  virtual ~DicomTreeManager();
  DicomTreeManager(const DicomTreeManager&) = delete;
  DicomTreeManager& operator=(const DicomTreeManager&) = delete;

  // Read under the study list's lock.
  int32_t GetDicomStudyInfoCount();
  DicomStudyInfo* GetDicomStudyInfoByIndex(int32_t index);
  DicomStudyInfo* GetDicomStudyInfo(int32_t studyId);
  // The study's lock is released before the series list's lock is taken.
  DicomSeriesInfo* GetDicomSeriesInfo(int32_t studyId, int32_t seriesId);

  // Every study's series by ascending series number and every series'
  // images by ascending instance number; the studies keep their order.
  // User-interface thread only, while no loading thread runs.
  void SortAllSeriesAndImages();

  DicomPatientInfoContainer m_patients;  // filled only from a DICOMDIR
  DicomStudyInfoContainer m_studies;
};
