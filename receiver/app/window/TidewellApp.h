// The program's start: an optional wait for the process it replaces
// ("/restart <pid>"), then one instance per user session.
#pragma once
#include "platform/sys/process.h"

#include <string>
#include <vector>

class CTidewellApp {
 public:
  // Any argument beginning with "/" or "-" takes the next as a process id;
  // the last one counts. 0, no number or none: no wait.
  static int WaitPidOf(const std::vector<std::string>& args);
  // True when the process is gone within the time (or cannot be opened,
  // being gone already); false when it still runs.
  static bool WaitForExit(int pid, int timeoutMs);
  // The instance lock: "Tidewell.lock" in XDG_RUNTIME_DIR (else the
  // temporary folder), or this user's own name beside it (plat::InstanceLock).
  static constexpr char kInstanceLockName[] = "Tidewell.lock";
  // Takes the lock for the life of this object. kFailed (no lock file can be
  // opened or locked) is reported in the log of the receiver in
  // programFolder and on stderr, both naming the file and the error.
  plat::InstanceLockResult TakeInstanceLock(const std::u16string& programFolder);

  // The whole program: 0 also when it ends silently (still running
  // predecessor, second instance); 1 when it cannot start (no instance lock).
  int Run(int argc, char** argv);

 private:
  plat::InstanceLock m_instance_lock;
};
