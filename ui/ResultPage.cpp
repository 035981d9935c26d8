/*
 * Builds and drives the result page: an image view with paging buttons on the left, the scan
 * conditions and the result panel on the right. The constructor makes the panel objects,
 * OnInitDialog creates their windows and connects the view to the images and ROIs held by the
 * controller, and SetupPage then fills and shows the page for the current test. Paging keeps the
 * visualization controller, the view and the counter text in step. SaveCaptureImage writes the
 * page as drawn to a PNG file. PhantomPicture, at the end, draws explanatory sketches and uses
 * none of the page's state.
 */
#include "ui/ResultPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "core/PathController.h"
#include "platform/gfx/png_codec.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/path_boundary.h"
#include "store/AppController.h"

using plat::ui::ControlKind;
using plat::ui::DialogTemplate;
using plat::ui::Rect;

namespace {

// Both templates start hidden, so a window made from them stays unseen until it is shown
// explicitly.
DialogTemplate ChildTemplate(int width, int height, std::vector<plat::ui::ControlTemplate> controls) {
  DialogTemplate t;
  t.width = width;
  t.height = height;
  t.font_face = "MS UI Gothic";
  t.font_points = 9;
  t.style = plat::ui::kDialogChild | plat::ui::kDialogHidden;
  t.controls = std::move(controls);
  return t;
}

// 140: the page is given 1008 x 561 by the data panel; the buttons keep
// these sizes (about 48 x 22 pixels, the counter 60 x 22).
DialogTemplate PageTemplate() {
  return ChildTemplate(672, 345,
                       {
                           {ResultPage::kIdcPrev, ControlKind::Button, "前へ", Rect{200, 3, 232, 17}},
                           {ResultPage::kIdcNext, ControlKind::Button, "次へ", Rect{300, 3, 332, 17}},
                           {ResultPage::kIdcCounter, ControlKind::Edit, "", Rect{240, 3, 280, 17},
                            plat::ui::kCtlBorder | plat::ui::kCtlReadOnly | plat::ui::kCtlCenter},
                           {ResultPage::kIdcPlaceholder, ControlKind::Static, "", Rect{3, 20, 344, 340},
                            plat::ui::kCtlHidden},
                       });
}

// 141: the label and the list; the list is placed at 280 x 110 pixels.
constexpr int kIdcScanLabel = 1055;
constexpr int kIdcScanList = 1056;
DialogTemplate ScanTemplate() {
  return ChildTemplate(324, 84,
                       {
                           {kIdcScanLabel, ControlKind::Static, "撮影条件", Rect{3, 3, 83, 13}},
                           {kIdcScanList, ControlKind::ReportList, "", Rect{3, 16, 190, 80}, plat::ui::kCtlBorder},
                       });
}

}  // namespace

// ---------------------------------------------------------------- 141

ScanConditionPanel::ScanConditionPanel(AppController& controller) : PageDialog(ScanTemplate(), controller) {
  // Ties m_list to the list control of the template, so the methods below can work on the member
  // instead of looking the control up by its id.
  Bind(kIdcScanList, m_list);
}

bool ScanConditionPanel::OnInitDialog() {
  auto* label = GetItem(kIdcScanLabel);
  if (label != nullptr) {
    const Rect r = label->GetWindowRect();
    label->Move(5, 5, r.Width(), r.Height());
  }
  // The list gets its final size before SetupListHeader, which derives the second column's width
  // and the row height from the list's view. The label's height plus 5 is the label's lower edge,
  // as the label starts at y = 5.
  m_list.Move(5, (label ? label->GetWindowRect().Height() : 0) + 5, 280, 110);
  SetupListHeader();
  m_initialized = true;
  return true;
}

bool ScanConditionPanel::SetupListHeader() {
  DEBUG_LOG("called", "ScanConditionPanel::SetupListHeader");
  // Redraw stays off while columns and rows change and must be turned on again before returning.
  // Deleting the old columns first lets the header be set up more than once without doubling them.
  m_list.SetRedraw(false);
  while (m_list.GetColumnCount() > 0) m_list.DeleteColumn(0);
  m_list.InsertColumn(0, "", 140, 0);
  // The client width as the system's list reports it: inside the border.
  m_list.InsertColumn(1, "", m_list.GetViewRect().Width() - 140, 1);
  m_list.DeleteAllItems();
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | plat::ui::kLvsExGridLines);
  // The six rows must all show in the 110 pixels the panel gives the list
  // (the values are part of the recorded capture): rows are made lower
  // when the layer's default would not fit them.
  const int room = m_list.GetViewRect().Height() / 6;
  // Rows are only ever made lower, not higher. A view 108 pixels high gives 18 for each of the six
  // rows; a default of 20 would be cut to 18, a default of 16 would stay.
  if (room > 0 && room < m_list.GetRowHeight()) m_list.SetRowHeight(room);
  m_list.SetRedraw(true);
  return true;
}

