/*
 * Translates Windows-style folder lookups, shortcuts and document opening into their freedesktop
 * and POSIX counterparts. The helpers in the unnamed namespace work on system paths and UTF-8,
 * while the public functions convert from and to the Windows path form and CP932 at their edges.
 * SaveShellLink builds a whole desktop entry in memory, writes it to a temporary file and then
 * replaces the link. Its file failures travel through the last error and come back as an HRESULT.
 */
#include "platform/sys/shell.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/sys/codepage.h"
#include "platform/sys/file.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"

namespace plat {
namespace {

// An empty HOME counts as unset, and the password database is asked next. The result is empty when
// neither knows a folder.
std::string HomeSystemPath() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// The value of one shell assignment as user-dirs.dirs writes it:
// "$HOME/Desktop" or "/abs/path", double quotes optional.
std::string ShellValue(const std::string& raw, const std::string& home) {
  std::string v;
  size_t i = 0;
  bool quoted = !raw.empty() && raw[0] == '"';
  if (quoted) i = 1;
  for (; i < raw.size(); ++i) {
    char c = raw[i];
    if (quoted && c == '"') break;
    if (!quoted && (c == ' ' || c == '\t' || c == '#')) break;
    // The escaped character is taken as it is, so \" does not end a quoted value. A backslash at
    // the very end has nothing to escape and is kept.
    if (c == '\\' && i + 1 < raw.size()) {
      v.push_back(raw[++i]);
      continue;
    }
    v.push_back(c);
  }
  // Only a leading variable that ends at a slash or at the end of the value is replaced: with home
  // "/home/u", "$HOME/Desktop" becomes "/home/u/Desktop", but "$HOMES/x" stays as it is.
  for (const char* name : {"${HOME}", "$HOME"}) {
    std::string n = name;
    if (v.compare(0, n.size(), n) == 0 && (v.size() == n.size() || v[n.size()] == '/')) {
      v = home + v.substr(n.size());
      break;
    }
  }
  return v;
}

std::string DesktopSystemPath() {
  const std::string home = HomeSystemPath();
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string config = configHome && *configHome ? std::string(configHome) : home + "/.config";
  std::string value;
  bool fromFile = false;
  std::ifstream in(config + "/user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    size_t s = line.find_first_not_of(" \t");
    if (s == std::string::npos || line[s] == '#') continue;
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.compare(s, key.size(), key) != 0) continue;
    value = ShellValue(line.substr(s + key.size()), home);  // the last one counts, as when sourced
    fromFile = true;
  }
  // The environment counts only when the file has no assignment at all. An empty assignment in the
  // file skips it and gets the default below.
  if (!fromFile) {
    const char* env = std::getenv("XDG_DESKTOP_DIR");
    if (env) value = env;
  }
  if (value.empty()) value = home + "/Desktop";
  return value;
}

// Desktop entry string values: backslash, newline, tab and carriage return
// are escaped.
std::string EntryString(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  // Blanks after the "=" of an entry are dropped by its readers, so a leading one must be escaped.
  // Escaping the first is enough to keep those behind it.
  if (!out.empty() && out[0] == ' ') out = "\\s" + out.substr(1);
  return out;
}

// One quoted argument of an Exec line.
std::string ExecArgument(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // These four stay special inside double quotes, and a single percent sign would start a field
    // code: 5%$a becomes "5%%\$a".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out + "\"";
}

int32_t FromLastError() {
  uint32_t e = GetLastError();
  // A failure that left no error code must still come out as a failure, since HresultFromWin32
  // turns 0 into kSOk.
  return HresultFromWin32(e == kErrorSuccess ? kErrorGenFailure : e);
}

}  // namespace

int32_t HresultFromWin32(uint32_t error) {
  if (error == 0) return kSOk;
  // Error 5, for example, gives 0x80070005, which is negative as an int32_t.
  return static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

std::string GetHomeFolder() {
  std::string home = HomeSystemPath();
  return home.empty() ? std::string() : FromSystemPath(home);
}

bool GetDesktopFolder(std::string* folder, bool create) {
  const std::string win = FromSystemPath(DesktopSystemPath());
  // Creates only where nothing has the name yet; a plain file there is left alone and fails the
  // folder check below.
  if (create && GetEntryKind(win) == EntryKind::kNone && !CreateFolderTree(win)) return false;
  if (GetEntryKind(win) != EntryKind::kFolder) {
    if (GetLastError() == kErrorSuccess) SetLastError(kErrorPathNotFound);
    return false;
  }
  *folder = win;
  return true;
}

int32_t SaveShellLink(const std::string& linkFile, const ShellLink& link) {
  if (link.target.empty() || linkFile.empty()) return kEInvalidArg;
  // The entry's name: the file name without its extension. The scan steps
  // over two-byte characters, whose trail byte may be a backslash.
  size_t last = std::string::npos;
  for (size_t i = 0; i < linkFile.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(linkFile[i]);
    if (IsSjisLeadByte(c) && i + 1 < linkFile.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') last = i;
  }
  std::string name = last == std::string::npos ? linkFile : linkFile.substr(last + 1);
  // A dot at the very start is no extension, so ".lnk" stays whole, while "Tool.v2.lnk" gives
  // "Tool.v2". A trail byte is never a dot, so searching from the end is fine here.
  if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);

  std::string exec = ExecArgument(ToSystemPath(link.target));
  if (!link.arguments.empty()) exec += " " + Cp932ToUtf8(link.arguments);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + EntryString(Cp932ToUtf8(name)) + "\n";
  if (!link.description.empty()) text += "Comment=" + EntryString(Cp932ToUtf8(link.description)) + "\n";
  // Escaped a second time, as an entry string on top of the Exec quoting: a dollar sign in the
  // target ends up as \\$ in the file.
  text += "Exec=" + EntryString(exec) + "\n";
  if (!link.workingFolder.empty()) text += "Path=" + EntryString(ToSystemPath(link.workingFolder)) + "\n";
  if (!link.iconFile.empty()) text += "Icon=" + EntryString(ToSystemPath(link.iconFile)) + "\n";

  const std::string temp = linkFile + ".$tmp";
  File f;
  if (!f.OpenWrite(temp)) return FromLastError();
  // Close is part of the test because a write error may show up only there.
  bool ok = f.Write(text.data(), text.size()) && f.Close();
  if (ok && ::chmod(ToSystemPath(temp).c_str(), 0755) != 0) {
    SetLastErrorFromErrno(errno);
    ok = false;
  }
  if (ok) ok = ReplaceFile(temp, linkFile);
  if (!ok) {
    // Taken before the cleanup, whose own calls could change the last error.
    int32_t r = FromLastError();
    f.Close();
    DeleteFile(temp);
    return r;
  }
  // The replace hands the old file's permissions on; a link must be
  // executable for desktops to start it.
  ::chmod(ToSystemPath(linkFile).c_str(), 0755);
  return kSOk;
}

bool OpenDocument(const std::string& path, const std::string& opener, int settleMs) {
  const std::string file = ToSystemPath(path);
  std::string program = opener;
  char* argv[] = {program.data(), const_cast<char*>(file.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the viewer outlives the program as a started document does.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  // Polls every 10 ms, so a settleMs of 20 checks three times. An opener that ends in this window
  // decides the result by its exit status; one still running afterwards counts as started.
  for (int waited = 0; waited <= settleMs; waited += 10) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return false;
    usleep(10000);
  }
  // The viewer runs in the opener's place; it is reaped when it ends.
  std::thread([pid]() {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace plat
