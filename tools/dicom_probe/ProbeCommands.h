// The subcommands of dicom_probe. Each one lives in its own .cpp file and is
// listed in the table of main.cpp. A subcommand gets the arguments behind
// its name and returns the exit code: 0 done, 2 the input cannot be used
// (with one line on standard error saying why).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace probe {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // arguments, for the help text
  const char* summary;
  int (*run)(const Args& args);
};

// Reads a whole file; false with a reason when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& reason);
// Prints "dicom_probe: <reason>" on standard error and returns 2.
int Fail(const std::string& reason);

int RunWalk(const Args& args);
int RunLoad(const Args& args);
int RunTree(const Args& args);
int RunDicomDir(const Args& args);

}  // namespace probe
