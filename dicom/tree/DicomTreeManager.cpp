/*
 * Answers lookups by passing them to the study list and, for a series, on to the list inside its
 * study, and sorts a loaded tree from the inside out: each series' images first, then the series
 * of that study.
 */
#include "dicom/tree/DicomTreeManager.h"

#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"

DicomTreeManager::DicomTreeManager() = default;

DicomTreeManager::~DicomTreeManager() {
  m_patients.Clear();
  m_studies.Clear();
}

int32_t DicomTreeManager::GetDicomStudyInfoCount() { return m_studies.GetCount(); }

DicomStudyInfo* DicomTreeManager::GetDicomStudyInfoByIndex(int32_t index) { return m_studies.GetByIndex(index); }

DicomStudyInfo* DicomTreeManager::GetDicomStudyInfo(int32_t studyId) { return m_studies.GetDicomStudyInfo(studyId); }

DicomSeriesInfo* DicomTreeManager::GetDicomSeriesInfo(int32_t studyId, int32_t seriesId) {
  DicomStudyInfo* study = GetDicomStudyInfo(studyId);
  if (study == nullptr) return nullptr;
  return study->m_series.GetDicomSeriesInfo(seriesId, true);
}

void DicomTreeManager::SortAllSeriesAndImages() {
  const int32_t studyCount = GetDicomStudyInfoCount();
  for (int32_t s = 0; s < studyCount; ++s) {
    DicomStudyInfo* study = GetDicomStudyInfoByIndex(s);
    // The count and the entry come from separate calls; an index that yields null is skipped and
    // the rest still get sorted.
    if (study == nullptr) continue;
    const int32_t seriesCount = study->m_series.GetCount();
    for (int32_t i = 0; i < seriesCount; ++i) {
      DicomSeriesInfo* series = study->m_series.GetByIndex(i);
      if (series == nullptr) continue;
      // Sort() takes no arguments, so key and direction must be set on this list's own sorter
      // beforehand.
      series->m_images.m_sorter.SortKey = 1;  // InstanceNumber
      series->m_images.m_sorter.Ascending = true;
      series->m_images.Sort();
    }
    study->m_series.m_sorter.SortKey = 1;  // SeriesNumber
    study->m_series.m_sorter.Ascending = true;
    study->m_series.Sort();
  }
}
