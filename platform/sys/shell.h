// The shell's folders and links.
//
// The desktop folder is the one xdg-user-dir names: XDG_DESKTOP_DIR as
// "${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs" sets it (else as the
// environment sets it), else ~/Desktop. A shell link is a desktop entry
// (a .desktop file, UTF-8, mode 0755), which desktops show and start as
// Windows shows a .lnk file.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// The user's home folder in the Windows form ($HOME, else the password
// database); empty when neither names one.
std::string GetHomeFolder();

// The desktop folder in the Windows form. With create true a missing
// folder is made with its parents. False (last error set) when no folder
// is there afterwards (or, without create, when it is missing).
bool GetDesktopFolder(std::string* folder, bool create);

struct ShellLink {
  std::string target;         // program or document the link starts (CP932 path)
  std::string arguments;      // command-line text after the target, may be empty
  std::string workingFolder;  // may be empty
  std::string description;    // shown as the link's comment, may be empty
  std::string iconFile;       // may be empty
};

// HRESULT-style results: 0 success, negative failure.
enum : int32_t {
  kSOk = 0,
  kEInvalidArg = static_cast<int32_t>(0x80070057),
};
// The HRESULT for a Windows error class (0x8007xxxx).
int32_t HresultFromWin32(uint32_t error);

// Saves the link as a desktop entry at linkFile (its name without the
// extension becomes the entry's name). The file is written beside its
// place and replaced into it. An empty target fails with kEInvalidArg;
// failures of the file system give HresultFromWin32 of the last error.
int32_t SaveShellLink(const std::string& linkFile, const ShellLink& link);

// Opens a document (Windows-form path) with the desktop's viewer through
// its opener program ("xdg-open" found on PATH unless another is named).
// The opener ends at once when it finds no viewer; one still running after
// settleMs milliseconds runs a viewer and is left to it. False when the
// opener cannot be started or ends with a non-zero status.
bool OpenDocument(const std::string& path, const std::string& opener = "xdg-open", int settleMs = 1500);

}  // namespace plat