bool ScanConditionPanel::SetupListItem() {
  DEBUG_LOG("called", "ScanConditionPanel::SetupListItem");
  m_list.SetRedraw(false);
  m_list.DeleteAllItems();
  // The one buffer serves two rows: each snprintf is followed at once by a copy into a string, and
  // a braced list is evaluated from left to right, so the second number cannot overwrite the
  // first.
  char b[64];
  const struct {
    const char* label;
    std::string value;
  } rows[] = {
      {"管電圧[kV]", (std::snprintf(b, sizeof b, "%d", m_ctl.m_scan_kv), std::string(b))},
      {"管電流[mA]", (std::snprintf(b, sizeof b, "%d", m_ctl.m_scan_ma), std::string(b))},
      {"スキャンタイム[sec]", FormatFixed(m_ctl.m_scan_exposure_ms / 1000.0, 3)},
      {"関数", m_ctl.m_scan_kernel},
      {"FOV[mm]", FormatFixed(m_ctl.m_scan_fov_um / 1000.0, 3)},
      {"設定スライス厚[mm]", FormatFixed(m_ctl.m_scan_thickness_um / 1000.0, 3)},
  };
  int i = 0;
  for (const auto& row : rows) {
    m_list.InsertItem(i, row.label);
    m_list.SetItemText(i, 1, row.value);
    ++i;
  }
  m_list.SetRedraw(true);
  m_list.Invalidate();
  return true;
}

// ---------------------------------------------------------------- 140

ResultPage::ResultPage(AppController& controller)
    : PageDialog(PageTemplate(), controller),
      m_scan_condition_panel(std::make_unique<ScanConditionPanel>(controller)),
      m_result_panel(std::make_unique<ResultPanel>(controller)) {
  // The result panel gets a plain pointer back to this page. The page owns the panel through a
  // unique_ptr, so the pointer is not an owning one.
  m_result_panel->m_page = this;
}

ResultPage::~ResultPage() {
  // The view goes before the display controller it asks for images.
  if (m_image_view) m_image_view->Destroy();
  m_image_view.reset();
}

bool ResultPage::OnInitDialog() {
  m_scan_condition_panel->CreateChild(this);
  m_result_panel->CreateChild(this);

  m_image_view = std::make_unique<ImageCanvas>();
  // Without a view the page still opens. m_image_view goes back to null, which the other methods
  // test for, and m_initialized stays false, so OnSize leaves the panels where they are.
  if (!m_image_view->CreateView(this, GetClientRect(), kIdcView)) {
    DEBUG_LOG("[ERROR]", "ResultPage::OnInitDialog", "CreateView failed.");
    m_image_view.reset();
    return true;
  }
  auto* prev = GetItem(kIdcPrev);
  auto* next = GetItem(kIdcNext);
  auto* counter = GetItem(kIdcCounter);
  auto* placeholder = GetItem(kIdcPlaceholder);
  int h = 0;
  if (prev && next && counter) {
    const Rect n = next->GetWindowRect();
    const Rect c = counter->GetWindowRect();
    const Rect p = prev->GetWindowRect();
    // The row is laid out from right to left with gaps of 5, ending at 517 like the 512-pixel
    // image that starts at x = 5. With buttons 48 wide and a counter of 60, next starts at 469,
    // the counter at 404 and the previous button at 351.
    next->Move(517 - n.Width(), 5, n.Width(), n.Height());
    const int counterX = 512 - n.Width() - c.Width();
    counter->Move(counterX, 5, c.Width(), c.Height());
    prev->Move(counterX - 5 - p.Width(), 5, p.Width(), p.Height());
    h = n.Height();
  }
  if (placeholder) placeholder->Move(5, h + 10, 512, 512);
  // The view covers exactly the placeholder's rectangle, 5 pixels below the buttons. With buttons
  // 22 high it starts at y = 32; if one of the three controls is missing, h is 0 and it starts at
  // 10.
  m_image_view->Move(5, h + 10, 512, 512);

  const Rect scan = m_scan_condition_panel->GetWindowRect();
  m_scan_condition_panel->Move(522, 0, scan.Width(), scan.Height());
  const Rect panel = m_result_panel->GetWindowRect();
  m_result_panel->Move(522, scan.Height() + 5, GetClientRect().Width() - 527, panel.Height());

  // The view and the visualization controller work on the controller's own plane images and ROIs
  // through pointers, so both containers must outlive this page's use of them.
  m_visualization.SetPlaneImageContainer(&m_ctl.m_plane_images);
  m_visualization.SetAllPlanes(true);
  m_image_view->m_visualization_controller = &m_visualization;
  m_image_view->m_roi_info_container = &m_ctl.m_rois;
  m_image_view->m_anonymous = m_ctl.m_config.m_anonymous;
  m_initialized = true;
  // A page made at its final size gets no size change later: lay the
  // panels out now.
  const Rect client = GetClientRect();
  OnSize(plat::ui::kSizeRestored, client.Width(), client.Height());
  return true;
}

