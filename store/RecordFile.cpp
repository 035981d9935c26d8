/*
 * Checks record files before their slots are read, and builds and saves new ones. Load reads a
 * file and hands its bytes to Check, which fills a Layout whose pointer refers to the
 * FileController's data, so the controller must outlive the layout. Builder goes the other way:
 * its constructor writes the header, the caller fills Block and Slot, and Save stores the result.
 * Save first passes the existing file to KeepDamagedFile, which applies the same Check, so a
 * refused file is moved aside before the new one takes its name.
 */
#include "store/RecordFile.h"

#include "core/DebugLog.h"
#include "core/PathController.h"
#include "core/PathInfo.h"
#include "core/StringHelper.h"
#include "platform/sys/file_system.h"
#include "store/RecordCodec.h"

namespace record_file {

using record_codec::GetWord;
using record_codec::PutWord;

// The layout is filled after the last test, so a refusal leaves it as it was. A Study.tbl with 3
// records passes at 512 + 3 * 1024 = 3584 bytes, an empty one at 512 bytes with count 0.
bool Check(const unsigned char* data, uint64_t size, const Kind& kind, Layout* layout,
           std::string* reason) {
  auto refuse = [&](const char* why) {
    *reason = why;
    return false;
  };
  if (data == nullptr || size < kHeaderSize) return refuse("shorter than its header");
  if (GetWord(data, kWordMagic) != kind.magic) return refuse("not a file of this kind");
  if (GetWord(data, kWordVersion) != kVersion) return refuse("unknown version");
  const int32_t slot = GetWord(data, kind.block ? kWord4 : kWord3);
  // The file's slot size may differ from kind.slot_size as long as it holds record_bytes. The sign
  // is tested before the cast, since a negative value would become a huge unsigned one and pass.
  if (slot <= 0 || static_cast<uint32_t>(slot) < kind.record_bytes) return refuse("slot size too small");
  int32_t block = 0;
  if (kind.block) {
    block = GetWord(data, kWord3);
    if (block < static_cast<int32_t>(kBlockBytes)) return refuse("block size too small");
  }
  // The data offset is used to find the slots: it must lie in the file and
  // keep the whole header in front of it.
  const int32_t header = GetWord(data, kWordHeaderSize);
  if (header < static_cast<int32_t>(kHeaderSize) || static_cast<uint64_t>(header) > size)
    return refuse("header size out of range");
  // Neither subtraction can wrap: header is at most size here, and block is compared with rest
  // before it is taken off.
  uint64_t rest = size - static_cast<uint64_t>(header);
  if (static_cast<uint64_t>(block) > rest) return refuse("file ends inside its block");
  rest -= static_cast<uint64_t>(block);
  if (rest % static_cast<uint64_t>(slot) != 0) return refuse("size is no whole number of slots");
  const int32_t count = GetWord(data, kind.block ? kWord5 : kWord4);
  if (count < 0 || rest / static_cast<uint64_t>(slot) != static_cast<uint64_t>(count))
    return refuse("slot count disagrees with the size");
  layout->data = data;
  layout->size = size;
  layout->header_size = static_cast<uint32_t>(header);
  layout->block_size = static_cast<uint32_t>(block);
  layout->slot_size = static_cast<uint32_t>(slot);
  layout->count = static_cast<uint32_t>(count);
  return true;
}

bool Load(const std::string& path, const Kind& kind, const char* name, FileController* file,
          Layout* layout) {
  if (!file->LoadFile(path)) {
    DEBUG_LOG("[ERROR]", name, "LoadFile failed: %s", path.c_str());
    return false;
  }
  std::string reason;
  if (!Check(file->GetData(), static_cast<uint64_t>(file->GetByteCount()), kind, layout, &reason)) {
    DEBUG_LOG("[ERROR]", name, "invalid file (%s): %s", reason.c_str(), path.c_str());
    return false;
  }
  return true;
}

Builder::Builder(const Kind& kind, uint32_t count, uint64_t extra, bool wideExtra) : m_kind(kind) {
  const uint64_t size = kHeaderSize + (kind.block ? kBlockSize : 0) +
                        static_cast<uint64_t>(count) * kind.slot_size;
  // Leaves m_data null, which Ok reports and Save logs. For Study.tbl the limit is 2097151 slots;
  // one more would give 2147484160 bytes.
  if (size > static_cast<uint64_t>(INT32_MAX)) return;
  m_data = m_file.Allocate(1, static_cast<int>(size), 1, 1);
  if (m_data == nullptr) return;
  PutWord(m_data, kWordMagic, kind.magic);
  PutWord(m_data, kWordVersion, kVersion);
  PutWord(m_data, kWordHeaderSize, static_cast<int32_t>(kHeaderSize));
  if (kind.block) {
    PutWord(m_data, kWord3, static_cast<int32_t>(kBlockSize));
    PutWord(m_data, kWord4, static_cast<int32_t>(kind.slot_size));
    // Word 5 holds the count here, so a block file does not store extra.
    PutWord(m_data, kWord5, static_cast<int32_t>(count));
  } else {
    PutWord(m_data, kWord3, static_cast<int32_t>(kind.slot_size));
    PutWord(m_data, kWord4, static_cast<int32_t>(count));
    PutWord(m_data, kWord5, static_cast<int32_t>(static_cast<uint32_t>(extra)));
    // An extra of 0x100000002 puts 2 in word 5 and 1 in word 6.
    if (wideExtra) PutWord(m_data, kWord6, static_cast<int32_t>(static_cast<uint32_t>(extra >> 32)));
  }
}

bool KeepDamagedFile(const std::string& path, const Kind& kind, const char* name) {
  if (plat::GetEntryKind(path) != plat::EntryKind::kFile) return true;
  {
    FileController file;
    Layout layout;
    std::string reason;
    // A file that cannot be loaded counts as damaged, like one that Check refuses.
    if (file.LoadFile(path) &&
        Check(file.GetData(), static_cast<uint64_t>(file.GetByteCount()), kind, &layout, &reason)) {
      return true;
    }
  }
  std::string kept = path + ".damaged";
  // Tries .damaged, then .damaged.2 up to .damaged.9999; a folder of that name makes it taken just
  // as a file does.
  for (int n = 2; plat::GetEntryKind(kept, false) != plat::EntryKind::kNone; ++n) {
    if (n > 9999) {
      DEBUG_LOG("[ERROR]", name, "no free name to keep the damaged file: %s", path.c_str());
      return false;
    }
    kept = FormatString("%s.damaged.%d", path.c_str(), n);
  }
  if (!PathController::MoveFileA(path, kept)) {
    DEBUG_LOG("[ERROR]", name, "damaged file could not be kept: %s -> %s", path.c_str(), kept.c_str());
    return false;
  }
  DEBUG_LOG("[ERROR]", name, "damaged file kept: %s -> %s", path.c_str(), kept.c_str());
  return true;
}

bool Builder::Save(const std::string& path, const char* name) {
  if (m_data == nullptr) {
    DEBUG_LOG("[ERROR]", name, "Allocate failed: %s", path.c_str());
    return false;
  }
  PathInfo location(path);
  const std::string folder = location.GetFolderPath();
  if (!folder.empty() && !PathController::CreateFolder(folder)) {
    DEBUG_LOG("[ERROR]", name, "CreateFolder failed: %s", folder.c_str());
    return false;
  }
  // Must come before SaveFile, whose replace would destroy the damaged bytes. If the move fails,
  // the save stops here; KeepDamagedFile has already logged why.
  if (!KeepDamagedFile(path, m_kind, name)) return false;
  if (!m_file.SaveFile(path, FileController::kSaveFlush | FileController::kSaveReplace)) {
    DEBUG_LOG("[ERROR]", name, "SaveFile failed: %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace record_file
