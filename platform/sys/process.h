// The running processes and this process's own facts, as the programs ask
// the system for them: a snapshot of process image names, the program's
// own file, the current folder.
//
// A process's image name is the file name of the executable that
// /proc/<pid>/exe names (CP932, no folder): "Quintara" for a program that
// Windows would list as "Quintara.exe". A program whose file was replaced
// or deleted while it runs keeps its name (the kernel's " (deleted)" mark is
// not part of it).
#pragma once
#include <string>
#include <vector>

namespace plat {

struct ProcessEntry {
  int pid = 0;
  std::string imageName;  // CP932
};

// Lists the processes under procRoot (the /proc of the system unless a test
// names another tree) in ascending pid order. Processes whose executable
// link cannot be read (ended meanwhile, another user's, kernel threads) are
// passed over. False, with the last error set, when procRoot cannot be
// listed: there is no snapshot.
bool SnapshotProcesses(std::vector<ProcessEntry>* processes, const std::string& procRoot = "/proc");

// The full path of this program's own file in the Windows form; empty when
// it cannot be read.
std::string GetModuleFileName();

// The process's current folder in the Windows form; empty (last error set)
// when it cannot be read.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

// A named lock that marks one running instance of a program, as a named
// mutex does on Windows: an flock on the file `name` in XDG_RUNTIME_DIR (else
// the temporary folder), opened close-on-exec, so a started program does not
// inherit it and the lock is free again however the holder ends. Only a lock
// held by another process means another instance. A file that cannot be
// opened or locked for any other reason (another user's file in a shared
// temporary folder, a folder in its place) leaves this user the name
// "<name>.<uid>" beside it, as a Windows session has names of its own.
enum class InstanceLockResult {
  kAcquired,      // this process holds it now
  kHeldElsewhere, // another process holds it
  kFailed,        // neither file could be opened and locked (last error set; Path() names the last)
};
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  InstanceLockResult Acquire(const std::string& name);
  bool Held() const { return m_fd >= 0; }
  // The file the lock is taken on; after kFailed, the file that failed last.
  const std::string& Path() const { return m_path; }
  // The file of the name, and this user's own file of it.
  static std::string LockFilePath(const std::string& name);
  static std::string UserLockFilePath(const std::string& name);

 private:
  InstanceLockResult Take(const std::string& path);

  int m_fd = -1;
  std::string m_path;
};

// Ends process pid as TerminateProcess does: SIGTERM through a pidfd, then
// waits up to waitMs for it to end. When expectedName is not empty the
// process's image name is read again once the pidfd is open, so a pid that
// was reused after a snapshot is left alone. False when the process cannot
// be opened or signalled (another user's, gone, another program).
bool TerminateProcess(int pid, int waitMs, const std::string& expectedName = {});

// Ends every process of the snapshot under procRoot whose image name is
// exactly imageName (byte for byte), first to last, each waited for up to
// waitMs; one that cannot be ended is passed over. The number ended, or -1
// when there is no snapshot.
int TerminateProcessesNamed(const std::string& imageName, int waitMs,
                            const std::string& procRoot = "/proc");

}  // namespace plat