void ResultPage::OnSize(int type, int cx, int cy) {
  PageDialog::OnSize(type, cx, cy);
  // A size message that comes before OnInitDialog has finished is ignored; OnInitDialog calls this
  // method itself once the windows are ready.
  if (!m_initialized) return;
  const bool scan = m_scan_condition_panel && m_scan_condition_panel->Exists();
  if (scan) m_scan_condition_panel->Move(522, 0, cx - 522, 130);
  if (m_result_panel && m_result_panel->Exists()) {
    // The right column starts at 522, 5 pixels after the image. For a page of 1008 x 561 the scan
    // panel is 486 x 130 and the result panel 486 x 426 at y = 135.
    if (scan) m_result_panel->Move(522, 135, cx - 522, cy - 135);
    else m_result_panel->Move(522, cy, cx - 522, cy - 135);
  }
}

void ResultPage::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return;
  if (id == kIdcPrev) OnBnClickedBtPrevImage();
  else if (id == kIdcNext) OnBnClickedBtNextImage();
}

bool ResultPage::SetupPage(bool isShow) {
  DEBUG_LOG("called", "ResultPage::SetupPage", "is_show= %d", isShow ? 1 : 0);
  // Everything is hidden first, whatever isShow says, so paging controls left from a test with
  // several images do not stay visible for one with a single image.
  for (int id : {kIdcPrev, kIdcNext, kIdcCounter}) {
    if (auto* c = GetItem(id)) c->Show(false);
  }
  m_scan_condition_panel->Show(false);
  m_result_panel->Show(false);
  if (isShow) {
    if (m_image_view) {
      m_image_view->m_mosaic = m_ctl.m_test_item == 3 ? 1 : 0;
      // Plane 1 is set in the visualization controller and in the view, and m_current_page below
      // starts at 1 as well. The three must agree, because ChangeImagePage moves on from them.
      m_visualization.SetCurrentPlaneId(1);
      m_image_view->m_planeImageId = 1;
      m_image_view->Redraw();
    }
    m_current_page = 1;
    const int n = static_cast<int>(m_ctl.m_test_images.size());
    // Paging is offered only for test items 0 and 1, and only with more than one image. Three
    // images start the counter at "1 / 3".
    if ((m_ctl.m_test_item == 0 || m_ctl.m_test_item == 1) && n > 1) {
      for (int id : {kIdcPrev, kIdcNext, kIdcCounter}) {
        if (auto* c = GetItem(id)) c->Show(true);
      }
      char b[32];
      std::snprintf(b, sizeof b, "%d / %d", 1, n);
      m_image_counter = b;
      if (auto* c = GetItem(kIdcCounter)) c->SetText(m_image_counter);
    }
    m_scan_condition_panel->Show(true);
    m_scan_condition_panel->SetupListItem();
    m_result_panel->BringToTop();
    m_result_panel->Show(true);
  }
  // The result panel is told in both cases, also when the page is being hidden, and only after its
  // window has been shown or hidden.
  m_result_panel->SetupPage(isShow);
  return true;
}

