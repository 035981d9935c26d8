/*
 * Keeps the images of one series, adding the image-specific parts to the shared list template: the
 * ids to stamp, the match on SOPInstanceUID, the log lines and the sort order. A new image passes
 * through CreateDicomImageInfo, which searches, allocates, adds and then sets the key. The
 * container's own ids must be set before that, because they are copied once at adding and a later
 * change does not reach images already in the list.
 */
#include "dicom/tree/DicomImageInfoContainer.h"

#include "core/DebugLog.h"
#include "dicom/tree/DicomImageInfo.h"
QUINTARA_LOG_SOURCE("DicomImageInfoContainer.cpp");
DicomImageInfoContainer::DicomImageInfoContainer() = default;

DicomImageInfoContainer::~DicomImageInfoContainer() { Clear(); }

int32_t DicomImageInfoContainer::AddDicomImageInfo(DicomImageInfo* image) {
  return AddRecord(image, [this](DicomImageInfo* i) {
    i->m_patient_info_id = m_patient_info_id;
    i->m_study_info_id = m_study_info_id;
    i->m_series_info_id = m_series_info_id;
  });
}

DicomImageInfo* DicomImageInfoContainer::FindDicomImageInfo(const std::string& sopInstanceUid) {
  return FindRecord([&](const DicomImageInfo& i) { return i.SOPInstanceUID == sopInstanceUid; });
}

// Search and insertion are separate steps, and only the insertion takes the lock itself. The
// caller's lock keeps two threads from both missing the same UID and adding it twice; being
// re-entrant, it can be taken again inside.
DicomImageInfo* DicomImageInfoContainer::CreateDicomImageInfo(const std::string& sopInstanceUid) {
  DicomImageInfo* image = FindDicomImageInfo(sopInstanceUid);
  if (image != nullptr) return image;
  image = NewRecord();
  if (image == nullptr) return nullptr;
  AddDicomImageInfo(image);
  // The image is already in the list at this point with an empty key, another reason to hold the
  // lock around the whole call.
  image->SOPInstanceUID = sopInstanceUid;
  return image;
}

void DicomImageInfoContainer::RemoveDicomImageInfo(int32_t imageId) { RemoveRecord(imageId); }

DicomImageInfo* DicomImageInfoContainer::GetDicomImageInfo(int32_t imageId) { return LookUpRecord(imageId); }

int32_t DicomImageInfoContainer::GetDicomImageInfoIndex(int32_t imageId) { return IndexOfRecord(imageId); }

void DicomImageInfoContainer::SetCurrentDicomImageInfoId(int32_t imageId) {
  const int32_t previous = SetCurrentRecordId(imageId);
  DEBUG_LOG("called", "DicomImageInfoContainer::SetCurrentDicomImageInfoId", "image_info_id= %d, prev= %d",
            imageId, previous);
}

void DicomImageInfoContainer::SetCurrentDicomImageInfoIndex(int32_t index) {
  DEBUG_LOG("called", "DicomImageInfoContainer::SetCurrentDicomImageInfoIndex", "image_info_index= %d", index);
  // The callback runs while the list is locked, so the record it logs cannot be cleared by another
  // thread meanwhile. An index outside the list resets the current id to 0 and skips this log
  // line.
  SelectRecordAtIndex(index, [index](const DicomImageInfo& image, int32_t previous) {
    DEBUG_LOG("[DEBUG]", "DicomImageInfoContainer::SetCurrentDicomImageInfoIndex",
              "study_info= %d, series_info_id= %d, image_info_id= %d, prev= %d, image#= %d, index= %d",
              image.m_study_info_id, image.m_series_info_id, image.m_image_info_id, previous,
              image.InstanceNumber, index);
  });
}

void DicomImageInfoContainer::Clear() { ClearRecords(); }

void DicomImageInfoContainer::Sort() {
  DEBUG_LOG("called", "DicomImageInfoContainer::Sort");
  // The copy fixes one key and direction for the whole run, as std::sort needs a consistent
  // comparison.
  const DicomImageInfoSorter sorter = m_sorter;
  SortRecords([&sorter](const DicomImageInfo* a, const DicomImageInfo* b) { return sorter.Compare(a, b); });
}
