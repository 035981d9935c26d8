/*
 * Builds the byte images of the golden record files in memory; nothing is written to disk. Each
 * table function fills zeroed Bytes areas at fixed offsets, then TableFile or BlockFile puts a
 * 512-byte header in front and pads the records to the slot size. AllGoldenFiles gathers the
 * results. Some texts fill their field to the last byte, so a reader must stop at the field width.
 */
#include "tests/support/RecordFileWriter.h"

#include <cstring>
#include <stdexcept>

#include "core/PackedDateTime.h"

namespace golden {

// Shifting the bytes out one by one gives little-endian order on any host, and a negative value
// comes out in two's complement: -3 becomes FD FF FF FF. at() throws when a field runs past the
// area.
Bytes& Bytes::I32(size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b_.at(at + i) = static_cast<char>(u >> (8 * i));
  return *this;
}

Bytes& Bytes::U64(size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b_.at(at + i) = static_cast<char>(v >> (8 * i));
  return *this;
}

// The bit pattern is copied unchanged, so values such as 0.30000000000000004 and 1e-300 reach the
// file exactly.
Bytes& Bytes::F64(size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  return U64(at, u);
}

// The width counts bytes, and a text that fills it gets no terminating zero. Bytes after a shorter
// text are not cleared here; they are zero only from the constructor, so write each field once.
Bytes& Bytes::Text(size_t at, size_t width, const std::string& text) {
  if (text.size() > width) throw std::logic_error("golden text longer than its field");
  for (size_t i = 0; i < text.size(); ++i) b_.at(at + i) = text[i];
  return *this;
}

std::string TableFile(int32_t magic, int32_t slotSize, const std::vector<std::string>& slots,
                      uint64_t extra) {
  Bytes h(512);
  h.I32(0, magic).I32(4, 65536).I32(8, 512).I32(12, slotSize).I32(16, static_cast<int32_t>(slots.size()));
  // The 64-bit extra is split into a low word at 20 and a high word at 24: the last equipment id 3
  // becomes 3 and 0.
  h.I32(20, static_cast<int32_t>(static_cast<uint32_t>(extra)));
  h.I32(24, static_cast<int32_t>(static_cast<uint32_t>(extra >> 32)));
  std::string out = h.str();
  for (const std::string& s : slots) {
    std::string slot = s;
    // resize pads a short slot but would also cut a long one without notice, so a record must not
    // be larger than slotSize.
    slot.resize(static_cast<size_t>(slotSize), '\0');
    out += slot;
  }
  return out;
}

std::string BlockFile(int32_t magic, int32_t slotSize, const std::string& block,
                      const std::vector<std::string>& slots) {
  Bytes h(512);
  h.I32(0, magic).I32(4, 65536).I32(8, 512).I32(12, 256).I32(16, slotSize);
  // The block size takes the word at 12 here, so slot size and count lie four bytes later than in
  // TableFile, and the slots start at 512 + 256 = 768.
  h.I32(20, static_cast<int32_t>(slots.size()));
  std::string out = h.str();
  std::string b = block;
  b.resize(256, '\0');
  out += b;
  for (const std::string& s : slots) {
    std::string slot = s;
    slot.resize(static_cast<size_t>(slotSize), '\0');
    out += slot;
  }
  return out;
}

namespace {
uint64_t At(int y, int mo, int d, int h, int mi, int s, int ms) {
  return PackDateTime({y, mo, d, h, mi, s, ms});
}
}  // namespace

std::string Uid64() {
  return "1.2.392.200036.9116.2.6.1.48.1214833767.1507602395.5432101234567";
}
std::string Station16() { return "CT-ROOM-2_EAST01"; }
std::string Manufacturer2() { return "表示ソ工業"; }

std::string EquipmentTable() {
  static_assert(sizeof("CT-ROOM-2_EAST01") - 1 == 16);
  Bytes a(512), b(512);
  a.I32(0, 1).I32(4, 1).U64(8, At(2024, 4, 30, 9, 15, 0, 120)).U64(16, At(2024, 5, 1, 10, 2, 3, 45));
  // The 64 M's end at 88 + 64 = 152, where the station name starts, and that name ends at 168,
  // where the next number starts. Neither has a zero after it.
  a.Text(24, 64, "MakerA").Text(88, 64, std::string(64, 'M')).Text(152, 16, Station16());
  a.I32(168, 7).I32(172, 1).I32(176, 0);
  b.I32(0, 3).I32(4, 1).U64(8, At(2025, 1, 2, 3, 4, 5, 6)).U64(16, At(2025, 1, 2, 3, 4, 5, 6));
  b.Text(24, 64, Manufacturer2()).Text(88, 64, "Model ポ").Text(152, 16, "");
  b.I32(168, 0).I32(172, 0).I32(176, 1);
  return TableFile(256, 512, {a.str(), b.str()}, kLastEquipmentId);
}

std::string StudyTable() {
  Bytes a(1024), b(1024);
  // The dates start at 4, 12 and 20, which are not multiples of 8, so the records are packed and a
  // struct with the usual 8-byte alignment would not match.
  a.I32(0, 1).U64(4, At(2024, 5, 1, 10, 2, 3, 45)).U64(12, At(2024, 5, 1, 10, 2, 3, 45));
  a.U64(20, At(2024, 4, 30, 8, 0, 0, 0)).Text(28, 64, Uid64()).Text(92, 16, "ST0001");
  a.Text(108, 64, "PHANTOM").Text(172, 320, "ファントム^試験").I32(492, 2).Text(496, 16, "ACC16CHARACTERS!");
  a.Text(512, 16, "CT").Text(528, 64, "MakerA").Text(592, 64, std::string(64, 'M'));
  a.Text(656, 16, Station16()).Text(672, 64, "受入試験");
  b.I32(0, 1).U64(4, At(2024, 5, 1, 10, 2, 3, 46)).U64(12, 0).U64(20, 0);
  b.Text(28, 64, "1.2.3.4").Text(92, 16, "").I32(492, -1).Text(512, 16, "OT");
  return TableFile(257, 1024, {a.str(), b.str()}, At(2024, 5, 1, 10, 2, 4, 0));
}

std::string SeriesTable() {
  Bytes a(512), b(512);
  a.I32(0, 1).U64(4, At(2024, 5, 1, 10, 2, 3, 45)).U64(12, At(2024, 5, 1, 10, 2, 3, 47));
  a.U64(20, At(2024, 4, 30, 8, 1, 0, 0)).Text(28, 64, Uid64()).I32(92, 2).Text(96, 16, "CT");
  a.Text(112, 16, "HFS").Text(128, 16, "PHANTOM").Text(144, 64, "頭部 5mm");
  b.I32(0, 1).U64(4, At(2024, 5, 1, 10, 2, 3, 48)).Text(28, 64, "1.2.3.4.5").I32(92, -3);
  return TableFile(258, 512, {a.str(), b.str()}, At(2024, 5, 1, 10, 2, 4, 0));
}

std::string ImageTable() {
  Bytes a(512), b(512);
  a.I32(0, 1).U64(4, At(2024, 5, 1, 10, 2, 3, 45)).U64(12, At(2024, 5, 1, 10, 2, 3, 45)).U64(20, 0);
  a.Text(28, 64, Uid64()).Text(92, 64, "1.2.840.10008.5.1.4.1.1.2").Text(156, 64, "1.2.840.10008.1.2.1");
  a.Text(220, 80, "ORIGINAL\\PRIMARY\\AXIAL").Text(300, 16, "MONOCHROME2");
  // The geometry agrees and is exact in binary: 250 / 512 = 0.48828125, and the position is -255.5
  // * 0.48828125 = -124.755859375.
  a.I32(316, 12).I32(320, 512).I32(324, 512).F64(328, 0.48828125).F64(336, 0.48828125);
  a.F64(344, 250.0).F64(352, 152.5).F64(360, -124.755859375).F64(368, -124.755859375).F64(376, -7.25);
  a.F64(384, 1.0).F64(392, 0.0).F64(400, 0.0).F64(408, 0.0).F64(416, 1.0).F64(424, 0.0);
  a.F64(432, -7.25).F64(440, 5.0).F64(448, -0.1).F64(456, 120.0).I32(464, 250).I32(468, 1000);
  a.Text(472, 16, "FC13");
  b.I32(0, 1).U64(4, At(2024, 5, 1, 10, 2, 3, 46)).Text(28, 64, "1.2.3.4.5.6");
  b.Text(92, 64, "1.2.840.10008.5.1.4.1.1.2").Text(156, 64, "1.2.840.10008.1.2");
  b.I32(316, -1).F64(328, 0.1).F64(336, 0.30000000000000004).F64(440, 1e-300).F64(456, 80.0);
  b.Text(472, 16, "KERNEL16CHARS_AB");
  return TableFile(259, 512, {a.str(), b.str()}, At(2024, 5, 1, 10, 2, 4, 0));
}

std::string TestInfoTable() {
  Bytes a(512), b(512);
  a.I32(0, 7).I32(4, 1).Text(8, 260, "\\TestResultDB\\001\\007\\TestResult.dat");
  b.I32(0, 8).I32(4, 3).Text(8, 260, "\\TestResultDB\\003\\008\\TestResult.dat");
  return TableFile(274, 512, {a.str(), b.str()}, kLastTestNo);
}

std::string TestImageInfoTable() {
  Bytes a(512), b(512);
  // This path names the first rows of the other tables: study ST0001, series 2 and image 12, each
  // stamped 10:02:03.045. Change them together.
  a.I32(0, 7).I32(4, 0).I32(8, 5000).Text(12, 260, "\\StudyDB\\ST0001_20240501100203.045\\2_20240501100203.045\\12_20240501100203.045.dcm");
  b.I32(0, 8).I32(4, 6).I32(8, 1000).Text(12, 260, "\\StudyDB\\表ソ_20250102030405.006\\1_20250102030405.006\\1_20250102030405.006.dcm");
  return TableFile(275, 512, {a.str(), b.str()}, 0);
}

std::string TestResultFile() {
  Bytes block(256);
  block.I32(0, 1).I32(4, 7).I32(8, 0).Text(12, 20, "2024/05/01").Text(32, 20, "2024/05/02");
  block.Text(52, 20, "").Text(72, 64, "安全 管理者").Text(136, 64, std::string(64, 'P'));
  Bytes r1(512), r2(512), r3(512);
  r1.I32(0, 0).I32(4, 0).I32(8, 5000).Text(12, 64, "4.21").Text(76, 260, "\\TestResultDB\\001\\007\\001_007_000_05000.png");
  r2.I32(0, 6).I32(4, 0).I32(8, 1000).Text(12, 64, "0.52").Text(76, 260, "\\TestResultDB\\001\\007\\001_007_006_01000.png");
  // This row shares its picture with r2: the two differ in the number at 4, which is not part of
  // the picture's name.
  r3.I32(0, 6).I32(4, 1).I32(8, 1000).Text(12, 64, "0.91").Text(76, 260, "\\TestResultDB\\001\\007\\001_007_006_01000.png");
  return BlockFile(272, 512, block.str(), {r1.str(), r2.str(), r3.str()});
}

std::string ReferenceFile() {
  Bytes block(256);
  block.I32(0, 1).I32(4, 0).Text(8, 64, "MakerA").Text(72, 64, std::string(64, 'M'));
  block.Text(136, 64, std::string(48, 'S') + Station16());
  Bytes v1(256), v2(256), v3(256);
  v1.I32(0, 0).I32(4, 0).I32(8, 5000).Text(12, 128, "5.0以下");
  v2.I32(0, 3).I32(4, 0).I32(8, 10000).Text(12, 128, std::string(128, '9'));
  v3.I32(0, 6).I32(4, 1).I32(8, 1000).Text(12, 128, "0.9");
  return BlockFile(273, 256, block.str(), {v1.str(), v2.str(), v3.str()});
}

std::vector<GoldenFile> AllGoldenFiles() {
  // The kind "reference" stands for two files with the same bytes, so only the file name tells
  // these entries apart.
  return {
      {"equipment", "Equipment.tbl", EquipmentTable()},
      {"study", "Study.tbl", StudyTable()},
      {"series", "Series.tbl", SeriesTable()},
      {"image", "Image.tbl", ImageTable()},
      {"test-info", "TestInfo.tbl", TestInfoTable()},
      {"test-image-info", "TestImageInfo.tbl", TestImageInfoTable()},
      {"test-result", "TestResult.dat", TestResultFile()},
      {"reference", "AccompanyingDocInfo.dat", ReferenceFile()},
      {"reference", "BasicValueInfo.dat", ReferenceFile()},
  };
}

}  // namespace golden
