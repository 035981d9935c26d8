/*
 * Drives DicomTreeCreator along both its routes: a list of image files that are loaded and
 * registered, and a DICOMDIR whose records are followed without reading the images they name. Both
 * fill a DicomTreeManager, whose patients, studies, series and images are then compared with what
 * was written. Intact DICOMDIRs come from dcmmkdir; broken ones are lists of DirRecord that
 * DicomDirBytes turns into bytes. The fixture's creator and log live for one test, so tests that
 * loop over cases take a new tree each time and clear the log where they search it.
 */
#include "dicom/tree/DicomTreeCreator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomPatientInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "tests/dicom/tree/StudyTreeFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

using fixture::CtImage;
using fixture::Win;

int CountLines(const LogCapture& log, const std::string& text) {
  int n = 0;
  for (const auto& l : log.Lines())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

// The numbers come in container order, so comparing them checks the sorting too.
std::vector<int> InstanceNumbers(DicomSeriesInfo* series) {
  std::vector<int> out;
  for (int32_t i = 0; i < series->m_images.GetCount(); ++i) out.push_back(series->m_images.GetByIndex(i)->InstanceNumber);
  return out;
}

// --- a DICOMDIR built record by record, for the broken cases dcmmkdir never
// writes. Offsets are file offsets of the records' items.
struct DirRecord {
  std::string type;
  // (group, element, VR, text), in tag order, all after the record type.
  std::vector<std::tuple<uint16_t, uint16_t, const char*, std::string>> fields;
  int next = -1;   // index of the next record, -1 none
  int lower = -1;  // index of the first lower-level record, -1 none
  // 0xFFFF marks a record in use and 0 an inactive one.
  uint16_t inUse = 0xFFFF;
};

// Lays the file out twice, because a record's links are file offsets that are unknown until
// everything has been placed. The first pass writes zeros for the links and notes where each item
// starts; the second writes the real offsets. This works because an offset takes four bytes
// whatever its value, so nothing moves between the passes. With undefinedLengths the sequence and
// its items end in delimiters instead of carrying their lengths.
std::string DicomDirBytes(const std::vector<DirRecord>& records, bool withLastOffset,
                          bool undefinedLengths = false) {
  constexpr const char* kDirectoryStorage = "1.2.840.10008.1.3.10";
  std::vector<uint32_t> at(records.size(), 0);
  std::string file;
  for (int pass = 0; pass < 2; ++pass) {
    // Index -1 becomes offset 0, which ends a chain in a DICOMDIR.
    auto offsetOf = [&](int index) { return index < 0 ? 0u : at[static_cast<size_t>(index)]; };
    DicomWriter w(DicomWriter::kExplicitLittle);
    w.Text(0x0004, 0x1130, "CS", "TESTSET");
    w.UInt32(0x0004, 0x1200, records.empty() ? 0u : offsetOf(0));
    if (withLastOffset) w.UInt32(0x0004, 0x1202, records.empty() ? 0u : offsetOf(0));
    w.UInt16(0x0004, 0x1212, 0);
    w.BeginSequence(0x0004, 0x1220, undefinedLengths);
    std::vector<size_t> positions;
    for (const DirRecord& r : records) {
      positions.push_back(w.Position());
      w.BeginItem(undefinedLengths);
      w.UInt32(0x0004, 0x1400, offsetOf(r.next));
      w.UInt16(0x0004, 0x1410, r.inUse);
      w.UInt32(0x0004, 0x1420, offsetOf(r.lower));
      w.Text(0x0004, 0x1430, "CS", r.type);
      for (const auto& [g, e, vr, text] : r.fields) w.Text(g, e, vr, text);
      w.EndItem();
    }
    w.EndSequence();
    file = w.File(true, true, kDirectoryStorage, "1.2.840.10008.1.2.1");
    // The writer's positions count from the start of the data set. The size of what stands in
    // front of it, the preamble and the file meta information, is added to get offsets from the
    // start of the file.
    const size_t prefix = file.size() - w.DataSet().size();
    for (size_t i = 0; i < records.size(); ++i) at[i] = static_cast<uint32_t>(prefix + positions[i]);
  }
  return file;
}

// These helpers leave next and lower at -1; each test links its records by their index in the
// vector.
DirRecord Patient(const std::string& id) { return {"PATIENT", {{0x0010, 0x0010, "PN", "NAME^" + id}, {0x0010, 0x0020, "LO", id}}}; }
DirRecord Study(const std::string& uid) { return {"STUDY", {{0x0020, 0x000D, "UI", uid}}}; }
DirRecord Series(const std::string& uid) { return {"SERIES", {{0x0008, 0x0060, "CS", "CT"}, {0x0020, 0x000E, "UI", uid}}}; }
// Images made here share instance number 1 and are told apart by file ID and UID.
DirRecord Image(const std::string& fileId, const std::string& uid) {
  return {"IMAGE", {{0x0004, 0x1500, "CS", fileId}, {0x0004, 0x1511, "UI", uid}, {0x0020, 0x0013, "IS", "1"}}};
}

class DicomTreeCreatorTest : public testing::Test {
 protected:
  fixture::ScratchFolder m_folder;
  LogCapture m_log;
  DicomTreeCreator m_creator;
  DicomTreeManager m_tree;

  // Writes to the native path but returns the Win form, which is what the creator is given.
  std::string WriteCt(const std::string& name, const CtImage& c) {
    fixture::WriteFile(m_folder.Sub(name), fixture::CtImageFile(c));
    return Win(m_folder.Sub(name));
  }
  // Writes a hand-made DICOMDIR and reads it into m_tree.
  bool ReadDicomDir(const std::vector<DirRecord>& records, bool withLastOffset = true) {
    fixture::WriteFile(m_folder.Sub("DICOMDIR"), DicomDirBytes(records, withLastOffset));
    return m_creator.CreateDicomDirTree(Win(m_folder.Sub("DICOMDIR")), &m_tree);
  }
  // Adds up the images over all series of all studies, so an image that landed in an unexpected
  // series is counted too.
  int ImageCount() {
    int n = 0;
    for (int32_t s = 0; s < m_tree.GetDicomStudyInfoCount(); ++s) {
      DicomStudyInfo* study = m_tree.GetDicomStudyInfoByIndex(s);
      for (int32_t i = 0; i < study->m_series.GetCount(); ++i) n += study->m_series.GetByIndex(i)->GetImageCount();
    }
    return n;
  }
};

}  // namespace

