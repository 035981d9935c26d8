// Connects the worklist's three lists: a chosen study fills the series list,
// a chosen series the image list, and a chosen image goes to the page. With
// automatic selection each refill selects its first row, which cascades
// through the reports down to the first image; without it a refill leaves the
// lists below empty until the user chooses.
#pragma once
#include <cstdint>

#include "ui/WorklistCtrl.h"

class DicomTreeManager;

// What the pages implement.
class IWorklistHandlerNotify {
 public:
  virtual ~IWorklistHandlerNotify() = default;
  virtual void NotifyLoadStudy(int32_t studyId) = 0;
  virtual void NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) = 0;
};

class WorklistHandler : public IStudyListCtrlNotify, public ISeriesListCtrlNotify, public IImageListCtrlNotify {
 public:
  // Stores both; with a worklist the lists get the tree and this handler as
  // their listener.
  void Setup(WorklistCtrl* worklistCtrl, DicomTreeManager* tree);

  void InitializeWorklist();
  void InitializeStudyList();
  void InitializeSeriesList(int32_t studyId, bool autoSelect);
  void InitializeImageList(int32_t studyId, int32_t seriesId, bool autoSelect);

  void NotifySelectedStudyList(int32_t studyId) override;
  void NotifyLoadStudy(int32_t studyId) override;
  void NotifySelectedSeriesList(int32_t studyId, int32_t seriesId) override;
  void NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) override;

  DicomTreeManager* m_tree = nullptr;
  WorklistCtrl* m_worklist_ctrl = nullptr;
  IWorklistHandlerNotify* m_page = nullptr;
  bool m_auto_select = false;
};
