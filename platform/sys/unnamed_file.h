// A file that gets its name only once it is complete: it is made without a
// name in its folder (O_TMPFILE), written, and then linked under its name,
// which must not exist yet. A program killed half-way, a full disk or a
// failed write leave nothing under any name.
//
// Where the file system refuses unnamed files, the file is made under a
// hidden dot-name (".tw-<pid>-<n>.part") in the same folder, linked under its
// name when complete and the dot-name removed; such dot-names left by a
// killed program are what RemoveStalePartFiles deletes.
//
// Paths are in the Windows form (path_boundary.h); failures set the last
// error (last_error.h). Fault injection: FileOp::kUnnamed makes the unnamed
// open fail (with kErrorNotSupported the dot-name way is taken), FileOp::kLink
// the naming, FileOp::kWrite a write.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

class UnnamedFile {
 public:
  UnnamedFile() = default;
  ~UnnamedFile();  // discards the file when it was not named
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // Makes the file in the folder (which must exist).
  bool Create(const std::string& folder);
  bool IsOpen() const { return m_fd >= 0; }
  // True when the file came under a dot-name (no unnamed files there).
  bool UsesPartName() const { return !m_part_path.empty(); }

  // Appends all bytes; false at the first failure (kErrorDiskFull when the
  // file system is full).
  bool Write(const void* data, size_t size);
  // Moves where the next Write goes (a gap left before it reads as zeros
  // until written).
  bool Seek(int64_t offset);
  // Gives the file its name (a path in the same folder) and closes it. An
  // existing name fails with kErrorAlreadyExists and leaves the file open,
  // so the caller may try another name.
  bool Name(const std::string& path);
  // Closes and forgets the file; nothing stays on disk.
  void Discard();

 private:
  int m_fd = -1;
  std::string m_part_path;  // system path of the dot-name, empty for an unnamed file
  std::string m_write_path; // what write faults are matched against: the folder or the dot-name
};

// Deletes the dot-names an earlier process left in the folder; the count.
int RemoveStalePartFiles(const std::string& folder);

}  // namespace plat
