// Writes small phantom CT files into a folder:
//   a1.dcm, a2.dcm  scanner A, one study (Study ID "S/1:A"), series 2, instances 1 and 2
//   b1.dcm          scanner B, one study (Study ID "表ソ"), series 3, instance 5
//   c1.dcm, d1.dcm  scanner A, one new study each
//   note.txt        no DICOM file
//   cut.dcm         a1.dcm cut inside its pixel data
//   TestInfo-7.tbl  a test table without rows whose counter is 7
//   j1.dcm          scanner J, Study ID "受入試験２０２４年５月" (22 bytes, its field holds 16)
//   n0.dcm, n1.dcm  scanners of maker N and one model: n0 without Station Name, n1 "ST-N"
//   t1.dcm, t2.dcm  scanner T, Station Name "東京第一病院ＣＴ室" (18 bytes), one study each
// and, given MEASURE_DIR, files to measure there (wires, noise images, and
// formula.dcm: a wire whose model is "=1+2", station "@SUM(A1)", kernel
// "+cmd|x").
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
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_phantom_files DIR [MEASURE_DIR]\n");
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
  // Texts longer than the fields of the tables, and a scanner without station.
  auto other = [](const std::string& maker, const std::string& station, const std::string& studyId, int n) {
    phantom::PhantomRecipe r = Small();
    r.manufacturer = maker;
    r.modelName = "M" + maker;
    r.stationName = station;
    r.studyId = studyId;
    r.studyUid = "1.2.826.0.1.3680043.9.8." + std::to_string(n);
    r.seriesUid = r.studyUid + ".1";
    r.sopUid = r.seriesUid + ".1";
    return phantom::MakeCtDicomFile(r);
  };
  ok &= Write(dir + "/j1.dcm", other("MakerJ", "ST-J", "受入試験２０２４年５月", 1));
  ok &= Write(dir + "/n0.dcm", other("MakerN", "", "N0", 2));
  ok &= Write(dir + "/n1.dcm", other("MakerN", "ST-N", "N1", 3));
  ok &= Write(dir + "/t1.dcm", other("MakerT", "東京第一病院ＣＴ室", "T1", 4));
  ok &= Write(dir + "/t2.dcm", other("MakerT", "東京第一病院ＣＴ室", "T2", 5));
  if (argc == 3) {
    // Files to measure, of scanner A: a wire of spread 0.75 mm between
    // pixels on 512 and 1024 matrices, and six noise images of one series.
    const std::string m = argv[2];
    phantom::PhantomRecipe w;
    w.manufacturer = "MakerA";
    w.modelName = "M1";
    w.stationName = "ST-A";
    w.studyId = "W";
    w.studyUid = "1.2.826.0.1.3680043.9.5.1";
    w.seriesUid = "1.2.826.0.1.3680043.9.5.1.1";
    w.sopUid = w.seriesUid + ".1";
    w.discRadius = 256.0;
    w.wires.push_back({0.25, -0.25, 0.75, 3000.0});
    ok &= Write(m + "/wire512.dcm", phantom::MakeCtDicomFile(w));
    // The same wire from a scanner whose texts a spreadsheet would run as
    // formulas.
    phantom::PhantomRecipe f = w;
    f.manufacturer = "MakerF";
    f.modelName = "=1+2";
    f.stationName = "@SUM(A1)";
    f.kernel = "+cmd|x";
    f.studyId = "F";
    f.studyUid = "1.2.826.0.1.3680043.9.6.1";
    f.seriesUid = "1.2.826.0.1.3680043.9.6.1.1";
    f.sopUid = f.seriesUid + ".1";
    ok &= Write(m + "/formula.dcm", phantom::MakeCtDicomFile(f));
    w.columns = w.rows = 1024;
    w.pixelSize = 0.25;
    w.seriesUid = "1.2.826.0.1.3680043.9.5.1.2";
    w.sopUid = w.seriesUid + ".1";
    w.wires[0] = {0.125, 0.125, 0.75, 3000.0};
    ok &= Write(m + "/wire1024.dcm", phantom::MakeCtDicomFile(w));
    phantom::PhantomRecipe n = w;
    n.columns = n.rows = 512;
    n.pixelSize = 0.5;
    n.wires.clear();
    n.discRadius = 100.0;
    n.noiseSigma = 10.0;
    n.seriesUid = "1.2.826.0.1.3680043.9.5.1.3";
    for (int i = 1; i <= 6; ++i) {
      n.instanceNumber = i;
      n.noiseSeed = 300 + i;
      n.sopUid = n.seriesUid + "." + std::to_string(i);
      ok &= Write(m + "/noise" + std::to_string(i) + ".dcm", phantom::MakeCtDicomFile(n));
    }
  }
  return ok ? 0 : 1;
}
