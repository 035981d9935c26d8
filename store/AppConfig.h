// The main application's settings record. Loading and saving the settings
// file is added with the settings file handling; until then every field keeps
// its default and tests set the fields directly.
#pragma once
#include <cstdint>
#include <string>

struct AppRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class AppConfig {
 public:
  AppConfig() = default;
  virtual ~AppConfig() = default;

  std::string GetDataFolder() const { return m_data_folder; }
  std::string GetCSVSaveFolder() const { return m_csv_save_folder; }
  std::string GetImageImportFolder() const { return m_image_import_folder; }

  AppRect m_window_rect;
  bool m_window_maximize = false;
  std::string m_data_folder;
  std::string m_csv_save_folder;
  std::string m_image_import_folder;
  int32_t m_roi_diameter_beads = 2500;  // micrometres
  int32_t m_roi_diameter_coin = 2500;   // micrometres
  int32_t m_marker_size1 = 5;
  int32_t m_marker_size2 = 3;
  // Key "Anonymous" of section "Debug": non-zero hides patient and equipment
  // names on screen.
  int32_t m_anonymous = 0;
};
