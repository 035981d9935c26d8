#include "core/PathController.h"

#include <algorithm>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/time.h"
QUINTARA_LOG_SOURCE("PathController.cpp");
namespace {

constexpr const char* kExistFolder = "PathController::ExistFolder";
constexpr const char* kDeleteFolder = "PathController::DeleteFolder";
constexpr const char* kCreateFolder = "PathController::CreateFolder";
constexpr const char* kExistFile = "PathController::ExistFile";
constexpr const char* kDeleteFile = "PathController::DeleteFileA";
constexpr const char* kCopyFile = "PathController::CopyFileA";
constexpr const char* kMoveFile = "PathController::MoveFileA";
constexpr const char* kReplaceFile = "PathController::ReplaceFileA";
constexpr const char* kSearch = "PathController::SearchSubordinateFile";

// Room of the path buffer of the folder operations, terminating zero included.
constexpr size_t kPathRoom = 1024;

bool IsMissing(uint32_t code) { return code == plat::kErrorFileNotFound || code == plat::kErrorPathNotFound; }

int Tries(int attempts) { return attempts < 1 ? 1 : attempts; }

// The pause after a failed try, when another try follows.
void PauseBeforeRetry(int tried, int tries, uint32_t pause) {
  if (tries > 1 && tried < tries) plat::Sleep(pause);
}

// "/" turned into "\"; false (logged under name) when the path does not fit.
bool FolderOperationPath(const std::string& path, const char* name, std::string* out) {
  *out = ReplaceString(path, "/", "\\");
  if (out->size() >= kPathRoom) {
    LASTERROR_LOG(name, plat::kErrorFilenameExceedRange);
    return false;
  }
  return true;
}

// Without trailing separators (a root "\" or "X:\" stays), read as Shift-JIS
// so that a final trail byte 0x5C stays. A trailing separator would make the
// system look through a link named by the path.
std::string WithoutTrailingSeparators(const std::string& path) {
  size_t keep = 0;  // length up to the end of the last non-separator character
  for (size_t i = 0; i < path.size(); ++i) {
    if (plat::IsSjisLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      keep = i + 1;
    } else if (path[i] != '\\') {
      keep = i + 1;
    }
  }
  if (keep == 0) return path.empty() ? path : std::string("\\");
  if (keep == 2 && path[1] == ':' && path.size() > 2) return path.substr(0, 3);
  return path.substr(0, keep);
}

// The folder that a walk lists: the path with a separator added, as the
// entries' paths are the path, "\" and a name. So "X:" and "" name the root
// there as they do in the entries' paths, never the current folder.
std::string ListedFolder(const std::string& path) { return WithoutTrailingSeparators(path + "\\"); }

// The existence tests: stat() decides; a missing or unreachable path is a
// plain "no", any other failure is logged.
plat::EntryKind KindForExistence(const std::string& path, const char* name) {
  plat::EntryKind kind = plat::GetEntryKind(path, true);
  if (kind == plat::EntryKind::kNone) {
    uint32_t code = plat::GetLastError();
    if (!IsMissing(code) && code != plat::kErrorAccessDenied) LASTERROR_LOG(name, code);
  }
  return kind;
}

bool SearchFolder(const std::string& folder, const std::string& pattern, std::vector<std::string>& list,
                  int attempts, uint32_t pause, bool followLink) {
  std::string path;
  if (!FolderOperationPath(folder, kSearch, &path)) return false;
  const int tries = Tries(attempts);
  std::vector<plat::FolderEntry> entries;
  for (int i = 1;; ++i) {
    if (plat::ListFolder(ListedFolder(path), &entries, followLink)) break;
    uint32_t code = plat::GetLastError();
    if (IsMissing(code) || code == plat::kErrorAccessDenied) return false;
    LASTERROR_LOG(kSearch, code);
    if (i >= tries) return false;
    PauseBeforeRetry(i, tries, pause);
  }
  for (const plat::FolderEntry& entry : entries) {
    if (!plat::MatchWildcard(entry.name, pattern)) continue;
    std::string child = path + "\\" + entry.name;
    switch (entry.kind) {
      case plat::EntryKind::kFolder:
        // Sub-folders are listed without following a link that may have
        // taken the folder's place meanwhile.
        if (!SearchFolder(child, pattern, list, attempts, pause, false)) {
          DEBUG_LOG("[ERROR]", kSearch);
          return false;
        }
        break;
      case plat::EntryKind::kFile:
        list.push_back(child);
        break;
      case plat::EntryKind::kLink:
        // A link to a file is read like the file; a linked folder is never
        // entered, so a loop or a tree outside is never walked.
        if (plat::GetEntryKind(child, true) == plat::EntryKind::kFile) list.push_back(child);
        break;
      default:
        // Pipes, sockets and devices: reading one could block for ever.
        break;
    }
  }
  return true;
}

}  // namespace

