// A seam for tests: make a chosen file operation fail with a chosen Windows
// error class. Tests cannot rely on permissions (CI runs as root), so failures
// of the file system are provoked here instead.
//
// Faults are consumed at the level of the system calls inside platform/sys
// (every open, read, write, fsync, rename, unlink, rmdir, mkdir, stat, folder
// listing) and at the entry of the composite operations (copy, move, replace).
// So a kRename fault with kErrorNotSameDevice makes a move take its
// cross-device path, and a kWrite fault makes a copy fail half-way.
// The rules are process-wide (worker threads see them too) and guarded by a
// mutex; with no rule installed the check costs one atomic load.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

enum class FileOp : int {
  kStat,     // stat/lstat of a path (existence tests, entry kinds)
  kOpen,     // opening a file (File, copy, move, replace)
  kRead,     // one read call
  kWrite,    // one write call
  kFlush,    // fsync of a file or of a folder
  kSize,     // size of an open file
  kClose,    // closing a file
  kRename,   // rename
  kUnlink,   // deleting a file or a link
  kRmdir,    // removing an empty folder
  kMkdir,    // creating one folder
  kList,     // opening a folder for listing
  kCopy,     // entry of CopyFile
  kMove,     // entry of MoveFile
  kReplace,  // entry of ReplaceFile
  kUnnamed,  // opening an unnamed file in a folder (O_TMPFILE)
  kLink,     // giving a file a name (link, linkat)
  kCount
};

// The next `count` calls of `op` fail with `error` (a kError* class), after
// `skip` matching calls have been let through. With `pathContains` non-empty
// only calls whose system path (UTF-8, "/" separators) contains it match.
// Several rules may be installed; the first matching one that is still armed
// fires.
void InjectFileFault(FileOp op, uint32_t error, int count = 1, int skip = 0,
                     std::string pathContains = {});
// Removes every rule and resets the hit counters.
void ClearFileFaults();
// How many calls of `op` failed by injection since the last clear.
int InjectedFaultHits(FileOp op);

// Clears the rules when a test scope ends.
class ScopedFileFaults {
 public:
  ScopedFileFaults() { ClearFileFaults(); }
  ~ScopedFileFaults() { ClearFileFaults(); }
  ScopedFileFaults(const ScopedFileFaults&) = delete;
  ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

// For the file operations of platform/sys. True when this call must fail;
// errno is then set to a value of the injected class (EIO when none fits).
bool TakeFileFault(FileOp op, std::string_view systemPath = {});
// Sets the thread's last error for a failed call whose errno was `err` and
// returns it: the exact injected code when the failure came from the last
// fault that fired on this thread, else the class of `err`.
uint32_t SetLastErrorFromFailure(int err);

}  // namespace plat
