// An independent writer of the nine record files for tests: every offset
// here is taken from the layout tables of the files, not from the code
// under test, so a slip in either shows as a difference.
//
// Golden files hold the records below in the form the handlers save them
// (rows in worksheet order, no unused slots), so loading and saving one
// gives the same bytes (but for the save-time words 5 and 6 of the study,
// series and image tables).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace golden {

// Little-endian bytes at offsets of a zero-filled area.
class Bytes {
 public:
  explicit Bytes(size_t size) : b_(size, '\0') {}
  Bytes& I32(size_t at, int32_t v);
  Bytes& U64(size_t at, uint64_t v);
  Bytes& F64(size_t at, double v);
  // The text's bytes (CP932), the rest of the width left zero. The text must fit.
  Bytes& Text(size_t at, size_t width, const std::string& text);
  const std::string& str() const { return b_; }

 private:
  std::string b_;
};

// Header (magic, 65536, 512, slot size, count, extra low, extra high) and slots.
std::string TableFile(int32_t magic, int32_t slotSize, const std::vector<std::string>& slots,
                      uint64_t extra);
// Header (magic, 65536, 512, 256, slot size, count), the 256-byte block, slots.
std::string BlockFile(int32_t magic, int32_t slotSize, const std::string& block,
                      const std::vector<std::string>& slots);

// The file kinds in a fixed order, with the name record_dump knows them by.
struct GoldenFile {
  const char* kind;       // record_dump --kind
  const char* file_name;  // usual file name
  std::string bytes;
};
std::vector<GoldenFile> AllGoldenFiles();

// Values the golden files hold, for the tests that check them.
inline constexpr int32_t kLastEquipmentId = 3;
inline constexpr int32_t kLastTestNo = 8;
std::string EquipmentTable();  // ids 1 and 3
std::string StudyTable();      // two studies
std::string SeriesTable();     // two series
std::string ImageTable();      // two images
std::string TestInfoTable();   // tests 7 and 8
std::string TestImageInfoTable();
std::string TestResultFile();  // equipment 1, test 7, three rows
std::string ReferenceFile();   // equipment 1, three values

// Texts used in the golden files.
std::string Uid64();        // a 64-character UID (no terminating zero in its field)
std::string Station16();    // a 16-character Station Name
std::string Manufacturer2();  // CP932 with 0x5C trail bytes

}  // namespace golden