// --- lists of files -------------------------------------------------------------

TEST_F(DicomTreeCreatorTest, TenFilesOfTwoSeriesBuildOneSortedStudy) {
  std::vector<std::string> paths;
  const int order[] = {7, 2, 9, 4, 1, 10, 3, 6, 8, 5};  // files listed out of order
  for (int n : order) {
    CtImage c;
    // Files 1 to 5 belong to series 2 and files 6 to 10 to series 1. Neither the listing order nor
    // the instance numbers alone give the expected result: series must be sorted by their number,
    // and images within each series.
    c.seriesNumber = n <= 5 ? 2 : 1;
    c.seriesUid = "1.2.392.1." + std::to_string(c.seriesNumber);
    c.instanceNumber = n;
    c.sopUid = "1.2.392.1.9." + std::to_string(n);
    c.sliceLocation = n * 5.0;
    paths.push_back(WriteCt("IMG" + std::to_string(n), c));
  }
  ASSERT_TRUE(m_creator.CreateDicomFileTree(paths, &m_tree));
  EXPECT_EQ(m_creator.GetRegisteredCount(), 10);
  ASSERT_EQ(m_tree.GetDicomStudyInfoCount(), 1);
  DicomStudyInfo* study = m_tree.GetDicomStudyInfoByIndex(0);
  ASSERT_EQ(study->m_series.GetCount(), 2);
  DicomSeriesInfo* first = study->m_series.GetByIndex(0);
  DicomSeriesInfo* second = study->m_series.GetByIndex(1);
  EXPECT_EQ(first->SeriesNumber, 1);
  EXPECT_EQ(second->SeriesNumber, 2);
  EXPECT_EQ(InstanceNumbers(first), (std::vector<int>{6, 7, 8, 9, 10}));
  EXPECT_EQ(InstanceNumbers(second), (std::vector<int>{1, 2, 3, 4, 5}));

  // Study, series and image attributes as the files give them.
  EXPECT_EQ(study->StudyInstanceUID, "1.2.392.1");
  EXPECT_EQ(study->PatientName, "DOE^JOHN");
  EXPECT_EQ(study->PatientID, "P001");
  EXPECT_EQ(study->PatientSexCode, 0);
  EXPECT_EQ(study->GetStudyDateText() + " " + study->GetStudyTimeText(), "2024/05/01 10:02:03");
  EXPECT_EQ(study->StudyID, "ST1");
  EXPECT_EQ(study->AccessionNumber, "ACC1");
  EXPECT_EQ(study->StudyDescription, "PHANTOM QA");
  EXPECT_EQ(study->PatientAge, "040Y");
  EXPECT_EQ(study->Manufacturer, "MAKER");
  EXPECT_EQ(study->ManufacturerModelName, "MODEL X");
  EXPECT_EQ(study->StationName, "STATION1");
  // The study's own field stays empty, yet GetModality answers CT, the value its series carry.
  EXPECT_EQ(study->Modality, "");
  EXPECT_EQ(study->GetModality(), "CT");
  EXPECT_EQ(first->Modality, "CT");
  // The series has another date and time than the study, so a mix-up of the two would show.
  EXPECT_EQ(FormatPackedDateTime(first->SeriesDateTime), "20240502110400.000");
  EXPECT_EQ(first->SeriesDescription, "AXIAL 5MM");
  EXPECT_EQ(first->BodyPartExamined, "HEAD");
  EXPECT_EQ(first->PatientPosition, "HFS");
  EXPECT_EQ(first->m_study_info_id, study->m_study_info_id);

  DicomImageInfo* image = first->m_images.GetByIndex(0);  // instance 6
  // order[7] is 6, so this is the eighth path, and its location is 6 * 5.0 = 30.0.
  EXPECT_EQ(image->GetFullPath(), paths[7]);
  EXPECT_EQ(image->FromDicomDir, 0);
  EXPECT_EQ(image->PatientPosition, "HFS");
  EXPECT_EQ(image->TransferSyntaxCode, 2);
  EXPECT_EQ(image->SopClassIndex, 10);
  EXPECT_EQ(image->GetImageTypeText(), "ORIGINAL\\PRIMARY\\AXIAL");
  EXPECT_EQ(image->PatientOrientation, "L\\P");
  EXPECT_EQ(image->PixelSpacing[0], 0.5);
  EXPECT_EQ(image->ImageOrientationPatient[4], 1.0);
  EXPECT_EQ(image->ImagePositionPatient[2], 30.0);
  EXPECT_EQ(image->SliceLocation, 30.0);
  EXPECT_EQ(image->SliceThickness, 5.0);
  EXPECT_EQ(image->PhotometricInterpretation, "MONOCHROME2");
  EXPECT_EQ(image->Rows, 2);
  EXPECT_EQ(image->Columns, 4);
  EXPECT_EQ(image->TableHeight, 150.0);
  EXPECT_EQ(image->KVP, 120.0);
  EXPECT_EQ(image->ReconstructionDiameter, 250.5);
  EXPECT_EQ(image->ExposureTime, 1000);
  EXPECT_EQ(image->XRayTubeCurrent, 200);
  EXPECT_EQ(image->ConvolutionKernel, "FC10");
  // Centre of a 4 x 2 image at (-1, -0.5) with spacing 0.5; supine: y negated.
  EXPECT_DOUBLE_EQ(image->GetImageCenterPositionAt(0), -0.25);
  // Pixel centres span (n - 1) * spacing. For x that gives -1 + 3 * 0.5 / 2 = -0.25, and for y
  // -0.5 + 1 * 0.5 / 2 = -0.25.
  EXPECT_DOUBLE_EQ(image->GetImageCenterPositionAt(1), -0.25);
  EXPECT_DOUBLE_EQ(image->GetDisplayCenterPositionAt(1), 0.25);
  // Each level carries the ids of the levels above it, and the image container holds its series'
  // id as well.
  EXPECT_EQ(image->m_study_info_id, study->m_study_info_id);
  EXPECT_EQ(image->m_series_info_id, first->m_series_info_id);
  EXPECT_EQ(first->m_images.m_series_info_id, first->m_series_info_id);
}

