// tidewell_headless --root DIR [--maintenance] [--loopback]
//
// The receiver without its window: DIR/bin is its program folder (so
// DIR/Conf/Tidewell.ini, DIR/bin/Saltmere.ini, DIR/Tidebox, DIR/Log), the
// screen lines go to standard output as UTF-8 with the window's UTC prefix
// at each line start, flushed at once. SIGTERM or SIGINT stops it in order
// (stop line, listener closed, settings saved) with exit 0.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/sys/event_queue.h"
#include "platform/sys/time.h"
#include "receiver/app/FileHelpers.h"
#include "receiver/app/StorageService.h"

namespace {

class ConsoleView : public tidewell::ServiceView {
 public:
  void AppendLog(std::u16string_view text) override {
    std::u16string out;
    for (char16_t c : text) {
      if (m_line_start) {
        out += Prefix();
        m_line_start = false;
      }
      if (c == u'\r') continue;
      out += c;
      if (c == u'\n') m_line_start = true;
    }
    std::string utf8 = plat::Utf16ToUtf8(out);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }
  std::u16string GetPortText() override { return m_port; }
  void SetPortText(std::u16string_view text) override { m_port = std::u16string(text); }
  void SetMaintenanceCheck(bool) override {}

 private:
  static std::u16string Prefix() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    gmtime_r(&ts.tv_sec, &t);
    char b[64];
    std::snprintf(b, sizeof b, "%04u/%02u/%02u %02u:%02u:%02u %03u : ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<unsigned>(ts.tv_nsec / 1000000));
    return plat::Utf8ToUtf16(b);
  }
  bool m_line_start = true;
  std::u16string m_port;
};

int Usage() {
  std::fprintf(stderr, "usage: tidewell_headless --root DIR [--maintenance] [--loopback]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool maintenance = false, loopback = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--maintenance") {
      maintenance = true;
    } else if (a == "--loopback") {
      loopback = true;
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();
  tidewell::KeepReceiveMemory();
  char resolved[PATH_MAX];
  if (realpath(root.c_str(), resolved) == nullptr) {
    std::fprintf(stderr, "tidewell_headless: no such folder: %s\n", root.c_str());
    return 2;
  }

  // The signals are taken from a descriptor the loop watches, so a stop runs
  // on the service's own thread between two events.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  int signals = signalfd(-1, &stops, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }

  plat::EventQueue queue;
  ConsoleView view;
  {
    tidewell::StorageService service(view, queue);
    service.SetLoopbackOnly(loopback);
    std::u16string programFolder = tidewell::WindowsPathOf(std::string(resolved) + "/bin") + u"\\";
    service.StartReceiver(programFolder, u"Tidewell");
    service.SetMaintenance(maintenance);
    uint64_t nextTick = plat::GetTickCount64() + 1000;
    for (;;) {
      pollfd fds[2] = {{queue.Fd(), POLLIN, 0}, {signals, POLLIN, 0}};
      uint64_t now = plat::GetTickCount64();
      int wait = now >= nextTick ? 0 : static_cast<int>(nextTick - now);
      int r = poll(fds, 2, wait);
      if (r < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) break;
      service.PumpEvents();
      if (plat::GetTickCount64() >= nextTick) {
        service.Tick();
        nextTick = plat::GetTickCount64() + 1000;
      }
    }
    service.StopReceiver();
    service.Shutdown();
  }
  close(signals);
  return 0;
}
