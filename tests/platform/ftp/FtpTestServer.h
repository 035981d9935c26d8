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
      m_why = "no python3 with pyftpdlib";
      return;
    }
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) {
      m_why = "pipe failed";
      return;
    }
    std::string script = std::string(QUINTARA_SOURCE_DIR) + "/tests/platform/ftp/ftp_server.py";
    m_pid = fork();
    if (m_pid == 0) {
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
    m_stdin = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[64] = {};
    if (f != nullptr && std::fgets(line, sizeof line, f) != nullptr &&
        std::sscanf(line, "PORT %d", &m_port) == 1) {
      m_started = true;
    } else {
      m_why = "the FTP server did not start";
    }
    if (f != nullptr) std::fclose(f);
  }

  ~FtpTestServer() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }

  bool Started() const { return m_started; }
  const std::string& Why() const { return m_why; }
  int Port() const { return m_port; }
  // "127.0.0.1:<port>"
  std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  static std::string FindPython() {
    for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
      std::string cmd = std::string(candidate) + " -c 'import pyftpdlib' >/dev/null 2>&1";
      if (access(candidate, X_OK) == 0 && std::system(cmd.c_str()) == 0) return candidate;
    }
    return std::string();
  }

  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_port = 0;
  bool m_started = false;
  std::string m_why;
};