// Binary values (Rows, Columns) are read in the file's byte order.
TEST_F(DicomTreeCreatorTest, EveryUncompressedEncodingRegistersTheSameImage) {
  struct Case {
    DicomWriter::Encoding encoding;
    int transferSyntax;
  } cases[] = {
      {DicomWriter::kImplicitLittle, 0},
      {DicomWriter::kExplicitLittle, 2},
      {DicomWriter::kExplicitBig, 3},
  };
  for (const Case& c : cases) {
    DicomTreeManager tree;
    CtImage image;
    image.encoding = c.encoding;
    const std::string path = WriteCt("ENC" + std::to_string(c.transferSyntax), image);
    ASSERT_TRUE(m_creator.CreateDicomFileTree({path}, &tree));
    // The creator is shared by the three cases, yet 1 is expected each time: the count starts
    // again with each call.
    ASSERT_EQ(m_creator.GetRegisteredCount(), 1) << c.transferSyntax;
    DicomImageInfo* i = tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0)->m_images.GetByIndex(0);
    EXPECT_EQ(i->TransferSyntaxCode, c.transferSyntax);
    EXPECT_EQ(i->Rows, 2) << c.transferSyntax;
    // In the wrong byte order 4 would be read as 1024.
    EXPECT_EQ(i->Columns, 4) << c.transferSyntax;
    EXPECT_EQ(i->InstanceNumber, 1);
    EXPECT_EQ(i->PixelSpacing[1], 0.5);
  }
}

