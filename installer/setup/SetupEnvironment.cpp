/*
 * Answers the setup's questions about the machine by passing them to the platform layer. The only
 * state is the process root given at construction. The package path is put together here, from the
 * folder of the running program file and a fixed name.
 */
#include "installer/setup/SetupEnvironment.h"

#include "platform/sys/codepage.h"
#include "platform/sys/process.h"
#include "platform/sys/shell.h"
#include "platform/sys/system_info.h"

namespace larkspan {

std::string FolderOfPath(const std::string& path) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // The second byte of a two-byte character can equal "\" (0x5C), so the pair is skipped whole.
    // "C:\A\B.exe" has its last separator at index 4 and gives "C:\A".
    if (plat::IsSjisLeadByte(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '\\') last = i;
  }
  return last == std::string::npos ? path : path.substr(0, last);
}

bool SystemSetupEnvironment::ListProcessNames(std::vector<std::string>* names) {
  std::vector<plat::ProcessEntry> processes;
  // On failure names is left as the caller passed it.
  if (!plat::SnapshotProcesses(&processes, m_proc_root)) return false;
  names->clear();
  for (auto& p : processes) names->push_back(std::move(p.imageName));
  return true;
}

void SystemSetupEnvironment::GetSystemVersion(uint32_t* major, uint32_t* minor) {
  plat::OsVersion v = plat::GetVersion();
  *major = v.major;
  *minor = v.minor;
}

uint16_t SystemSetupEnvironment::GetNativeProcessorArchitecture() { return plat::GetNativeProcessorArchitecture(); }

std::string SystemSetupEnvironment::GetHomeFolder() { return plat::GetHomeFolder(); }

bool SystemSetupEnvironment::GetDesktopFolder(std::string* folder) { return plat::GetDesktopFolder(folder, true); }

std::string SystemSetupEnvironment::GetPackagePath() {
  return FolderOfPath(plat::GetModuleFileName()) + "\\Quintara.package";
}

}  // namespace larkspan
