/*
 * Answers questions about processes from the /proc tree, keeps the single-instance lock and ends
 * processes by pid or name. Image names come from ReadLink followed by ImageNameOf both in the
 * snapshot and in the check before a signal, so the two can be compared byte for byte. Names and
 * paths cross path_boundary.h on the way in and out, and system failures are left in the thread's
 * last error.
 */
#include "platform/sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"

namespace plat {
namespace {

bool ReadLink(const std::string& path, std::string* target) {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target without reporting it, so a result that fills the whole buffer
    // may be incomplete and is read again with twice the room.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *target = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// Takes the kernel's mark off before cutting at the last slash: "/opt/app (deleted)" gives "app".
// A target consisting of the mark alone is kept.
std::string ImageNameOf(std::string target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    target.resize(target.size() - kDeleted.size());
  size_t slash = target.find_last_of('/');
  return FromSystemName(slash == std::string::npos ? target : target.substr(slash + 1));
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>* processes, const std::string& procRoot) {
  processes->clear();
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    // Process folders have decimal names without a leading zero; this passes over "self", "." and
    // other entries cheaply.
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    // Refuses names with trailing text such as "12a", and numbers that would not fit the int pid.
    if (*end != '\0' || pid <= 0 || pid > INT_MAX) continue;
    std::string target;
    if (!ReadLink(procRoot + "/" + name + "/exe", &target) || target.empty()) continue;
    processes->push_back({static_cast<int>(pid), ImageNameOf(std::move(target))});
  }
  ::closedir(dir);
  std::sort(processes->begin(), processes->end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  SetLastError(kErrorSuccess);
  return true;
}

std::string GetModuleFileName() {
  std::string target;
  if (!ReadLink("/proc/self/exe", &target)) {
    SetLastErrorFromErrno(errno);
    return {};
  }
  return FromSystemPath(target);
}

std::string GetCurrentDirectory() {
  std::string buf(PATH_MAX, '\0');
  // ERANGE means only that the buffer is too small, so it is doubled; any other error ends the
  // attempt.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno(errno);
      return {};
    }
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return FromSystemPath(buf);
}

bool SetCurrentDirectory(const std::string& path) {
  // c_str() would end at an inner zero byte and chdir would enter a different folder.
  if (path.empty() || path.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  if (::chdir(ToSystemPath(path).c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

// ---- instance lock

InstanceLock::~InstanceLock() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string InstanceLock::LockFilePath(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // A variable that is set but empty counts as missing, otherwise the lock file would land in the
  // root folder.
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  return std::string(dir) + "/" + ToSystemName(name);
}

std::string InstanceLock::UserLockFilePath(const std::string& name) {
  return LockFilePath(name) + "." + std::to_string(::getuid());
}

InstanceLockResult InstanceLock::Acquire(const std::string& name) {
  // An object that holds a lock keeps it, whatever name is passed; another Take would overwrite
  // the open descriptor.
  if (m_fd >= 0) return InstanceLockResult::kAcquired;
  const InstanceLockResult shared = Take(LockFilePath(name));
  // Only kFailed leads to the user's own file. Falling back after kHeldElsewhere would let a
  // second instance lock that file and run beside the first.
  return shared == InstanceLockResult::kFailed ? Take(UserLockFilePath(name)) : shared;
}

InstanceLockResult InstanceLock::Take(const std::string& path) {
  m_path = path;
  // The file stays after the lock is released; the flock on it counts, not its existence.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return InstanceLockResult::kFailed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      SetLastError(kErrorAlreadyExists);
      return InstanceLockResult::kHeldElsewhere;
    }
    SetLastErrorFromErrno(err);
    return InstanceLockResult::kFailed;
  }
  // The descriptor stays open for the object's lifetime, because closing it releases the lock.
  m_fd = fd;
  SetLastError(kErrorSuccess);
  return InstanceLockResult::kAcquired;
}

// ---- ending processes

bool TerminateProcess(int pid, int waitMs, const std::string& expectedName) {
  if (pid <= 0) return false;
  // The pidfd stays tied to this one process, so the name check and the signal below cannot be
  // split by a reuse of the pid.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (!expectedName.empty()) {
    std::string target;
    if (!ReadLink("/proc/" + std::to_string(pid) + "/exe", &target) ||
        ImageNameOf(std::move(target)) != expectedName) {
      ::close(fd);
      SetLastError(kErrorAccessDenied);
      return false;
    }
  }
  if (::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) != 0) {
    SetLastErrorFromErrno(errno);
    ::close(fd);
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  // A pidfd becomes readable when its process ends. The outcome of the wait is not kept: true
  // means the signal was sent, even if the time ran out first.
  while (::poll(&p, 1, waitMs) < 0 && errno == EINTR) {
  }
  ::close(fd);
  SetLastError(kErrorSuccess);
  return true;
}

int TerminateProcessesNamed(const std::string& imageName, int waitMs, const std::string& procRoot) {
  std::vector<ProcessEntry> processes;
  if (!SnapshotProcesses(&processes, procRoot)) return -1;
  int ended = 0;
  for (const ProcessEntry& p : processes) {
    // The comparison respects case, and a calling process with this image name is not exempt.
    if (p.imageName != imageName) continue;
    // Under another proc tree (tests) the pid's own image is not the one
    // listed, so it is not read again.
    if (TerminateProcess(p.pid, waitMs, procRoot == "/proc" ? imageName : std::string())) ++ended;
  }
  return ended;
}

}  // namespace plat
