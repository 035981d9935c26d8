/*
 * Lets the user add images to the study database and delete them from it, with the worklist as the
 * view of what is registered. A click gathers a folder, files or the current selection, the
 * controller does the work, and the page then reports and refreshes the lists. OnInitDialog has to
 * create the worklist and tie the handler to it before SetupPage can fill it. Both add commands
 * share the import folder remembered in the controller and finish in ReportAdd. Deletion refreshes
 * just the levels that its outcome touched.
 */
#include <vector>

#include "core/DebugLog.h"
#include "core/PathInfo.h"
#include "core/StringHelper.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "ui/Pages.h"

using plat::ui::ControlKind;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

// The rectangles matter for the buttons' sizes; LayoutItem keeps width and height but works out
// new positions from the client area.
DialogTemplate DataManagementTemplate() {
  DialogTemplate t;
  t.width = 316;
  t.height = 183;
  t.font_face = "MS UI Gothic";
  t.font_points = 12;
  t.style = plat::ui::kDialogChild | plat::ui::kDialogHidden;
  // Two-line buttons: the layer's push buttons break at the newline.
  t.controls = {
      {DataManagementPage::kIdcAddFolder, ControlKind::Button, "フォルダ\nから追加", Rect{270, 10, 310, 31}},
      {DataManagementPage::kIdcAddFile, ControlKind::Button, "ファイル\nから追加", Rect{270, 36, 310, 57}},
      {DataManagementPage::kIdcDelete, ControlKind::Button, "削除", Rect{270, 62, 310, 83}},
      {1000, ControlKind::Static, "", Rect{0, 0, 10, 10}, plat::ui::kCtlHidden},
  };
  return t;
}

int Message(plat::ui::Window* owner, const std::string& text, unsigned type) {
  return plat::ui::Ui().MessageBox(owner, text, "Quintara", type);
}

// The folder part of a path: where the next add dialog opens.
std::string FolderOf(const std::string& path) { return PathInfo(path).GetFolderPath(); }

}  // namespace

// ---------------------------------------------------------------- FolderDlgEx

bool FolderDlgEx::SelectFolder(const std::string& initialFolder) {
  // The layer converts names itself; the process locale is never touched,
  // so numbers keep their C formatting.
  std::string folder;
  // The member is written only after a choice, so Cancel leaves an earlier folder path in place.
  if (!plat::ui::Ui().PickFolder(m_owner, "フォルダを選択", initialFolder, &folder)) return false;
  m_folder_path = folder;
  return true;
}

// ---------------------------------------------------------------- DataManagementPage

DataManagementPage::DataManagementPage(AppController& controller)
    : PageDialog(DataManagementTemplate(), controller) {}

bool DataManagementPage::OnInitDialog() {
  if (!m_worklist_ctrl.CreateWorklist(this, GetClientRect())) {
    DEBUG_LOG("[ERROR]", "DataManagementPage::OnInitDialog", "The worklist could not be created.");
    return true;
  }
  LayoutItem();
  // The equipment columns stay: patient names are never anonymised here.
  m_worklist_ctrl.InitializeListCtrl();
  m_worklist_handler.m_page = this;
  m_worklist_handler.Setup(&m_worklist_ctrl, &m_ctl.m_study_db);
  // Set last, because OnSize can be called while the dialog is still being built and must not lay
  // it out then. If the worklist could not be created, this stays false.
  m_initialized = true;
  return true;
}

bool DataManagementPage::SetupPage() {
  DEBUG_LOG("called", "DataManagementPage::SetupPage");
  LayoutItem();
  m_worklist_handler.InitializeWorklist();
  return true;
}

void DataManagementPage::OnSize(int type, int cx, int cy) {
  PageDialog::OnSize(type, cx, cy);
  // A hidden page skips the layout; SetupPage lays it out again, which catches up with sizes
  // missed meanwhile.
  if (m_initialized && IsVisible()) LayoutItem();
}

