/*
 * Writes a file that has no final name until Name links it into place. Create opens it unnamed or,
 * where that is refused, under a dot-name; Write and Seek then work on the descriptor, and Name or
 * Discard ends its life. m_fd tells whether a file is open and an empty m_part_path that it is
 * unnamed, which Name and Discard go by.
 */
#include "platform/sys/unnamed_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/sys/fault_injection.h"
#include "platform/sys/file_internal.h"
#include "platform/sys/last_error.h"

namespace plat {
namespace {

constexpr char kPartPrefix[] = ".tw-";
constexpr char kPartSuffix[] = ".part";
std::atomic<unsigned> g_partCounter{0};

// Both affixes are counted without their final zero, 4 and 5 characters, and at least one more
// must lie between: .tw-7-0.part matches, .tw-.part does not.
bool IsPartName(const char* name) {
  size_t n = std::strlen(name);
  size_t p = sizeof kPartPrefix - 1, s = sizeof kPartSuffix - 1;
  return n > p + s && std::strncmp(name, kPartPrefix, p) == 0 &&
         std::strcmp(name + n - s, kPartSuffix) == 0;
}

// Linking fails on an existing name, which is what keeps an earlier file.
int LinkNew(const char* from, const char* to, int flags) {
  if (TakeFileFault(FileOp::kLink, to)) return -1;
  int r;
  do {
    r = ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

UnnamedFile::~UnnamedFile() { Discard(); }

bool UnnamedFile::Create(const std::string& folder) {
  Discard();
  std::string dir;
  if (!internal::SystemPathOf(folder, &dir)) return false;
  if (dir.empty()) dir = ".";
  bool unnamedRefused = false;
  if (TakeFileFault(FileOp::kUnnamed, dir)) {
    unnamedRefused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    if (!unnamedRefused) return internal::Fail();
  } else {
    int fd;
    do {
      fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      m_fd = fd;
      m_write_path = dir + "/";
      return true;
    }
    // Older kernels and some file systems know no unnamed files.
    unnamedRefused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    if (!unnamedRefused) return internal::Fail();
  }
  // The pid keeps processes apart and the counter the files of one process: process 42 makes
  // .tw-42-0.part first, then .tw-42-1.part.
  std::string part = dir + "/" + kPartPrefix + std::to_string(::getpid()) + "-" +
                     std::to_string(g_partCounter.fetch_add(1)) + kPartSuffix;
  // O_EXCL refuses a dot-name already there instead of writing into it.
  int fd = internal::Open(part, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return internal::Fail();
  m_fd = fd;
  m_part_path = part;
  m_write_path = part;
  return true;
}

bool UnnamedFile::Write(const void* data, size_t size) {
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  size_t done = 0;
  if (!internal::WriteAll(m_fd, data, size, m_write_path, &done)) return internal::Fail();
  return true;
}

bool UnnamedFile::Seek(int64_t offset) {
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) return internal::Fail();
  return true;
}

bool UnnamedFile::Name(const std::string& path) {
  if (m_fd < 0) return internal::FailWith(kErrorInvalidHandle);
  std::string target;
  if (!internal::SystemPathOf(path, &target)) return false;
  int r;
  if (m_part_path.empty()) {
    // The entry in /proc is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes linkat name
    // that file and not the link.
    std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    r = LinkNew(self.c_str(), target.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    r = LinkNew(m_part_path.c_str(), target.c_str(), 0);
  }
  if (r < 0) return internal::Fail();
  if (!m_part_path.empty()) ::unlink(m_part_path.c_str());
  m_part_path.clear();
  // The descriptor is given up before the close, so a failed close cannot lead Discard to close
  // the same number again.
  int fd = m_fd;
  m_fd = -1;
  if (internal::Close(fd, target) < 0) return internal::Fail();
  return true;
}

void UnnamedFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_part_path.empty()) {
    ::unlink(m_part_path.c_str());
    m_part_path.clear();
  }
}

int RemoveStalePartFiles(const std::string& folder) {
  std::string dir;
  if (!internal::SystemPathOf(folder, &dir)) return 0;
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    // Names are resolved against the opened folder, and a file that cannot be deleted is left out
    // of the count.
    if (IsPartName(e->d_name) && ::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace plat