void ResultPage::ChangeImagePage(bool isNext) {
  DEBUG_LOG("called", "ResultPage::ChangeImagePage", "is_next= %d, m_current_page= %d", isNext ? 1 : 0,
            m_current_page);
  const int n = static_cast<int>(m_ctl.m_test_images.size());
  // m_current_page is the position shown to the user, from 1 to n, while id is the plane the view
  // draws. The limits are tested before the selection moves, so with three images a further step
  // from page 3 changes nothing, and neither does a step back from page 1.
  int id = m_visualization.GetCurrentPlaneId();
  if (isNext) {
    if (m_current_page >= n) return;
    id = m_visualization.SelectNextImage();
    ++m_current_page;
  } else {
    if (m_current_page < 2) return;
    id = m_visualization.SelectPreviousImage();
    --m_current_page;
  }
  char b[32];
  std::snprintf(b, sizeof b, "%d / %d", m_current_page, n);
  m_image_counter = b;
  if (m_image_view) {
    m_image_view->m_planeImageId = id;
    m_image_view->Redraw();
  }
  if (auto* c = GetItem(kIdcCounter)) c->SetText(m_image_counter);
}

void ResultPage::OnBnClickedBtPrevImage() {
  auto* b = GetItem(kIdcPrev);
  DEBUG_LOG("[OPERATION]", "ResultPage::OnBnClickedBtPrevImage", "Clicked");
  // The command is refused unless both the page and its button are visible, so a command that
  // reaches a hidden page cannot move the image.
  if (!IsVisible() || b == nullptr || !b->IsVisible()) {
    DEBUG_LOG("[WARNING]", "ResultPage::OnBnClickedBtPrevImage", "Hide window");
    return;
  }
  ChangeImagePage(false);
}

void ResultPage::OnBnClickedBtNextImage() {
  auto* b = GetItem(kIdcNext);
  DEBUG_LOG("[OPERATION]", "ResultPage::OnBnClickedBtNextImage", "Clicked");
  if (!IsVisible() || b == nullptr || !b->IsVisible()) {
    DEBUG_LOG("[WARNING]", "ResultPage::OnBnClickedBtNextImage", "Hide window");
    return;
  }
  ChangeImagePage(true);
}

