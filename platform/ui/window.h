// Windows: a child or top-level window with the message handlers the
// program's window code overrides, in the meaning it relies on:
// - Move (and creation) report the new client size through OnSize before
//   they return, also for a hidden window; creation sends the first one.
// - IsVisible is true only when the window and all its ancestors are shown.
// - Mouse buttons arrive as down, up, double-click, up; a window without
//   kStyleDblClks gets a second down in place of the double-click.
// - Keys: PreTranslateKey runs for every key message, first on the focused
//   window, then on each ancestor; a true return consumes the key (Tab too).
// - Post(handle, ...) may be called from any thread; messages to one window
//   arrive first in first out, always later than the Post call returns, and
//   never for a window that is gone (Post then returns false).
// - Timers (SetTimer, PostDelayed, After) belong to the window and die with
//   it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/surface.h"
#include "platform/ui/paint.h"
#include "platform/ui/types.h"

namespace plat::ui {

using WindowHandle = uint64_t;

// UTF-16 text in the program's CP932 (a character CP932 lacks becomes "?").
std::string ToProgramText(const std::u16string& text);

// Window styles.
enum : unsigned {
  kStyleVisible = 0x1,
  kStyleDblClks = 0x4,
  kStyleTabStop = 0x8,
  kStyleCaption = 0x10,     // top level: title bar
  kStyleResizable = 0x20,   // top level: sizing border
};

// Size notification types.
enum : int { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };

class Window {
 public:
  struct Impl;
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A plain window (child when parent is set) at rect in the parent's client
  // coordinates (screen coordinates for a top level).
  bool Create(Window* parent, const Rect& rect, unsigned style, int id = 0);
  void Destroy();
  bool Exists() const;

  WindowHandle Handle() const { return m_handle; }
  int Id() const { return m_id; }
  Window* Parent() const { return m_parent; }

  // Rectangles: client in client coordinates (0, 0, w, h); window in the
  // parent's client coordinates.
  Rect GetClientRect() const;
  Rect GetWindowRect() const;
  void Move(const Rect& rect);
  void Move(int x, int y, int w, int h) { Move(Rect{x, y, x + w, y + h}); }
  void Show(bool show);
  bool IsVisible() const;  // over all ancestors
  bool IsShown() const { return m_shown; }  // own flag
  // Top levels: maximised state, the restored rectangle, the smallest size
  // the user can drag the window to.
  void ShowMaximized();
  bool IsMaximized() const;
  Rect GetNormalRect() const;
  void SetMinTrackSize(int width, int height);
  void Enable(bool enable);
  bool IsEnabled() const;
  void SetFocus();
  bool HasFocus() const;
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;
  void BringToTop();
  Point ClientToScreen(Point p) const;
  Point ScreenToClient(Point p) const;

  void Invalidate();
  void UpdateWindow();
  // While off, the window shows its kept picture (GetDC) and does not paint.
  void SetRedraw(bool on);
  bool RedrawOn() const { return m_redraw; }

  // Text of the window (title, control text), in the program's CP932. A text
  // the user did not change reads back as exactly the bytes set.
  virtual void SetText(const std::string& text);
  virtual std::string GetText() const;
  // The same in UTF-16, for window code that keeps its text so (it passes
  // through CP932).
  void SetTextW(const std::u16string& text) { SetText(ToProgramText(text)); }
  std::u16string GetTextW() const;

  void SetFont(const Font& font);
  Font GetFont() const;

  // Timers: OnTimer(id) every ms milliseconds until KillTimer.
  void SetTimer(unsigned id, unsigned ms);
  void KillTimer(unsigned id);
  // Posts (msg, w, l) to this window after ms milliseconds.
  void PostDelayed(unsigned ms, unsigned msg, uintptr_t wparam = 0, intptr_t lparam = 0);
  // Runs fn once after ms milliseconds on the window's thread, unless the
  // window is gone by then.
  void After(unsigned ms, std::function<void()> fn);

  // The client area as it is shown now, as a 24-bit surface.
  std::unique_ptr<gfx::Surface> CaptureClient();

  // Text size in this window's font.
  Size GetTextExtent(const std::string& text) const;
  int LineHeight() const;

  Impl* impl() const { return m_impl.get(); }

  // Handlers.
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual void OnSize(int type, int cx, int cy) { (void)type, (void)cx, (void)cy; }
  virtual void OnPaint(Painter& painter);
  virtual void OnLButtonDown(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnLButtonUp(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnLButtonDblClk(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnMButtonDown(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnMButtonUp(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnMButtonDblClk(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnRButtonDown(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnRButtonUp(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnRButtonDblClk(unsigned flags, Point p) { (void)flags, (void)p; }
  virtual void OnMouseMove(unsigned flags, Point p) { (void)flags, (void)p; }
  // delta as the message's 16 bits; p in screen coordinates.
  virtual void OnMouseWheel(unsigned flags, short delta, Point screen) {
    (void)flags, (void)delta, (void)screen;
  }
  virtual void OnKeyDown(unsigned vk, unsigned repeat, unsigned flags) {
    (void)vk, (void)repeat, (void)flags;
  }
  virtual void OnKeyUp(unsigned vk, unsigned repeat, unsigned flags) {
    (void)vk, (void)repeat, (void)flags;
  }
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  virtual void OnTimer(unsigned id) { (void)id; }
  // Top level: the close box. Default: destroys the window.
  virtual void OnClose() { Destroy(); }
  // A posted message; the result is dropped.
  virtual void OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) {
    (void)msg, (void)wparam, (void)lparam;
  }
  // Notifications of child controls.
  virtual void OnCommand(int id, int code) { (void)id, (void)code; }
  // Notifications with data of child controls (list views): code is one of
  // the kNm*/kLvn* values, info points to the control's record.
  virtual void OnNotify(int id, int code, const void* info) { (void)id, (void)code, (void)info; }
  // A character typed in a control (edits); true consumes it.
  virtual bool OnChar(unsigned ch) { (void)ch; return false; }
  // Destroys the window from the event loop, after the handler running now.
  void DestroyLater();
  // True consumes the key.
  virtual bool PreTranslateKey(const KeyMessage& key) { (void)key; return false; }

 protected:
  // For control classes: builds the window around a toolkit widget made by
  // the implementation (impl is then already set).
  void AttachImpl(std::unique_ptr<Impl> impl, Window* parent, const Rect& rect, unsigned style,
                  int id);
  void NotifySize();

 private:
  friend struct Impl;
  friend class ClientDc;
  std::unique_ptr<Impl> m_impl;
  WindowHandle m_handle = 0;
  Window* m_parent = nullptr;
  int m_id = 0;
  unsigned m_style = 0;
  bool m_shown = false;
  bool m_redraw = true;
  int m_last_cx = -1;
  int m_last_cy = -1;
};

// Posts a message to the window with that handle, from any thread. False
// when the window is gone.
bool Post(WindowHandle window, unsigned msg, uintptr_t wparam = 0, intptr_t lparam = 0);

// The window holding the mouse capture, or null.
Window* GetCapture();

// The cursor's display counter, as the system keeps it: shown while >= 0.
// Returns the new counter.
int ShowCursor(bool show);
int CursorCounter();

// Shows the busy cursor for its lifetime.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace plat::ui
