// One study of the tree with its series.
#pragma once
#include <cstdint>
#include <string>

#include "core/PackedDateTime.h"
#include "dicom/tree/DicomPatientInfoId.h"
#include "dicom/tree/DicomSeriesInfoContainer.h"
#include "dicom/tree/DicomStudyInfoId.h"
#include "dicom/tree/EquipmentInfoId.h"

class DicomStudyInfo : public EquipmentInfoId, public DicomPatientInfoId, public DicomStudyInfoId {
 public:
  DicomStudyInfo();
  ~DicomStudyInfo() override;
  DicomStudyInfo(const DicomStudyInfo&) = delete;
  DicomStudyInfo& operator=(const DicomStudyInfo&) = delete;

  // The study's own modality, else the first series modality that is
  // neither empty nor "OT", else "OT" when a series has it, else empty.
  std::string GetModality();
  // "%04d/%02d/%02d" and "%02d:%02d:%02d".
  std::string GetRegistrationDateText() const;
  std::string GetRegistrationTimeText() const;
  std::string GetStudyDateText() const;
  std::string GetStudyTimeText() const;
  // DICOM DA and TM texts into StudyDateTime.
  void SetStudyDate(const std::string& text);
  void SetStudyTime(const std::string& text);

  std::string PatientAge;                 // (0010,1010), from image files only
  DicomSeriesInfoContainer m_series;      // owned
  PackedDateTime RegistrationDateTime = 0;  // first write to the study database
  PackedDateTime UpdateDateTime = 0;
  PackedDateTime StudyDateTime = 0;
  std::string StudyInstanceUID;           // (0020,000D), the key
  std::string StudyID;                    // (0020,0010)
  std::string PatientID;                  // (0010,0020)
  std::string PatientName;                // (0010,0010)
  int32_t PatientSexCode = -1;
  std::string AccessionNumber;            // (0008,0050)
  std::string Modality;                   // (0008,0060), DICOMDIR or study table only
  std::string Manufacturer;               // (0008,0070)
  std::string ManufacturerModelName;      // (0008,1090)
  std::string StationName;                // (0008,1010)
  std::string StudyDescription;           // (0008,1030)
};
