/*
 * Keeps a rendered picture of the current plane, or of a mosaic, in a bitmap and paints it with
 * ROI outlines and texts on top. A change of size, a drag or a message leads to Redraw, which asks
 * the controller for a picture or builds the mosaic itself; either result arrives in
 * NotifyRedrawImage, is drawn into the bitmap and leads through a posted message to OnPaint.
 * m_image_lock guards the bitmap and its pixels, m_redraw_lock the redraw state. A rendering that
 * has started must end in NotifyRedrawImage, because that call takes the state out of busy.
 */
#include "analysis/views/ImageCanvas.h"

#include <cmath>
#include <cstring>

#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "core/image/BufferOperator2.h"

using plat::ui::Point;
using plat::ui::Rect;

namespace {

// Rounds half away from zero into *out; false for a value that is not
// finite or does not fit a pixel coordinate (the outline is then left out).
bool ToPixel(double v, int* out) {
  // The limit of 1e9 leaves room in an int for the later steps of DrawRoi: adding a cell offset,
  // and the difference of two edges, at most 2e9.
  if (!std::isfinite(v) || v < -1e9 || v > 1e9) return false;
  *out = static_cast<int>(RoundHalfAwayFromZero(v));
  return true;
}

// Brings the cursor's display counter to exactly 0 (shown).
void ShowCursorExactly() {
  // The counter can only be read by changing it, so the first call raises it and the loops walk to
  // 0. From -3 the calls give -2, -1, 0; from 0 they give 1, then 0.
  int c = plat::ui::ShowCursor(true);
  if (c < 0) {
    while (plat::ui::ShowCursor(true) < 0) {
    }
  } else if (c > 0) {
    while (plat::ui::ShowCursor(false) > 0) {
    }
  }
}

}  // namespace

ImageCanvas::ImageCanvas()
    : m_display_header(),
      m_view_width(0),
      m_view_height(0),
      m_visualization_controller(nullptr),
      m_mosaic(0),
      m_dragging(false),
      m_drag_point{0, 0},
      m_last_mouse_point{0, 0},
      m_redraw_state(kRedrawIdle),
      m_roi_info_container(nullptr),
      m_roi_color(plat::gfx::Rgb(255, 255, 0)),
      m_drag_mode(1),
      m_anonymous(0) {
  m_display_pixels.SetFrameType(1);
}

ImageCanvas::~ImageCanvas() {
  // The window (with its pending timers) goes first.
  Destroy();
  // Released only once the window is gone, since painting draws from this bitmap.
  m_display_image.Release();
  m_display_pixels.Release();
}

bool ImageCanvas::CreateView(plat::ui::Window* parent, const Rect& rect, int id) {
  return Create(parent, rect, plat::ui::kStyleVisible | plat::ui::kStyleDblClks, id);
}

// The canvas is its own notify target, so the mouse handlers below belong to the same object that
// paints.
void ImageCanvas::OnCreate() { m_notify = this; }

// Null as long as no controller is set; callers test the result before using it.
PlaneImageContainer* ImageCanvas::Planes() const {
  return m_visualization_controller != nullptr
             ? m_visualization_controller->GetPlaneImageContainer()
             : nullptr;
}

void ImageCanvas::OnSize(int type, int cx, int cy) {
  DEBUG_LOG("called", "ImageCanvas::OnSize");
  Canvas::OnSize(type, cx, cy);
  m_view_width = cx;
  m_view_height = cy;
  {
    // The lock covers just the exchange of the bitmap, which OnPaint and NotifyRedrawImage also
    // use. It is released at the end of this block, before Redraw starts a new rendering at the
    // new size.
    SerializeLock lock(&m_image_lock, true);
    if (m_display_image.Create(cx, cy, 32)) {
      m_display_image.GetMemoryDc()->SetStretchMode(plat::gfx::StretchMode::Halftone);
    } else {
      m_display_image.Release();  // a view of size 0 has no bitmap
    }
  }
  Redraw();
}

