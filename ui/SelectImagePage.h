// Page 2 (134): the worklist of the current equipment's studies, a square
// preview of the image last chosen and, for the axial slice thickness only,
// the list of the images chosen for it with "選択" and "解除". "次へ" checks
// the chosen images and runs the measurement through the controller.
//
// Included by Pages.h after PageDialog.
#pragma once
#include <cstdint>

#include "analysis/VisualizationController.h"
#include "analysis/views/ImageCanvas.h"
#include "ui/ListCtrl.h"
#include "ui/WorklistCtrl.h"
#include "ui/WorklistHandler.h"

class DicomImageInfo;

// Where LayoutItem puts the page's windows, for a client of wc x hc pixels.
struct SelectImageLayout {
  plat::ui::Rect preview;  // the canvas and placeholder 1045
  plat::ui::Rect select;   // 1047 (item 3)
  plat::ui::Rect release;  // 1048 (item 3)
  plat::ui::Rect list;     // 1097 (item 3)
  plat::ui::Rect next;     // 1046
  plat::ui::Rect worklist;
};
// button: the size of "選択", "解除" and "次へ" (one size in the template);
// list: the room the axial selection list needs for its columns and its
// four rows, at least 388 x 94.
SelectImageLayout ComputeSelectImageLayout(int wc, int hc, plat::ui::Size button, bool axial,
                                           plat::ui::Size list = {388, 94});

// The message of a failed measurement with error number errorNo.
const char* AnalysisFailureMessage(int32_t errorNo);

class SelectImagePage : public PageDialog, public IWorklistHandlerNotify, public IListCtrlNotify {
 public:
  enum : int {
    kIdcNext = 1046,
    kIdcSelect = 1047,
    kIdcRelease = 1048,
    kIdcAxialList = 1097,
    kIdcPreviewPlace = 1045,
    kIdcCanvas = 1,
  };

  explicit SelectImagePage(AppController& controller);
  bool OnInitDialog() override;
  // is_return: the page left was the result page.
  bool SetupPage(bool isReturn);
  void OnSize(int type, int cx, int cy) override;
  void OnCommand(int id, int code) override;
  // The study id of the series list and the study and series ids of the
  // image list go back to 0: the lists refill even for the same study and
  // series.
  void ResetListIds();

  void OnBnClickedBtNext();
  void OnBnClickedBtSelect();
  void OnBnClickedBtRelease();

  void NotifyLoadStudy(int32_t studyId) override;
  void NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) override;
  void ItemSelect(const ListNotifyHeader& header, ListCtrl* list) override;

  void LayoutItem();
  // The room the axial selection list needs: its columns and four rows.
  plat::ui::Size AxialListRoom() const;
  void InitializeSelectImageList();
  void UpdateSelectImageList();
  void ShowImagePreview(DicomImageInfo* image);

  // In this order so that what a window refers to outlives it: the handler
  // the lists report to, the controller the canvas renders with.
  WorklistHandler m_worklist_handler;
  WorklistCtrl m_worklist_ctrl;
  ListCtrl m_select_image_list;  // 1097
  VisualizationController m_visualization;
  ImageCanvas m_preview;
  int32_t m_plane_id = 0;
  bool m_last_setup_was_return = false;
  bool m_initialized = false;
};
