// The program's start: an optional wait for the process it replaces
// ("/restart <pid>"), then one instance per user session.
#pragma once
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
  // Takes the lock on "Tidewell.lock" in XDG_RUNTIME_DIR (else the
  // temporary folder), opened close-on-exec so a started program never
  // inherits it; -1 when another instance holds it. The descriptor stays
  // open for the life of the process.
  static int AcquireInstanceLock();
  static std::string LockPath();

  // The whole program: 0 also when it ends silently (still running
  // predecessor, second instance).
  int Run(int argc, char** argv);
};
