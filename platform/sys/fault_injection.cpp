/*
 * Keeps a process-wide list of rules that make chosen file operations fail, and turns such a
 * failure into the thread's last error. A wrapper asks TakeFileFault before its system call; a
 * rule that fires leaves errno and the exact code in thread-local variables.
 * SetLastErrorFromFailure picks the code up afterwards, so it must run on the same thread and with
 * the errno the failed call left.
 */
#include "platform/sys/fault_injection.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/sys/last_error.h"

namespace plat {
namespace {

struct Rule {
  FileOp op;
  uint32_t error;
  int count;
  int skip;
  std::string pathContains;
};

std::mutex g_mutex;
// Kept in the order of installation. A used-up rule stays with count 0 and is passed over until
// ClearFileFaults.
std::vector<Rule> g_rules;
int g_hits[static_cast<int>(FileOp::kCount)] = {};
std::atomic<bool> g_armed{false};

// Zero means that no injected failure is pending; t_faultCode counts only while this is non-zero.
thread_local int t_faultErrno = 0;
thread_local uint32_t t_faultCode = 0;

// Several codes share an errno (kErrorBusy and kErrorLockViolation both give EBUSY), so errno
// alone cannot give the code back.
int ErrnoForError(uint32_t code) {
  switch (code) {
    case kErrorFileNotFound: return ENOENT;
    case kErrorPathNotFound: return ENOTDIR;
    case kErrorAccessDenied: return EACCES;
    case kErrorAlreadyExists:
    case kErrorFileExists: return EEXIST;
    case kErrorDirNotEmpty: return ENOTEMPTY;
    case kErrorNotSameDevice: return EXDEV;
    case kErrorDiskFull: return ENOSPC;
    case kErrorNotSupported: return EOPNOTSUPP;
    case kErrorBusy:
    case kErrorSharingViolation:
    case kErrorLockViolation: return EBUSY;
    case kErrorInvalidParameter: return EINVAL;
    case kErrorFilenameExceedRange: return ENAMETOOLONG;
    case kErrorWriteProtect: return EROFS;
    case kErrorDirectory: return EISDIR;
    case kErrorNotEnoughMemory: return ENOMEM;
    case kErrorTooManyOpenFiles: return EMFILE;
    case kErrorInvalidHandle: return EBADF;
    case kErrorCantResolveFilename: return ELOOP;
    default: return EIO;
  }
}

}  // namespace

void InjectFileFault(FileOp op, uint32_t error, int count, int skip, std::string pathContains) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_rules.push_back(Rule{op, error, count, skip, std::move(pathContains)});
  g_armed.store(true);
}

void ClearFileFaults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_rules.clear();
  for (int& h : g_hits) h = 0;
  g_armed.store(false);
  t_faultErrno = 0;
}

int InjectedFaultHits(FileOp op) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hits[static_cast<int>(op)];
}

bool TakeFileFault(FileOp op, std::string_view systemPath) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Rule& r : g_rules) {
    if (r.op != op || r.count <= 0) continue;
    if (!r.pathContains.empty() && systemPath.find(r.pathContains) == std::string_view::npos) continue;
    // A skipped call ends the search, so later rules do not see it. With skip 2 and count 1, two
    // calls pass, the third fails and the fourth finds the rule used up.
    if (r.skip > 0) {
      --r.skip;
      return false;
    }
    --r.count;
    ++g_hits[static_cast<int>(op)];
    t_faultErrno = ErrnoForError(r.error);
    t_faultCode = r.error;
    errno = t_faultErrno;
    return true;
  }
  return false;
}

uint32_t SetLastErrorFromFailure(int err) {
  uint32_t code;
  // A different errno means a real failure came after the injected one, and its own class is
  // reported.
  if (t_faultErrno != 0 && err == t_faultErrno) {
    code = t_faultCode;
    SetLastError(code);
  } else {
    code = SetLastErrorFromErrno(err);
  }
  t_faultErrno = 0;
  return code;
}

}  // namespace plat
