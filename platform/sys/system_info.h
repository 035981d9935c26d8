// What the system says about itself, in the Windows terms the programs test:
// the version (Linux counts as Windows 7, 6.1, the oldest system the
// programs accept) and the processor architecture of the machine.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
};

enum : uint16_t {
  kProcessorArchitectureIntel = 0,
  kProcessorArchitectureArm = 5,
  kProcessorArchitectureIa64 = 6,
  kProcessorArchitectureAmd64 = 9,
  kProcessorArchitectureArm64 = 12,
  kProcessorArchitectureUnknown = 0xFFFF,
};

OsVersion GetVersion();

// The architecture for a machine name as uname() reports it ("x86_64" is
// AMD64, "aarch64" ARM64, "i686" Intel, ...).
uint16_t ProcessorArchitectureOfMachine(const std::string& machine);
// The architecture of this machine.
uint16_t GetNativeProcessorArchitecture();

}  // namespace plat
