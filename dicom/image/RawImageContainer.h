// The decoded images of the current selection: the images of a test loaded
// for measurement, or the one image the image-selection page previews. Files
// are read and decoded one after another on the calling thread; each loaded
// image gets the next id (from 1 after construction or clearing).
#pragma once
#include <cstdint>
#include <vector>

#include "core/CriticalSection.h"
#include "core/PathInfo.h"
#include "dicom/image/DicomLoader.h"
#include "dicom/parse/DicomFile.h"
#include "dicom/tree/IdIndexMap.h"
#include "dicom/image/RawImageContainerId.h"

class RawImage;

class RawImageContainer : public RawImageContainerId, public IDicomFileNotify {
 public:
  RawImageContainer();
  ~RawImageContainer() override;
  RawImageContainer(const RawImageContainer&) = delete;
  RawImageContainer& operator=(const RawImageContainer&) = delete;

  // Deletes every image; ids start at 1 again.
  void Clear();
  // Loads the files in order and appends each decoded image; a file that
  // cannot be loaded is skipped. True when every file was loaded (an empty
  // list gives true). Running out of memory stops the loop.
  bool LoadRawImage(const std::vector<PathInfo>& locations);
  // The files the last LoadRawImage skipped, in order, each with the reason
  // its load gave, so that a page can say why an image is missing.
  struct LoadFailure {
    PathInfo location;
    DicomDecodeStatus status;
  };
  std::vector<LoadFailure> GetLoadFailures();
  int32_t GetCount();
  // Owned by the container, valid until the next Clear; null outside
  // 0 to count - 1.
  RawImage* GetRawImageByIndex(int32_t index);

  // The container only loads synchronously: no load ever reports here.
  void DicomFileNotifyLoadDone(int32_t key, DicomFile* file, void* user) override;

 private:
  std::vector<RawImage*> m_images;
  std::vector<LoadFailure> m_load_failures;
  IdIndexMap m_id_index_map;
  int32_t m_next_id = 0;
  CriticalSection m_section;
};
