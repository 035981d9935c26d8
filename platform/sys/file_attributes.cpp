/*
 * Answers Windows-style questions about a path from Linux data: attributes come from the
 * permission bits, the drive type from the mount table. The attribute functions set the last error
 * on failure, while GetDriveType tells its failures apart by the value it returns.
 */
#include "platform/sys/file_attributes.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"

namespace plat {
namespace {

// Mount points in the table escape blanks, tabs, newlines and backslashes
// as three octal digits.
std::string Unescape(const std::string& s) {
  // "my\040disk" becomes "my disk", since 0 * 64 + 4 * 8 + 0 = 32. A first digit of at most 3
  // keeps the value within one byte; other backslashes are copied as they are.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char* p = s.c_str() + i + 1;
      if (p[0] >= '0' && p[0] <= '3' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
        out.push_back(static_cast<char>((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// A prefix counts only up to a whole name: "/mnt/cd" contains "/mnt/cd/a" but not "/mnt/cdrom".
// The root needs its own case because its slash is already part of the prefix.
bool Contains(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

uint32_t GetFileAttributes(const std::string& path) {
  struct stat st;
  if (path.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidName);
    return kInvalidFileAttributes;
  }
  if (::stat(ToSystemPath(path).c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return kInvalidFileAttributes;
  }
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kFileAttributeDirectory;
  if (!(st.st_mode & S_IWUSR)) a |= kFileAttributeReadOnly;
  // The normal attribute stands only when no other bit is set.
  return a == 0 ? kFileAttributeNormal : a;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat st;
  const std::string sys = ToSystemPath(path);
  if (path.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  if (::stat(sys.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  // Clearing does not restore what setting took: 0664 becomes 0444, then 0644.
  mode = (attributes & kFileAttributeReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (::chmod(sys.c_str(), mode) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

uint32_t GetDriveType(const std::string& path, const std::string& mountInfo) {
  char resolved[PATH_MAX];
  // Links are resolved first, so the mount that holds the final target decides.
  if (path.find('\0') != std::string::npos || !::realpath(ToSystemPath(path).c_str(), resolved)) {
    return kDriveNoRootDir;
  }
  std::ifstream in(mountInfo);
  if (!in) return kDriveUnknown;
  const std::string target = resolved;
  std::string line, best, bestType;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 7) continue;
    // The number of optional fields varies, so the "-" is searched for from the first place after
    // the six fixed fields; the type follows it.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size()) continue;
    std::string mountPoint = Unescape(f[4]);
    // A later mount on the same point hides the earlier one.
    if (Contains(mountPoint, target) && mountPoint.size() >= best.size()) {
      best = mountPoint;
      bestType = f[dash + 1];
    }
  }
  if (best.empty()) return kDriveUnknown;
  return bestType == "iso9660" || bestType == "udf" ? kDriveCdRom : kDriveFixed;
}

}  // namespace plat
