// Reading cabinet (.cab) files: the members and their sizes, and one member
// written to a path. Stands in for the Setup API's cabinet iteration; the
// decision which member goes where is the caller's.
//
// Paths are in the Windows form (CP932, "\" separators, path_boundary.h).
// Failures return false with the thread's last error set: the class of the
// system call's errno (or an injected fault, fault_injection.h: kOpen, kRead,
// kWrite, kFlush, kRename), kErrorHandleEof for a file that ends early,
// kErrorInvalidData for a file that is no cabinet or whose data is damaged.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct CabinetMember {
  // The name as the cabinet stores it: CP932 bytes, or converted from UTF-8
  // when the member's flag says the name is UTF-8. Not checked here: it may
  // be empty or hold separators.
  std::string name;
  bool utf8Name = false;
  uint32_t size = 0;  // uncompressed bytes
};

class Cabinet {
 public:
  Cabinet();
  ~Cabinet();
  Cabinet(const Cabinet&) = delete;
  Cabinet& operator=(const Cabinet&) = delete;

  // Reads the cabinet's headers and member list. Closes what was open before.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // The members in the order the cabinet lists them.
  const std::vector<CabinetMember>& Members() const { return m_members; }

  // Writes member `index` to `target`. The data goes to a temporary file
  // beside the target, which is flushed and then renamed into place: a
  // member that fails half-way leaves no partial file, and a file that was
  // at the target stays as it was. Cabinets carry no Unix modes: a member
  // that starts with "#!" or the ELF magic is made 0755, any other 0644.
  bool Extract(size_t index, const std::string& target);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::vector<CabinetMember> m_members;
};

}  // namespace plat
