/*
 * Reads a cabinet through libmspack and writes its members to disk one at a time. Open lists the
 * members and keeps the library's own file records beside them; Extract takes an index into that
 * list, so it needs a successful Open first. The library calls back into the Sys functions, which
 * note the first system failure in the shared CabSystem, and Fail turns that or the library's code
 * into the last error. A member is unpacked under a temporary name and renamed into place when
 * complete.
 */
#include "platform/cab/cabinet.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/sys/codepage.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"

namespace plat {
namespace {

// libmspack does its input and output through a table of functions. Ours goes
// through plain descriptors, consults the fault seam like platform/sys does,
// and keeps the Windows class of the first failure so that the caller sees
// why, not only that, the library gave up.
struct CabSystem {
  mspack_system base;  // first: libmspack hands back a pointer to it
  // These two describe the current library call only; StartCall resets them before each one.
  bool failed = false;
  uint32_t error = kErrorSuccess;
};

struct CabFile {
  int fd = -1;
  std::string path;  // system path
  // Read, write and seek are not given the function table, so they reach the failure record
  // through this.
  CabSystem* owner = nullptr;
};

void NoteFailure(CabSystem* sys, int err) {
  // Later failures usually follow from the first, so they must not replace it.
  if (sys->failed) return;
  sys->failed = true;
  sys->error = SetLastErrorFromFailure(err);
}

mspack_file* SysOpen(mspack_system* self, const char* filename, int mode) {
  auto* sys = reinterpret_cast<CabSystem*>(self);
  int flags;
  switch (mode) {
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging before its type can be
    // checked. It is taken off again once the file proves regular.
    case MSPACK_SYS_OPEN_READ: flags = O_RDONLY | O_NONBLOCK; break;
    case MSPACK_SYS_OPEN_WRITE: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case MSPACK_SYS_OPEN_UPDATE: flags = O_RDWR; break;
    case MSPACK_SYS_OPEN_APPEND: flags = O_WRONLY | O_APPEND | O_CREAT; break;
    default: return nullptr;
  }
  if (TakeFileFault(FileOp::kOpen, filename)) {
    NoteFailure(sys, errno);
    return nullptr;
  }
  int fd;
  do {
    fd = ::open(filename, flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    NoteFailure(sys, errno);
    return nullptr;
  }
  if (mode == MSPACK_SYS_OPEN_READ) {
    // A pipe or device would block or never end, and Linux opens a folder
    // for reading: refuse them as Windows refuses a folder.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      // Set directly instead of through NoteFailure, because a wrong file type comes with no errno
      // to translate.
      if (!sys->failed) {
        sys->failed = true;
        sys->error = kErrorAccessDenied;
      }
      return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  auto* f = new CabFile;
  f->fd = fd;
  f->path = filename;
  f->owner = sys;
  return reinterpret_cast<mspack_file*>(f);
}

void SysClose(mspack_file* file) {
  auto* f = reinterpret_cast<CabFile*>(file);
  if (!f) return;
  ::close(f->fd);
  delete f;
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
  auto* f = reinterpret_cast<CabFile*>(file);
  if (bytes < 0) return -1;
  if (TakeFileFault(FileOp::kRead, f->path)) {
    NoteFailure(f->owner, errno);
    return -1;
  }
  size_t done = 0;
  // Repeats until the request is filled, so a short count means the end of the file: 100 bytes
  // asked with 40 left returns 40, and the next call returns 0.
  while (done < static_cast<size_t>(bytes)) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, static_cast<size_t>(bytes) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(f->owner, errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
  auto* f = reinterpret_cast<CabFile*>(file);
  if (bytes < 0) return -1;
  size_t done = 0;
  while (done < static_cast<size_t>(bytes)) {
    if (TakeFileFault(FileOp::kWrite, f->path)) {
      NoteFailure(f->owner, errno);
      return -1;
    }
    ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(bytes) - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing is treated as a full disk; otherwise the loop could repeat forever
    // without progress.
    if (n <= 0) {
      NoteFailure(f->owner, n < 0 ? errno : ENOSPC);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
  auto* f = reinterpret_cast<CabFile*>(file);
  // A mode that is neither start nor current is taken as the end.
  int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (::lseek(f->fd, offset, whence) < 0) {
    NoteFailure(f->owner, errno);
    return -1;
  }
  return 0;
}

off_t SysTell(mspack_file* file) {
  auto* f = reinterpret_cast<CabFile*>(file);
  return ::lseek(f->fd, 0, SEEK_CUR);
}

// The library's warnings about damaged data end as error codes anyway.
void SysMessage(mspack_file*, const char*, ...) {}
void* SysAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void SysFree(void* p) { std::free(p); }
// The library passes the source first, memmove takes the destination first.
void SysCopy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

// The Windows class for a libmspack result when our own functions saw no
// system failure.
uint32_t ErrorOfMspack(int code) {
  // Used only when none of our functions noted a failure, so an open or read error seen here has
  // no errno behind it.
  switch (code) {
    case MSPACK_ERR_OK: return kErrorSuccess;
    case MSPACK_ERR_OPEN: return kErrorFileNotFound;
    case MSPACK_ERR_READ: return kErrorHandleEof;  // the file ended early
    case MSPACK_ERR_WRITE: return kErrorWriteFault;
    case MSPACK_ERR_NOMEMORY: return kErrorNotEnoughMemory;
    case MSPACK_ERR_ARGS: return kErrorInvalidParameter;
    default: return kErrorInvalidData;  // signature, format, checksum, decompression
  }
}

// Mode for an extracted member, from its first bytes.
mode_t ModeOfContent(int fd) {
  unsigned char head[4] = {};
  // pread leaves the file position alone. An empty, short or unreadable file falls through to
  // 0644, while "#!" needs just two bytes to give 0755.
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n >= 2 && head[0] == '#' && head[1] == '!') return 0755;
  if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return 0755;
  return 0644;
}

bool FlushFolder(const std::string& folder) {
  if (TakeFileFault(FileOp::kFlush, folder)) {
    SetLastErrorFromFailure(errno);
    return false;
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SetLastErrorFromFailure(errno), false;
  int r = ::fsync(fd);
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  if (r != 0) return SetLastErrorFromFailure(err), false;
  return true;
}

}  // namespace

struct Cabinet::Impl {
  CabSystem sys;
  mscab_decompressor* decomp = nullptr;
  mscabd_cabinet* cab = nullptr;
  std::string systemPath;  // must live while the cabinet is open
  std::vector<mscabd_file*> files;

  Impl() {
    // Clears the members of the table that are not assigned below.
    std::memset(&sys.base, 0, sizeof sys.base);
    sys.base.open = SysOpen;
    sys.base.close = SysClose;
    sys.base.read = SysRead;
    sys.base.write = SysWrite;
    sys.base.seek = SysSeek;
    sys.base.tell = SysTell;
    sys.base.message = SysMessage;
    sys.base.alloc = SysAlloc;
    sys.base.free = SysFree;
    sys.base.copy = SysCopy;
  }
  ~Impl() { Close(); }

  void Close() {
    if (decomp) {
      // The cabinet is released through the decompressor, so it has to go first.
      if (cab) decomp->close(decomp, cab);
      mspack_destroy_cab_decompressor(decomp);
    }
    decomp = nullptr;
    cab = nullptr;
    // The entries point into the cabinet just closed and would dangle.
    files.clear();
  }

  void StartCall() {
    sys.failed = false;
    sys.error = kErrorSuccess;
  }
  // Sets the last error for a failed libmspack call and returns false.
  bool Fail(int code) {
    // A noted system failure is more exact than the library's code: a full disk would otherwise
    // appear only as a general write error.
    SetLastError(sys.failed ? sys.error : ErrorOfMspack(code));
    return false;
  }
};

Cabinet::Cabinet() : m_impl(std::make_unique<Impl>()) {}
Cabinet::~Cabinet() = default;

bool Cabinet::IsOpen() const { return m_impl->cab != nullptr; }

void Cabinet::Close() {
  m_impl->Close();
  m_members.clear();
}

bool Cabinet::Open(const std::string& path) {
  // Lets one object open several cabinets in turn, and drops the old member list even if the new
  // open fails.
  Close();
  // The path is passed on as a C string, which would end at the zero byte and name another file.
  if (path.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  Impl& m = *m_impl;
  m.systemPath = ToSystemPath(path);
  m.decomp = mspack_create_cab_decompressor(&m.sys.base);
  if (!m.decomp) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  m.StartCall();
  m.cab = m.decomp->open(m.decomp, m.systemPath.c_str());
  if (!m.cab) {
    // Read before Close destroys the decompressor. Close leaves the failure record alone, so Fail
    // can still use it afterwards.
    int code = m.decomp->last_error(m.decomp);
    Close();
    // No cabinet but no error code either is reported as bad data, so that a failure never sets
    // the success code.
    return m.Fail(code == MSPACK_ERR_OK ? MSPACK_ERR_DATAFORMAT : code);
  }
  for (mscabd_file* f = m.cab->files; f; f = f->next) {
    CabinetMember member;
    member.utf8Name = (f->attribs & MSCAB_ATTRIB_UTF_NAME) != 0;
    std::string_view raw = f->filename ? std::string_view(f->filename) : std::string_view();
    member.name = member.utf8Name ? Utf8ToCp932(raw) : std::string(raw);
    member.size = f->length;
    // files and m_members grow together, which lets one index serve both.
    m.files.push_back(f);
    m_members.push_back(std::move(member));
  }
  SetLastError(kErrorSuccess);
  return true;
}

bool Cabinet::Extract(size_t index, const std::string& target) {
  Impl& m = *m_impl;
  if (!m.cab || index >= m.files.size()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (target.empty() || target.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  const std::string sysTarget = ToSystemPath(target);
  const size_t slash = sysTarget.find_last_of('/');
  // "a.cab" gives ".", "/a.cab" gives "/", and "/x/a.cab" gives "/x".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : sysTarget.substr(0, slash);

  // A short temporary name, so that a member name near the length limit
  // still has room beside it.
  std::string temp = folder + "/.cab-XXXXXX";
  // Made in the target's own folder, since rename cannot cross file systems. Only the reserved
  // name is needed: the descriptor is closed and the library opens the file again through SysOpen.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromFailure(errno);
    return false;
  }
  ::close(fd);

  m.StartCall();
  int code = m.decomp->extract(m.decomp, m.files[index], temp.c_str());
  if (code != MSPACK_ERR_OK) {
    ::unlink(temp.c_str());
    return m.Fail(code);
  }

  fd = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
  bool ok = fd >= 0;
  int err = errno;
  // mkostemp creates the file readable by its owner only, so the mode is set here. The flush comes
  // before the rename, so that after a crash the final name does not stand for contents that never
  // reached the disk.
  if (ok && (::fchmod(fd, ModeOfContent(fd)) != 0 || ::fsync(fd) != 0)) ok = false, err = errno;
  if (ok && TakeFileFault(FileOp::kFlush, temp)) ok = false, err = errno;
  if (fd >= 0) ::close(fd);
  if (ok && TakeFileFault(FileOp::kRename, sysTarget)) ok = false, err = errno;
  // Replaces an earlier file in one step; until then that file is untouched.
  if (ok && ::rename(temp.c_str(), sysTarget.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    if (err == EISDIR) {
      SetLastError(kErrorAccessDenied);  // a folder stands where the file goes
    } else {
      SetLastErrorFromFailure(err);
    }
    return false;
  }
  // The flush of the file does not cover its new name; flushing the folder makes the rename itself
  // durable.
  if (!FlushFolder(folder)) return false;
  SetLastError(kErrorSuccess);
  return true;
}

}  // namespace plat