// Starts one rendering for the current view size. False can mean that there is nothing to show, or
// that the request was merged into a later one.
bool ImageCanvas::Redraw() {
  DEBUG_LOG("called", "ImageCanvas::Redraw");
  // Held to the end of the method. The paths that call NotifyRedrawImage from here enter the same
  // lock again on this thread, so it has to be re-entrant.
  SerializeLock lock(&m_redraw_lock, true);
  if (m_view_width <= 0 || m_view_height <= 0) return false;
  PlaneImageContainer* planes = Planes();
  if (m_planeImageId == 0 || planes == nullptr || planes->GetCount() == 0) {
    // An empty result leaves the last picture in the bitmap and sets the state back to idle.
    NotifyRedrawImage(0, nullptr, nullptr);
    return false;
  }
  // Busy and pending are both above 0, scheduled is -1 and passes. Three requests during one
  // rendering take the state from 1 to 2 and leave it there, so a single further rendering
  // follows.
  if (m_redraw_state > 0) {
    m_redraw_state = kRedrawPending;
    return false;
  }
  m_redraw_state = kRedrawBusy;
  if (m_mosaic == 0) {
    PlaneImage* plane = planes->GetPlaneImage(m_planeImageId);
    if (plane == nullptr) {
      NotifyRedrawImage(0, nullptr, nullptr);
      return false;
    }
    double fov[2];
    plane->GetViewFieldOfView(fov);
    // Written as a negated comparison so that NaN is caught as well as zero and negative values. A
    // field of view that is already positive is kept, so a redraw does not reset it.
    if (!(fov[0] > 0) || !(fov[1] > 0)) {
      const int view[2] = {m_view_width, m_view_height};
      plane->FitDisplayFieldOfView(view);
    }
    // The controller gets this canvas as the receiver; the state stays busy until
    // NotifyRedrawImage is called.
    return m_visualization_controller->CreateDisplayImage(
        m_planeImageId, plane->GetFrameIndex(), m_view_width, m_view_height, this);
  }
  return RedrawMosaic(planes);
}

// Resamples up to four planes, from the current one on, into cells of half the view size, puts
// them into one frame and applies the display window once, with the settings of the first plane.
// Redraw calls it with the state already busy.
bool ImageCanvas::RedrawMosaic(PlaneImageContainer* planes) {
  const int hw = m_view_width / 2;
  const int hh = m_view_height / 2;
  const int k = planes->GetPlaneImageIndex(m_planeImageId);
  const int n = std::min(planes->GetCount(), 4);
  // Each early exit goes through here, so that the state does not stay busy and hold back all
  // later requests.
  auto nothing = [this] {
    NotifyRedrawImage(0, nullptr, nullptr);
    return false;
  };
  if (hw < 1 || hh < 1 || k < 0) return nothing();
  int first_id = 0;
  FrameBuffer cell;
  // The mosaic frame has the full view size (the windowing reads that
  // much); with an odd size its last column or row stays zero.
  FrameBuffer mosaic;
  for (int i = 0; i < n; ++i) {
    PlaneImage* plane = planes->GetPlaneImageByIndex(k + i);
    if (plane == nullptr) return nothing();
    double fov[2];
    plane->GetViewFieldOfView(fov);
    if (!(fov[0] > 0) || !(fov[1] > 0)) {
      const int view[2] = {m_view_width, m_view_height};
      plane->FitDisplayFieldOfView(view);
    }
    // Both buffers take the frame type of the first plane; the following planes go through the
    // same pair.
    if (i == 0) {
      first_id = plane->m_planeImageId;
      if (cell.Allocate(plane->GetFrameType(), hw, hh, 1) == nullptr ||
          mosaic.Allocate(plane->GetFrameType(), m_view_width, m_view_height, 1) == nullptr) {
        return nothing();
      }
    }
    // A plane that cannot be resampled leaves its cell as it is (zero).
    if (m_visualization_controller->ResamplePlane(&cell, plane, 0, hw, hh) == nullptr) continue;
    BufferOperator2 view(cell);
    // Cells run from left to right, then down. In a view of 801 x 600 a cell is 400 x 300, plane 3
    // starts at (400, 300) and column 800 is not written.
    const int x = (i == 1 || i == 3) ? hw : 0;
    const int y = (i == 2 || i == 3) ? hh : 0;
    view.ConvertCopy(hw, hh, &mosaic, x, y);
  }
  FrameBuffer display;
  display.SetPixelType(PixelType::UInt32);
  // Rows are rounded up to a multiple of four pixels: 801 gives 804, 800 stays 800.
  const int padded = (m_view_width + 3) / 4 * 4;
  uint8_t* words = display.BufferAllocator::Allocate(4, padded, m_view_height, 1);
  display.SetFrameType(5);
  PlaneImage* first = planes->GetPlaneImage(first_id);
  DisplayBitmapHeader header;
  FillDisplayBitmapHeader(&header, m_view_width, m_view_height);
  if (words == nullptr) return nothing();
  if (first == nullptr ||
      !ApplyDisplayWindow(&header, reinterpret_cast<uint32_t*>(words), mosaic.GetData(),
                          m_view_width, m_view_height, first, mosaic.GetOutsideValue())) {
    NotifyRedrawImage(0, nullptr, nullptr);
  } else {
    NotifyRedrawImage(first_id, &header, &display);
  }
  return true;
}

