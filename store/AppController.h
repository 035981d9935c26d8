// The one process-wide hub of the main application: it owns the settings,
// the study trees and the images of the current measurement, and every page
// works through it.
#pragma once
#include "store/AppConfig.h"

class AppController {
 public:
  // The single instance, created on the first call and destroyed at exit.
  static AppController& GetInstance();

  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Members are public: the pages read and set them directly.

  // Planes and ROIs of the current measurement (m_plane_images, m_rois) come
  // with the plane image and ROI containers; they belong right here.

  AppConfig m_config;

 private:
  AppController();
  ~AppController();
};
