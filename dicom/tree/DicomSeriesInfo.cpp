/*
 * Passes the image count on from the series' own image list, and merges the separate date and time
 * texts into the one SeriesDateTime value.
 */
#include "dicom/tree/DicomSeriesInfo.h"

#include "dicom/parse/DicomDateTimeText.h"

DicomSeriesInfo::DicomSeriesInfo() = default;

DicomSeriesInfo::~DicomSeriesInfo() = default;

int32_t DicomSeriesInfo::GetImageCount() { return m_images.GetCount(); }

void DicomSeriesInfo::SetSeriesDate(const std::string& text) { SetPackedDateFromDicom(SeriesDateTime, text); }

void DicomSeriesInfo::SetSeriesTime(const std::string& text) { SetPackedTimeFromDicom(SeriesDateTime, text); }
