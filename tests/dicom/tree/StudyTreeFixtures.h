// Fixture makers for the study-tree tests: CT image files written with the
// test DICOM writer, real DICOMDIRs made by dcmtk's dcmmkdir, and a scratch
// folder that removes itself.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/path_boundary.h"
#include "tests/support/DicomWriter.h"
#include "tests/support/TempTree.h"

namespace fixture {

// A folder below the system's temporary folder, removed with its content.
// A scratch folder in the system form (UTF-8, "/"), removed with what it holds.
class ScratchFolder : public TempTree {
 public:
  const std::string& Path() const { return Root(); }
  std::string Sub(const std::string& relative) const { return Root() + "/" + relative; }
};

// The program's form of a system path ("\" separators).
inline std::string Win(const std::string& systemPath) { return plat::FromSystemPath(systemPath); }

struct CtImage {
  std::string studyUid = "1.2.392.1";
  std::string seriesUid = "1.2.392.1.1";
  std::string sopUid = "1.2.392.1.1.1";
  std::string sopClassUid = DicomWriter::kCtImageStorage;
  int seriesNumber = 1;
  int instanceNumber = 1;
  std::string patientId = "P001";
  std::string patientName = "DOE^JOHN";
  std::string sex = "M";
  bool withSeriesUid = true;
  bool withStudyUid = true;
  double sliceLocation = 0.0;
  DicomWriter::Encoding encoding = DicomWriter::kExplicitLittle;
};

// A 4 x 2 CT image (explicit VR little endian unless asked otherwise), its
// elements in tag order.
inline std::string CtImageFile(const CtImage& c) {
  DicomWriter w(c.encoding);
  w.Text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
  w.Text(0x0008, 0x0016, "UI", c.sopClassUid);
  w.Text(0x0008, 0x0018, "UI", c.sopUid);
  w.Text(0x0008, 0x0020, "DA", "20240501");
  w.Text(0x0008, 0x0021, "DA", "20240502");
  w.Text(0x0008, 0x0030, "TM", "100203.5");
  w.Text(0x0008, 0x0031, "TM", "1104");
  w.Text(0x0008, 0x0050, "SH", "ACC1");
  w.Text(0x0008, 0x0060, "CS", "CT");
  w.Text(0x0008, 0x0070, "LO", "MAKER");
  w.Text(0x0008, 0x1010, "SH", "STATION1");
  w.Text(0x0008, 0x1030, "LO", "PHANTOM QA");
  w.Text(0x0008, 0x103E, "LO", "AXIAL 5MM");
  w.Text(0x0008, 0x1090, "LO", "MODEL X");
  w.Text(0x0010, 0x0010, "PN", c.patientName);
  w.Text(0x0010, 0x0020, "LO", c.patientId);
  w.Text(0x0010, 0x0040, "CS", c.sex);
  w.Text(0x0010, 0x1010, "AS", "040Y");
  w.Text(0x0018, 0x0015, "CS", "HEAD");
  w.Text(0x0018, 0x0050, "DS", "5");
  w.Text(0x0018, 0x0060, "DS", "120");
  w.Text(0x0018, 0x1100, "DS", "250.5");
  w.Text(0x0018, 0x1120, "DS", "0");
  w.Text(0x0018, 0x1130, "DS", "150");
  w.Text(0x0018, 0x1150, "IS", "1000");
  w.Text(0x0018, 0x1151, "IS", "200");
  w.Text(0x0018, 0x1210, "SH", "FC10");
  w.Text(0x0018, 0x5100, "CS", "HFS");
  if (c.withStudyUid) w.Text(0x0020, 0x000D, "UI", c.studyUid);
  if (c.withSeriesUid) w.Text(0x0020, 0x000E, "UI", c.seriesUid);
  w.Text(0x0020, 0x0010, "SH", "ST1");
  w.Text(0x0020, 0x0011, "IS", std::to_string(c.seriesNumber));
  w.Text(0x0020, 0x0013, "IS", std::to_string(c.instanceNumber));
  w.Text(0x0020, 0x0020, "CS", "L\\P");
  w.Text(0x0020, 0x0032, "DS", "-1\\-0.5\\" + std::to_string(c.sliceLocation));
  w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  w.Text(0x0020, 0x1041, "DS", std::to_string(c.sliceLocation));
  w.UInt16(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.UInt16(0x0028, 0x0010, 2);
  w.UInt16(0x0028, 0x0011, 4);
  w.Text(0x0028, 0x0030, "DS", "0.5\\0.5");
  w.UInt16(0x0028, 0x0100, 16);
  w.UInt16(0x0028, 0x0101, 16);
  w.UInt16(0x0028, 0x0102, 15);
  w.UInt16(0x0028, 0x0103, 1);
  w.PixelData(std::string(16, '\x01'));
  return w.File(true, true, c.sopClassUid);
}

// Writes the file, creating its folder; fails the test when it cannot.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(DicomWriter::Save(path, bytes)) << path;
}

inline bool HaveDcmtk() { return std::system("dcmmkdir --version >/dev/null 2>&1") == 0; }

// Makes "DICOMDIR" in folder from every file below it with dcmmkdir.
inline bool MakeDicomDir(const std::string& folder) {
  const std::string command =
      "dcmmkdir -q +r +I -Pgp +id '" + folder + "' --output-file '" + folder + "/DICOMDIR' 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace fixture
