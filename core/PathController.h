// File-system operations of the program: existence tests, recursive delete,
// folder creation, copy, move, safe replacement of a file, recursive search.
// Every failure of the system is logged with "[LASTERROR]" under the
// operation's name ("PathController::DeleteFileA", ...) and reported as false;
// nothing throws. The thread's last error then holds the failing call's code.
//
// Paths are in the Windows form (CP932). ExistFolder, DeleteFolder,
// CreateFolder, ExistFile and SearchSubordinateFile turn "/" into "\" first
// and take at most 1023 bytes (a longer path fails with
// kErrorFilenameExceedRange, logged). The others use their paths unchanged.
//
// attempts: number of tries (below 1 counts as 1); pause: milliseconds waited
// after a failed try when another try follows.
//
// Links: the recursive delete and search never step into a linked folder.
// A link is deleted as a link, a link loop ends the walk, and nothing outside
// the tree is touched. Existence is decided by stat(): a link counts as what
// it points to, a dangling link as missing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class PathController {
 public:
  PathController() = delete;

  // True when the path names a folder (also through a link). A missing path
  // or one the program may not reach gives false without a log line.
  static bool ExistFolder(const std::string& path);

  // Deletes the folder with everything in it (recursive is accepted and not
  // consulted: deletion is always recursive). A folder that does not exist
  // counts as deleted; access denied on listing it gives false at once.
  // An entry that cannot be deleted stops the walk ("[ERROR]" logged) and the
  // result is false; what was deleted before stays deleted. A link in the
  // place of the folder is removed itself, its target left alone. A path that
  // names a file is no folder: true, and the file stays. The root of the
  // file system ("\", "C:\", and so "C:" and "", which name it as well
  // when a separator and a name follow) is refused as access denied.
  static bool DeleteFolder(const std::string& path, bool recursive, int attempts = 1,
                           uint32_t pause = 1000);

  // Creates the folder and every missing parent; true when all exist.
  static bool CreateFolder(const std::string& path);

  // True when the path names something that is not a folder.
  static bool ExistFile(const std::string& path);

  // Deletes a file (a link as a link). A file that is not there counts as
  // deleted; access denied gives false at once; other failures are logged
  // and tried again.
  static bool DeleteFileA(const std::string& path, int attempts = 1, uint32_t pause = 1000);

  // Copies source to target, overwriting an existing target.
  static bool CopyFileA(const std::string& source, const std::string& target);

  // Moves source to a target that does not exist yet, also to another file
  // system; returns after the data is on disk.
  static bool MoveFileA(const std::string& source, const std::string& target);

  // Puts source in the place of target: an atomic replacement with the data
  // on disk when the target exists, else a move. Afterwards the source name
  // is gone. Used for saving through a temporary file.
  static bool ReplaceFileA(const std::string& source, const std::string& target);

  // Appends to list (never cleared) the paths folder + "\" + name of every
  // file matching pattern ("*", "?"; "*.*" matches all) in the folder and,
  // depth first, in its sub-folders whose names match too. Entries come
  // sorted by name in each folder. A link to a file is listed; a link to a
  // folder is not entered. A missing or unreachable folder gives false.
  static bool SearchSubordinateFile(const std::string& folder, const std::string& pattern,
                                    std::vector<std::string>& list, int attempts = 1,
                                    uint32_t pause = 1000);
};
