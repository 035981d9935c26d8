// Identifier base carrying the id of a patient record. Records carry the ids
// of their own level and of every level above; containers carry the ids they
// stamp onto the records they add.
#pragma once
#include <cstdint>

class DicomPatientInfoId {
 public:
  DicomPatientInfoId() = default;
  virtual ~DicomPatientInfoId() = default;

  // 0 = none or not yet assigned.
  int32_t m_patient_info_id = 0;
};
