/*
 * Wraps the Linux file calls so that an injected fault can replace them, and builds the File
 * handle on these wrappers. The wrappers report failure by -1 or false with the reason in errno,
 * which File's methods turn into the last error through Fail. File owns one descriptor, where -1
 * means closed, and keeps the system path beside it because fault rules can match on the path.
 */
#include "platform/sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/sys/fault_injection.h"
#include "platform/sys/file_internal.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"

namespace plat {
namespace internal {

// System calls end a name at its first zero byte, so a path holding one would reach a file other
// than the one named.
bool SystemPathOf(const std::string& windowsPath, std::string* systemPath) {
  if (windowsPath.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  *systemPath = ToSystemPath(windowsPath);
  return true;
}

// Reads errno, so a caller that cleans up after the failing call must save errno and put it back
// first.
bool Fail() {
  SetLastErrorFromFailure(errno);
  return false;
}

bool FailWith(uint32_t code) {
  SetLastError(code);
  return false;
}

int Open(const std::string& sysPath, int flags, mode_t mode) {
  if (TakeFileFault(FileOp::kOpen, sysPath)) return -1;
  int fd;
  do {
    fd = ::open(sysPath.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Close(int fd, const std::string& sysPath) {
  // An injected failure still closes the descriptor, so it does not leak. The real close may
  // change errno, hence the copy.
  if (TakeFileFault(FileOp::kClose, sysPath)) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // On Linux the descriptor is released even when close reports EINTR.
  int r = ::close(fd);
  // A second close could hit a descriptor that another thread was given under the same number in
  // the meantime.
  if (r < 0 && errno == EINTR) r = 0;
  return r;
}

ssize_t Read(int fd, void* buffer, size_t size, const std::string& sysPath) {
  if (TakeFileFault(FileOp::kRead, sysPath)) return -1;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Write(int fd, const void* data, size_t size, const std::string& sysPath) {
  if (TakeFileFault(FileOp::kWrite, sysPath)) return -1;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

namespace {
// Linux moves a little less than 2 GiB in one call, so big requests are cut: 2.5 GiB is asked for
// as 1, 1 and 0.5 GiB.
constexpr size_t kChunk = size_t{1} << 30;
}

ssize_t ReadAll(int fd, void* buffer, size_t size, const std::string& sysPath) {
  char* p = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < size) {
    size_t want = size - total < kChunk ? size - total : kChunk;
    ssize_t n = Read(fd, p + total, want, sysPath);
    // An error after earlier pieces gives -1 as well; the count read so far is not reported.
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(total);
}

bool WriteAll(int fd, const void* data, size_t size, const std::string& sysPath, size_t* done) {
  const char* p = static_cast<const char*>(data);
  size_t total = 0;
  bool ok = true;
  while (total < size) {
    size_t want = size - total < kChunk ? size - total : kChunk;
    ssize_t n = Write(fd, p + total, want, sysPath);
    if (n < 0) {
      ok = false;
      break;
    }
    // A write of nothing without an error would keep this loop running for ever, so it is treated
    // as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      ok = false;
      break;
    }
    total += static_cast<size_t>(n);
  }
  if (done) *done = total;
  return ok;
}

int Fsync(int fd, const std::string& sysPath) {
  if (TakeFileFault(FileOp::kFlush, sysPath)) return -1;
  int r;
  do {
    r = ::fsync(fd);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The call is the same either way; sizeQuery only selects which kind of fault rule applies.
int Fstat(int fd, struct stat* st, const std::string& sysPath, bool sizeQuery) {
  if (TakeFileFault(sizeQuery ? FileOp::kSize : FileOp::kStat, sysPath)) return -1;
  return ::fstat(fd, st);
}

int Stat(const std::string& sysPath, struct stat* st, bool followLinks) {
  if (TakeFileFault(FileOp::kStat, sysPath)) return -1;
  return followLinks ? ::stat(sysPath.c_str(), st) : ::lstat(sysPath.c_str(), st);
}

}  // namespace internal

File::~File() {
  // Closes directly, so destroying a File neither spends a fault nor changes the last error.
  if (m_fd >= 0) ::close(m_fd);
}

File::File(File&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_system_path(std::move(other.m_system_path)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, moving a File onto itself would close the descriptor it has to keep.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_system_path = std::move(other.m_system_path);
  }
  return *this;
}

bool File::OpenRead(const std::string& path) {
  // The result is ignored: a failed close of the previous file does not stop the new one from
  // being opened.
  if (m_fd >= 0) Close();
  std::string sys;
  if (!internal::SystemPathOf(path, &sys)) return false;
  // Non-blocking, so that opening a named pipe cannot hang the caller.
  int fd = internal::Open(sys, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return internal::Fail();
  // Only regular files are read whole. Opening a folder for reading succeeds
  // on Linux, and a pipe, socket or device would block or never end; the
  // program expects the refusal that Windows gives for a folder.
  struct stat st;
  // Tests the open descriptor, not the name, so the answer holds for the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return internal::FailWith(kErrorAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_fd = fd;
  m_system_path = std::move(sys);
  return true;
}

bool File::OpenWrite(const std::string& path) {
  if (m_fd >= 0) Close();
  std::string sys;
  if (!internal::SystemPathOf(path, &sys)) return false;
  int fd = internal::Open(sys, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    // Linux reports EISDIR for a folder opened for writing; it gets the same code as a folder in
    // OpenRead.
    if (errno == EISDIR) return internal::FailWith(kErrorAccessDenied);
    return internal::Fail();
  }
  m_fd = fd;
  m_system_path = std::move(sys);
  return true;
}

bool File::CreateNew(const std::string& path) {
  if (m_fd >= 0) Close();
  std::string sys;
  if (!internal::SystemPathOf(path, &sys)) return false;
  // O_EXCL makes the test for an existing name and the creation one step.
  int fd = internal::Open(sys, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return internal::Fail();
  m_fd = fd;
  m_system_path = std::move(sys);
  return true;
}

// At the end of the file this succeeds with *done 0, so callers must look at the count to stop.
bool File::Read(void* buffer, size_t size, size_t* done) {
  if (done) *done = 0;
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  ssize_t n = internal::ReadAll(m_fd, buffer, size, m_system_path);
  if (n < 0) return internal::Fail();
  if (done) *done = static_cast<size_t>(n);
  return true;
}

bool File::Write(const void* data, size_t size, size_t* done) {
  if (done) *done = 0;
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  if (!internal::WriteAll(m_fd, data, size, m_system_path, done)) return internal::Fail();
  return true;
}

bool File::GetSize(uint64_t* size) const {
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  struct stat st;
  if (internal::Fstat(m_fd, &st, m_system_path, true) < 0) return internal::Fail();
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::Flush() {
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  if (internal::Fsync(m_fd, m_system_path) < 0) return internal::Fail();
  return true;
}

bool File::Close() {
  if (m_fd < 0) return true;
  // The object counts as closed before the call is made, so even after a failed close the
  // destructor does not close the number again.
  int fd = std::exchange(m_fd, -1);
  std::string sys = std::move(m_system_path);
  m_system_path.clear();
  if (internal::Close(fd, sys) < 0) return internal::Fail();
  return true;
}

}  // namespace plat
