// The subcommands of tidewell_probe. Arguments and output are UTF-8.
#pragma once
#include <string>
#include <vector>

namespace probe {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const Args& args);
};

int RunStatus(const Args& args);
int RunStamp(const Args& args);
int RunLog(const Args& args);
int RunConfig(const Args& args);
int RunDump(const Args& args);
int RunStore(const Args& args);
int RunListen(const Args& args);
int RunAssociate(const Args& args);

// Prints "tidewell_probe: <reason>" on standard error and returns code.
int Fail(int code, const std::string& reason);
// A whole decimal number, or false.
bool ParseInt(const std::string& text, long long& value);

}  // namespace probe
