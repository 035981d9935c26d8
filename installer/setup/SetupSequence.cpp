/*
 * Checks the machine, proposes the folders and carries out one click on the install button. The
 * sequence first asks and refuses without touching the disk, then makes the folders, unpacks the
 * package into bin, places the settings and help file, and last tries the shortcut. No state is
 * kept between clicks; a repeated click learns about earlier work from the disk, mainly from the
 * settings file in Conf. Refusals and failures return kStopped, and what was already made is not
 * rolled back.
 */
#include "installer/setup/SetupSequence.h"

#include <vector>

#include "installer/setup/SetupFunctions.h"
#include "installer/setup/SetupTexts.h"
#include "platform/sys/file_system.h"
#include "platform/sys/message_box.h"
#include "platform/sys/profile.h"
#include "platform/sys/system_info.h"

namespace larkspan {
namespace {

int Box(const std::string& message, unsigned type) { return plat::MessageBox(message, text::kCaption, type); }

InstallResult Fail() {
  Box(text::kFailed, plat::kMbIconError | plat::kMbOk);
  return InstallResult::kStopped;
}

// True for an entry of whatever kind, so a folder with the settings file's name also counts as
// present.
bool Exists(const std::string& path) { return plat::GetEntryKind(path) != plat::EntryKind::kNone; }

// The data folder an installation records, read as the main application
// would find it.
std::string RecordedDataFolder(const std::string& iniPath) {
  // The default is empty, and the callers take an empty result to mean that no data folder is
  // recorded.
  return plat::GetPrivateProfileString("Quintara", "DataFolder", "", 4096, iniPath);
}

// The receiver's folder holds the database or lies within it: the main
// program's import would read the tables and copies and delete them.
bool Nested(const std::string& dataFolder, const std::string& storeFolder) {
  for (const char* db : {"\\StudyDB", "\\TestResultDB"}) {
    const std::string folder = dataFolder + db;
    // Both directions count. With the store "C:\Q\Tidebox", the data folder "C:\Q\Tidebox\D" is
    // refused because its StudyDB lies below the store. The data folder "C:\Q\Data" passes, since
    // neither path contains the other.
    if (plat::IsSameOrBelow(folder, storeFolder) || plat::IsSameOrBelow(storeFolder, folder)) return true;
  }
  return false;
}

}  // namespace

bool CheckSystem(ISetupEnvironment& env) {
  uint32_t major = 0, minor = 0;
  env.GetSystemVersion(&major, &minor);
  // 6.0 is refused, while 6.1 and 10.0 pass.
  if (major < 6 || (major == 6 && minor == 0)) {
    Box(text::kOldWindows, plat::kMbIconError | plat::kMbOk);
    return false;
  }
  if (env.GetNativeProcessorArchitecture() != plat::kProcessorArchitectureAmd64) {
    Box(text::kNot64Bit, plat::kMbIconError | plat::kMbOk);
    return false;
  }
  return true;
}

SetupFields DefaultFields(ISetupEnvironment& env) {
  std::string home = env.GetHomeFolder();
  // Without a home folder the proposals become "C:\Quintara" and "C:\Quintara\Data".
  if (home.empty()) home = "C:";
  SetupFields f;
  f.installFolder = home + "\\Quintara";
  f.dataFolder = home + "\\Quintara\\Data";
  f.shortcut = 1;
  return f;
}

InstallResult RunInstallSequence(ISetupEnvironment& env, const SetupFields& fields) {
  const std::string& I = fields.installFolder;
  const std::string& D = fields.dataFolder;

  // Neither program may run while its files are replaced. Without a
  // snapshot the click is ignored.
  std::vector<std::string> processes;
  if (!env.ListProcessNames(&processes)) return InstallResult::kStopped;
  for (const auto& name : processes) {
    if (name == "Quintara") {
      Box(text::kQuintaraRunning, plat::kMbIconError | plat::kMbOk);
      return InstallResult::kStopped;
    }
  }
  // A second pass over the list, so that Quintara is reported first when both programs run,
  // whatever their order in the list.
  for (const auto& name : processes) {
    if (name == "Tidewell") {
      Box(text::kTidewellRunning, plat::kMbIconError | plat::kMbOk);
      return InstallResult::kStopped;
    }
  }

  // Joined to I exactly as entered: a trailing "\" gives "\\bin".
  const std::string bin = I + "\\bin";
  const std::string conf = I + "\\Conf";
  const std::string help = I + "\\Help";
  const std::string log = I + "\\Log";
  const std::string tidebox = I + "\\Tidebox";
  const std::string quintaraIniCopy = bin + "\\Quintara.ini";
  const std::string tidewellIniCopy = bin + "\\Tidewell.ini";
  const std::string quintaraIni = conf + "\\Quintara.ini";
  const std::string tidewellIni = conf + "\\Tidewell.ini";

  bool createData = true;
  // The data folder that will really be used: the entered one, unless the existing installation
  // has recorded its own. createData turns false in that case, and the entered folder is neither
  // made nor recorded in the existing settings.
  std::string dataInUse = D;
  if (!IsExistingFolder(I)) {
    if (Box(text::kCreateInstallFolder, plat::kMbIconQuestion | plat::kMbYesNo) != plat::kIdYes)
      return InstallResult::kStopped;
  } else {
    // Read from Conf, where the settings stay after an installation; the copy in bin is only
    // temporary.
    const std::string recorded = RecordedDataFolder(quintaraIni);
    if (!recorded.empty()) {
      dataInUse = recorded;
      const std::string message = std::string(text::kAlreadyInstalledHead) + recorded + text::kAlreadyInstalledTail;
      if (Box(message, plat::kMbIconInformation | plat::kMbOkCancel) != plat::kIdOk) return InstallResult::kStopped;
      createData = false;
    } else if (Box(text::kInstallIntoExisting, plat::kMbYesNo) != plat::kIdYes) {
      return InstallResult::kStopped;
    }
  }

  // Checked before the first folder is made, and against dataInUse rather than D, since a recorded
  // folder takes precedence over the entry.
  if (Nested(dataInUse, tidebox)) {
    Box(std::string(text::kNestedFoldersHead) + dataInUse + text::kNestedFoldersMiddle + tidebox +
            text::kNestedFoldersTail,
        plat::kMbIconError | plat::kMbOk);
    return InstallResult::kStopped;
  }

  // Every folder is tried, also after one failed.
  bool made = CreateFolderPath(I);
  // &= evaluates its right side even when made is already false; && would skip the remaining
  // folders.
  made &= CreateFolderPath(bin);
  if (createData) made &= CreateFolderPath(D);
  made &= CreateFolderPath(conf);
  made &= CreateFolderPath(help);
  made &= CreateFolderPath(log);
  made &= CreateFolderPath(tidebox);
  if (!made) return Fail();

  // A failed unpack is reported only after the settings copies are gone.
  const bool unpacked = UnpackPackage(env.GetPackagePath(), bin);

  // Written after the unpack, so that a settings file of the same name in the package cannot
  // overwrite these values. The copies reach Conf only where it has no such file yet, which keeps
  // the settings of an earlier installation.
  bool written = plat::WritePrivateProfileString("Quintara", "DataFolder", D.c_str(), quintaraIniCopy);
  written &= plat::WritePrivateProfileString("Receive", "StoreFolder", tidebox.c_str(), tidewellIniCopy);
  written &= plat::WritePrivateProfileString("Receive", "LogFolder", log.c_str(), tidewellIniCopy);
  if (!written) return Fail();

  bool moved = true;
  if (unpacked) {
    if (!Exists(quintaraIni)) {
      moved &= MoveFilesByPattern(bin, conf, "Quintara.ini");
    } else if (createData && RecordedDataFolder(quintaraIni).empty()) {
      // An installation without a data folder setting: D was made for it,
      // so it is recorded there; the file's other keys stay.
      moved &= plat::WritePrivateProfileString("Quintara", "DataFolder", D.c_str(), quintaraIni);
    }
    if (!Exists(tidewellIni)) moved &= MoveFilesByPattern(bin, conf, "Tidewell.ini");
    // Moved on each run, replacing an older help file. When bin holds no Help.pdf nothing matches,
    // and the installation fails.
    moved &= MoveFilesByPattern(bin, help, "Help.pdf");
  }

  // Removes the copies that were not moved because Conf had its own files. A copy that was moved
  // is already gone, so the results are not looked at.
  plat::DeleteFile(quintaraIniCopy);
  plat::DeleteFile(tidewellIniCopy);

  if (!unpacked || !moved) return Fail();

  if (fields.shortcut) {
    std::string desktop;
    // Starts as a failure, so a missing desktop folder or an overlong path leads to the warning
    // too. The installation still counts as completed.
    int32_t result = -1;
    if (env.GetDesktopFolder(&desktop)) {
      const std::string link = desktop + "\\QNR.desktop";
      const std::string target = bin + "\\Quintara.bat";
      const std::string icon = bin + "\\Quintara.ico";
      // The shell builds these in buffers of 260 characters.
      if (link.size() <= kMaxPathChars && target.size() <= kMaxPathChars && bin.size() <= kMaxPathChars &&
          icon.size() <= kMaxPathChars) {
        result = CreateShellShortcut(link, target, "", bin, text::kShortcutDescription, icon);
      }
    }
    if (result < 0) Box(text::kNoShortcut, plat::kMbIconWarning | plat::kMbOk);
  }

  Box(text::kDone, plat::kMbIconInformation | plat::kMbOk);
  return InstallResult::kCompleted;
}

}  // namespace larkspan