// The second copy is turned away when its load ends, before RegisterDicomTreeManager reports
// anything, so the error shows up under the completion callback alone.
TEST_F(DicomTreeCreatorTest, TheSameFileTwiceGivesOneImageAndOneCompletionError) {
  const std::string path = WriteCt("IMG1", CtImage());
  ASSERT_TRUE(m_creator.CreateDicomFileTree({path, path}, &m_tree));
  EXPECT_EQ(m_creator.GetRegisteredCount(), 1);
  EXPECT_EQ(ImageCount(), 1);
  EXPECT_EQ(CountLines(m_log, "[ERROR] DicomTreeCreator::DicomFileNotifyLoadDone :"), 1);
  EXPECT_EQ(CountLines(m_log, "[ERROR] DicomTreeCreator::RegisterDicomTreeManager"), 0);
}

TEST_F(DicomTreeCreatorTest, FilesThatAreNotCtImagesAreRefusedAndTheRestRegistered) {
  CtImage mr;
  mr.sopClassUid = "1.2.840.10008.5.1.4.1.1.4";
  mr.sopUid = "1.2.392.1.1.8";
  fixture::WriteFile(m_folder.Sub("NOISE"), std::string(300, 'x'));
  // Of the five paths, the MR image, the noise, the missing file and the DICOMDIR each log one
  // error. The good CT file stands among them, so a refusal must not stop the rest, and the call
  // as a whole still returns true.
  std::vector<std::string> paths{WriteCt("MR1", mr), Win(m_folder.Sub("NOISE")), Win(m_folder.Sub("MISSING")),
                                 WriteCt("CT1", CtImage())};
  // A DICOMDIR among the files is not an image either.
  fixture::WriteFile(m_folder.Sub("DICOMDIR"), DicomDirBytes({Patient("P1")}, true));
  paths.push_back(Win(m_folder.Sub("DICOMDIR")));
  ASSERT_TRUE(m_creator.CreateDicomFileTree(paths, &m_tree));
  EXPECT_EQ(m_creator.GetRegisteredCount(), 1);
  EXPECT_EQ(ImageCount(), 1);
  EXPECT_EQ(CountLines(m_log, "[ERROR] DicomTreeCreator::DicomFileNotifyLoadDone :"), 4);
}

// Registration goes from study to series to image and stops at the first missing UID. What was
// added by then stays: no study in the first case, a study without series in the second, and a
// study with an empty series in the third. An empty sop selects the last case.
TEST_F(DicomTreeCreatorTest, AMissingUidIsLoggedWithThePathAndEarlierRecordsStay) {
  struct Case {
    bool study, series;
    std::string sop;
    const char* message;
    int studies, series_count;
  } cases[] = {
      {false, true, "1.9.1", "StudyInstanceUID does not exist. [ %s ]", 0, 0},
      {true, false, "1.9.2", "SeriesInstanceUID does not exist. [ %s ]", 1, 0},
      {true, true, "", "SOPInstanceUID does not exist. [ %s ]", 1, 1},
  };
  for (const Case& c : cases) {
    DicomTreeManager tree;
    // The three cases write to the same path, so lines from an earlier case must go before this
    // one's are counted.
    m_log.Clear();
    CtImage image;
    image.withStudyUid = c.study;
    image.withSeriesUid = c.series;
    std::string bytes = fixture::CtImageFile(image);
    if (c.sop.empty()) {
      // Take the SOP Instance UID out by renaming its tag to a private one.
      const std::string tag("\x08\x00\x18\x00UI", 6);
      const size_t at = bytes.find(tag, 132);
      ASSERT_NE(at, std::string::npos);
      // Group 0008 becomes 0009. One byte is replaced and none added, so the lengths in the file
      // still hold.
      bytes[at] = '\x09';
    }
    fixture::WriteFile(m_folder.Sub("BROKEN"), bytes);
    const std::string path = Win(m_folder.Sub("BROKEN"));
    ASSERT_TRUE(m_creator.CreateDicomFileTree({path}, &tree));
    // The count covers images: it stays 0 even where a study or a series was added.
    EXPECT_EQ(m_creator.GetRegisteredCount(), 0);
    std::string message = c.message;
    message.replace(message.find("%s"), 2, path);
    EXPECT_EQ(CountLines(m_log, "[ERROR] DicomTreeCreator::RegisterDicomTreeManager : " + message), 1) << message;
    ASSERT_EQ(tree.GetDicomStudyInfoCount(), c.studies);
    if (c.studies > 0) {
      EXPECT_EQ(tree.GetDicomStudyInfoByIndex(0)->m_series.GetCount(), c.series_count);
    }
  }
}

