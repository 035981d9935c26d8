// dcmtk's storescp as an independent acceptor, started on a free 127.0.0.1
// port with -d and its output in a file, stopped when the object goes.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/socket.h"

namespace nettest {

inline uint16_t FreePort() {
  plat::Socket s = plat::CreateTcpSocket();
  plat::BindAndListen(s, plat::kLoopbackAddress, 0, 1);
  uint16_t port = plat::LocalPort(s);
  plat::CloseSocket(s);
  return port;
}

// storescp -d on a free port, its output in a file.
class Storescp {
 public:
  Storescp() {
    char folder[] = "/tmp/storescp_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    m_folder = folder;
    m_log = m_folder + "/scp.log";
    m_port = FreePort();
    m_pid = fork();
    if (m_pid == 0) {
      FILE* out = std::freopen(m_log.c_str(), "w", stdout);
      if (out != nullptr) dup2(1, 2);
      std::string port = std::to_string(m_port);
      execlp("storescp", "storescp", "-d", "-od", m_folder.c_str(), port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Running once it accepts a connection (that attempt is only logged).
    for (int i = 0; i < 200 && !m_running; ++i) {
      plat::Socket c = plat::CreateTcpSocket();
      m_running = plat::ConnectTimed(c, {plat::kLoopbackAddress, m_port}, 100);
      plat::CloseSocket(c);
      if (!m_running) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) break;  // it ended: not installed
        usleep(25000);
      }
    }
  }
  ~Storescp() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
    if (!m_folder.empty()) std::system(("rm -rf '" + m_folder + "'").c_str());
  }
  bool Running() const { return m_running; }
  uint16_t Port() const { return m_port; }
  const std::string& Folder() const { return m_folder; }
  std::string Log() const {
    std::ifstream f(m_log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
  bool m_running = false;
  std::string m_folder, m_log;
};

}  // namespace nettest
