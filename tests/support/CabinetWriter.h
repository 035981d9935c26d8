// Cabinet files for tests. MakeCabinet writes an uncompressed cabinet with
// member names taken byte for byte, so tests can build names that no
// archiver would store (empty, "..", separators, drives). RunGcab makes
// a real one with gcab, as the package is built.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace cabtest {

struct RawMember {
  std::string name;  // stored as is, then a zero byte
  std::string data;
  bool utf8Name = false;  // sets the member's UTF-8 name flag
};

inline void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The bytes of a one-folder cabinet without compression.
inline std::string CabinetBytes(const std::vector<RawMember>& members) {
  std::string all;
  for (const auto& m : members) all += m.data;
  const size_t kBlock = 32768;
  size_t blocks = (all.size() + kBlock - 1) / kBlock;
  if (blocks == 0) blocks = 1;

  std::string files;
  uint32_t offset = 0;
  for (const auto& m : members) {
    Put32(files, static_cast<uint32_t>(m.data.size()));
    Put32(files, offset);
    Put16(files, 0);       // folder 0
    Put16(files, 0x5A21);  // 2025-01-01
    Put16(files, 0);
    Put16(files, static_cast<uint16_t>(0x20 | (m.utf8Name ? 0x80 : 0)));
    files += m.name;
    files.push_back('\0');
    offset += static_cast<uint32_t>(m.data.size());
  }
  const uint32_t headerSize = 36, folderSize = 8;
  const uint32_t filesAt = headerSize + folderSize;
  const uint32_t dataAt = filesAt + static_cast<uint32_t>(files.size());

  std::string data;
  for (size_t b = 0; b < blocks; ++b) {
    std::string block = all.substr(b * kBlock, kBlock);
    Put32(data, 0);  // no checksum
    Put16(data, static_cast<uint16_t>(block.size()));
    Put16(data, static_cast<uint16_t>(block.size()));
    data += block;
  }

  std::string out = "MSCF";
  Put32(out, 0);
  Put32(out, dataAt + static_cast<uint32_t>(data.size()));
  Put32(out, 0);
  Put32(out, filesAt);
  Put32(out, 0);
  out.push_back(3);
  out.push_back(1);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(members.size()));
  Put16(out, 0);
  Put16(out, 0x1234);
  Put16(out, 0);
  Put32(out, dataAt);
  Put16(out, static_cast<uint16_t>(blocks));
  Put16(out, 0);  // no compression
  return out + files + data;
}

inline void WriteFileBytes(const std::string& systemPath, const std::string& bytes) {
  std::ofstream(systemPath, std::ios::binary | std::ios::trunc) << bytes;
}

inline void MakeCabinet(const std::string& systemPath, const std::vector<RawMember>& members) {
  WriteFileBytes(systemPath, CabinetBytes(members));
}

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// gcab -c -z -n CAB FILES...: compressed, names without their folders.
// Returns the exit status of gcab.
inline int RunGcab(const std::string& cabSystemPath, const std::vector<std::string>& fileSystemPaths) {
  std::string cmd = "gcab -c -z -n " + ShellQuote(cabSystemPath);
  for (const auto& f : fileSystemPaths) cmd += " " + ShellQuote(f);
  return std::system((cmd + " >/dev/null").c_str());
}

}  // namespace cabtest
