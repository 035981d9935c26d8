// A file handle for whole-file work: open, read or write in large pieces,
// size, flush to disk, close. Paths are in the Windows form (path_boundary.h).
// Every failure returns false and sets the thread's last error (a Windows
// class from errno, or the injected one, see fault_injection.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class File {
 public:
  File() = default;
  ~File();  // closes the file when still open
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading; others may read it too. A missing
  // file fails with kErrorFileNotFound, a folder with kErrorAccessDenied.
  bool OpenRead(const std::string& path);
  // Opens a file for writing: truncates an existing one or creates it.
  bool OpenWrite(const std::string& path);
  // Creates a new regular file for writing; fails when the name exists in
  // any form (a file, a folder, a link, also a dangling one), so a link can
  // never redirect the write.
  bool CreateNew(const std::string& path);
  bool IsOpen() const { return m_fd >= 0; }

  // Reads up to size bytes; *done (when not null) receives the count, which
  // is smaller only at the end of the file.
  bool Read(void* buffer, size_t size, size_t* done = nullptr);
  // Writes size bytes; *done receives the count written before any failure.
  bool Write(const void* data, size_t size, size_t* done = nullptr);
  // The size of the open file in bytes.
  bool GetSize(uint64_t* size) const;
  // Flushes the written data to disk (fsync).
  bool Flush();
  // Closes the file; closing a closed file succeeds.
  bool Close();

  // The system path of the open file (UTF-8), empty when closed.
  const std::string& SystemPath() const { return m_system_path; }

 private:
  int m_fd = -1;
  std::string m_system_path;
};

}  // namespace plat
