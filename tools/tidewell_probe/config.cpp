// config: the receiver's settings file.
#include <cstdio>

#include "platform/sys/codepage.h"
#include "receiver/app/FileHelpers.h"
#include "receiver/app/ReceiveConfig.h"
#include "tools/tidewell_probe/ProbeCommands.h"

namespace probe {

// Loads INI into the shared ReceiveConfig, applies the options in memory and prints the result;
// only --save calls Save. Exit code 2 stands for bad arguments, 1 for a failed save.
int RunConfig(const Args& args) {
  const char* usage = "usage: config INI [--set KEY=VALUE]... [--save]";
  if (args.empty()) return Fail(2, usage);
  tidewell::ReceiveConfig& config = tidewell::ReceiveConfig::Instance();
  const std::u16string ini = tidewell::WindowsPathOf(args[0]);
  // Loading comes before the options, so a --set replaces the loaded value, and of two for the
  // same key the later wins.
  config.Load(ini);
  bool save = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--save") {
      save = true;
      continue;
    }
    if (args[i] != "--set" || i + 1 == args.size()) return Fail(2, usage);
    const std::string& pair = args[++i];
    // The first '=' splits the pair, so "StoreFolder=a=b" sets "a=b" and "StoreFolder=" sets an
    // empty text.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) return Fail(2, "--set takes KEY=VALUE: " + pair);
    const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    long long number = 0;
    if (key == "PortNo" || key == "DiskLimitSize") {
      // The range is tested while the number is still a long long; 2147483648 would not survive
      // the cast to int below.
      if (!ParseInt(value, number) || number < INT32_MIN || number > INT32_MAX) {
        return Fail(2, key + " takes a whole number: " + value);
      }
      (key == "PortNo" ? config.PortNo : config.DiskLimitSize) = static_cast<int>(number);
    } else if (key == "StoreFolder") {
      config.StoreFolder = plat::Utf8ToUtf16(value);
    } else if (key == "LogFolder") {
      config.LogFolder = plat::Utf8ToUtf16(value);
    } else {
      return Fail(2, "unknown key " + key + " (PortNo, StoreFolder, LogFolder, DiskLimitSize)");
    }
  }
  std::printf("PortNo=%d\nStoreFolder=%s\nLogFolder=%s\nDiskLimitSize=%d\n", config.PortNo,
              plat::Utf16ToUtf8(config.StoreFolder).c_str(), plat::Utf16ToUtf8(config.LogFolder).c_str(),
              config.DiskLimitSize);
  // Saving comes after the printing, so the values are shown even when the write fails.
  if (save && !config.Save(ini)) return Fail(1, "the settings could not be written to " + args[0]);
  return 0;
}

}  // namespace probe
