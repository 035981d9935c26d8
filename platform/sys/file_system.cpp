/*
 * Carries out operations on whole files and folders and reports failures through the last error.
 * Public functions convert the Windows-form path first and then work through small wrappers that
 * ask for injected faults. Move and replace try a rename and flush file and folders around it;
 * when rename reports another file system (EXDEV), they copy with CopyData and remove the source
 * last. Cleanup between a failure and Fail has to preserve errno. Wildcard matching stands apart:
 * it compares Shift-JIS text and touches no files.
 */
#include "platform/sys/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/file_internal.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace plat {
namespace {

using internal::Fail;
using internal::FailWith;
using internal::SystemPathOf;

// Fault rules are matched against the source name, not the target.
int Rename(const std::string& from, const std::string& to) {
  if (TakeFileFault(FileOp::kRename, from)) return -1;
  return ::rename(from.c_str(), to.c_str());
}

// Rename that never replaces an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (TakeFileFault(FileOp::kRename, from)) return -1;
  int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  // Other errors go back unchanged; MoveFile relies on seeing EXDEV here.
  if (r == 0 || (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)) return r;
  // The file system does not know the flag: check, then rename.
  struct stat st;
  // lstat does not follow links, so a dangling link also counts as an existing target.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

int Unlink(const std::string& path) {
  if (TakeFileFault(FileOp::kUnlink, path)) return -1;
  return ::unlink(path.c_str());
}

int Rmdir(const std::string& path) {
  if (TakeFileFault(FileOp::kRmdir, path)) return -1;
  return ::rmdir(path.c_str());
}

int Mkdir(const std::string& path) {
  if (TakeFileFault(FileOp::kMkdir, path)) return -1;
  return ::mkdir(path.c_str(), 0777);
}

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and "a" or an empty path gives ".".
std::string ParentOf(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  if (end == 0) return ".";
  size_t slash = p.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  while (slash > 0 && p[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : p.substr(0, slash);
}

// fsync of a folder, so that renames and new names in it are on disk. File
// systems that cannot flush folders are taken as success.
bool FlushFolderSys(const std::string& sys) {
  int fd;
  do {
    fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // This open asks for no injected fault, so only a kFlush rule can make a folder flush fail in a
  // test.
  if (fd < 0) return Fail();
  int r = internal::Fsync(fd, sys);
  int e = errno;
  ::close(fd);
  if (r < 0 && e != EINVAL && e != ENOTSUP) {
    errno = e;
    return Fail();
  }
  return true;
}

// Flushes the folders of both names (once when they share it).
bool FlushFoldersOf(const std::string& a, const std::string& b) {
  // A rename changes two folders, one gaining a name and one losing it. They are compared as text,
  // so two spellings of one folder merely cost a second flush.
  std::string pa = ParentOf(a), pb = ParentOf(b);
  if (!FlushFolderSys(pa)) return false;
  return pa == pb || FlushFolderSys(pb);
}

bool FlushFileSys(const std::string& sys) {
  int fd = internal::Open(sys, O_RDONLY | O_NOFOLLOW);
  // A file this process may not open cannot be flushed by it; that says
  // nothing about the move, which has happened.
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return true;
  if (fd < 0) return Fail();
  int r = internal::Fsync(fd, sys);
  int e = errno;
  ::close(fd);
  if (r < 0) {
    errno = e;
    return Fail();
  }
  return true;
}

// Copies the content of src into dst, opened with O_WRONLY|O_CREAT|createFlags
// and the source's permission bits. With flush the data is on disk before
// dst is closed. A failure removes dst when this call created or truncated it.
bool CopyData(const std::string& src, const std::string& dst, int createFlags, bool flush) {
  int in = internal::Open(src, O_RDONLY);
  if (in < 0) return Fail();
  struct stat st;
  if (::fstat(in, &st) < 0) {
    int e = errno;
    ::close(in);
    errno = e;
    return Fail();
  }
  // Linux lets a folder be opened for reading, so it is refused here, before the target is created
  // or truncated.
  if (S_ISDIR(st.st_mode)) {
    ::close(in);
    return FailWith(kErrorAccessDenied);
  }
  int out = internal::Open(dst, O_WRONLY | O_CREAT | createFlags, st.st_mode & 0777);
  // With O_EXCL an existing target fails here, ahead of the unlink further down, so a file that
  // was there before is not removed.
  if (out < 0) {
    int e = errno;
    ::close(in);
    if (e == EISDIR) return FailWith(kErrorAccessDenied);
    errno = e;
    return Fail();
  }
  std::vector<char> buffer(size_t{1} << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = internal::Read(in, buffer.data(), buffer.size(), src);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!internal::WriteAll(out, buffer.data(), static_cast<size_t>(n), dst, nullptr)) {
      ok = false;
      break;
    }
  }
  if (ok && flush && internal::Fsync(out, dst) < 0) ok = false;
  // Saved because the closes below may change errno. After a good copy the value is not used
  // unless closing dst fails.
  int e = errno;
  ::close(in);
  // Closing can report a write error that was held back, so it counts as a failed copy; an earlier
  // error keeps precedence.
  if (internal::Close(out, dst) < 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(dst.c_str());
    errno = e;
    return Fail();
  }
  return true;
}

// Trailing "/" make the system resolve a link named by the path; a caller
// that asks not to follow links means the name itself.
void DropTrailingSlashes(std::string* sys) {
  while (sys->size() > 1 && sys->back() == '/') sys->pop_back();
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A Shift-JIS text cut into characters of one or two bytes.
std::vector<std::string_view> Characters(const std::string& s) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    // A lead byte at the very end has no partner and is taken as a character of its own.
    size_t n = IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    chars.emplace_back(s.data() + i, n);
    i += n;
  }
  return chars;
}

bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() == 1) {
    unsigned char x = static_cast<unsigned char>(a[0]), y = static_cast<unsigned char>(b[0]);
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). Two-byte characters are compared exactly,
    // since their second byte may look like a letter.
    if (IsAsciiLetter(x) && IsAsciiLetter(y)) return (x | 0x20) == (y | 0x20);
    return x == y;
  }
  return a == b;
}

