/*
 * Derives the display values of a study from its stored fields: the modality, taken from the study
 * or its series, and the date and time texts, taken from packed values. The date and time setters
 * write to the same packed StudyDateTime.
 */
#include "dicom/tree/DicomStudyInfo.h"

#include "dicom/parse/DicomDateTimeText.h"
#include "dicom/tree/DicomSeriesInfo.h"

DicomStudyInfo::DicomStudyInfo() = default;

DicomStudyInfo::~DicomStudyInfo() = default;

std::string DicomStudyInfo::GetModality() {
  if (!Modality.empty()) return Modality;
  // "OT" is only remembered, so a later series can still win: series "OT", "CT" give "CT", while
  // "OT" and an empty one give "OT".
  bool hasOt = false;
  const int32_t count = m_series.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    DicomSeriesInfo* series = m_series.GetByIndex(i);
    if (series == nullptr) continue;
    if (series->Modality == "OT") {
      hasOt = true;
    } else if (!series->Modality.empty()) {
      return series->Modality;
    }
  }
  // Modality is known to be empty here, so returning it means no modality.
  return hasOt ? std::string("OT") : Modality;
}

std::string DicomStudyInfo::GetRegistrationDateText() const { return FormatPackedDate(RegistrationDateTime); }

std::string DicomStudyInfo::GetRegistrationTimeText() const { return FormatPackedTime(RegistrationDateTime); }

std::string DicomStudyInfo::GetStudyDateText() const { return FormatPackedDate(StudyDateTime); }

std::string DicomStudyInfo::GetStudyTimeText() const { return FormatPackedTime(StudyDateTime); }

void DicomStudyInfo::SetStudyDate(const std::string& text) { SetPackedDateFromDicom(StudyDateTime, text); }

void DicomStudyInfo::SetStudyTime(const std::string& text) { SetPackedTimeFromDicom(StudyDateTime, text); }
