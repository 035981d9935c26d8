/*
 * A window that passes mouse and key input to one listener and draws a cross hair into its back
 * buffer. Resizing sets the client rectangle and the buffer together, and mouse movement uses
 * both. The listener pointer may be null, in which case input is not reported.
 */
#include "analysis/views/Canvas.h"

#include "platform/gfx/device_context.h"

using plat::ui::Point;

// The pen is built from the same width and colour as the two fields before it; changing those
// fields alone does not change the pen.
Canvas::Canvas()
    : m_notify(nullptr),
      m_client_rect{0, 0, 0, 0},
      m_cursor_mode(kCanvasCursorPlain),
      m_cross_hair_color(plat::gfx::Rgb(255, 0, 0)),
      m_cross_hair_width(1),
      m_cross_hair_pen(plat::gfx::SolidPen(1, plat::gfx::Rgb(255, 0, 0))) {}

Canvas::~Canvas() {
  // The window goes before the back buffer it shows.
  Destroy();
  m_back_buffer.Release();
}

void Canvas::OnSize(int type, int cx, int cy) {
  Window::OnSize(type, cx, cy);
  m_client_rect = plat::ui::Rect{0, 0, cx, cy};
  // The buffer takes the new client size, so mouse positions can be used as drawing positions
  // unchanged.
  m_back_buffer.Create(cx, cy, 32);
}

#define CANVAS_FORWARD(Handler, Notify)                 \
  void Canvas::Handler(unsigned flags, Point p) {       \
    if (m_notify != nullptr) m_notify->Notify(this, flags, p); \
  }
CANVAS_FORWARD(OnLButtonDown, NotifyLButtonDown)
CANVAS_FORWARD(OnLButtonUp, NotifyLButtonUp)
CANVAS_FORWARD(OnLButtonDblClk, NotifyLButtonDblClk)
CANVAS_FORWARD(OnMButtonDown, NotifyMButtonDown)
CANVAS_FORWARD(OnMButtonUp, NotifyMButtonUp)
CANVAS_FORWARD(OnMButtonDblClk, NotifyMButtonDblClk)
CANVAS_FORWARD(OnRButtonDown, NotifyRButtonDown)
CANVAS_FORWARD(OnRButtonUp, NotifyRButtonUp)
CANVAS_FORWARD(OnRButtonDblClk, NotifyRButtonDblClk)
#undef CANVAS_FORWARD

namespace {
// Modes 1 to 3 hide the system cursor because a cross hair takes its place. Modes outside 0 to 7
// hide it too, with nothing drawn instead.
bool ShowsCursor(int mode) { return mode == 0 || (mode >= 4 && mode <= 7); }
}  // namespace

void Canvas::OnMouseMove(unsigned flags, Point p) {
  if (plat::ui::PtInRect(m_client_rect, p)) {
    // While the window holds the capture, as in a drag, the cursor state is left alone.
    if (!HasCapture()) {
      // Bring the system's display counter to exactly 0 (shown) or -1.
      if (ShowsCursor(m_cursor_mode)) {
        // The call itself moves the counter, so the loops correct from its result: 2 rises to 3
        // and is then lowered to 0.
        int c = plat::ui::ShowCursor(true);
        if (c < 0) {
          while (plat::ui::ShowCursor(true) < 0) {
          }
        } else if (c > 0) {
          while (plat::ui::ShowCursor(false) > 0) {
          }
        }
      } else {
        int c = plat::ui::ShowCursor(false);
        if (c >= 0) {
          while (plat::ui::ShowCursor(false) >= 0) {
          }
        } else if (c < -1) {
          while (plat::ui::ShowCursor(true) < -1) {
          }
        }
      }
    }
    if (m_cursor_mode >= 1 && m_cursor_mode <= 3) {
      plat::gfx::DeviceContext* dc = m_back_buffer.GetMemoryDc();
      if (dc != nullptr) {
        // Into the back buffer only: the owner shows it when it copies it.
        dc->FillRect(m_client_rect, plat::gfx::SolidBrush(plat::gfx::Rgb(0, 0, 0)));
        const plat::gfx::Pen old = dc->SelectPen(m_cross_hair_pen);
        // Mode 1 draws the horizontal line, mode 2 the vertical one and mode 3 both.
        if (m_cursor_mode == 1 || m_cursor_mode == 3) {
          dc->MoveTo(m_client_rect.left, p.y);
          dc->LineTo(m_client_rect.right, p.y);
        }
        if (m_cursor_mode == 2 || m_cursor_mode == 3) {
          dc->MoveTo(p.x, m_client_rect.top);
          dc->LineTo(p.x, m_client_rect.bottom);
        }
        // Puts back the earlier pen, so later drawing on this context does not inherit the cross
        // hair's.
        dc->SelectPen(old);
      }
    }
  }
  // Sent last, so the listener finds the new cross hair in the buffer, and also for points outside
  // the client area.
  if (m_notify != nullptr) m_notify->NotifyMouseMove(this, flags, p);
}

void Canvas::OnMouseWheel(unsigned flags, short delta, Point screen) {
  if (m_notify != nullptr) {
    // The unsigned cast keeps the bits: -120 arrives as 65416, and the listener must convert it
    // back to a signed 16-bit value.
    m_notify->NotifyMouseWheel(this, flags, static_cast<uint16_t>(delta), screen);
  }
}

void Canvas::OnKeyDown(unsigned vk, unsigned repeat, unsigned flags) {
  if (m_notify != nullptr) m_notify->NotifyKeyDown(this, vk, repeat, flags);
}

void Canvas::OnKeyUp(unsigned vk, unsigned repeat, unsigned flags) {
  if (m_notify != nullptr) m_notify->NotifyKeyUp(this, vk, repeat, flags);
}

bool Canvas::IsNotifiedKey(unsigned vk) {
  // The range from Prior to Down covers Page Up, Page Down, End, Home and the arrow keys.
  return vk == plat::ui::kVkBack || (vk >= plat::ui::kVkPrior && vk <= plat::ui::kVkDown) ||
         vk == plat::ui::kVkAdd || vk == plat::ui::kVkSubtract ||
         (vk >= plat::ui::kVkF1 && vk <= plat::ui::kVkF12);
}

bool Canvas::PreTranslateKey(const plat::ui::KeyMessage& key) {
  // With a listener set, a key press returns true even when the key is not one that is reported.
  // Key releases go to the base class.
  if (m_notify == nullptr || !key.down) return Window::PreTranslateKey(key);
  if (IsNotifiedKey(key.vk)) m_notify->NotifyKeyDown(this, key.vk, 1, key.flags);
  return true;
}