bool MatchCharacters(const std::vector<std::string_view>& name,
                     const std::vector<std::string_view>& pattern) {
  // Greedy match with backtracking to the last "*": linear in practice.
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == "*") {
      // The star first stands for nothing; each later mismatch makes it take one more character.
      // For "abb" against "*b" it takes "a", matches the first "b", finds a character left over,
      // then takes "ab" and matches the last "b".
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == "?" || SameCharacter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == "*") ++p;
  // The name is used up here, so any pattern left other than stars means no match: "a" fails
  // against "ab".
  return p == pattern.size();
}

}  // namespace

// kNone stands for a missing entry and for a failed query alike; the last error tells them apart.
EntryKind GetEntryKind(const std::string& path, bool followLinks) {
  std::string sys;
  if (!SystemPathOf(path, &sys)) return EntryKind::kNone;
  if (!followLinks) DropTrailingSlashes(&sys);
  struct stat st;
  if (internal::Stat(sys, &st, followLinks) < 0) {
    Fail();
    return EntryKind::kNone;
  }
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

bool IsFileSystemRoot(const std::string& path) {
  std::string sys;
  if (!SystemPathOf(path, &sys)) return false;
  struct stat st, root;
  // Device and inode identify the folder, so other spellings of the root and links to it are
  // recognised too.
  return ::stat(sys.c_str(), &st) == 0 && ::stat("/", &root) == 0 && st.st_dev == root.st_dev &&
         st.st_ino == root.st_ino;
}

namespace {
// The names of a path after the file system resolved it, without empty ones.
std::vector<std::string> ResolvedNames(const std::string& sys) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolves links in the part that exists and only tidies the rest, so a path that is yet to be
  // created can be compared.
  fs::path resolved = fs::weakly_canonical(sys, ec);
  if (ec) resolved = fs::absolute(sys, ec).lexically_normal();
  std::vector<std::string> names;
  for (const fs::path& part : resolved)
    if (!part.empty()) names.push_back(part.string());
  return names;
}
}  // namespace

