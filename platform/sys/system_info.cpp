/*
 * Answers Windows-style questions about the machine: a fixed version, and an architecture found by
 * matching uname's machine string against known names.
 */
#include "platform/sys/system_info.h"

#include <sys/utsname.h>

namespace plat {

OsVersion GetVersion() { return {6, 1}; }

uint16_t ProcessorArchitectureOfMachine(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return kProcessorArchitectureAmd64;
  if (machine == "aarch64" || machine == "arm64") return kProcessorArchitectureArm64;
  if (machine == "ia64") return kProcessorArchitectureIa64;
  if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return kProcessorArchitectureIntel;
  // arm64 has to be ruled out above, since this prefix would take it too; armv7l ends here.
  if (machine.compare(0, 3, "arm") == 0) return kProcessorArchitectureArm;
  return kProcessorArchitectureUnknown;
}

uint16_t GetNativeProcessorArchitecture() {
  utsname u{};
  if (::uname(&u) != 0) return kProcessorArchitectureUnknown;
  return ProcessorArchitectureOfMachine(u.machine);
}

}  // namespace plat
