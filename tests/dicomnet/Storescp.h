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
    folder_ = folder;
    log_ = folder_ + "/scp.log";
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::freopen(log_.c_str(), "w", stdout);
      if (out != nullptr) dup2(1, 2);
      std::string port = std::to_string(port_);
      execlp("storescp", "storescp", "-d", "-od", folder_.c_str(), port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Running once it accepts a connection (that attempt is only logged).
    for (int i = 0; i < 200 && !running_; ++i) {
      plat::Socket c = plat::CreateTcpSocket();
      running_ = plat::ConnectTimed(c, {plat::kLoopbackAddress, port_}, 100);
      plat::CloseSocket(c);
      if (!running_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // it ended: not installed
        usleep(25000);
      }
    }
  }
  ~Storescp() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  bool Running() const { return running_; }
  uint16_t Port() const { return port_; }
  const std::string& Folder() const { return folder_; }
  std::string Log() const {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  bool running_ = false;
  std::string folder_, log_;
};

}  // namespace nettest