// The result of CreateDicomFileTree says whether there was a list to work through, not whether a
// file could be used. Callers have to ask GetRegisteredCount for that.
TEST_F(DicomTreeCreatorTest, AnEmptyListFailsAndAListOfFailuresSucceedsWithNothing) {
  EXPECT_FALSE(m_creator.CreateDicomFileTree({}, &m_tree));
  ASSERT_TRUE(m_creator.CreateDicomFileTree({Win(m_folder.Sub("A")), Win(m_folder.Sub("B"))}, &m_tree));
  EXPECT_EQ(m_creator.GetRegisteredCount(), 0);
  EXPECT_EQ(m_tree.GetDicomStudyInfoCount(), 0);
  // Without a tree every file is refused.
  ASSERT_TRUE(m_creator.CreateDicomFileTree({WriteCt("CT1", CtImage())}, nullptr));
  EXPECT_EQ(m_creator.GetRegisteredCount(), 0);
  EXPECT_FALSE(m_creator.CreateDicomDirTree(Win(m_folder.Sub("CT1")), nullptr));
}

// Each file is let go as soon as its load has ended, so importing a long list
// does not hold every file's buffer until the last one is read.
TEST_F(DicomTreeCreatorTest, ALongListHoldsOnlyAFewFilesAtOnce) {
  std::vector<std::string> paths;
  // 48 files are well above the limit of 16 checked below, so a creator that kept them all until
  // the end would fail.
  for (int n = 1; n <= 48; ++n) {
    CtImage c;
    c.instanceNumber = n;
    c.sopUid = "1.2.392.1.7." + std::to_string(n);
    paths.push_back(WriteCt("F" + std::to_string(n), c));
  }
  ASSERT_TRUE(m_creator.CreateDicomFileTree(paths, &m_tree));
  EXPECT_EQ(m_creator.GetRegisteredCount(), 48);
  EXPECT_GE(m_creator.GetPeakHeldFileCount(), 1);
  EXPECT_LE(m_creator.GetPeakHeldFileCount(), 16);
}

// --- DICOMDIR ----------------------------------------------------------------

