/*
 * Keeps the patients of a tree and makes sure that a lookup by ID, name and sex either reuses a
 * matching record or adds one. Unlike the image and series lists, its create method takes the lock
 * itself, so search and insertion form one step for other threads.
 */
#include "dicom/tree/DicomPatientInfoContainer.h"

DicomPatientInfoContainer::DicomPatientInfoContainer() = default;

DicomPatientInfoContainer::~DicomPatientInfoContainer() { Clear(); }

int32_t DicomPatientInfoContainer::AddDicomPatientInfo(DicomPatientInfo* patient) {
  // Patients have no level above them, so there are no ids to stamp.
  return AddRecord(patient, [](DicomPatientInfo*) {});
}

DicomPatientInfo* DicomPatientInfoContainer::FindDicomPatientInfo(const std::string& patientId,
                                                                  const std::string& patientName,
                                                                  int32_t sexCode) {
  return FindRecord([&](const DicomPatientInfo& p) {
    // Only the requested values act as wildcards: asking for ID "P1" with an empty name and -1
    // finds the first "P1", but a stored empty name does not match a requested one. With all three
    // left open the first patient in the list is returned.
    if (!patientId.empty() && p.PatientID != patientId) return false;
    if (!patientName.empty() && p.PatientName != patientName) return false;
    if (sexCode != -1 && p.PatientSexCode != sexCode) return false;
    return true;
  });
}

DicomPatientInfo* DicomPatientInfoContainer::CreateDicomPatientInfo(const std::string& patientId,
                                                                    const std::string& patientName,
                                                                    int32_t sexCode) {
  SerializeLock lock(&m_section, true);
  DicomPatientInfo* patient = FindDicomPatientInfo(patientId, patientName, sexCode);
  if (patient != nullptr) return patient;
  patient = NewRecord();
  if (patient == nullptr) return nullptr;
  AddDicomPatientInfo(patient);
  patient->PatientID = patientId;
  patient->PatientName = patientName;
  patient->PatientSexCode = sexCode;
  return patient;
}

void DicomPatientInfoContainer::Clear() { ClearRecords(); }
