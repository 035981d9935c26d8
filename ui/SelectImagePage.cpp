/*
 * Runs the image selection page: it creates the worklist and the preview, lays them out for the
 * current test item and turns the user's choices into a measurement. Choosing an image, in the
 * worklist or in the axial list, ends in ShowImagePreview, which reloads the controller's raw and
 * plane images for the canvas. "選択" and "解除" change the controller's axial selection and then
 * rebuild the list from it, so row and entry indexes stay equal. "次へ" gathers ids by test item,
 * then calls CheckImage and, if that passes, Analysis. OnInitDialog creates what SetupPage uses,
 * so it has to run first.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "analysis/PlaneImage.h"
#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "dicom/image/RawImage.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeManager.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"
#include "store/AppController.h"
#include "ui/Pages.h"
#include "ui/QuintaraDlg.h"

using plat::ui::ControlKind;
using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

// Values of the controller's m_test_item that this page treats specially. Item 3 measures the
// images gathered in the axial list, items 4 and 5 take the whole selected series, and any other
// item uses the rows highlighted in the image list.
constexpr int kItemAxial = 3;
constexpr int kItemHelicalBead = 4;
constexpr int kItemHelicalCoin = 5;
constexpr plat::ui::Colour kWhite = 0x00FFFFFF;
constexpr int kAxialRows = 4;

// The axial selection list's columns. The stand-in font's figures are a
// quarter wider than the half-width figures they were laid out for, so the
// thickness and centre columns have the room "-250.000" and their titles
// take in it (73 and 61 pixels before).
std::vector<ListColumnInfo> AxialColumns() {
  return {{1, "Ser#", 50, 0, 0},      {2, "Img#", 46, 0, 0},     {3, "スライス厚", 76, 0, 0},
          {4, "スライス位置", 90, 0, 0}, {5, "中心X", 82, 0, 1}, {6, "中心Y", 82, 0, 1}};
}

// The positions are provisional: LayoutItem moves the buttons, the placeholder and the list in
// pixels. What lasts is the button size, which LayoutItem reads from "次へ" alone and applies to all
// three buttons, so they have to keep one size here (25 x 15).
DialogTemplate SelectImageTemplate() {
  DialogTemplate t;
  t.width = 316;
  t.height = 183;
  t.font_face = "MS UI Gothic";
  t.font_points = 12;
  t.style = plat::ui::kDialogChild | plat::ui::kDialogHidden;
  t.controls = {
      {SelectImagePage::kIdcNext, ControlKind::Button, "次へ", Rect{268, 141, 293, 156}},
      {1000, ControlKind::Static, "", Rect{3, 3, 244, 156}, plat::ui::kCtlHidden},
      {SelectImagePage::kIdcPreviewPlace, ControlKind::Static, "", Rect{210, 3, 293, 86}, plat::ui::kCtlHidden},
      {SelectImagePage::kIdcAxialList, ControlKind::ReportList, "", Rect{208, 95, 293, 126}, plat::ui::kCtlBorder},
      {SelectImagePage::kIdcSelect, ControlKind::Button, "選択", Rect{232, 81, 257, 96}},
      {SelectImagePage::kIdcRelease, ControlKind::Button, "解除", Rect{258, 81, 283, 96}},
  };
  return t;
}

int Message(plat::ui::Window* owner, const std::string& text, unsigned type) {
  return plat::ui::Ui().MessageBox(owner, text, "Quintara", type);
}

// Enables the button again however the handler ends.
struct EnableAgain {
  plat::ui::Window* button;
  ~EnableAgain() {
    if (button != nullptr) button->Enable(true);
  }
};

}  // namespace

// Error number 11 alone has its own text; every other number falls to the general one. Both are
// string literals, so the pointer stays valid and must not be freed.
const char* AnalysisFailureMessage(int32_t errorNo) {
  return errorNo == 11 ? "ターゲットが見つかりません。" : "計測できませんでした。";
}

// Works from the right edge: the square preview gets side f, everything under it shares its left
// edge x, and the worklist fills what remains on the left. For a 1264 x 900 client, 75 x 23
// buttons and no axial list, f is 512 and x is 747, so the preview spans 747 to 1259, "次へ" starts
// at y 527 and the worklist ends at 742.
SelectImageLayout ComputeSelectImageLayout(int wc, int hc, plat::ui::Size button, bool axial, plat::ui::Size list) {
  SelectImageLayout l;
  const int hN = button.cy;
  const int listW = std::max(list.cx, 388), listH = std::max(list.cy, 94);
  // The height left for the preview once the gaps, buttons and list are taken off. In the axial
  // case, f = c puts the bottom of "次へ" at hc - 5; in the other case at hc - 15. A new row under
  // the preview has to be subtracted here too.
  const int c = axial ? hc - 2 * hN - 30 - listH : hc - hN - 30;
  // With f = wc - 620, x becomes 615 and the worklist is 600 pixels wide, so the preview alone
  // never squeezes it below that. The preview stops growing at 512.
  const int f = std::min({wc - 620, c, 512});
  int x = wc - 5 - f;
  // A list wider than the preview decides the left edge instead. With wc = 1000 and a 428-pixel
  // list, f is at most 380, so x is 567 rather than 615 and the worklist shrinks to 552 pixels.
  if (axial && f <= listW) x = wc - 5 - listW;
  l.preview = Rect{x, 10, x + f, 10 + f};
  if (axial) {
    const int y = f + 15;
    l.select = Rect{x, y, x + button.cx, y + hN};
    l.release = Rect{x + button.cx + 5, y, x + 2 * button.cx + 5, y + hN};
    const int listTop = y + hN + 5;
    l.list = Rect{x, listTop, x + std::max(f, listW), listTop + listH};
    l.next = Rect{x, l.list.bottom + 5, x + button.cx, l.list.bottom + 5 + hN};
  } else {
    l.next = Rect{x, f + 15, x + button.cx, f + 15 + hN};
  }
  l.worklist = Rect{10, 10, 10 + (x - 15), 10 + (hc - 20)};
  return l;
}

SelectImagePage::SelectImagePage(AppController& controller) : PageDialog(SelectImageTemplate(), controller) {
  Bind(kIdcAxialList, m_select_image_list);
}

// Returns false as soon as the worklist or the canvas can't be created. The settings the lists
// read while building their columns have to be in place before InitializeListCtrl, and
// m_initialized is set last.
bool SelectImagePage::OnInitDialog() {
  const Rect client = GetClientRect();
  if (!m_worklist_ctrl.CreateWorklist(this, client)) return false;
  if (!m_preview.CreateView(this, client, kIdcCanvas)) return false;
  LayoutItem();
  StudyListCtrl* studies = m_worklist_ctrl.GetStudyListCtrl();
  // StudyListCtrl::InitializeColumn reads this to leave out the equipment and station columns, and
  // the anonymous flag below takes effect only together with it.
  studies->m_hide_equipment = true;
  studies->m_anonymous = m_ctl.m_config.m_anonymous;
  m_worklist_ctrl.InitializeListCtrl();
  m_worklist_handler.m_page = this;
  m_worklist_handler.Setup(&m_worklist_ctrl, &m_ctl.m_worklist);
  m_visualization.SetPlaneImageContainer(&m_ctl.m_plane_images);
  m_visualization.SetAllPlanes(true);
  m_preview.m_visualization_controller = &m_visualization;
  m_preview.m_anonymous = m_ctl.m_config.m_anonymous;
  ImageListCtrl* images = m_worklist_ctrl.GetImageListCtrl();
  // Added to the style already there, so the grid lines set by CreateList stay.
  images->SetExtendedStyle(images->GetExtendedStyle() | plat::ui::kLvsExOneClickActivate);
  m_worklist_handler.m_auto_select = true;
  m_select_image_list.SetFont(GetFont());
  // Its columns from the start, so that its header has its height when the
  // layout first reserves the room of its four rows.
  m_select_image_list.SetColumns(AxialColumns(), 3);
  m_select_image_list.SetExtendedStyle(plat::ui::kLvsExOneClickActivate | plat::ui::kLvsExGridLines);
  // Row selections in this list come straight to the page's ItemSelect, whereas the three worklist
  // lists are their own m_notify and report through a listener.
  m_select_image_list.m_notify = this;
  // From here on OnSize may lay the page out; earlier size messages only reach the base class.
  m_initialized = true;
  return true;
}

// A hidden page is not laid out. SetupPage calls LayoutItem itself, which makes up for sizes that
// changed in the meantime.
void SelectImagePage::OnSize(int type, int cx, int cy) {
  PageDialog::OnSize(type, cx, cy);
  if (m_initialized && IsVisible()) LayoutItem();
}

// Reads the test item afresh on each call, so it has to run again after the item changes. For
// items other than the axial one, the two buttons and the list are hidden and keep their old
// places, as the layout leaves their rectangles unset.
void SelectImagePage::LayoutItem() {
  plat::ui::Control* next = GetItem(kIdcNext);
  plat::ui::Control* select = GetItem(kIdcSelect);
  plat::ui::Control* release = GetItem(kIdcRelease);
  if (next == nullptr || select == nullptr || release == nullptr) return;
  const Rect client = GetClientRect();
  const Rect nb = next->GetWindowRect();
  const bool axial = m_ctl.m_test_item == kItemAxial;
  const SelectImageLayout l = ComputeSelectImageLayout(client.Width(), client.Height(),
                                                       plat::ui::Size{nb.Width(), nb.Height()}, axial, AxialListRoom());
  if (plat::ui::Control* place = GetItem(kIdcPreviewPlace)) place->Move(l.preview);
  if (m_preview.Exists()) m_preview.Move(l.preview);
  if (axial) {
    select->Move(l.select);
    release->Move(l.release);
    m_select_image_list.Move(l.list);
  }
  select->Show(axial);
  release->Show(axial);
  m_select_image_list.Show(axial);
  next->Move(l.next);
  if (m_worklist_ctrl.Exists()) m_worklist_ctrl.Move(l.worklist);
  if (axial) Invalidate();
}

plat::ui::Size SelectImagePage::AxialListRoom() const {
  // Its columns and its header with four rows in the list's font, inside
  // its one-pixel border.
  int width = 0;
  // 50 + 46 + 76 + 90 + 82 + 82 is 426, so with the border the list asks for 428 pixels, which is
  // more than the minimum of 388 in ComputeSelectImageLayout.
  for (const ListColumnInfo& c : AxialColumns()) width += c.width;
  const int row = m_select_image_list.GetRowHeight();
  int header = m_select_image_list.GetHeaderRect().Height();
  // A header without a height yet is estimated from the row. With 18-pixel rows that gives 22 + 4
  // * 18 + 2 = 96 pixels in all.
  if (header <= 0) header = row + 4;
  return plat::ui::Size{width + 2, header + kAxialRows * row + 2};
}

// Until they are filled again, both lists give empty cell texts, no selected ids and no selection
// reports, because their methods treat id 0 as nothing shown.
void SelectImagePage::ResetListIds() {
  m_worklist_ctrl.GetSeriesListCtrl()->m_study_info_id = 0;
  m_worklist_ctrl.GetImageListCtrl()->m_study_info_id = 0;
  m_worklist_ctrl.GetImageListCtrl()->m_series_info_id = 0;
}

// Prepares the page for being shown. Coming back from the result page keeps the axial selection
// and its rows and only chooses the first image again; any other entry also clears that selection,
// starts from the first study and initialises the worklist. The result is true in both cases.
bool SelectImagePage::SetupPage(bool isReturn) {
  DEBUG_LOG("called", "SelectImagePage::SetupPage", "is_return= %d", isReturn ? 1 : 0);
  m_last_setup_was_return = isReturn;
  LayoutItem();
  m_ctl.m_test_images.clear();
  if (!isReturn) m_ctl.ClearAxialSelectImage();
  m_ctl.m_raw_images.Clear();
  m_ctl.m_plane_images.Clear();
  // The preview's plane is gone with them: nothing is shown until an image
  // is chosen again.
  m_plane_id = 0;
  m_preview.m_planeImageId = 0;
  m_preview.Redraw();
  // Row 0 chosen again, with the report reaching the listener.
  auto reselectFirst = [](ListCtrl* list) {
    if (list->GetItemCount() <= 0) return;
    constexpr unsigned both = plat::ui::kLvisSelected | plat::ui::kLvisFocused;
    // Clearing all rows (-1) is kept silent so that the listener doesn't see an empty selection.
    // The clearing is needed because row 0 may be selected already, and selecting it again would
    // then change nothing and report nothing.
    list->m_suppress_notify = true;
    list->SetItemState(-1, 0, both);
    list->m_suppress_notify = false;
    list->SetItemState(0, both, both);
    list->EnsureVisible(0);
  };
  if (isReturn) {
    reselectFirst(m_worklist_ctrl.GetImageListCtrl());
    return true;
  }
  m_ctl.m_worklist.m_studies.SetCurrentDicomStudyInfoIndex(0);
  reselectFirst(m_worklist_ctrl.GetStudyListCtrl());
  reselectFirst(m_worklist_ctrl.GetImageListCtrl());
  m_worklist_handler.InitializeWorklist();
  // Brings the rows in line with the controller's axial selection after the ClearAxialSelectImage
  // above.
  InitializeSelectImageList();
  return true;
}

void SelectImagePage::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  switch (id) {
    case kIdcNext: OnBnClickedBtNext(); break;
    case kIdcSelect: OnBnClickedBtSelect(); break;
    case kIdcRelease: OnBnClickedBtRelease(); break;
    default: break;
  }
}

// Collects the ids for the test item, has them checked and runs the measurement, all while the
// button is disabled so that a second click can't start another run. Success leads to the result
// page; each failure leaves the user on this one.
void SelectImagePage::OnBnClickedBtNext() {
  DEBUG_LOG("[OPERATION]", "SelectImagePage::OnBnClickedBtNext", "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", "SelectImagePage::OnBnClickedBtNext", "Hide window");
    return;
  }
  plat::ui::Control* next = GetItem(kIdcNext);
  if (next != nullptr) next->Enable(false);
  // Declared before the wait cursor: the cursor ends first, then the button
  // comes back, on every way out.
  EnableAgain enableAgain{next};
  plat::ui::WaitCursor wait;

  int32_t studyId = 0;
  int32_t seriesId = 0;
  std::vector<int32_t> ids;
  // Fills in the study and series shown even when no row is selected, which is what lets items 4
  // and 5 go on without a highlighted image.
  m_worklist_ctrl.GetImageListCtrl()->GetSelectedImageId(studyId, seriesId, ids);
  const int item = m_ctl.m_test_item;
  if (item == kItemAxial) {
    // Rows highlighted in the image list don't count for this item, only what "選択" has gathered.
    ids.clear();
    if (!m_ctl.m_axial_select_images.empty()) {
      seriesId = 0;
      ids.push_back(0);  // only its being non-empty counts
    }
  } else if (item == kItemHelicalBead || item == kItemHelicalCoin) {
    // The whole series, by slice location, then by id.
    ids.clear();
    DicomSeriesInfo* series = m_ctl.m_worklist.GetDicomSeriesInfo(studyId, seriesId);
    // An unknown series leaves ids empty, so the user is asked to choose images further down.
    if (series != nullptr) {
      std::vector<DicomImageInfo*> images;
      const int32_t n = series->m_images.GetCount();
      for (int32_t i = 0; i < n; ++i)
        if (DicomImageInfo* image = series->m_images.GetByIndex(i)) images.push_back(image);
      // The id settles equal locations, since std::sort keeps no order among equals. Images 7, 9
      // and 3 at locations -5, 0 and 0 come out as 7, 3, 9, and CheckImage receives them in that
      // order.
      std::sort(images.begin(), images.end(), [](const DicomImageInfo* a, const DicomImageInfo* b) {
        if (a->SliceLocation != b->SliceLocation) return a->SliceLocation < b->SliceLocation;
        return a->m_image_info_id < b->m_image_info_id;
      });
      for (const DicomImageInfo* image : images) ids.push_back(image->m_image_info_id);
    }
  }
  if (ids.empty()) {
    Message(this, "計測に使用する画像を選択してください。", plat::kMbOk);
    return;
  }
  if (!m_ctl.CheckImage(studyId, seriesId, ids)) {
    DEBUG_LOG("[ERROR]", "SelectImagePage::OnBnClickedBtNext", "CheckImage failed.");
    return;
  }
  if (m_ctl.Analysis()) {
    if (g_main_dlg != nullptr) g_main_dlg->ChangePage(kPageResult, false);
    return;
  }
  DEBUG_LOG("[ERROR]", "SelectImagePage::OnBnClickedBtNext", "Analysis failed. error_no= %d", m_ctl.m_error_no);
  Message(this, AnalysisFailureMessage(m_ctl.m_error_no), plat::kMbOk | plat::kMbIconError);
  // This method drops the test images only after a failed measurement; on success it leaves them
  // in place when it changes the page.
  m_ctl.m_test_images.clear();
}

void SelectImagePage::OnBnClickedBtSelect() {
  DEBUG_LOG("[OPERATION]", "SelectImagePage::OnBnClickedBtSelect", "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", "SelectImagePage::OnBnClickedBtSelect", "Hide window");
    return;
  }
  plat::ui::WaitCursor wait;
  int32_t studyId = 0;
  int32_t seriesId = 0;
  std::vector<int32_t> ids;
  // The count is the size of ids, which starts empty here, so 0 means that no selected row has an
  // image record.
  if (m_worklist_ctrl.GetImageListCtrl()->GetSelectedImageId(studyId, seriesId, ids) == 0) {
    Message(this, "計測に使用する画像を選択してください。", plat::kMbOk);
    return;
  }
  m_ctl.AddAxialSelectImage(studyId, seriesId, ids);
  UpdateSelectImageList();
}

// Removes the highlighted entries or, when no row is highlighted, offers to remove all of them.
// Row numbers serve directly as entry indexes, which holds because UpdateSelectImageList gives
// each entry one row in order.
void SelectImagePage::OnBnClickedBtRelease() {
  DEBUG_LOG("[OPERATION]", "SelectImagePage::OnBnClickedBtRelease", "Clicked");
  if (!IsVisible()) {
    DEBUG_LOG("[WARNING]", "SelectImagePage::OnBnClickedBtRelease", "Hide window");
    return;
  }
  const int count = m_select_image_list.GetItemCount();
  if (count <= 0) return;
  std::vector<int> rows;
  m_select_image_list.GetSelectedItems(rows);
  std::vector<int32_t> indices(rows.begin(), rows.end());
  // "No" is the default button, so pressing Enter keeps the list. After "No" the delete call below
  // still runs, with no indexes.
  if (indices.empty()) {
    const int answer = Message(this, "すべて解除しますか？", plat::kMbYesNo | plat::kMbDefButton2);
    const bool yes = answer == plat::kIdYes;
    DEBUG_LOG("[OPERATION]", "SelectImagePage::OnBnClickedBtRelease", "MsgBox Clicked, ans= %s", yes ? "Yes" : "No");
    if (yes)
      for (int i = 0; i < count; ++i) indices.push_back(i);
  }
  m_ctl.DeleteAxialSelectImage(indices);
  UpdateSelectImageList();
}

void SelectImagePage::ItemSelect(const ListNotifyHeader& header, ListCtrl* list) {
  (void)list;
  const int row = header.row;
  // The row may be negative or lie beyond the entries, so it is checked before it is used as an
  // index.
  if (row < 0 || row >= static_cast<int>(m_ctl.m_axial_select_images.size())) return;
  const AxialSelectImage* entry = m_ctl.m_axial_select_images[static_cast<size_t>(row)].get();
  if (entry != nullptr && entry->image != nullptr) ShowImagePreview(entry->image);
}

// The interface requires it, but this page does nothing on a request to load a study.
void SelectImagePage::NotifyLoadStudy(int32_t studyId) { (void)studyId; }

// Looks the record up level by level from its ids. If a level is missing, only the log tells of it
// and the earlier preview stays.
void SelectImagePage::NotifySelectedImageList(int32_t studyId, int32_t seriesId, int32_t imageId) {
  DicomStudyInfo* study = m_ctl.m_worklist.GetDicomStudyInfo(studyId);
  if (study == nullptr) {
    DEBUG_LOG("[ERROR]", "SelectImagePage::NotifySelectedImageList", "No study. study_id= %d", studyId);
    return;
  }
  DicomSeriesInfo* series = study->m_series.GetDicomSeriesInfo(seriesId, true);
  if (series == nullptr) {
    DEBUG_LOG("[ERROR]", "SelectImagePage::NotifySelectedImageList", "No series. series_id= %d", seriesId);
    return;
  }
  DicomImageInfo* image = series->m_images.GetDicomImageInfo(imageId);
  if (image == nullptr) {
    DEBUG_LOG("[ERROR]", "SelectImagePage::NotifySelectedImageList", "No image. image_id= %d", imageId);
    return;
  }
  ShowImagePreview(image);
}

// Replaces the preview with the given image. The old images and plane ids go first, so that on
// each failure the canvas is left with id 0 and not with a plane that has been cleared. The image
// must not be null.
void SelectImagePage::ShowImagePreview(DicomImageInfo* image) {
  m_ctl.m_raw_images.Clear();
  m_ctl.m_plane_images.Clear();
  m_plane_id = 0;
  m_preview.m_planeImageId = 0;
  // The loader takes a list of paths; this one holds a copy of the image's PathInfo part alone.
  const std::vector<PathInfo> locations{static_cast<const PathInfo&>(*image)};
  if (!m_ctl.m_raw_images.LoadRawImage(locations)) {
    // The picture of the image chosen before must not stand under this one.
    DEBUG_LOG("[ERROR]", "SelectImagePage::ShowImagePreview", "LoadRawImage failed. [%s]",
              image->GetFullPath().c_str());
    m_preview.Redraw();
    return;
  }
  const int32_t n = m_ctl.m_raw_images.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    RawImage* raw = m_ctl.m_raw_images.GetRawImageByIndex(i);
    if (raw == nullptr) continue;
    PlaneImage* plane = new (std::nothrow) PlaneImage();
    if (plane == nullptr) continue;
    plane->CopyFromRawImage(*raw);
    plane->EnsureWindowCount(1);
    const int selected = plane->m_currentWindowIndex;
    // A window with both centre and width 0 carries no usable setting and gets the default one.
    // Both have to be 0: a window of 0 / 100 is kept. The index is checked first because it may
    // lie outside the window list.
    if (selected >= 0 && selected < static_cast<int>(plane->m_windowList.size()) &&
        plane->m_windowList[static_cast<size_t>(selected)]->m_center == 0.0 &&
        plane->m_windowList[static_cast<size_t>(selected)]->m_width == 0.0)
      plane->ResetDefaultWindow();
    // From here on the plane is known by its id. If loading gave several raw images, each pass
    // overwrites the id, so the last one stays on the canvas.
    m_plane_id = m_ctl.m_plane_images.AddPlaneImage(plane);
    m_visualization.SetCurrentPlaneId(m_plane_id);
    m_preview.m_planeImageId = m_plane_id;
    m_preview.Redraw();
  }
}

// Empties the list for every test item but fills it again only for the axial one.
void SelectImagePage::InitializeSelectImageList() {
  m_select_image_list.SetRedraw(false);
  m_select_image_list.DeleteAllItems();
  if (m_ctl.m_test_item == kItemAxial) {
    m_select_image_list.SetColumns(AxialColumns(), 3);
    UpdateSelectImageList();
  }
  m_select_image_list.SetRedraw(true);
}

// Rebuilds all rows from the controller's selection. It has to follow every change of that
// selection, or the row numbers used by "解除" and the preview would point at other entries.
void SelectImagePage::UpdateSelectImageList() {
  m_select_image_list.SetRedraw(false);
  m_select_image_list.DeleteAllItems();
  // The colours are kept by row and column apart from the rows, so those of rows that no longer
  // exist have to be removed separately.
  m_select_image_list.m_cell_bk_colors.clear();
  int row = 0;
  for (const auto& entry : m_ctl.m_axial_select_images) {
    // Row i is entry i: "解除" and the preview go by that index.
    std::string texts[6];
    // A null entry still gets a row, with empty cells; skipping it would shift the index of every
    // row after it.
    if (entry != nullptr) texts[0] = FormatString("%d", entry->series_number);
    if (entry != nullptr && entry->image != nullptr) {
      const DicomImageInfo& image = *entry->image;
      texts[1] = FormatString("%d", image.InstanceNumber);
      texts[2] = FormatFixed(image.SliceThickness, 3);
      texts[3] = FormatFixed(image.SliceLocation, 3);
      texts[4] = FormatFixed(image.GetDisplayCenterPositionAt(0), 3);
      texts[5] = FormatFixed(image.GetDisplayCenterPositionAt(1), 3);
    }
    // The first column's text comes with the new row; the loop below adds the other five.
    m_select_image_list.InsertItem(row, texts[0]);
    for (int c = 0; c < 6; ++c) {
      if (c > 0) m_select_image_list.SetItemText(row, c, texts[c]);
      m_select_image_list.m_cell_bk_colors[{row, c}] = kWhite;
    }
    ++row;
  }
  m_select_image_list.SetRedraw(true);
  m_select_image_list.Invalidate();
}
