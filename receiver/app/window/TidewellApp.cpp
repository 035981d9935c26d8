#include "receiver/app/window/TidewellApp.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ui/app.h"
#include "receiver/app/StorageService.h"
#include "receiver/app/window/TidewellDlg.h"

int CTidewellApp::WaitPidOf(const std::vector<std::string>& args) {
  long long pid = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a.empty() || (a[0] != '/' && a[0] != '-')) || i + 1 >= args.size()) continue;
    const std::string& n = args[i + 1];
    char* end = nullptr;
    long long v = std::strtoll(n.c_str(), &end, 10);
    pid = (end != n.c_str() && v > 0 && v <= 0x7FFFFFFF) ? v : 0;
  }
  return static_cast<int>(pid);
}

bool CTidewellApp::WaitForExit(int pid, int timeoutMs) {
  if (pid <= 0) return true;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;  // gone already
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  close(fd);
  return r > 0;
}

std::string CTidewellApp::LockPath() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "";
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  return folder + "/Tidewell.lock";
}

int CTidewellApp::AcquireInstanceLock() {
  int fd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int CTidewellApp::Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!WaitForExit(WaitPidOf(args), 10000)) return 0;
  if (AcquireInstanceLock() < 0) return 0;  // the first instance keeps running
  tidewell::KeepReceiveMemory();
  plat::ui::App app(argc, argv);
  CTidewellDlg dialog;
  if (!dialog.CreateModeless()) return 1;
  app.Run();
  dialog.Destroy();
  return 0;
}
