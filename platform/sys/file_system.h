// File and folder operations with the meanings the program relies on.
//
// Every path here is in the Windows form (CP932, "\" or "/" separators) and
// is converted at the call through path_boundary.h. Every function returns
// true on success; on failure it returns false with the thread's last error
// set to a Windows error class (last_error.h), mapped from errno or injected
// (fault_injection.h). A path holding a zero byte is refused with
// kErrorInvalidName (the system would see a shorter, different path).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class EntryKind {
  kNone,    // nothing there (or not reachable); the last error says why
  kFile,    // a regular file
  kFolder,  // a folder
  kLink,    // a symbolic link (only when links are not followed)
  kOther,   // device, pipe, socket
};

// What the path names. With followLinks true this is what stat() sees: a link
// to a folder is a kFolder, a link to a file a kFile, a dangling link kNone
// (kErrorFileNotFound). With followLinks false it is what lstat() sees: any
// link is kLink, also when the path ends with a separator (which would make
// lstat() look through it).
EntryKind GetEntryKind(const std::string& path, bool followLinks = true);

// True when the path names the root folder of the file system, however it is
// written ("\", "C:\", "\tmp\..", a link to "/").
bool IsFileSystemRoot(const std::string& path);

// True when path names the folder outer itself or an entry below it, as the
// file system resolves both: links followed, "." and ".." taken out, names
// compared as the file system spells them. Parts that do not exist yet are
// compared as written. False when either path is empty.
bool IsSameOrBelow(const std::string& path, const std::string& outer);

// Creates one folder; its parent must exist. An existing folder fails with
// kErrorAlreadyExists.
bool CreateFolder(const std::string& path);
// Creates the folder and every missing parent. Succeeds when all exist
// already; fails with kErrorAlreadyExists when a part of the path is a file.
bool CreateFolderTree(const std::string& path);

// Deletes a file. A link is deleted as a link (its target is untouched).
// A folder is refused with kErrorAccessDenied.
bool DeleteFile(const std::string& path);
// Removes an empty folder (kErrorDirNotEmpty otherwise). A link to a folder
// is refused with kErrorPathNotFound; delete links with DeleteFile.
bool RemoveFolder(const std::string& path);

// Copies a file's content to target, creating it with the source's
// permission bits or, when overwrite is true, truncating an existing one.
// A source that is a folder fails with kErrorAccessDenied; source and target
// being the same file fails with kErrorSharingViolation (the content would be
// lost). When the copy fails half-way the partial target is removed.
bool CopyFile(const std::string& source, const std::string& target, bool overwrite = true);

// Moves a file or folder to a name that does not exist yet (an existing
// target fails with kErrorAlreadyExists and nothing changes). Across file
// systems a file is copied, flushed to disk and then the source deleted; a
// folder or link across file systems fails with kErrorNotSameDevice.
// Write-through: returns only after the data and both folders are on disk.
bool MoveFile(const std::string& source, const std::string& target);

// Puts the source file in the place of the target in one atomic step
// (rename), also when no target exists yet: a reader sees the old or the new
// file, never a mix. The source's data is flushed before, the folder after.
// The source takes the target's permission bits. Across file systems the
// source is first copied beside the target and flushed, then renamed over it.
// A target that is a folder fails (kErrorDirectory).
bool ReplaceFile(const std::string& source, const std::string& target);

struct FolderEntry {
  std::string name;  // CP932
  EntryKind kind;    // kFile, kFolder, kLink or kOther; links never followed
};

// The entries of a folder without "." and "..", sorted by the bytes of their
// CP932 names. With followLink false a path that is itself a link fails
// (kErrorCantResolveFilename), trailing separators or not, so a caller that walks a tree never steps
// through a link even if one replaces a folder while it walks. A missing path
// fails with kErrorFileNotFound, a file with kErrorPathNotFound.
bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, bool followLink = true);

// True when a CP932 name matches a pattern of "*" (any run of characters,
// also none) and "?" (exactly one character; a two-byte character counts as
// one). ASCII letters match without regard to case, as the Windows file
// system does. A pattern ending with ".*" also matches the name without a
// dot, so "*.*" matches every name.
bool MatchWildcard(const std::string& name, const std::string& pattern);

}  // namespace plat
