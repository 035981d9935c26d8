// The main application's settings record and the reader and writer of its
// settings file "Quintara.ini" (CP932, profile format).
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

  // Reads every key; a missing file, section or key keeps the field's value
  // (the defaults, or the folders preset by the controller). Always true.
  bool LoadAppConfig(const std::string& path);
  // Writes the window rectangle and state and the three folders, creating
  // the file's folder when it is missing. False only when that folder
  // neither exists nor can be created; nothing is written then.
  bool SaveAppConfig(const std::string& path);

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
