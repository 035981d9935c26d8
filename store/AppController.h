// The one process-wide hub of the main application: it owns the settings,
// the study trees and the images of the current measurement, and every page
// works through it.
#pragma once
#include "analysis/PlaneImageContainer.h"
#include "analysis/RoiInfoContainer.h"
#include "dicom/tree/DicomTreeManager.h"
#include "dicom/image/RawImageContainer.h"
#include "store/AppConfig.h"

class AppController {
 public:
  // The single instance, created on the first call and destroyed at exit.
  static AppController& GetInstance();

  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  // Members are public: the pages read and set them directly.

  // Every registered study with its series and images; owns them.
  DicomTreeManager m_study_db;
  // The studies of the current equipment: its study list refers to studies
  // of m_study_db and owns none of them.
  DicomTreeManager m_worklist;

  AppConfig m_config;

  // Decoded images of the current measurement or preview.
  RawImageContainer m_raw_images;
  // The planes made from them, which the image views show.
  PlaneImageContainer m_plane_images;
  // The ROIs placed by the current analysis, in placing order.
  RoiInfoContainer m_rois;
  // The measurement engine follows here.

 private:
  AppController();
  ~AppController();
};