// Stacks the buttons at the right edge and gives the list the rest, with gaps of 10. For a client
// width of 600 and buttons of 80 by 40, the buttons stand at x 510 and y 10, 60 and 110, and the
// list runs from x 10 to 500. The first button's size is used for all three.
void DataManagementPage::LayoutItem() {
  plat::ui::Control* first = GetItem(kIdcAddFolder);
  if (first == nullptr) return;
  const Rect c = GetClientRect();
  const Rect b = first->GetWindowRect();
  const int w = b.Width();
  const int h = b.Height();
  const int x = c.Width() - w - 10;
  first->Move(x, 10, w, h);
  if (plat::ui::Control* file = GetItem(kIdcAddFile)) file->Move(x, h + 20, w, h);
  if (plat::ui::Control* del = GetItem(kIdcDelete)) del->Move(x, 2 * h + 30, w, h);
  if (m_worklist_ctrl.Exists()) m_worklist_ctrl.Move(10, 10, c.Width() - w - 30, c.Height() - 20);
}

void DataManagementPage::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  switch (id) {
    case kIdcAddFolder: OnBnClickedBtAddFolder(); break;
    case kIdcAddFile: OnBnClickedBtAddFile(); break;
    case kIdcDelete: OnBnClickedBtDelete(); break;
    default: break;
  }
}

// The failure text goes to the log only, while the user gets a general message. The lists are
// refilled just when something was added, and before the message box, so that they are already
// current while it is open.
void DataManagementPage::ReportAdd(bool ok, int32_t found, int32_t added, const char* failure) {
  if (!ok) {
    DEBUG_LOG("[ERROR]", "DataManagementPage::ReportAdd", "%s", failure);
    Message(this, "画像を追加できませんでした。", plat::kMbOk | plat::kMbIconError);
    return;
  }
  if (added < 1) {
    Message(this, "追加する画像はありませんでした。", plat::kMbOk | plat::kMbIconInformation);
    return;
  }
  m_worklist_handler.InitializeWorklist();
  Message(this, FormatString("画像を追加しました。(%d / %d)", added, found),
          plat::kMbOk | plat::kMbIconInformation);
}

void DataManagementPage::OnBnClickedBtAddFolder() {
  DEBUG_LOG("[OPERATION]", "DataManagementPage::OnBnClickedBtAddFolder", "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", "DataManagementPage::OnBnClickedBtAddFolder", "Hide window");
    return;
  }
  FolderDlgEx dialog(this);
  const bool chosen = dialog.SelectFolder(m_ctl.m_image_import_folder);
  DEBUG_LOG("[OPERATION]", "DataManagementPage::OnBnClickedBtAddFolder", "FileDialog Clicked, ans= %s",
            chosen ? "OK" : "Cancel");
  if (!chosen) return;
  plat::ui::WaitCursor wait;
  const std::string folder = dialog.GetFolderPath();
  // The next dialog opens in the chosen folder's parent.
  m_ctl.m_image_import_folder = FolderOf(folder);
  int32_t found = 0;
  int32_t added = 0;
  std::vector<std::string> files;
  // The import folder has been remembered by now, so it stays changed even when this call fails.
  // The two counts are filled by the call and go straight into the report.
  const bool ok = m_ctl.AddDicomImageFolder(folder, found, added, files);
  ReportAdd(ok, found, added, "AddDicomImageFolder failed.");
}

void DataManagementPage::OnBnClickedBtAddFile() {
  DEBUG_LOG("[OPERATION]", "DataManagementPage::OnBnClickedBtAddFile", "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", "DataManagementPage::OnBnClickedBtAddFile", "Hide window");
    return;
  }
  plat::ui::FileDialogRequest request;
  request.owner = this;
  request.title = "ファイルを選択";
  request.folder = m_ctl.m_image_import_folder;
  request.file_name = "dicomdir";
  request.default_ext = "*";
  request.filter = "All Files(*.*)|*.*|DICOMDIR|dicomdir|DICOM Files(*.dcm)|*.dcm||";
  std::vector<std::string> paths;
  // An accepted dialog without any path counts as Cancel, which is what allows paths.front()
  // below.
  const bool chosen = plat::ui::Ui().OpenFiles(request, &paths) && !paths.empty();
  DEBUG_LOG("[OPERATION]", "DataManagementPage::OnBnClickedBtAddFile", "FileDialog Clicked, ans= %s",
            chosen ? "OK" : "Cancel");
  if (!chosen) return;
  plat::ui::WaitCursor wait;
  // One file named DICOMDIR (any case) is a directory; split character by
  // character, so the 0x5C trail byte of a two-byte character is no
  // separator.
  bool isDicomDir = false;
  // Only a single chosen file can be taken as a directory. A DICOMDIR picked together with other
  // files is passed on with the flag false.
  if (paths.size() == 1) {
    const std::vector<std::string> parts = SplitString(paths.front(), "\\");
    isDicomDir = !parts.empty() && CompareNoCase(parts.back(), "DICOMDIR") == 0;
  }
  m_ctl.m_image_import_folder = FolderOf(paths.front());
  int32_t found = 0;
  int32_t added = 0;
  const bool ok = m_ctl.AddDicomImageFile(paths, isDicomDir, found, added);
  ReportAdd(ok, found, added, "AddDicomImageFile failed.");
}