bool ResultPage::SaveCaptureImage() {
  // The client area as shown, 24 bits per pixel.
  std::unique_ptr<plat::gfx::Surface> capture = CaptureClient();
  if (!capture) {
    DEBUG_LOG("[ERROR]", "ResultPage::SaveCaptureImage", "CaptureClient failed.");
    return false;
  }
  const std::string folder = m_ctl.GetTestResultDbFolder();
  if (!PathController::ExistFolder(folder) && !PathController::CreateFolder(folder)) {
    DEBUG_LOG("[ERROR]", "ResultPage::SaveCaptureImage", "CreateFolder failed. [%s]", folder.c_str());
    return false;
  }
  const std::string path = m_ctl.GetTemporaryResultImagePath();
  if (PathController::ExistFile(path)) {
    // One attempt: a file or folder already gone counts as deleted; a
    // denied delete fails at once.
    bool deleted = plat::DeleteFile(path);
    if (!deleted) {
      // The error code is read straight after the failed delete, before another system call can
      // replace it.
      const uint32_t error = plat::GetLastError();
      if (error == plat::kErrorFileNotFound || error == plat::kErrorPathNotFound) {
        deleted = true;
      } else if (error != plat::kErrorAccessDenied) {
        LASTERROR_LOG("ResultPage::SaveCaptureImage", error);
      }
    }
    if (!deleted) {
      DEBUG_LOG("[ERROR]", "ResultPage::SaveCaptureImage", "DeleteFile failed. [%s]", path.c_str());
      return false;
    }
  }
  // The old file is gone by now, so a failed write does not leave the previous image to be taken
  // for the new one.
  if (!plat::gfx::WritePng(*capture, plat::ToSystemPath(path))) {
    DEBUG_LOG("[ERROR]", "ResultPage::SaveCaptureImage", "SavePngFile failed. [%s]", path.c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- pictures

void PhantomPicture::OnPaint(plat::ui::Painter& painter) {
  const Rect c = GetClientRect();
  painter.FillRect(c, plat::ui::Rgb(255, 255, 255));
  const int w = c.Width();
  const int h = c.Height();
  const int cx = w / 2;
  const int cy = h / 2;
  // The radius leaves a margin of 12 pixels on the shorter side: a 200 x 200 picture gives r = 88.
  // The ellipse's right and lower bounds are exclusive, hence the + 1, and the inner circle's
  // radius is 8 less, which leaves the wall.
  const int r = std::min(w, h) / 2 - 12;
  painter.SelectPen(plat::gfx::Pen{plat::gfx::PenStyle::Solid, 1, plat::ui::Rgb(0, 0, 0)});
  // The phantom's section: a water cylinder in an acrylic wall.
  painter.SelectBrush(plat::gfx::SolidBrush(plat::ui::Rgb(200, 200, 200)));
  painter.Ellipse(cx - r, cy - r, cx + r + 1, cy + r + 1);
  painter.SelectBrush(plat::gfx::SolidBrush(plat::ui::Rgb(120, 120, 120)));
  painter.Ellipse(cx - r + 8, cy - r + 8, cx + r - 7, cy + r - 7);
  painter.SetTextColor(plat::ui::Rgb(0, 0, 0));
  if (m_kind == kMeanCt) {
    // The centre ROI and the four at 75 mm, as the analysis places them.
    const int off = r * 3 / 5;
    const int rr = r / 6;
    const struct { int dx, dy; } rois[] = {{0, 0}, {0, -off}, {off, 0}, {0, off}, {-off, 0}};
    painter.SelectBrush(plat::gfx::SolidBrush(plat::ui::Rgb(255, 192, 0)));
    for (const auto& roi : rois) {
      painter.Ellipse(cx + roi.dx - rr, cy + roi.dy - rr, cx + roi.dx + rr + 1, cy + roi.dy + rr + 1);
    }
    painter.TextOut(5, 5, "中心と周辺4か所の平均CT値");
    painter.TextOut(5, h - 20, "均一性 = |中心 - 周辺の平均|");
  } else if (m_kind == kRepeatedPattern) {
    // Bar groups of falling width, four bars each, in two rows: 2 to 0.7 mm
    // above, 0.5 to 0.3 mm below.
    // Four pixels a millimetre, at least one.
    const int widths[] = {8, 6, 4, 3, 2, 2, 1};
    const char* const names[] = {"2", "1.5", "1", "0.7", "0.5", "0.4", "0.3"};
    painter.SelectBrush(plat::gfx::SolidBrush(plat::ui::Rgb(255, 255, 255)));
    // With no outline pen a bar is just its fill, so a bar of 1 pixel does not grow into its gap.
    painter.SelectPen(plat::gfx::Pen{plat::gfx::PenStyle::Null, 1, 0});
    const int rowsOf[2][2] = {{0, 4}, {4, 7}};
    for (int row = 0; row < 2; ++row) {
      int total = 0;
      // Four bars and three gaps of the same width make 7 widths a group, with 14 pixels between
      // groups. The upper row is 56 + 42 + 28 + 21 + 3 * 14 = 189 pixels wide and the lower one
      // 63; half of that is taken off cx to centre the row. The pairs in rowsOf are first group
      // and one past the last.
      for (int g = rowsOf[row][0]; g < rowsOf[row][1]; ++g) total += 7 * widths[g] + (g > rowsOf[row][0] ? 14 : 0);
      int gx = cx - total / 2;
      const int gy = row == 0 ? cy - 60 : cy + 20;
      for (int g = rowsOf[row][0]; g < rowsOf[row][1]; ++g) {
        const int bw = widths[g];
        for (int bar = 0; bar < 4; ++bar) {
          painter.Rectangle(gx + bar * 2 * bw, gy, gx + bar * 2 * bw + bw, gy + 40);
        }
        painter.TextOut(gx, gy + 44, names[g]);
        gx += 7 * bw + 14;
      }
    }
    painter.TextOut(5, 5, "繰返しパターン[mm]");
  } else {
    // Low-contrast rods of 10, 5, 4, 3 and 2 mm on a ring.
    const int sizes[] = {30, 16, 13, 10, 7};
    const char* const names[] = {"10", "5", "4", "3", "2"};
    painter.SelectBrush(plat::gfx::SolidBrush(plat::ui::Rgb(135, 135, 135)));
    for (int i = 0; i < 5; ++i) {
      // The first rod is at the top, since y grows downwards, and the others follow clockwise in
      // steps of 72 degrees. With r = 88 the ring's radius is about 48, so rod 0 is centred 48
      // pixels above the middle. The rods' grey of 135 is only slightly lighter than the 120
      // around them.
      const double a = -1.5707963267948966 + i * 2 * 3.141592653589793 / 5;
      const int px = cx + static_cast<int>(r * 0.55 * std::cos(a));
      const int py = cy + static_cast<int>(r * 0.55 * std::sin(a));
      const int s = sizes[i] / 2;
      painter.Ellipse(px - s, py - s, px + s + 1, py + s + 1);
      painter.TextOut(px + s + 3, py - 6, names[i]);
    }
    painter.TextOut(5, 5, "低コントラスト[mm]");
  }
}
