/*
 * Keeps the series of one study on top of the shared list template, supplying the ids to stamp,
 * the match on SeriesInstanceUID, the log lines and the sort order. The current series is
 * remembered by id, not by position, so it stays selected when the list is sorted. Each series
 * owns its image list, so removing or clearing series here also deletes their images.
 */
#include "dicom/tree/DicomSeriesInfoContainer.h"

#include "core/DebugLog.h"
#include "dicom/tree/DicomSeriesInfo.h"
QUINTARA_LOG_SOURCE("DicomSeriesInfoContainer.cpp");
DicomSeriesInfoContainer::DicomSeriesInfoContainer() = default;

DicomSeriesInfoContainer::~DicomSeriesInfoContainer() { Clear(); }

int32_t DicomSeriesInfoContainer::AddDicomSeriesInfo(DicomSeriesInfo* series) {
  return AddRecord(series, [this](DicomSeriesInfo* s) {
    s->m_patient_info_id = m_patient_info_id;
    s->m_study_info_id = m_study_info_id;
  });
}

DicomSeriesInfo* DicomSeriesInfoContainer::FindDicomSeriesInfo(const std::string& seriesInstanceUid) {
  return FindRecord([&](const DicomSeriesInfo& s) { return s.SeriesInstanceUID == seriesInstanceUid; });
}

// Returns the existing series for a known UID, so repeated calls with one UID yield one record.
// This holds across threads only while the caller keeps the lock from the search to the last
// assignment.
DicomSeriesInfo* DicomSeriesInfoContainer::CreateDicomSeriesInfo(const std::string& seriesInstanceUid) {
  DicomSeriesInfo* series = FindDicomSeriesInfo(seriesInstanceUid);
  if (series != nullptr) return series;
  series = NewRecord();
  if (series == nullptr) return nullptr;
  AddDicomSeriesInfo(series);
  series->SeriesInstanceUID = seriesInstanceUid;
  return series;
}

// Pointers to the series or its images are dangling afterwards. If it was the current series, the
// first remaining one becomes current, or id 0 when none is left.
void DicomSeriesInfoContainer::RemoveDicomSeriesInfo(int32_t seriesId) { RemoveRecord(seriesId); }

DicomSeriesInfo* DicomSeriesInfoContainer::GetDicomSeriesInfo(int32_t seriesId, bool lock) {
  // Pass false only when the lock is already held. Even with true the lock ends on return, so the
  // pointer stays usable only until the series is removed or cleared.
  return LookUpRecord(seriesId, lock);
}

int32_t DicomSeriesInfoContainer::GetDicomSeriesInfoIndex(int32_t seriesId) { return IndexOfRecord(seriesId); }

// Null when the current id is 0 or belongs to no series in the list, which can happen because
// setting the id does not check it.
DicomSeriesInfo* DicomSeriesInfoContainer::GetCurrentDicomSeriesInfo() { return CurrentRecord(); }

void DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoId(int32_t seriesId) {
  const int32_t previous = SetCurrentRecordId(seriesId);
  DEBUG_LOG("called", "DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoId", "series_info_id= %d, prev= %d",
            seriesId, previous);
}

void DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoIndex(int32_t index) {
  DEBUG_LOG("called", "DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoIndex", "series_info_index= %d", index);
  // Runs only for a valid index, with the list still locked; previous is the id that was current
  // before the change.
  SelectRecordAtIndex(index, [index](const DicomSeriesInfo& series, int32_t previous) {
    DEBUG_LOG("[DEBUG]", "DicomSeriesInfoContainer::SetCurrentDicomSeriesInfoIndex",
              "study_info= %d, series_info_id= %d, prev= %d, series#= %d, index= %d", series.m_study_info_id,
              series.m_series_info_id, previous, series.SeriesNumber, index);
  });
}

void DicomSeriesInfoContainer::Clear() { ClearRecords(); }

void DicomSeriesInfoContainer::Sort() {
  DEBUG_LOG("called", "DicomSeriesInfoContainer::Sort");
  // The sort works on this copy, so writing m_sorter during the run cannot mix two orders.
  const DicomSeriesInfoSorter sorter = m_sorter;
  SortRecords([&sorter](const DicomSeriesInfo* a, const DicomSeriesInfo* b) { return sorter.Compare(a, b); });
}
