// The layout shared by the nine record files: a 512-byte header of 32-bit
// words, for three kinds a 256-byte block, then fixed-size slots.
//
//   word 0 magic, 1 version (65536), 2 header size (data offset),
//   table files: 3 slot size, 4 slot count, 5 (and 6) an extra value;
//   block files: 3 block size, 4 slot size, 5 slot count.
//
// Loading checks a file before any record is taken from it; saving builds
// the whole file in one zero-filled buffer and writes it through
// "<path>.$tmp" and a replace, so a program killed while saving leaves the
// earlier file or the new one. An existing file of the kind that the load
// would refuse is never replaced: it is kept beside as "<path>.damaged".
#pragma once
#include <cstdint>
#include <string>

#include "core/FileController.h"

namespace record_file {

inline constexpr int32_t kVersion = 65536;
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kBlockSize = 256;  // as written
inline constexpr uint32_t kBlockBytes = 200;  // used of the block

// Header words by byte offset.
inline constexpr uint32_t kWordMagic = 0;
inline constexpr uint32_t kWordVersion = 4;
inline constexpr uint32_t kWordHeaderSize = 8;
inline constexpr uint32_t kWord3 = 12;
inline constexpr uint32_t kWord4 = 16;
inline constexpr uint32_t kWord5 = 20;
inline constexpr uint32_t kWord6 = 24;

struct Kind {
  const char* file_name;  // the usual name, for messages
  int32_t magic;
  bool block;             // a block file (else a table file)
  uint32_t slot_size;     // as written
  uint32_t record_bytes;  // used of a slot: the smallest slot accepted
};

inline constexpr Kind kEquipment{"Equipment.tbl", 256, false, 512, 180};
inline constexpr Kind kStudy{"Study.tbl", 257, false, 1024, 736};
inline constexpr Kind kSeries{"Series.tbl", 258, false, 512, 208};
inline constexpr Kind kImage{"Image.tbl", 259, false, 512, 488};
inline constexpr Kind kTestInfo{"TestInfo.tbl", 274, false, 512, 268};
inline constexpr Kind kTestImageInfo{"TestImageInfo.tbl", 275, false, 512, 272};
inline constexpr Kind kTestResult{"TestResult.dat", 272, true, 512, 336};
inline constexpr Kind kReference{"AccompanyingDocInfo.dat", 273, true, 256, 140};

// Where the parts of a checked file lie.
struct Layout {
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  uint32_t header_size = 0;  // word 2
  uint32_t block_size = 0;   // block files: word 3
  uint32_t slot_size = 0;
  uint32_t count = 0;

  const unsigned char* Block() const { return data + header_size; }
  const unsigned char* Slot(uint32_t i) const {
    return data + header_size + block_size + static_cast<uint64_t>(i) * slot_size;
  }
};

// Checks bytes as the kind's load does; on refusal *reason says why.
bool Check(const unsigned char* data, uint64_t size, const Kind& kind, Layout* layout,
           std::string* reason);

// Reads the whole file into file and checks it. A refusal is logged as
// "[ERROR]" under name ("Class::Method").
bool Load(const std::string& path, const Kind& kind, const char* name, FileController* file,
          Layout* layout);

// A file being built: header words written, slots and block to fill.
class Builder {
 public:
  // extra: word 5 of a table file (with its upper half in word 6 when wide).
  Builder(const Kind& kind, uint32_t count, uint64_t extra, bool wideExtra);
  bool Ok() const { return m_data != nullptr; }
  unsigned char* Block() { return m_data + kHeaderSize; }
  unsigned char* Slot(uint32_t i) {
    return m_data + kHeaderSize + (m_kind.block ? kBlockSize : 0) +
           static_cast<uint64_t>(i) * m_kind.slot_size;
  }
  // Creates the folder, keeps a damaged earlier file aside and writes the
  // file through the replace protocol. Failures are logged under name.
  bool Save(const std::string& path, const char* name);

 private:
  const Kind& m_kind;
  FileController m_file;
  unsigned char* m_data = nullptr;
};

// When path holds a file that the kind's load refuses, moves it to
// "<path>.damaged" (".damaged.2", ... when taken) with an "[ERROR]" line
// naming both. False only when such a file could not be moved.
bool KeepDamagedFile(const std::string& path, const Kind& kind, const char* name);

}  // namespace record_file
