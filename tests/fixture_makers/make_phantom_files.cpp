// Writes small phantom CT files into a folder:
//   a1.dcm, a2.dcm  scanner A, one study (Study ID "S/1:A"), series 2, instances 1 and 2
//   b1.dcm          scanner B, one study (Study ID "表ソ"), series 3, instance 5
//   c1.dcm, d1.dcm  scanner A, one new study each
//   note.txt        no DICOM file
//   cut.dcm         a1.dcm cut inside its pixel data
//   TestInfo-7.tbl  a test table without rows whose counter is 7
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/Phantom.h"
#include "tests/support/RecordFileWriter.h"

namespace {
phantom::PhantomRecipe Small() {
  phantom::PhantomRecipe r;
  r.columns = 16;
  r.rows = 16;
  r.discRadius = 3.0;
  return r;
}
bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_phantom_files DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  phantom::PhantomRecipe a = Small();
  a.manufacturer = "MakerA";
  a.modelName = "M1";
  a.stationName = "ST-A";
  a.studyId = "S/1:A";
  a.studyUid = "1.2.826.0.1.3680043.9.1.1";
  a.seriesUid = "1.2.826.0.1.3680043.9.1.1.2";
  a.seriesNumber = 2;
  a.instanceNumber = 1;
  ok &= Write(dir + "/a1.dcm", phantom::MakeCtDicomFile(a));
  a.instanceNumber = 2;
  ok &= Write(dir + "/a2.dcm", phantom::MakeCtDicomFile(a));
  phantom::PhantomRecipe b = Small();
  b.manufacturer = "MakerB";
  b.modelName = "M2";
  b.stationName = "ST-B";
  b.studyId = "表ソ";
  b.studyUid = "1.2.826.0.1.3680043.9.2.1";
  b.seriesUid = "1.2.826.0.1.3680043.9.2.1.3";
  b.seriesNumber = 3;
  b.instanceNumber = 5;
  ok &= Write(dir + "/b1.dcm", phantom::MakeCtDicomFile(b));
  phantom::PhantomRecipe c = a;
  c.studyId = "C";
  c.studyUid = "1.2.826.0.1.3680043.9.3.1";
  c.seriesUid = "1.2.826.0.1.3680043.9.3.1.1";
  c.instanceNumber = 1;
  ok &= Write(dir + "/c1.dcm", phantom::MakeCtDicomFile(c));
  c.studyId = "D";
  c.studyUid = "1.2.826.0.1.3680043.9.4.1";
  c.seriesUid = "1.2.826.0.1.3680043.9.4.1.1";
  ok &= Write(dir + "/d1.dcm", phantom::MakeCtDicomFile(c));
  ok &= Write(dir + "/note.txt", "not a DICOM file\n");
  const std::string whole = phantom::MakeCtDicomFile(a);
  ok &= Write(dir + "/cut.dcm", whole.substr(0, whole.size() - 100));
  ok &= Write(dir + "/TestInfo-7.tbl", golden::TableFile(274, 512, {}, 7));
  return ok ? 0 : 1;
}
