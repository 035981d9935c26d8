/*
 * Does the file work of the installation: making folders, moving files, unpacking the cabinet and
 * saving the shortcut. Paths are walked and checked here in their CP932 Windows form, then handed
 * to the platform layer. Failures come back as false, with the reason in the last error where a
 * check here refuses; the shortcut returns a code instead. Unpacking runs in two passes, so that
 * bad names are found before the first write.
 */
#include "installer/setup/SetupFunctions.h"

#include <vector>

#include "platform/cab/cabinet.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_attributes.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/shell.h"

namespace larkspan {
namespace {

// Sets the reason and yields false in one expression, so a check can end its function with a
// single return.
bool Refuse(uint32_t error) {
  plat::SetLastError(error);
  return false;
}

}  // namespace

bool IsExistingFolder(const std::string& path) {
  uint32_t attributes = plat::GetFileAttributes(path);
  // The failure value is ruled out first, since its bits say nothing about a folder.
  return attributes != plat::kInvalidFileAttributes && (attributes & plat::kFileAttributeDirectory) != 0;
}

bool CreateFolderPath(const std::string& path) {
  std::string p;
  bool endsWithSeparator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (plat::IsSjisLeadByte(c) && i + 1 < path.size()) {
      p.push_back(path[i]);
      p.push_back(path[++i]);
      // The pair's second byte may look like "\". Clearing the flag makes sure that a path ending
      // in such a character still gets its separator.
      endsWithSeparator = false;
      continue;
    }
    endsWithSeparator = c == '\\' || c == '/';
    p.push_back(c == '/' ? '\\' : path[i]);
  }
  // An empty text names no folder; "\" alone would be the root.
  if (p.empty()) return Refuse(plat::kErrorInvalidName);
  if (!endsWithSeparator) p.push_back('\\');
  // The limit counts bytes and includes the separator: 258 bytes without one become 259 and pass,
  // 259 without one become 260 and fail.
  if (p.size() > kMaxPathChars) return Refuse(plat::kErrorFilenameExceedRange);
  // The result is judged by the check that follows, so a folder that was there already counts as
  // success.
  plat::CreateFolderTree(p);
  return IsExistingFolder(p);
}

bool MoveFilesByPattern(const std::string& source, const std::string& target, const std::string& pattern,
                        const std::string& mountInfo) {
  if (!IsExistingFolder(source)) return false;
  if (!IsExistingFolder(target) && !CreateFolderPath(target)) return false;
  const bool fromCdRom = plat::GetDriveType(source, mountInfo) == plat::kDriveCdRom;

  std::vector<plat::FolderEntry> entries;
  if (!plat::ListFolder(source, &entries)) return false;
  bool matched = false;
  for (const auto& e : entries) {
    if (!plat::MatchWildcard(e.name, pattern)) continue;
    // Set before the folder test, so a matching folder counts as a match although it is not moved.
    matched = true;
    const std::string from = source + "\\" + e.name;
    const std::string to = target + "\\" + e.name;
    if (IsExistingFolder(from)) continue;
    if (from.size() > kMaxPathChars || to.size() > kMaxPathChars) return Refuse(plat::kErrorFilenameExceedRange);
    if (!plat::ReplaceFile(from, to)) return false;
    // The attribute is cleared on the moved file, not on the source. If the attributes cannot be
    // read the move still counts as done.
    if (fromCdRom) {
      uint32_t attributes = plat::GetFileAttributes(to);
      if (attributes != plat::kInvalidFileAttributes && (attributes & plat::kFileAttributeReadOnly))
        plat::SetFileAttributes(to, attributes & ~plat::kFileAttributeReadOnly);
    }
  }
  if (!matched) return Refuse(plat::kErrorFileNotFound);
  return true;
}

bool CabinetFileCallback(const std::string& folder, const std::string& memberName, std::string* target) {
  const std::string& n = memberName;
  if (n.empty() || n == "." || n == "..") return Refuse(plat::kErrorInvalidName);
  if (n.size() >= 2 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) && n[1] == ':')
    return Refuse(plat::kErrorInvalidName);
  // A separator byte anywhere, even where it would be a trail byte, and a
  // lead byte without a trail byte (the conversion would turn the pair into
  // a substitute and a separator) refuse the name.
  if (n.find_first_of("\\/") != std::string::npos || plat::HasLoneSjisLeadByte(n))
    return Refuse(plat::kErrorInvalidName);
  // What the file system is given must still be one plain name.
  const std::string system = plat::ToSystemName(n);
  if (system.empty() || system == "." || system == ".." || system.find('/') != std::string::npos)
    return Refuse(plat::kErrorInvalidName);
  // Built in a local first, so the caller's target changes only when the name is accepted.
  std::string t = folder + "\\" + n;
  if (t.size() > kMaxPathChars) return Refuse(plat::kErrorFilenameExceedRange);
  *target = std::move(t);
  return true;
}

bool UnpackPackage(const std::string& package, const std::string& folder) {
  plat::Cabinet cab;
  if (!cab.Open(package)) return false;
  std::vector<std::string> targets;
  for (const auto& m : cab.Members()) {
    std::string t;
    if (!CabinetFileCallback(folder, m.name, &t)) return false;
    targets.push_back(std::move(t));
  }
  // targets[i] belongs to member i, because the first loop added one entry per member in the order
  // of Members(). Skipping a member there would shift the later indexes and write contents under
  // wrong names.
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!cab.Extract(i, targets[i])) return false;
  }
  return true;
}

int32_t CreateShellShortcut(const std::string& linkFile, const std::string& target, const std::string& arguments,
                            const std::string& workingFolder, const std::string& description,
                            const std::string& iconFile) {
  plat::ShellLink link;
  link.target = target;
  link.arguments = arguments;
  link.workingFolder = workingFolder;
  link.description = description;
  link.iconFile = iconFile;
  return plat::SaveShellLink(linkFile, link);
}

}  // namespace larkspan
