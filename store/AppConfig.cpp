/*
 * Moves the application's settings between an AppConfig object and a profile-format file.
 * LoadAppConfig overwrites fields with what the file holds, so defaults or folders preset in the
 * object before the call serve as fallbacks. SaveAppConfig writes back the window state and the
 * folders, but not the diameters, marker sizes or the anonymous setting.
 */
#include "store/AppConfig.h"

#include "core/DebugLog.h"
#include "core/PathController.h"
#include "core/PathInfo.h"
#include "platform/sys/profile.h"

namespace {
constexpr const char* kSection = "Quintara";
constexpr size_t kFolderBuffer = 260;  // at most 259 characters

// An empty value counts as missing, so a key with nothing after it cannot wipe a preset folder.
void ReadFolder(const char* key, const std::string& path, std::string* field) {
  std::string value = plat::GetPrivateProfileString(kSection, key, "", kFolderBuffer, path);
  if (!value.empty()) *field = value;
}
}  // namespace

bool AppConfig::LoadAppConfig(const std::string& path) {
  DEBUG_LOG("called", "AppConfig::LoadAppConfig", "file_path= %s", path.c_str());
  // The structure is read as 16 bytes in the file's order (little endian).
  unsigned char rect[16];
  if (plat::GetPrivateProfileStruct(kSection, "Window_Rect", rect, sizeof rect, path)) {
    int32_t* fields[4] = {&m_window_rect.left, &m_window_rect.top, &m_window_rect.right,
                          &m_window_rect.bottom};
    for (int i = 0; i < 4; ++i) {
      uint32_t v = 0;
      // The lowest byte comes first: 2C 01 00 00 gives 300. Collecting the bits unsigned keeps the
      // shift into the top bit well defined.
      for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(rect[4 * i + b]) << (8 * b);
      *fields[i] = static_cast<int32_t>(v);
    }
  }
  // A missing key reads as 0, and a number other than 1 also means not maximized.
  m_window_maximize = plat::GetPrivateProfileInt(kSection, "Window_Maximize", 0, path) == 1;
  ReadFolder("DataFolder", path, &m_data_folder);
  ReadFolder("CSVSaveFolder", path, &m_csv_save_folder);
  ReadFolder("ImageImportFolder", path, &m_image_import_folder);
  // The current field value is passed as the default, so a missing key leaves it as it was.
  m_roi_diameter_beads = plat::GetPrivateProfileInt(kSection, "ROIDiameterBeads", m_roi_diameter_beads, path);
  m_roi_diameter_coin = plat::GetPrivateProfileInt(kSection, "ROIDiameterCoin", m_roi_diameter_coin, path);
  m_marker_size1 = plat::GetPrivateProfileInt("Graph", "MarkerSize1", m_marker_size1, path);
  m_marker_size2 = plat::GetPrivateProfileInt("Graph", "MarkerSize2", m_marker_size2, path);
  m_anonymous = plat::GetPrivateProfileInt("Debug", "Anonymous", m_anonymous, path);
  return true;
}

bool AppConfig::SaveAppConfig(const std::string& path) {
  static const char* const kName = "AppConfig::SaveAppConfig";
  DEBUG_LOG("called", kName, "file_path= %s", path.c_str());
  const std::string folder = PathInfo(path).GetFolderPath();
  // A path without a folder part skips this check, and creation is tried just for a folder that
  // does not exist.
  if (!folder.empty() && !PathController::ExistFolder(folder) && !PathController::CreateFolder(folder)) {
    DEBUG_LOG("[ERROR]", kName, "CreateFolder failed: %s", folder.c_str());
    return false;
  }
  unsigned char rect[16];
  // The field order must match the one in LoadAppConfig, as the 16 bytes carry no names.
  const int32_t fields[4] = {m_window_rect.left, m_window_rect.top, m_window_rect.right,
                             m_window_rect.bottom};
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 4; ++b)
      rect[4 * i + b] = static_cast<unsigned char>(static_cast<uint32_t>(fields[i]) >> (8 * b));
  }
  // As the settings file has always been written: each key on its own, the
  // results not checked.
  plat::WritePrivateProfileStruct(kSection, "Window_Rect", rect, sizeof rect, path);
  // LoadAppConfig compares this key with 1.
  plat::WritePrivateProfileString(kSection, "Window_Maximize", m_window_maximize ? "1" : "0", path);
  plat::WritePrivateProfileString(kSection, "DataFolder", m_data_folder.c_str(), path);
  plat::WritePrivateProfileString(kSection, "CSVSaveFolder", m_csv_save_folder.c_str(), path);
  plat::WritePrivateProfileString(kSection, "ImageImportFolder", m_image_import_folder.c_str(), path);
  return true;
}
