// System-call wrappers shared by file.cpp and file_system.cpp. Each one
// consults the fault-injection seam first and otherwise retries on EINTR.
// Not for use outside platform/sys.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace plat::internal {

// The system path for a Windows-form path; false (kErrorInvalidName set)
// when the path holds a zero byte.
bool SystemPathOf(const std::string& windowsPath, std::string* systemPath);
// Sets the last error from errno (or the injected code) and returns false.
bool Fail();
// Sets the last error to code and returns false.
bool FailWith(uint32_t code);

int Open(const std::string& sysPath, int flags, mode_t mode = 0);
int Close(int fd, const std::string& sysPath);
ssize_t Read(int fd, void* buffer, size_t size, const std::string& sysPath);
ssize_t Write(int fd, const void* data, size_t size, const std::string& sysPath);
// Reads until size bytes or the end of the file; -1 on failure.
ssize_t ReadAll(int fd, void* buffer, size_t size, const std::string& sysPath);
// Writes all bytes; false on failure (*done: bytes written before).
bool WriteAll(int fd, const void* data, size_t size, const std::string& sysPath, size_t* done);
int Fsync(int fd, const std::string& sysPath);
int Fstat(int fd, struct stat* st, const std::string& sysPath, bool sizeQuery);
int Stat(const std::string& sysPath, struct stat* st, bool followLinks);

}  // namespace plat::internal
