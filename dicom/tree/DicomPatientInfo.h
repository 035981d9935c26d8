// A patient of a DICOMDIR. Patients are made only when a DICOMDIR is read.
#pragma once
#include <cstdint>
#include <string>

#include "dicom/tree/DicomPatientInfoId.h"

class DicomPatientInfo : public DicomPatientInfoId {
 public:
  DicomPatientInfo() = default;
  ~DicomPatientInfo() override = default;
  DicomPatientInfo(const DicomPatientInfo&) = delete;
  DicomPatientInfo& operator=(const DicomPatientInfo&) = delete;

  std::string PatientID;          // (0010,0020)
  std::string PatientName;        // (0010,0010)
  int32_t PatientSexCode = -1;    // code of (0010,0040); -1 when absent
};
