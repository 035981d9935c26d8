// Starts the loopback FTP server (python3 with pyftpdlib) on a free port for
// one test and stops it afterwards. Header-only: the FTP tests of several
// folders include it.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class FtpTestServer {
 public:
  // Serves root to user/password. Started() tells whether it runs; Why()
  // says why not (no python3 with pyftpdlib, for example).
  FtpTestServer(const std::string& root, const std::string& user, const std::string& password) {
    std::string python = FindPython();
    if (python.empty()) {
      why_ = "no python3 with pyftpdlib";
      return;
    }
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) {
      why_ = "pipe failed";
      return;
    }
    std::string script = std::string(QUINTARA_SOURCE_DIR) + "/tests/platform/ftp/ftp_server.py";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(out[1]);
      close(in[0]);
      close(in[1]);
      execl(python.c_str(), python.c_str(), script.c_str(), root.c_str(), user.c_str(),
            password.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[64] = {};
    if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr &&
        std::sscanf(line, "PORT %d", &port_) == 1) {
      started_ = true;
    } else {
      why_ = "the FTP server did not start";
    }
    if (f != nullptr) std::fclose(f);
  }

  ~FtpTestServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  bool Started() const { return started_; }
  const std::string& Why() const { return why_; }
  int Port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  static std::string FindPython() {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
      std::string cmd = std::string(candidate) + " -c 'import pyftpdlib' >/dev/null 2>&1";
      if (access(candidate, X_OK) == 0 && std::system(cmd.c_str()) == 0) return candidate;
    }
    return std::string();
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  bool started_ = false;
  std::string why_;
};