// Ends a rendering. Only a non-zero done with both pointers replaces the picture; in every case
// the redraw state is settled, and a request that came in meanwhile is scheduled.
void ImageCanvas::NotifyRedrawImage(int done, const DisplayBitmapHeader* header,
                                    const FrameBuffer* pixels) {
  DEBUG_LOG("called", "ImageCanvas::NotifyRedrawImage");
  m_image_lock.Enter();
  if (done != 0 && header != nullptr && pixels != nullptr) {
    std::memcpy(&m_display_header, header, sizeof m_display_header);
    m_display_pixels.Copy(*pixels);
    m_display_pixels.SetPixelType(pixels->GetPixelType());
    m_display_pixels.SetFrameType(pixels->GetFrameType());
    m_display_pixels.SetMinPixelValue(pixels->GetMinPixelValue());
    m_display_pixels.SetMaxPixelValue(pixels->GetMaxPixelValue());
    m_display_pixels.SetPixelPaddingValue(pixels->GetPixelPaddingValue());
    m_display_pixels.SetOutsideValue(pixels->GetOutsideValue());
    const int w = m_display_header.biWidth;
    // The height in a bitmap header is negative when the rows are stored from top to bottom, so
    // only its size counts here.
    const int h = std::abs(m_display_header.biHeight);
    plat::gfx::DeviceContext* dc = m_display_image.GetMemoryDc();
    if (dc != nullptr && m_display_pixels.GetData() != nullptr) {
      // Source and target sizes are equal, so nothing is scaled, only centred: a picture 512 wide
      // in a view of 800 starts at 144, one of 804 at -2, which cuts both sides.
      dc->StretchBits((m_view_width - w) / 2, (m_view_height - h) / 2, w, h, 0, 0, w, h,
                      m_display_pixels.GetData(),
                      reinterpret_cast<const plat::gfx::BitmapHeader*>(&m_display_header));
    }
    // Only posts a message; the painting itself is left to the window's message handling.
    Repaint(0);
  }
  m_redraw_lock.Enter();
  if (m_redraw_state == kRedrawPending) {
    // Scheduled lets a Redraw within the next 50 ms start at once instead of waiting for the
    // timer.
    m_redraw_state = kRedrawScheduled;
    StartDelayedAction(kMessageRemakeImage, 50);
  } else {
    m_redraw_state = kRedrawIdle;
  }
  m_image_lock.Leave();
  m_redraw_lock.Leave();
}

void ImageCanvas::Repaint(int delay) {
  DEBUG_LOG("called", "ImageCanvas::Repaint");
  if (delay == 0) {
    plat::ui::Post(Handle(), kMessageRepaintImage);
  } else {
    StartDelayedAction(kMessageRepaintImage, delay);
  }
}

void ImageCanvas::StartDelayedAction(unsigned msg, int delay) {
  // The timer body captures the handle and the message by value, not the canvas, so it touches no
  // member when it runs.
  const plat::ui::WindowHandle window = Handle();
  After(static_cast<unsigned>(delay), [window, msg] {
    DEBUG_LOG("called", "ImageCanvas::DelayedActionBody");
    plat::ui::Post(window, msg);
  });
}