bool PathController::ExistFolder(const std::string& path) {
  std::string p;
  if (!FolderOperationPath(path, kExistFolder, &p)) return false;
  return KindForExistence(p, kExistFolder) == plat::EntryKind::kFolder;
}

bool PathController::ExistFile(const std::string& path) {
  std::string p;
  if (!FolderOperationPath(path, kExistFile, &p)) return false;
  plat::EntryKind kind = KindForExistence(p, kExistFile);
  return kind != plat::EntryKind::kNone && kind != plat::EntryKind::kFolder;
}

bool PathController::CreateFolder(const std::string& path) {
  std::string p;
  if (!FolderOperationPath(path, kCreateFolder, &p)) return false;
  if (!plat::CreateFolderTree(p)) {
    LASTERROR_LOG(kCreateFolder, plat::GetLastError());
    return false;
  }
  return true;
}

bool PathController::DeleteFolder(const std::string& path, bool recursive, int attempts, uint32_t pause) {
  (void)recursive;  // deletion is always recursive
  std::string p;
  if (!FolderOperationPath(path, kDeleteFolder, &p)) return false;
  const int tries = Tries(attempts);
  const std::string self = ListedFolder(p);

  // A link in the folder's place goes as a link; its target is not entered.
  if (plat::GetEntryKind(self, false) == plat::EntryKind::kLink) return DeleteFileA(self, attempts, pause);

  // Drive letters all map to the one root of the file system, which holds
  // the whole system: never empty it.
  if (plat::IsFileSystemRoot(self)) {
    plat::SetLastError(plat::kErrorAccessDenied);
    return false;
  }

  std::vector<plat::FolderEntry> entries;
  for (int i = 1;; ++i) {
    if (plat::ListFolder(self, &entries, false)) break;
    uint32_t code = plat::GetLastError();
    if (IsMissing(code)) return true;
    if (code == plat::kErrorAccessDenied) return false;
    LASTERROR_LOG(kDeleteFolder, code);
    if (i >= tries) return false;
    PauseBeforeRetry(i, tries, pause);
  }

  for (const plat::FolderEntry& entry : entries) {
    std::string child = p + "\\" + entry.name;
    bool ok = entry.kind == plat::EntryKind::kFolder ? DeleteFolder(child, recursive, attempts, pause)
                                                     : DeleteFileA(child, attempts, pause);
    if (!ok) {
      DEBUG_LOG("[ERROR]", kDeleteFolder);
      break;
    }
  }

  for (int i = 1;; ++i) {
    if (plat::RemoveFolder(self)) return true;
    uint32_t code = plat::GetLastError();
    if (code == plat::kErrorFileNotFound) return true;  // gone already
    LASTERROR_LOG(kDeleteFolder, code);
    if (i >= tries) return false;
    PauseBeforeRetry(i, tries, pause);
  }
}

bool PathController::DeleteFileA(const std::string& path, int attempts, uint32_t pause) {
  const int tries = Tries(attempts);
  for (int i = 1;; ++i) {
    if (plat::DeleteFile(path)) return true;
    uint32_t code = plat::GetLastError();
    if (IsMissing(code)) return true;
    if (code == plat::kErrorAccessDenied) return false;
    LASTERROR_LOG(kDeleteFile, code);
    if (i >= tries) return false;
    PauseBeforeRetry(i, tries, pause);
  }
}

bool PathController::CopyFileA(const std::string& source, const std::string& target) {
  if (!plat::CopyFile(source, target, true)) {
    LASTERROR_LOG(kCopyFile, plat::GetLastError());
    return false;
  }
  return true;
}

bool PathController::MoveFileA(const std::string& source, const std::string& target) {
  if (!plat::MoveFile(source, target)) {
    LASTERROR_LOG(kMoveFile, plat::GetLastError());
    return false;
  }
  return true;
}

bool PathController::ReplaceFileA(const std::string& source, const std::string& target) {
  if (ExistFile(target)) {
    if (!plat::ReplaceFile(source, target)) {
      LASTERROR_LOG(kReplaceFile, plat::GetLastError());
      return false;
    }
    return true;
  }
  if (!plat::MoveFile(source, target)) {
    uint32_t code = plat::GetLastError();
    LASTERROR_LOG(kMoveFile, code);
    LASTERROR_LOG(kReplaceFile, code);
    return false;
  }
  return true;
}

bool PathController::SearchSubordinateFile(const std::string& folder, const std::string& pattern,
                                           std::vector<std::string>& list, int attempts, uint32_t pause) {
  return SearchFolder(folder, pattern, list, attempts, pause, true);
}
