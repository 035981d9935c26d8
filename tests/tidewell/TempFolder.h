// A fresh temporary folder, removed with everything in it when the test ends.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sys/codepage.h"

class TempFolder {
 public:
  TempFolder() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/tidewell-XXXXXX";
    if (char* made = ::mkdtemp(templ.data())) {
      m_root = made;
    } else {
      ADD_FAILURE() << "mkdtemp";
    }
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // System path (UTF-8) of rel below the root.
  std::string Sys(const std::string& rel = {}) const { return rel.empty() ? m_root : m_root + "/" + rel; }
  // The Windows form, UTF-16, of rel below the root ("\" separators).
  std::u16string Win(const std::string& rel = {}) const {
    std::string s = Sys(rel);
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
    return plat::Utf8ToUtf16(s);
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Sys(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(Sys(rel), std::ios::binary) << bytes;
  }
  bool Has(const std::string& rel) const { return std::filesystem::exists(Sys(rel)); }

 private:
  std::string m_root;
};