TEST_F(DicomTreeCreatorTest, ADicomDirMadeByDcmmkdirListsPatientsStudiesSeriesAndImages) {
  ASSERT_TRUE(fixture::HaveDcmtk()) << "dcmtk is not installed: run scripts/install-deps";
  struct File {
    const char* name;
    const char* patient;
    const char* study;
    const char* series;
    int seriesNumber, instance;
  } files[] = {
      {"DIR000/IMG00001", "P001", "1.2.392.1", "1.2.392.1.1", 1, 3},
      {"DIR000/IMG00002", "P001", "1.2.392.1", "1.2.392.1.1", 1, 1},
      {"DIR000/IMG00003", "P001", "1.2.392.1", "1.2.392.1.2", 2, 1},
      {"DIR001/IMG00001", "P002", "1.2.392.2", "1.2.392.2.1", 4, 9},
  };
  int sop = 0;
  for (const File& f : files) {
    CtImage c;
    c.patientId = f.patient;
    c.patientName = std::string("NAME^") + f.patient;
    // The fourth character decides: P001 is M and P002 is F. The files carry the sex, but the
    // directory's PATIENT records do not.
    c.sex = f.patient[3] == '1' ? "M" : "F";
    c.studyUid = f.study;
    c.seriesUid = f.series;
    c.seriesNumber = f.seriesNumber;
    c.instanceNumber = f.instance;
    c.sopUid = "1.2.392.5." + std::to_string(++sop);
    WriteCt(f.name, c);
  }
  ASSERT_TRUE(fixture::MakeDicomDir(m_folder.Path()));
  // With a drive in front: the images' paths keep it.
  const std::string dicomdir = "X:" + Win(m_folder.Sub("DICOMDIR"));
  ASSERT_TRUE(m_creator.CreateDicomDirTree(dicomdir, &m_tree));
  // Images listed by a DICOMDIR do not count as registered, although they are in the tree.
  EXPECT_EQ(m_creator.GetRegisteredCount(), 0);

  // dcmmkdir chooses the order of the patients; look them up by their keys.
  ASSERT_EQ(m_tree.m_patients.GetCount(), 2);
  // The stored name is not empty, yet the search with an empty one finds the patient, so the ID is
  // enough here.
  DicomPatientInfo* p1 = m_tree.m_patients.FindDicomPatientInfo("P001", "", -1);
  DicomPatientInfo* p2 = m_tree.m_patients.FindDicomPatientInfo("P002", "", -1);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->PatientName, "NAME^P002");
  EXPECT_EQ(p2->PatientSexCode, -1);  // its PATIENT records carry no sex
  ASSERT_EQ(m_tree.GetDicomStudyInfoCount(), 2);
  DicomStudyInfo* s1 = m_tree.m_studies.FindDicomStudyInfo("1.2.392.1");
  DicomStudyInfo* s2 = m_tree.m_studies.FindDicomStudyInfo("1.2.392.2");
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s1->m_patient_info_id, p1->m_patient_info_id);
  EXPECT_EQ(s2->m_patient_info_id, p2->m_patient_info_id);
  // The study holds copies of the ID and name that stand in the PATIENT record above it.
  EXPECT_EQ(s2->PatientID, "P002");
  EXPECT_EQ(s2->PatientName, "NAME^P002");
  EXPECT_EQ(s1->StudyID, "ST1");
  EXPECT_EQ(s1->AccessionNumber, "ACC1");
  EXPECT_EQ(s1->GetStudyDateText(), "2024/05/01");
  ASSERT_EQ(s1->m_series.GetCount(), 2);
  DicomSeriesInfo* series = s1->m_series.FindDicomSeriesInfo("1.2.392.1.1");
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->SeriesNumber, 1);
  EXPECT_EQ(series->Modality, "CT");
  EXPECT_EQ(series->m_study_info_id, s1->m_study_info_id);
  EXPECT_EQ(series->m_patient_info_id, p1->m_patient_info_id);
  ASSERT_EQ(series->m_images.GetCount(), 2);
  // UID 1.2.392.5.2 is the second file of the table, DIR000/IMG00002 with instance number 1.
  DicomImageInfo* image = series->m_images.FindDicomImageInfo("1.2.392.5.2");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->FromDicomDir, 1);
  EXPECT_EQ(image->InstanceNumber, 1);
  EXPECT_EQ(image->GetFullPath(), "X:" + Win(m_folder.Sub("DIR000")) + "\\IMG00002");
  EXPECT_EQ(image->m_series_info_id, series->m_series_info_id);
  EXPECT_EQ(image->m_patient_info_id, p1->m_patient_info_id);
  EXPECT_EQ(image->Rows, 0);  // the file itself was not read
  DicomSeriesInfo* last = s2->m_series.GetByIndex(0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->m_images.GetByIndex(0)->GetFullPath(), "X:" + Win(m_folder.Sub("DIR001")) + "\\IMG00001");
}

TEST_F(DicomTreeCreatorTest, AnInactiveRootRecordEndsTheWalkKeepingWhatCameBefore) {
  // P1 has a full branch below it and P2 follows as the second root record. The lower levels of P1
  // are walked before P2 is reached, so they are in the tree when the inactive P2 makes the call
  // return false.
  std::vector<DirRecord> r{Patient("P1"), Study("1.1"), Series("1.1.1"), Image("A\\B", "1.1.1.1"), Patient("P2")};
  r[0].lower = 1;
  r[1].lower = 2;
  r[2].lower = 3;
  r[0].next = 4;
  r[4].inUse = 0;
  EXPECT_FALSE(ReadDicomDir(r));
  EXPECT_EQ(m_tree.m_patients.GetCount(), 1);
  EXPECT_EQ(ImageCount(), 1);
  EXPECT_EQ(m_tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0)->m_images.GetByIndex(0)->GetFullPath(),
            Win(m_folder.Path()) + "\\A\\B");
}

