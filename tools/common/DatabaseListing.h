// The listing of a loaded database that quintara-cli and studydb print: one
// tab-separated line per record, then the counts. Shared so that the two
// programs, and the scripts that read them, see the same lines.
#pragma once

#include <cstdio>
#include <string>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/codepage.h"
#include "platform/sys/path_boundary.h"
#include "store/EquipmentInfo.h"
#include "store/EquipmentInfoContainer.h"
#include "store/LocalDbController.h"

namespace tools {

// Text is kept in CP932; the lines are printed in UTF-8 and paths as the
// system spells them. studyDbFolder is the folder the study tree was loaded
// from.
inline void PrintDatabase(EquipmentInfoContainer& equipment, DicomTreeManager& tree,
                          const std::string& studyDbFolder) {
  auto utf8 = [](const std::string& cp932) { return plat::Cp932ToUtf8(cp932); };
  auto sys = [](const std::string& path) { return plat::ToSystemPath(path); };
  int series = 0, images = 0;
  for (int32_t i = 0; i < equipment.GetCount(); ++i) {
    EquipmentInfo* e = equipment.GetByIndex(i);
    std::printf("equipment\tid=%d\tmanufacturer=%s\tmodel=%s\tstation=%s\tlatest_test=%d\taccompanying=%d\tbasic=%d\n",
                e->GetId(), utf8(e->m_manufacturer).c_str(), utf8(e->m_model_name).c_str(),
                utf8(e->m_station_name).c_str(), e->m_latest_test_no, e->m_has_accompanying_doc ? 1 : 0,
                e->m_has_basic_value ? 1 : 0);
  }
  for (int32_t i = 0; i < tree.GetDicomStudyInfoCount(); ++i) {
    DicomStudyInfo* st = tree.GetDicomStudyInfoByIndex(i);
    const std::string folder = studyDbFolder + "\\" + LocalDbController::MakeStudyFolderName(st);
    std::printf("study\tid=%d\tequipment=%d\tuid=%s\tstudy_id=%s\tstation=%s\tfolder=%s\n", st->m_study_info_id,
                st->m_equipment_info_id, utf8(st->StudyInstanceUID).c_str(), utf8(st->StudyID).c_str(),
                utf8(st->StationName).c_str(), sys(folder).c_str());
    for (int32_t j = 0; j < st->m_series.GetCount(); ++j) {
      DicomSeriesInfo* se = st->m_series.GetByIndex(j);
      ++series;
      std::printf("series\tid=%d\tequipment=%d\tstudy=%d\tuid=%s\tnumber=%d\tfolder=%s\n", se->m_series_info_id,
                  se->m_equipment_info_id, se->m_study_info_id, utf8(se->SeriesInstanceUID).c_str(),
                  se->SeriesNumber, sys(folder + "\\" + LocalDbController::MakeSeriesFolderName(se)).c_str());
      for (int32_t k = 0; k < se->m_images.GetCount(); ++k) {
        DicomImageInfo* im = se->m_images.GetByIndex(k);
        ++images;
        std::printf("image\tid=%d\tequipment=%d\tstudy=%d\tseries=%d\tuid=%s\tinstance=%d\tfile=%s\n",
                    im->m_image_info_id, im->m_equipment_info_id, im->m_study_info_id, im->m_series_info_id,
                    utf8(im->SOPInstanceUID).c_str(), im->InstanceNumber, sys(im->GetFullPath()).c_str());
      }
    }
  }
  std::printf("counts\tequipment=%d\tstudies=%d\tseries=%d\timages=%d\n", equipment.GetCount(),
              tree.GetDicomStudyInfoCount(), series, images);
}

}  // namespace tools
