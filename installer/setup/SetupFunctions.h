// The installer's file and folder helpers. Paths are CP932 in the Windows
// form and at most 259 characters (kMaxPathChars).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace larkspan {

constexpr size_t kMaxPathChars = 259;

// True when something is at the path and it is a folder.
bool IsExistingFolder(const std::string& path);

// Creates the folder and every missing folder above it: "/" becomes "\"
// (two-byte characters are stepped over whole), a trailing "\" is added when
// missing. True when the whole path is a folder afterwards. An empty path,
// or one longer than 259 characters with its trailing "\", fails.
bool CreateFolderPath(const std::string& path);

// Moves every file of source whose name matches pattern ("*" and "?", ASCII
// letters without regard to case) into target, replacing a file of the same
// name there; folders are passed over. The target folder is made when
// missing. False when the source is no folder, the target cannot be made,
// nothing matches, or a move fails (the files moved before stay moved). A
// read-only file moved off a CD-ROM loses its read-only attribute (the
// mount table tells what a CD-ROM is; tests name their own).
bool MoveFilesByPattern(const std::string& source, const std::string& target, const std::string& pattern,
                        const std::string& mountInfo = "/proc/self/mountinfo");

// The target of a package member: folder + "\" + name. False, and nothing
// is to be written, when the name would not stay a file of that folder:
// empty, ".", "..", holding the byte "\" or "/" anywhere (also where it
// would be the second byte of a two-byte character), a lead byte without a
// valid trail byte, starting with a drive ("X:"), a name that is not one
// plain name once converted for the file system, or when the target is
// longer than 259 characters (a cut name could name another file).
bool CabinetFileCallback(const std::string& folder, const std::string& memberName, std::string* target);

// Writes every member of the cabinet into folder. Every name is checked
// first: one refused name refuses the whole package and nothing is written
// (last error kErrorInvalidName). Each member is written beside its target
// and replaced into place; when one fails, the members before it stay
// written and its own earlier file stays as it was.
bool UnpackPackage(const std::string& package, const std::string& folder);

// Saves a shortcut (a desktop entry, see platform/sys/shell.h) at linkFile
// that starts target. Empty arguments and description are left out.
// Returns 0 on success, a negative code on failure.
int32_t CreateShellShortcut(const std::string& linkFile, const std::string& target, const std::string& arguments,
                            const std::string& workingFolder, const std::string& description,
                            const std::string& iconFile);

}  // namespace larkspan