void ImageCanvas::OnMessage(unsigned msg, uintptr_t, intptr_t) {
  if (msg == kMessageRemakeImage) {
    DEBUG_LOG("called", "ImageCanvas::OnMessageRemakeImage");
    Redraw();
  } else if (msg == kMessageRepaintImage) {
    DEBUG_LOG("called", "ImageCanvas::OnMessageRepaintImage");
    Invalidate();
  }
}

// Draws picture, outlines and texts in this order into a memory context, so that the later ones
// lie on top and no half-finished state is seen.
void ImageCanvas::OnPaint(plat::ui::Painter& painter) {
  DEBUG_LOG("called", "ImageCanvas::OnPaint");
  const Rect client = GetClientRect();
  if (client.Width() == 0 || client.Height() == 0) return;
  if (m_planeImageId == 0 || m_visualization_controller == nullptr ||
      m_visualization_controller->GetPlaneCount() <= 0) {
    painter.FillRect(client, plat::gfx::Rgb(0, 0, 0));
    return;
  }
  // Painting does not wait for a picture that is just being delivered; it gives up and asks for
  // another paint in 50 ms.
  if (!m_image_lock.TryEnter()) {
    Repaint(50);
    return;
  }
  {
    // Lives until the end of the block, so the copy to the window comes after the image lock has
    // been left.
    MemDC mem(painter, client);
    mem.FillRect(client, plat::gfx::Rgb(255, 255, 255));
    if (m_display_image.GetHeader() != nullptr) {
      m_display_image.Draw(mem.dc(), client, client);
    }
    const int n = m_roi_info_container != nullptr ? m_roi_info_container->GetCount() : 0;
    if (n > 0) {
      if (m_mosaic == 0) {
        for (int i = 0; i < n; ++i) DrawRoi(mem, 0, 0, client.Width(), client.Height(), i);
      } else if (PlaneImageContainer* planes = Planes()) {
        const int k = planes->GetPlaneImageIndex(m_planeImageId);
        const int cw = client.Width() / 2;
        const int ch = client.Height() / 2;
        for (int i = 0; k >= 0 && i < std::min(n, 4); ++i) {
          // In the mosaic each cell gets one outline: cell i shows ROI k + i, counted like the
          // planes.
          DrawRoi(mem, (i == 1 || i == 3) ? cw : 0, (i == 2 || i == 3) ? ch : 0, cw, ch, k + i);
        }
      }
    }
    DrawOverlay(mem);
    m_image_lock.Leave();
  }
}

// Brings centre and size to plane coordinates in length units, with the origin in the image centre
// and y upwards, then through the view's centre and pitch to pixels of a cell of cw x ch at (x0,
// y0).
void ImageCanvas::DrawRoi(MemDC& dc, int x0, int y0, int cw, int ch, int index) {
  if (m_roi_info_container == nullptr) return;
  const int count = m_roi_info_container->GetCount();
  if (count <= 0 || index < 0 || index >= count) return;
  PlaneImageContainer* planes = Planes();
  if (planes == nullptr) return;
  PlaneImage* plane = planes->GetPlaneImage(m_planeImageId);
  RoiInfo* roi = m_roi_info_container->GetRoiInfoByIndex(index);
  if (plane == nullptr || roi == nullptr) return;
  double ps[2];
  plane->GetPixelSpacing(ps);
  int W = 0, H = 0;
  plane->GetImageSize(W, H);
  double pitch[2], centre[2];
  plane->GetViewPixelPitch(pitch);
  plane->GetViewCenter(centre);
  const double xc = (cw - 1) * 0.5;
  const double yc = (ch - 1) * 0.5;
  double mx = roi->m_centerX, my = roi->m_centerY;
  if (roi->m_centerUnit == RoiInfo::kUnitPixel) {
    // With 512 columns and a spacing of 0.5, pixel 255.5 becomes 0 and pixel 265.5 becomes 5. The
    // row formula is turned round because rows count downwards.
    mx = (roi->m_centerX - (W - 1) * 0.5) * ps[0];
    my = ((H - 1) * 0.5 - roi->m_centerY) * ps[1];
  }
  double sw = roi->m_width, sh = roi->m_height;
  if (roi->m_sizeUnit == RoiInfo::kUnitPixel) {
    sw *= ps[0];
    sh *= ps[1];
  }
  // Any angle other than 0 exchanges width and height; the outline stays parallel to the axes.
  if (roi->m_angle != 0) std::swap(sw, sh);
  const double left = mx - sw / 2;
  const double right = left + sw;
  const double top = my + sh / 2;
  const double bottom = top - sh;
  int x1, x2, y1, y2;
  // An edge that is no pixel (a zero pitch, an unusable spacing) leaves the
  // outline out.
  if (!ToPixel((left - centre[0]) / pitch[0] + xc, &x1) ||
      !ToPixel((right - centre[0]) / pitch[0] + xc, &x2) ||
      !ToPixel(yc - (top - centre[1]) / pitch[1], &y1) ||
      !ToPixel(yc - (bottom - centre[1]) / pitch[1], &y2)) {
    return;
  }
  x1 += x0;
  x2 += x0;
  y1 += y0;
  y2 += y0;
  const plat::gfx::Pen old_pen = dc.SelectPen(plat::gfx::SolidPen(2, m_roi_color));
  const plat::gfx::Brush old_brush = dc.SelectBrush(plat::gfx::kNullBrush);
  if (roi->m_shape == RoiInfo::kShapeRectangle) {
    dc.Rectangle(x1, y1, x2, y2);
  } else {
    // Rounding can make the two sides differ by a pixel. The larger one is used for both, so 160 x
    // 161 is drawn as a circle of 161.
    const int d = std::max(x2 - x1, y2 - y1);
    dc.Ellipse(x1, y1, x1 + d, y1 + d);
  }
  dc.SelectPen(old_pen);
  dc.SelectBrush(old_brush);
}

