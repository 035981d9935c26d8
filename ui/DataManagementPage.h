// Page 8 (139): every registered study, series and image (the worklist over
// the study database), with adding a folder tree, adding chosen files or a
// DICOMDIR, and deleting studies, series or images. The registering and
// deleting are the controller's; the page chooses what to pass, asks, reports
// and refreshes the lists.
//
// Included by Pages.h after PageDialog.
#pragma once
#include <string>

#include "ui/WorklistCtrl.h"
#include "ui/WorklistHandler.h"

// The folder picker of "フォルダから追加", on the layer's dialog service.
class FolderDlgEx {
 public:
  explicit FolderDlgEx(plat::ui::Window* owner) : m_owner(owner) {}
  // True with a folder chosen; false for Cancel.
  bool SelectFolder(const std::string& initialFolder);
  std::string GetFolderPath() const { return m_folder_path; }

  plat::ui::Window* m_owner;
  std::string m_folder_path;
};

class DataManagementPage : public PageDialog, public IWorklistHandlerNotify {
 public:
  enum : int { kIdcAddFolder = 1093, kIdcAddFile = 1091, kIdcDelete = 1092 };

  explicit DataManagementPage(AppController& controller);
  bool OnInitDialog() override;
  bool SetupPage();
  void LayoutItem();
  void OnSize(int type, int cx, int cy) override;
  void OnCommand(int id, int code) override;

  void OnBnClickedBtAddFolder();
  void OnBnClickedBtAddFile();
  void OnBnClickedBtDelete();

  void NotifyLoadStudy(int32_t studyId) override;
  void NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) override;

  WorklistHandler m_worklist_handler;
  WorklistCtrl m_worklist_ctrl;
  bool m_initialized = false;

 private:
  // The messages after an add: nothing added, added (and the lists
  // refilled), or the failure.
  void ReportAdd(bool ok, int32_t found, int32_t added, const char* failure);
};
