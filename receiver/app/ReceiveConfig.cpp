/*
 * Moves the receiver's settings between an INI file and the fields of one shared object. The free
 * functions convert section, key, value and path to CP932, call the profile engine and convert
 * texts back; Load and Save use them for the same four keys. No lock is taken here, so threads
 * that share the instance must agree on who changes it.
 */
#include "receiver/app/ReceiveConfig.h"

#include <cstdio>

#include "platform/sys/codepage.h"
#include "platform/sys/profile.h"

namespace tidewell {
namespace {

std::string Narrow(const std::u16string& s) { return plat::Utf16ToCp932(s); }

const std::u16string kSection = u"Receive";

}  // namespace

int ReadProfileInt(const std::u16string& section, const std::u16string& key, int defaultValue,
                   const std::u16string& file) {
  return plat::GetPrivateProfileInt(Narrow(section).c_str(), Narrow(key).c_str(), defaultValue, Narrow(file));
}

std::u16string ReadProfileText(const std::u16string& section, const std::u16string& key,
                               const std::u16string& defaultValue, const std::u16string& file) {
  // The buffer counts UTF-16 characters; a CP932 character takes at most two
  // bytes, so a byte buffer twice as large holds every character that fits.
  const std::string narrow = plat::GetPrivateProfileString(
      Narrow(section).c_str(), Narrow(key).c_str(), Narrow(defaultValue).c_str(), 2 * kProfileTextBuffer, Narrow(file));
  std::u16string value = plat::Cp932ToUtf16(narrow);
  // 2,047 two-byte characters need 4,094 bytes, within the 4,096 asked for. 3,000 one-byte
  // characters fit there too, and are cut here to 2,047.
  if (value.size() > static_cast<size_t>(kProfileTextBuffer - 1)) value.resize(kProfileTextBuffer - 1);
  return value;
}

bool WriteProfileText(const std::u16string& section, const std::u16string& key, const std::u16string& value,
                      const std::u16string& file) {
  return plat::WritePrivateProfileString(Narrow(section).c_str(), Narrow(key).c_str(), Narrow(value).c_str(),
                                         Narrow(file));
}

bool WriteProfileInt(const std::u16string& section, const std::u16string& key, int value,
                     const std::u16string& file) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return plat::WritePrivateProfileString(Narrow(section).c_str(), Narrow(key).c_str(), text, Narrow(file));
}

ReceiveConfig& ReceiveConfig::Instance() {
  // Built on the first call; two threads calling at once still get one object, whose fields keep
  // their in-class defaults until Load runs.
  static ReceiveConfig config;
  return config;
}

void ReceiveConfig::Load(const std::u16string& iniPath) {
  PortNo = ReadProfileInt(kSection, u"PortNo", 0, iniPath);
  StoreFolder = ReadProfileText(kSection, u"StoreFolder", u"", iniPath);
  LogFolder = ReadProfileText(kSection, u"LogFolder", u"", iniPath);
  DiskLimitSize = ReadProfileInt(kSection, u"DiskLimitSize", 10, iniPath);
}

bool ReceiveConfig::Save(const std::u16string& iniPath) const {
  bool ok = WriteProfileInt(kSection, u"PortNo", PortNo, iniPath);
  // The write stands left of && so that it runs even after an earlier one failed; with ok on the
  // left it would be skipped.
  ok = WriteProfileText(kSection, u"StoreFolder", StoreFolder, iniPath) && ok;
  ok = WriteProfileText(kSection, u"LogFolder", LogFolder, iniPath) && ok;
  return WriteProfileInt(kSection, u"DiskLimitSize", DiskLimitSize, iniPath) && ok;
}

}  // namespace tidewell
