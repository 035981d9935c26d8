// A temporary folder tree for tests that write files, removed (links not
// followed) when the test ends. Relative names are in the Windows form
// (CP932, "\" separators) and converted like the program's own paths.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sys/path_boundary.h"

class TempTree {
 public:
  // A fresh folder below base (a system path; default: the temp folder).
  explicit TempTree(std::string base = std::filesystem::temp_directory_path().string()) {
    std::string templ = base + "/quintara-XXXXXX";
    char* made = ::mkdtemp(templ.data());
    if (!made) {
      ADD_FAILURE() << "mkdtemp in " << base;
      return;
    }
    m_root = made;
  }
  ~TempTree() {
    if (m_root.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The Windows form of root + "\" + rel (the root alone for an empty rel).
  std::string Win(const std::string& rel = {}) const {
    return plat::FromSystemPath(m_root) + (rel.empty() ? "" : "\\" + rel);
  }
  // The system path of rel.
  std::string Sys(const std::string& rel = {}) const { return plat::ToSystemPath(Win(rel)); }

  void Folder(const std::string& rel) const { std::filesystem::create_directories(Sys(rel)); }
  void File(const std::string& rel, const std::string& content = "x") const {
    std::ofstream(Sys(rel), std::ios::binary) << content;
  }
  // A symbolic link at rel pointing to target (a system path, taken as is).
  void Link(const std::string& target, const std::string& rel) const {
    ASSERT_EQ(::symlink(target.c_str(), Sys(rel).c_str()), 0) << rel;
  }
  // Whether rel exists, links not followed.
  bool Has(const std::string& rel) const {
    struct stat st;
    return ::lstat(Sys(rel).c_str(), &st) == 0;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Sys(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string& Root() const { return m_root; }

 private:
  std::string m_root;
};

// True when /dev/shm lies on another file system than the build tree, so a
// move from one to the other really crosses devices.
inline bool SharedMemoryIsAnotherDevice() {
  struct stat shm, work;
  return ::stat("/dev/shm", &shm) == 0 && ::stat(QUINTARA_BINARY_DIR, &work) == 0 && shm.st_dev != work.st_dev;
}
