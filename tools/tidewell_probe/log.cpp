// log: one line through the receiver's log writer.
#include <cstdio>

#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "receiver/app/FileHelpers.h"
#include "receiver/app/LogWriter.h"
#include "tools/tidewell_probe/ProbeCommands.h"

namespace probe {

// Writes TEXT through a LogWriter made for this one line, then prints the path the writer reports.
int RunLog(const Args& args) {
  long long level = 0;
  if (args.size() != 3 || !ParseInt(args[1], level)) return Fail(2, "usage: log FOLDER LEVEL TEXT");
  std::u16string folder = tidewell::WindowsPathOf(args[0]);
  // The folder is given a closing backslash unless it already ends in a separator, so "logs" and
  // "logs/" both work.
  if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
  if (!plat::CreateFolderTree(plat::Utf16ToCp932(folder))) return Fail(2, "cannot create the folder " + args[0]);
  tidewell::LogWriter log(1, folder);
  log.Write(static_cast<int>(level), std::u16string_view(plat::Utf8ToUtf16(args[2])));
  const std::string path = tidewell::SystemPathOf(log.LastPath());
  // Write gives no result used here, so success is judged by whether the file named by LastPath()
  // opens.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(1, "the line was not written to " + path);
  std::fclose(f);
  std::printf("file=%s\n", path.c_str());
  return 0;
}

}  // namespace probe