bool IsSameOrBelow(const std::string& path, const std::string& outer) {
  std::string inner, base;
  if (path.empty() || outer.empty() || !SystemPathOf(path, &inner) || !SystemPathOf(outer, &base)) return false;
  const std::vector<std::string> a = ResolvedNames(inner), b = ResolvedNames(base);
  // Whole names are compared, so "/a/bc" is not below "/a/b", while "/a/b" counts as the same.
  return !b.empty() && a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

bool CreateFolder(const std::string& path) {
  std::string sys;
  if (!SystemPathOf(path, &sys)) return false;
  if (Mkdir(sys) < 0) return Fail();
  return true;
}

bool CreateFolderTree(const std::string& path) {
  std::string sys;
  if (!SystemPathOf(path, &sys)) return false;
  while (sys.size() > 1 && sys.back() == '/') sys.pop_back();
  if (sys.empty()) return FailWith(kErrorPathNotFound);
  // Each pass ends a prefix at a slash or at the end of the path: "/a/b" creates "/a" at i = 2 and
  // "/a/b" at i = 4. Folders made before a failure stay.
  for (size_t i = 1; i <= sys.size(); ++i) {
    if (i < sys.size() && sys[i] != '/') continue;
    if (sys[i - 1] == '/') continue;  // "//" or the root
    std::string prefix = sys.substr(0, i);
    if (Mkdir(prefix) == 0) continue;
    if (errno != EEXIST) return Fail();
    struct stat st;
    // stat follows links, so a link to a folder serves as a folder; anything else in the way stops
    // the walk.
    if (::stat(prefix.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) return FailWith(kErrorAlreadyExists);
  }
  return true;
}

bool DeleteFile(const std::string& path) {
  std::string sys;
  if (!SystemPathOf(path, &sys)) return false;
  if (Unlink(sys) < 0) {
    // Linux reports EISDIR when asked to unlink a folder.
    if (errno == EISDIR) return FailWith(kErrorAccessDenied);
    return Fail();
  }
  return true;
}

bool RemoveFolder(const std::string& path) {
  std::string sys;
  if (!SystemPathOf(path, &sys)) return false;
  if (Rmdir(sys) < 0) return Fail();
  return true;
}

bool CopyFile(const std::string& source, const std::string& target, bool overwrite) {
  std::string src, dst;
  if (!SystemPathOf(source, &src) || !SystemPathOf(target, &dst)) return false;
  if (TakeFileFault(FileOp::kCopy, src)) return Fail();
  struct stat ss, ts;
  // Comparing device and inode also catches hard links and links to the source. A missing target
  // fails the second stat and goes on to the copy.
  if (::stat(src.c_str(), &ss) == 0 && ::stat(dst.c_str(), &ts) == 0 && ss.st_dev == ts.st_dev &&
      ss.st_ino == ts.st_ino) {
    // Truncating the target would destroy the source.
    return FailWith(kErrorSharingViolation);
  }
  return CopyData(src, dst, overwrite ? O_TRUNC : O_EXCL, false);
}

bool MoveFile(const std::string& source, const std::string& target) {
  std::string src, dst;
  if (!SystemPathOf(source, &src) || !SystemPathOf(target, &dst)) return false;
  if (TakeFileFault(FileOp::kMove, src)) return Fail();
  struct stat st;
  // Links are not followed, so a link is moved itself and not what it points to.
  if (internal::Stat(src, &st, false) < 0) return Fail();
  if (RenameNoReplace(src, dst) == 0) {
    // The rename has already happened, so false from here on does not mean that the source is
    // still in place.
    if (S_ISREG(st.st_mode) && !FlushFileSys(dst)) return false;
    return FlushFoldersOf(src, dst);
  }
  if (errno != EXDEV) return Fail();
  // Only regular files are carried across file systems; folders and links are refused.
  if (!S_ISREG(st.st_mode)) return FailWith(kErrorNotSameDevice);
  // Another file system: copy to a new name, flushed, then drop the source.
  if (!CopyData(src, dst, O_EXCL, true)) return false;
  // The copy's name must be on disk before the source goes, or a crash could lose both.
  if (!FlushFolderSys(ParentOf(dst))) {
    ::unlink(dst.c_str());
    return false;
  }
  if (Unlink(src) < 0) {
    // Leave things as they were rather than two copies.
    int e = errno;
    ::unlink(dst.c_str());
    errno = e;
    return Fail();
  }
  // A failure here is reported although the move itself is complete.
  return FlushFolderSys(ParentOf(src));
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  std::string src, dst;
  if (!SystemPathOf(source, &src) || !SystemPathOf(target, &dst)) return false;
  if (TakeFileFault(FileOp::kReplace, src)) return Fail();
  int fd = internal::Open(src, O_RDONLY);
  if (fd < 0) return Fail();
  struct stat ss, ts;
  if (::fstat(fd, &ss) < 0 || !S_ISREG(ss.st_mode)) {
    ::close(fd);
    return FailWith(kErrorAccessDenied);
  }
  if (::stat(dst.c_str(), &ts) == 0) {
    if (S_ISDIR(ts.st_mode)) {
      ::close(fd);
      return FailWith(kErrorDirectory);
    }
    if (ss.st_dev == ts.st_dev && ss.st_ino == ts.st_ino) {
      ::close(fd);
      return FailWith(kErrorSharingViolation);
    }
    // After the rename the source's inode carries the target's name, so it takes over the target's
    // permission bits first.
    if (::fchmod(fd, ts.st_mode & 07777) < 0) {
      // Not fatal: the content is what matters.
    }
  }
  // The content reaches the disk before the rename, so a crash cannot leave the target's name on a
  // file with missing data.
  if (internal::Fsync(fd, src) < 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return Fail();
  }
  ::close(fd);
  if (Rename(src, dst) < 0) {
    if (errno != EXDEV) return Fail();
    // Another file system: a flushed copy beside the target is renamed over it.
    std::string beside = dst + ".$rpl";
    // Being in the target's folder, the copy can be renamed over the target in one step, and the
    // old target stays whole until then. O_TRUNC reuses a leftover of the same name.
    if (!CopyData(src, beside, O_TRUNC, true)) return false;
    if (Rename(beside, dst) < 0) {
      int e = errno;
      ::unlink(beside.c_str());
      errno = e;
      return Fail();
    }
    if (!FlushFolderSys(ParentOf(dst))) return false;
    // The old target is already gone, so unlike MoveFile a failed removal is not undone: the
    // source stays beside the new target.
    if (Unlink(src) < 0) return Fail();
    return FlushFolderSys(ParentOf(src));
  }
  return FlushFoldersOf(src, dst);
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, bool followLink) {
  // Cleared first, so a failure leaves the caller with an empty list.
  entries->clear();
  std::string sys;
  if (!SystemPathOf(path, &sys)) return false;
  if (!followLink) DropTrailingSlashes(&sys);
  if (TakeFileFault(FileOp::kList, sys)) return Fail();
  int fd;
  do {
    fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (!followLink && errno == ENOTDIR) {
      // With O_NOFOLLOW a link to a folder reports "not a folder"; tell a
      // link apart from a plain file.
      struct stat st;
      if (::lstat(sys.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return FailWith(kErrorCantResolveFilename);
      // The lstat may have changed errno, so the original reason is put back.
      errno = ENOTDIR;
    }
    return Fail();
  }
  // On success the stream owns fd and closedir closes it; only when this fails must fd be closed
  // by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int e = errno;
    ::close(fd);
    errno = e;
    return Fail();
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno zeroed beforehand tells
    // which.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) {
      if (errno != 0) {
        int e = errno;
        ::closedir(dir);
        // A partly read folder is not handed out as if it were complete.
        entries->clear();
        errno = e;
        return Fail();
      }
      break;
    }
    std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::kOther;
    unsigned char type = d->d_type;
    // Some file systems do not supply the type, so the entry itself is asked. If that fails too,
    // it is listed as kOther.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
    }
    if (type == DT_DIR) kind = EntryKind::kFolder;
    else if (type == DT_REG) kind = EntryKind::kFile;
    else if (type == DT_LNK) kind = EntryKind::kLink;
    entries->push_back(FolderEntry{FromSystemName(name), kind});
  }
  ::closedir(dir);
  // readdir promises no order; sorting by name makes the result repeatable.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool MatchWildcard(const std::string& name, const std::string& pattern) {
  auto n = Characters(name);
  auto p = Characters(pattern);
  if (MatchCharacters(n, p)) return true;
  // A final ".*" may also stand for no extension: "readme" fails against "readme.*" at first, then
  // matches once the last two characters are dropped. In the same way "*.*" shrinks to "*" and
  // matches names without a dot.
  if (p.size() >= 2 && p[p.size() - 1] == "*" && p[p.size() - 2] == ".") {
    p.resize(p.size() - 2);
    return MatchCharacters(n, p);
  }
  return false;
}

}  // namespace plat
