/*
 * Loads a list of DICOM files into decoded images that the container owns, and hands them out by
 * position. LoadRawImage decodes each file with its own DicomLoader and takes the lock only to
 * touch the shared lists, so other callers can read counts and images during a slow decode. A
 * pointer handed out is not protected by the lock once the call returns, so Clear must not run
 * while one is in use.
 */
#include "dicom/image/RawImageContainer.h"

#include <new>

#include "core/DebugLog.h"
#include "dicom/image/DicomLoader.h"
#include "dicom/image/RawImage.h"
QUINTARA_LOG_SOURCE("RawImageContainer.cpp");
RawImageContainer::RawImageContainer() = default;

RawImageContainer::~RawImageContainer() { Clear(); }

void RawImageContainer::Clear() {
  SerializeLock lock(&m_section, true);
  for (RawImage* image : m_images) delete image;
  m_images.clear();
  m_id_index_map.clear();
  m_next_id = 0;
}

bool RawImageContainer::LoadRawImage(const std::vector<PathInfo>& locations) {
  const char* const name = "RawImageContainer::LoadRawImage";
  DEBUG_LOG("called", name, "image_count= %d", static_cast<int>(locations.size()));
  int32_t before = 0;
  {
    SerializeLock lock(&m_section, true);
    before = static_cast<int32_t>(m_images.size());
    // Failures belong to one call, so an earlier load's entries go, while its images stay and new
    // ones are appended.
    m_load_failures.clear();
  }
  for (const PathInfo& location : locations) {
    RawImage* image = nullptr;
    try {
      image = new RawImage();
    } catch (const std::bad_alloc&) {
      break;  // out of memory: the remaining files are not loaded
    }
    DicomLoader loader;
    if (!loader.LoadImageFile(image, location)) {
      delete image;
      SerializeLock lock(&m_section, true);
      m_load_failures.push_back({location, loader.GetStatus()});
      continue;
    }
    SerializeLock lock(&m_section, true);
    // Zero marks a fresh or cleared container, and the first id becomes 1. If the second of three
    // files fails, the others get ids 1 and 2 at indexes 0 and 1.
    const int32_t id = m_next_id == 0 ? 1 : m_next_id;
    m_next_id = id + 1;
    image->SetRawImageId(id);
    m_images.push_back(image);
    m_id_index_map[id] = static_cast<int32_t>(m_images.size() - 1);
  }
  int32_t after = 0;
  {
    SerializeLock lock(&m_section, true);
    after = static_cast<int32_t>(m_images.size());
  }
  // Counting images covers both skipped files and an early stop: three files with one failure give
  // 2, not 3.
  const bool result = after - before == static_cast<int32_t>(locations.size());
  DEBUG_LOG("return", name, "result= %d", result ? 1 : 0);
  return result;
}

std::vector<RawImageContainer::LoadFailure> RawImageContainer::GetLoadFailures() {
  SerializeLock lock(&m_section, true);
  return m_load_failures;
}

int32_t RawImageContainer::GetCount() {
  SerializeLock lock(&m_section, true);
  return static_cast<int32_t>(m_images.size());
}

RawImage* RawImageContainer::GetRawImageByIndex(int32_t index) {
  SerializeLock lock(&m_section, true);
  if (index < 0 || index >= static_cast<int32_t>(m_images.size())) return nullptr;
  return m_images[static_cast<size_t>(index)];
}

void RawImageContainer::DicomFileNotifyLoadDone(int32_t, DicomFile*, void*) {}
