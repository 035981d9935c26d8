/*
 * Brings the receiver up in a fixed order: wait for the predecessor, take the instance lock,
 * create the main dialog, run the message loop. A process started for a restart would otherwise
 * find the lock still held by the one it replaces and end silently.
 */
#include "receiver/app/window/TidewellApp.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/sys/codepage.h"
#include "platform/sys/last_error.h"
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
    // A later pair overwrites an earlier one even with 0: "/restart 1234" gives 1234, but
    // "/restart 1234 /x y" gives 0. The upper bound keeps the cast to int exact and also turns
    // down the limit strtoll returns on overflow.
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
    // A process descriptor becomes readable when its process ends, so a positive result means gone
    // and 0 means the time ran out.
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  close(fd);
  return r > 0;
}

plat::InstanceLockResult CTidewellApp::TakeInstanceLock(const std::u16string& programFolder) {
  const plat::InstanceLockResult result = m_instance_lock.Acquire(kInstanceLockName);
  if (result != plat::InstanceLockResult::kFailed) return result;
  // Read before any other call, which could replace the error.
  const uint32_t error = plat::GetLastError();
  std::string reason = plat::FormatErrorMessage(error);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  const std::u16string text = u"Tidewellの多重起動確認用ファイル[" + plat::Utf8ToUtf16(m_instance_lock.Path()) +
                              u"]が開けないため、起動できません。" + plat::Cp932ToUtf16(reason) + u" (" +
                              plat::Utf8ToUtf16(std::to_string(error)) + u")";
  std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(text).c_str());
  tidewell::StorageService::LogBeforeStart(programFolder, 2, text);
  return result;
}

int CTidewellApp::Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!WaitForExit(WaitPidOf(args), 10000)) return 0;
  switch (TakeInstanceLock(GetModuleFolder())) {
    case plat::InstanceLockResult::kHeldElsewhere: return 0;  // the first instance keeps running
    case plat::InstanceLockResult::kFailed: return 1;
    case plat::InstanceLockResult::kAcquired: break;
  }
  tidewell::KeepReceiveMemory();
  plat::ui::App app(argc, argv);
  // Every window is hidden while the program runs: closing the settings
  // dialog, the About box or a message box must not end it.
  plat::ui::App::SetQuitOnLastWindowClosed(false);
  CTidewellDlg dialog;
  if (!dialog.CreateModeless()) return 1;
  app.Run();
  // Quitting the loop leaves the dialog standing; it is taken down here while the App object still
  // exists.
  dialog.Destroy();
  return 0;
}