void ImageCanvas::NotifyLButtonDown(Canvas*, unsigned, POINT p) {
  if (m_planeImageId == 0) return;
  // Capture keeps the moves coming when the pointer leaves the view during a drag.
  if (plat::ui::PtInRect(GetClientRect(), p) && !HasCapture()) {
    SetCapture();
    SetFocus();
  }
  m_dragging = true;
  m_drag_point = p;
}

void ImageCanvas::NotifyLButtonUp(Canvas*, unsigned, POINT) {
  if (!m_dragging) return;
  m_dragging = false;
  ReleaseCapture();
  ShowCursorExactly();
  Redraw();
}

// Turns the way since the last handled move into a new window level (vertical) or width
// (horizontal), depending on m_drag_mode: 0 is level, 1 is width.
void ImageCanvas::NotifyMouseMove(Canvas*, unsigned, POINT p) {
  if (p.x == m_last_mouse_point.x && p.y == m_last_mouse_point.y) return;
  m_last_mouse_point = p;
  if (!m_dragging || m_visualization_controller == nullptr) return;
  if (!HasCapture()) {
    // Without capture only the reference point follows, so the window does not jump when the drag
    // goes on.
    m_drag_point = p;
    return;
  }
  const int dy = p.y - m_drag_point.y;
  const int dx = p.x - m_drag_point.x;
  double ww = 300, wl = 150;
  if (PlaneImageContainer* planes = Planes()) {
    PlaneImage* plane = planes->GetPlaneImage(m_visualization_controller->GetCurrentPlaneId());
    if (plane != nullptr && !plane->m_windowList.empty() && plane->m_windowList[0]) {
      ww = plane->m_windowList[0]->m_width;
      wl = plane->m_windowList[0]->m_center;
    }
  }
  // Wide windows react faster. At width 400 the factor is 1 and 10 pixels to the right give 420;
  // at 1500 it is 3 and they give 1560. The width does not fall below 1.
  const double kw = std::max(ww / 500, 1.0);
  const double kl = std::max(wl / 500, 1.0);
  const double level = wl - dy * kl;
  const double width = std::max(ww + 2 * dx * kw, 1.0);
  if (m_drag_mode == 0) {
    if (std::abs(dy) < std::abs(dx)) {
      // The test for mode 1 below then applies the width within the same move.
      m_drag_mode = 1;
    } else {
      m_visualization_controller->SetWindowLevel(level);
      Redraw();
    }
  }
  if (m_drag_mode == 1) {
    if (std::abs(dx) < std::abs(dy)) {
      m_drag_mode = 0;
    } else {
      m_visualization_controller->SetWindowWidth(width);
      Redraw();
    }
  }
  m_drag_point = p;
}
