// The receiver's settings: section "Receive" of "Tidewell.ini", read and
// written through the profile engine of platform/sys (the file is CP932;
// texts are converted to and from UTF-16 at each call).
#pragma once
#include <string>

namespace tidewell {

constexpr int kProfileTextBuffer = 2048;  // characters, the ending zero included

// An integer as the profile reader takes it: an optional "-", then digits;
// a value that does not start with a number (letters) gives 0; a missing key
// gives the default.
int ReadProfileInt(const std::u16string& section, const std::u16string& key, int defaultValue,
                   const std::u16string& file);
// A text through a buffer of 2,048 characters: a value of up to 2,047
// characters is read whole, a longer one is cut there.
std::u16string ReadProfileText(const std::u16string& section, const std::u16string& key,
                               const std::u16string& defaultValue, const std::u16string& file);
bool WriteProfileText(const std::u16string& section, const std::u16string& key, const std::u16string& value,
                      const std::u16string& file);
// The value written as "%d".
bool WriteProfileInt(const std::u16string& section, const std::u16string& key, int value,
                     const std::u16string& file);

class ReceiveConfig {
 public:
  // The one instance of the process, made on first use.
  static ReceiveConfig& Instance();

  // Reads PortNo (default 0), StoreFolder (""), LogFolder (""),
  // DiskLimitSize (10) of section "Receive", in this order.
  void Load(const std::u16string& iniPath);
  // Writes the four keys back in the same order, one profile write each
  // (all four are tried); false when any of them failed.
  bool Save(const std::u16string& iniPath) const;

  std::u16string GetStoreFolder() const { return StoreFolder; }
  std::u16string GetLogFolder() const { return LogFolder; }
  void SetDiskLimitSize(int gib) { DiskLimitSize = gib; }

  int PortNo = 0;
  std::u16string StoreFolder;
  std::u16string LogFolder;
  int DiskLimitSize = 0;  // GiB the store drive must have free beyond
};

}  // namespace tidewell