TEST_F(DicomTreeCreatorTest, ADicomDirWithoutItsLastRecordOffsetIsRefusedUnread) {
  // With false, element 0004,1202 is left out. The single record is sound, so the empty tree shows
  // that the records were not walked.
  std::vector<DirRecord> r{Patient("P1")};
  EXPECT_FALSE(ReadDicomDir(r, false));
  EXPECT_EQ(m_tree.m_patients.GetCount(), 0);
}

TEST_F(DicomTreeCreatorTest, AnUnknownRecordTypeAddsNothingButItsLowerLevelIsWalked) {
  // The private record sits between patient and study, and the study must still be given to P1.
  // The chain at the root goes on with Series 9.9, which has neither patient nor study. Skipping
  // it is no failure, so the call returns true.
  std::vector<DirRecord> r{Patient("P1"), {"PRIVATE", {}}, Study("1.1"), Series("1.1.1"), Image("A", "1.1.1.1"),
                           // Records out of order have no parent and are skipped with their lower level.
                           Series("9.9"), Image("B", "9.9.1")};
  r[0].lower = 1;
  r[1].lower = 2;
  r[2].lower = 3;
  r[3].lower = 4;
  r[0].next = 5;
  r[5].lower = 6;
  EXPECT_TRUE(ReadDicomDir(r));
  EXPECT_EQ(m_tree.GetDicomStudyInfoCount(), 1);
  EXPECT_EQ(ImageCount(), 1);
  EXPECT_EQ(m_tree.GetDicomStudyInfoByIndex(0)->PatientID, "P1");
}

// Chains whose offsets lead back to a record already met would be walked
// for ever (or recurse until the stack runs out); they end with a failure.
TEST_F(DicomTreeCreatorTest, LoopingOffsetChainsEndWithAFailure) {
  struct Case {
    const char* name;
    int from;
    // Chooses which link of the record from is bent to point at the record to: lower if true, next
    // if false.
    bool lower;
    int to;
  } cases[] = {
      {"image back to an earlier image", 5, false, 3},
      {"image to itself", 4, false, 4},
      {"lower level back to the patient", 5, true, 0},
      {"root chain back to its start", 0, false, 0},
  };
  for (const Case& c : cases) {
    DicomTreeManager tree;
    std::vector<DirRecord> r{Patient("P1"), Study("1.1"), Series("1.1.1"), Image("A", "1.1.1.1"),
                             Image("B", "1.1.1.2"), Image("C", "1.1.1.3")};
    // The sound chain is patient, study, series, then the images 3, 4 and 5. Each case then
    // replaces a single link.
    r[0].lower = 1;
    r[1].lower = 2;
    r[2].lower = 3;
    r[3].next = 4;
    r[4].next = 5;
    (c.lower ? r[static_cast<size_t>(c.from)].lower : r[static_cast<size_t>(c.from)].next) = c.to;
    m_log.Clear();
    fixture::WriteFile(m_folder.Sub("DICOMDIR"), DicomDirBytes(r, true));
    EXPECT_FALSE(m_creator.CreateDicomDirTree(Win(m_folder.Sub("DICOMDIR")), &tree)) << c.name;
    EXPECT_TRUE(m_log.Contains("[ERROR] DicomTreeCreator::DecodeDicomDir : Directory records loop at offset")) << c.name;
    // What was met before the loop stays in the tree, and the patient is not added a second time.
    EXPECT_EQ(tree.m_patients.GetCount(), 1) << c.name;
  }
}

