// One series of a study with its images.
#pragma once
#include <cstdint>
#include <string>

#include "core/PackedDateTime.h"
#include "dicom/tree/DicomImageInfoContainer.h"
#include "dicom/tree/DicomPatientInfoId.h"
#include "dicom/tree/DicomSeriesInfoId.h"
#include "dicom/tree/DicomStudyInfoId.h"
#include "dicom/tree/EquipmentInfoId.h"

class DicomSeriesInfo : public EquipmentInfoId,
                        public DicomPatientInfoId,
                        public DicomStudyInfoId,
                        public DicomSeriesInfoId {
 public:
  DicomSeriesInfo();
  ~DicomSeriesInfo() override;
  // The image list holds raw pointers that it deletes, so a copied series would delete the same
  // images twice.
  DicomSeriesInfo(const DicomSeriesInfo&) = delete;
  DicomSeriesInfo& operator=(const DicomSeriesInfo&) = delete;

  // Number of image records, under the image list's lock.
  int32_t GetImageCount();
  void SetSeriesDate(const std::string& text);
  void SetSeriesTime(const std::string& text);

  // The list has patient, study and series ids of its own, which adding this series to a study
  // does not fill. They must be set before images are added, since the list stamps its own values
  // onto them.
  DicomImageInfoContainer m_images;  // owned
  PackedDateTime RegistrationDateTime = 0;
  PackedDateTime UpdateDateTime = 0;
  PackedDateTime SeriesDateTime = 0;
  std::string SeriesInstanceUID;  // (0020,000E), the key
  int32_t SeriesNumber = 0;       // (0020,0011)
  std::string Modality;           // (0008,0060)
  // Images hold their own copy and test that one for supine, so a change here does not alter their
  // display centres.
  std::string PatientPosition;    // (0018,5100)
  std::string BodyPartExamined;   // (0018,0015)
  std::string SeriesDescription;  // (0008,103E)
};
