// The running processes and this process's own facts, as the programs ask
// the system for them: a snapshot of process image names, the program's
// own file, the current folder.
//
// A process's image name is the file name of the executable that
// /proc/<pid>/exe names (CP932, no folder): "Quintara" for a program that
// Windows would list as "Quintara.exe". A program whose file was replaced
// or deleted while it runs keeps its name (the kernel's " (deleted)" mark is
// not part of it).
#pragma once
#include <string>
#include <vector>

namespace plat {

struct ProcessEntry {
  int pid = 0;
  std::string imageName;  // CP932
};

// Lists the processes under procRoot (the /proc of the system unless a test
// names another tree) in ascending pid order. Processes whose executable
// link cannot be read (ended meanwhile, another user's, kernel threads) are
// passed over. False, with the last error set, when procRoot cannot be
// listed: there is no snapshot.
bool SnapshotProcesses(std::vector<ProcessEntry>* processes, const std::string& procRoot = "/proc");

// The full path of this program's own file in the Windows form; empty when
// it cannot be read.
std::string GetModuleFileName();

// The process's current folder in the Windows form; empty (last error set)
// when it cannot be read.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

}  // namespace plat