// A DICOMDIR cut short (a copy that broke off) lists only the records before
// the cut; with undefined lengths those are still found, so the walk must not
// report the listing as complete.
TEST_F(DicomTreeCreatorTest, ACutDicomDirKeepsWhatItReadAndFails) {
  std::vector<DirRecord> r{Patient("P1"), Study("1.1"), Series("1.1.1"), Image("A", "1.1.1.1"),
                           Image("B", "1.1.1.2"), Image("CCCCCCCC", "1.1.1.3")};
  r[0].lower = 1;
  r[1].lower = 2;
  r[2].lower = 3;
  r[3].next = 4;
  r[4].next = 5;
  // Undefined lengths let a reader find each item without a length that reaches past the cut.
  const std::string whole = DicomDirBytes(r, true, true);
  const size_t lastId = whole.rfind("CCCCCCCC");
  ASSERT_NE(lastId, std::string::npos);
  // The sizes follow from the layout. The sequence delimiter is 8 bytes, so cutting it off loses
  // no image. Four bytes into the last file ID, the record's type has already been read and the
  // image counts. The file ID begins 64 bytes into its item, so 30 bytes earlier is byte 34,
  // inside element 0004,1420 and before the type; that item adds no image, which leaves 2.
  struct Case {
    const char* name;
    size_t size;
    int images;
  } cases[] = {
      {"whole", whole.size(), 3},
      {"without the sequence delimiter", whole.size() - 8, 3},
      // The last image keeps neither its file id nor its UID.
      {"inside the last file id", lastId + 4, 3},
      {"inside the header of the last image", lastId - 30, 2},
  };
  for (const Case& c : cases) {
    DicomTreeManager tree;
    m_log.Clear();
    fixture::WriteFile(m_folder.Sub("DICOMDIR"), whole.substr(0, c.size));
    // Success is expected for the uncut file alone. The three others fail and log the cut, even
    // where all images were found.
    const bool complete = c.size == whole.size();
    EXPECT_EQ(m_creator.CreateDicomDirTree(Win(m_folder.Sub("DICOMDIR")), &tree), complete) << c.name;
    EXPECT_EQ(m_log.Contains("Directory records are cut short."), !complete) << c.name;
    ASSERT_EQ(tree.GetDicomStudyInfoCount(), 1) << c.name;
    EXPECT_EQ(tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0)->GetImageCount(), c.images) << c.name;
  }
}

// Each record is the lower level of the one before, 200 levels down. No offset comes up twice, so
// it is the depth limit that has to end this walk and not the loop check.
TEST_F(DicomTreeCreatorTest, RunawayNestingEndsWithAFailure) {
  std::vector<DirRecord> r;
  for (int i = 0; i < 200; ++i) {
    r.push_back({"PRIVATE", {}});
    if (i > 0) r[static_cast<size_t>(i - 1)].lower = i;
  }
  EXPECT_FALSE(ReadDicomDir(r));
  EXPECT_TRUE(m_log.Contains("Directory records nest too deep."));
}

// A Referenced File ID may only name a file at or below the DICOMDIR's
// folder; one that climbs out of it or names an absolute place is refused.
TEST_F(DicomTreeCreatorTest, AReferencedFileIdOutsideTheFolderIsRefused) {
  // DIR\..\..\SECRET goes down one folder and up two, so it ends above the start. Both kinds of
  // slash count, and so does a drive letter with or without a slash after it.
  const char* const refused[] = {"..\\SECRET", "DIR\\..\\..\\SECRET", "\\ETC\\PASSWD", "/ETC/PASSWD",
                                 "C:\\SECRET", "DIR/../../SECRET", "..", "C:SECRET"};
  // Two dots matter when they are a whole path component, so IMG..1 and ..A\B stay allowed. The
  // last entry has the byte 0x5C, the code of a backslash, twice in a row and must come through
  // byte for byte.
  const char* const accepted[] = {"DIR000\\IMG00001", "IMG..1", "..A\\B", "\x95\x5C\\IMG"};
  std::vector<DirRecord> r{Patient("P1"), Study("1.1"), Series("1.1.1")};
  r[0].lower = 1;
  r[1].lower = 2;
  int uid = 0;
  // Each image gets its own UID, 9.1 to 9.12, so none can be dropped as a duplicate of another.
  for (const char* id : refused) r.push_back(Image(id, "9." + std::to_string(++uid)));
  for (const char* id : accepted) r.push_back(Image(id, "9." + std::to_string(++uid)));
  r[2].lower = 3;
  // The eight refused images come first in the chain, so the walk must go on past them to reach
  // the accepted ones.
  for (size_t i = 3; i + 1 < r.size(); ++i) r[i].next = static_cast<int>(i + 1);
  // A refused file ID leaves out its image but does not make the walk fail.
  EXPECT_TRUE(ReadDicomDir(r));
  DicomImageInfoContainer& images = m_tree.GetDicomStudyInfoByIndex(0)->m_series.GetByIndex(0)->m_images;
  ASSERT_EQ(images.GetCount(), static_cast<int32_t>(std::size(accepted)));
  for (int32_t i = 0; i < images.GetCount(); ++i)
    EXPECT_EQ(images.GetByIndex(i)->GetFullPath(), Win(m_folder.Path()) + "\\" + accepted[i]);
  // One message for each refused ID, so none of them was dropped silently.
  EXPECT_EQ(CountLines(m_log, "Referenced File ID leaves the DICOMDIR folder."), static_cast<int>(std::size(refused)));
}
