// What the setup asks of the system, behind one interface so that the
// dialog, larkspan-cli and the tests can each answer it their own way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace larkspan {

class ISetupEnvironment {
 public:
  virtual ~ISetupEnvironment() = default;
  // The image names of the running processes; false when no snapshot can
  // be taken.
  virtual bool ListProcessNames(std::vector<std::string>* names) = 0;
  // The system version (major, minor) and the machine's processor
  // architecture (plat::kProcessorArchitecture*).
  virtual void GetSystemVersion(uint32_t* major, uint32_t* minor) = 0;
  virtual uint16_t GetNativeProcessorArchitecture() = 0;
  // The user's home folder (the defaults lie below it); may be empty.
  virtual std::string GetHomeFolder() = 0;
  // The desktop folder of the current user, made when missing; false when
  // there is none.
  virtual bool GetDesktopFolder(std::string* folder) = 0;
  // "Quintara.package" beside the installer's own program file.
  virtual std::string GetPackagePath() = 0;
};

// The answers of this machine.
class SystemSetupEnvironment : public ISetupEnvironment {
 public:
  // procRoot: where the process table is read (tests name another tree).
  explicit SystemSetupEnvironment(std::string procRoot = "/proc") : m_proc_root(std::move(procRoot)) {}
  bool ListProcessNames(std::vector<std::string>* names) override;
  void GetSystemVersion(uint32_t* major, uint32_t* minor) override;
  uint16_t GetNativeProcessorArchitecture() override;
  std::string GetHomeFolder() override;
  bool GetDesktopFolder(std::string* folder) override;
  std::string GetPackagePath() override;

 private:
  std::string m_proc_root;
};

// The folder part of a Windows-form file path (cut at its last "\", which
// is never the trail byte of a two-byte character); the path itself when it
// has none.
std::string FolderOfPath(const std::string& path);

}  // namespace larkspan
