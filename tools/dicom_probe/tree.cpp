// tree FILE...   : the study tree that an import of these files builds.
// dicomdir PATH  : the tree that a DICOMDIR lists, with its patients.
//
// One record a line, indented two blanks per level:
//   PATIENT id=<n> PatientID=[..] PatientName=[..] sex=<code>
//   STUDY id=<n> uid=[..] StudyID=[..] date=[YYYY/MM/DD] time=[hh:mm:ss] accession=[..] ...
//   SERIES id=<n> uid=[..] number=<n> modality=[..] ...
//   IMAGE id=<n> uid=[..] number=<n> path=[..]
// Texts are printed in UTF-8; paths in the program's form ("\" separators).
#include <cstdio>
#include <string>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomPatientInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/codepage.h"
#include "platform/sys/path_boundary.h"
#include "tools/dicom_probe/ProbeCommands.h"

namespace probe {

namespace {

// The texts held in the tree are in code page 932, so identifiers, names and paths pass through
// here on their way to the output. The date and time texts in PrintStudy are printed as they come.
std::string Out(const std::string& cp932) { return plat::Cp932ToUtf8(cp932); }

void Indent(int level) {
  for (int i = 0; i < level; ++i) std::fputs("  ", stdout);
}

// Prints one SERIES line and, one level deeper, its IMAGE lines. RunTree passes fromFiles as true
// and gets the longer records; RunDicomDir passes false, which leaves out position, description,
// size, slice and the other extra fields.
void PrintSeries(DicomSeriesInfo* series, int level, bool fromFiles) {
  Indent(level);
  std::printf("SERIES id=%d uid=[%s] number=%d modality=[%s]", series->m_series_info_id,
              Out(series->SeriesInstanceUID).c_str(), series->SeriesNumber, Out(series->Modality).c_str());
  if (fromFiles) {
    std::printf(" position=[%s] body_part=[%s] description=[%s]", Out(series->PatientPosition).c_str(),
                Out(series->BodyPartExamined).c_str(), Out(series->SeriesDescription).c_str());
  }
  // This count comes from the series itself, not from the loop below, which skips null entries, so
  // it need not equal the number of IMAGE lines.
  std::printf(" images=%d\n", series->GetImageCount());
  for (int32_t i = 0; i < series->m_images.GetCount(); ++i) {
    DicomImageInfo* image = series->m_images.GetByIndex(i);
    if (image == nullptr) continue;
    Indent(level + 1);
    std::printf("IMAGE id=%d uid=[%s] number=%d", image->m_image_info_id, Out(image->SOPInstanceUID).c_str(),
                image->InstanceNumber);
    if (fromFiles) {
      std::printf(" size=%dx%d slice=%.3f thickness=%.3f kernel=[%s]", image->Columns, image->Rows,
                  image->SliceLocation, image->SliceThickness, Out(image->ConvolutionKernel).c_str());
    }
    std::printf(" path=[%s]\n", Out(image->GetFullPath()).c_str());
  }
}

// The STUDY line is built in up to three parts, and the newline comes last so that the optional
// fields stay on the same line. Patient fields appear here only for trees built from files,
// because RunTree prints no PATIENT lines; RunDicomDir prints those itself.
void PrintStudy(DicomStudyInfo* study, int level, bool fromFiles) {
  Indent(level);
  std::printf("STUDY id=%d uid=[%s] StudyID=[%s] date=[%s] time=[%s] accession=[%s]", study->m_study_info_id,
              Out(study->StudyInstanceUID).c_str(), Out(study->StudyID).c_str(), study->GetStudyDateText().c_str(),
              study->GetStudyTimeText().c_str(), Out(study->AccessionNumber).c_str());
  if (fromFiles) {
    std::printf(" PatientID=[%s] PatientName=[%s] modality=[%s] equipment=[%s|%s|%s]", Out(study->PatientID).c_str(),
                Out(study->PatientName).c_str(), Out(study->GetModality()).c_str(), Out(study->Manufacturer).c_str(),
                Out(study->ManufacturerModelName).c_str(), Out(study->StationName).c_str());
  }
  std::printf("\n");
  for (int32_t i = 0; i < study->m_series.GetCount(); ++i) {
    DicomSeriesInfo* series = study->m_series.GetByIndex(i);
    if (series != nullptr) PrintSeries(series, level + 1, fromFiles);
  }
}

}  // namespace

// Nothing reaches standard output unless the whole import call succeeds; a failure ends with the
// exit code of Fail, which is 2.
int RunTree(const Args& args) {
  if (args.empty()) return Fail("usage: dicom_probe tree FILE...");
  std::vector<std::string> paths;
  // Arguments arrive in the system's path form, while the creator is given the program's own form.
  for (const std::string& a : args) paths.push_back(plat::FromSystemPath(a));
  DicomTreeManager tree;
  DicomTreeCreator creator;
  if (!creator.CreateDicomFileTree(paths, &tree)) return Fail("the files could not be loaded");
  for (int32_t s = 0; s < tree.GetDicomStudyInfoCount(); ++s) {
    DicomStudyInfo* study = tree.GetDicomStudyInfoByIndex(s);
    if (study != nullptr) PrintStudy(study, 0, true);
  }
  // The summary goes to standard error so that standard output holds nothing but tree records.
  std::fprintf(stderr, "registered images: %d of %zu files\n", creator.GetRegisteredCount(), paths.size());
  return 0;
}

int RunDicomDir(const Args& args) {
  if (args.size() != 1) return Fail("usage: dicom_probe dicomdir PATH");
  DicomTreeManager tree;
  DicomTreeCreator creator;
  // The result is kept for later instead of being tested here, so that whatever was read before a
  // failure is still printed.
  const bool complete = creator.CreateDicomDirTree(plat::FromSystemPath(args[0]), &tree);
  for (int32_t p = 0; p < tree.m_patients.GetCount(); ++p) {
    DicomPatientInfo* patient = tree.m_patients.GetByIndex(p);
    if (patient == nullptr) continue;
    std::printf("PATIENT id=%d PatientID=[%s] PatientName=[%s] sex=%d\n", patient->m_patient_info_id,
                Out(patient->PatientID).c_str(), Out(patient->PatientName).c_str(), patient->PatientSexCode);
    // Studies sit in one list shared by all patients, so the list is scanned once per patient and
    // matched by id. With patients 1 and 2 and studies owned by 1, 2, 1, the first and third study
    // print under patient 1 and the second under patient 2. A study whose id matches no patient is
    // not printed.
    for (int32_t s = 0; s < tree.GetDicomStudyInfoCount(); ++s) {
      DicomStudyInfo* study = tree.GetDicomStudyInfoByIndex(s);
      if (study != nullptr && study->m_patient_info_id == patient->m_patient_info_id) PrintStudy(study, 1, false);
    }
  }
  // Comes after the printing: an incomplete directory gives both a partial tree and exit code 2.
  if (!complete) return Fail("the DICOMDIR could not be read to its end (see the debug output)");
  return 0;
}

}  // namespace probe
