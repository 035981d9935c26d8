// The patients of a tree, in the order first met. Patients are found by ID,
// name and sex; there is no removal, no sorting and no current patient.
#pragma once
#include <string>

#include "dicom/tree/DicomInfoList.h"
#include "dicom/tree/DicomPatientInfo.h"
#include "dicom/tree/DicomPatientInfoContainerId.h"

class DicomPatientInfoContainer
    : public DicomPatientInfoContainerId,
      public DicomInfoList<DicomPatientInfo, DicomPatientInfoId, &DicomPatientInfoId::m_patient_info_id> {
 public:
  DicomPatientInfoContainer();
  ~DicomPatientInfoContainer() override;

  // Issues the patient id; under the lock.
  int32_t AddDicomPatientInfo(DicomPatientInfo* patient);
  // First patient whose ID, name and sex code match; an empty ID or name and
  // a code of -1 match anything. No lock.
  DicomPatientInfo* FindDicomPatientInfo(const std::string& patientId, const std::string& patientName,
                                         int32_t sexCode);
  // Find, or make and add a patient with these keys; under the lock
  // throughout. Null only when no record could be allocated.
  DicomPatientInfo* CreateDicomPatientInfo(const std::string& patientId, const std::string& patientName,
                                           int32_t sexCode);
  void Clear();
};