void DataManagementPage::OnBnClickedBtDelete() {
  DEBUG_LOG("[OPERATION]", "DataManagementPage::OnBnClickedBtDelete", "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", "DataManagementPage::OnBnClickedBtDelete", "Hide window");
    return;
  }
  // Images over series over studies, whatever else is selected.
  int32_t studyId = 0;
  int32_t seriesId = 0;
  std::vector<int32_t> ids;
  const char* what = nullptr;
  // The three lists are asked from the most specific level upwards, and the first with a selection
  // decides what the ids mean. Image ids go out with their study and series, series ids with their
  // study and seriesId 0, and study ids with both at 0.
  if (m_worklist_ctrl.GetImageListCtrl()->GetSelectedImageId(studyId, seriesId, ids) > 0) {
    what = "Image";
  } else {
    // Anything the image query left behind is dropped, since ids from one level must not be passed
    // on as ids of another. The study step below does the same.
    ids.clear();
    seriesId = 0;
    if (m_worklist_ctrl.GetSeriesListCtrl()->GetSelectedSeriesId(studyId, ids) > 0) {
      what = "Series";
    } else {
      ids.clear();
      studyId = 0;
      if (m_worklist_ctrl.GetStudyListCtrl()->GetSelectedStudyId(ids) > 0) what = "Study";
    }
  }
  if (what == nullptr) {
    Message(this, "削除対象が選択されていません。", plat::kMbOk);
    return;
  }
  // The question names the level that was picked, since a selection may exist in several lists at
  // once and only that level is deleted.
  const int answer = Message(this, FormatString("選択している %s を削除しますか？", what), plat::kMbYesNo);
  const bool yes = answer == plat::kIdYes;
  DEBUG_LOG("[OPERATION]", "DataManagementPage::OnBnClickedBtDelete", "MsgBox Clicked, ans= %s", yes ? "Yes" : "No");
  if (!yes) return;
  plat::ui::WaitCursor wait;
  bool deleted = false;
  if (!m_ctl.DeleteDicomImage(studyId, seriesId, ids, deleted)) {
    DEBUG_LOG("[ERROR]", "DataManagementPage::OnBnClickedBtDelete", "DeleteDicomImage failed.");
    Message(this, "削除中にエラーが発生しました。", plat::kMbOk | plat::kMbIconError);
    return;
  }
  // Success and deletion are reported separately: a call that succeeds without deleting anything
  // leaves the lists as they are.
  if (!deleted) return;
  // The refresh depends on what can still be found, not on which level was chosen. A study
  // deletion arrives here with studyId 0 and a series deletion with seriesId 0, so both count on 0
  // finding nothing.
  if (m_ctl.m_study_db.GetDicomStudyInfo(studyId) == nullptr) {
    m_worklist_handler.InitializeWorklist();
  } else if (m_ctl.m_study_db.GetDicomSeriesInfo(studyId, seriesId) == nullptr) {
    // The study is still the one on display, so the list's remembered id is reset before it is
    // filled for that study again. The image list is then set up for no series, as its former one
    // is gone.
    m_worklist_ctrl.GetSeriesListCtrl()->m_study_info_id = 0;
    m_worklist_handler.InitializeSeriesList(studyId, false);
    m_worklist_handler.InitializeImageList(0, 0, false);
  } else {
    m_worklist_ctrl.GetImageListCtrl()->m_series_info_id = 0;
    m_worklist_handler.InitializeImageList(studyId, seriesId, false);
    // The image counts of the series list are drawn again.
    m_worklist_ctrl.GetSeriesListCtrl()->Invalidate();
  }
}

// Neither notification has an effect on this page; the bodies exist because the handler's
// interface demands them.
void DataManagementPage::NotifyLoadStudy(int32_t studyId) { (void)studyId; }

void DataManagementPage::NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) {
  (void)studyId, (void)seriesId, (void)imageId;
}
