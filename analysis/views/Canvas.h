// A drawing child window with a back buffer of its client size, an optional
// cross-hair drawn into that buffer, control over the mouse cursor's
// visibility, and one listener that receives every mouse, wheel and key
// message.
#pragma once
#include <cstdint>

#include "core/image/DIB.h"
#include "platform/ui/window.h"

class Canvas;

// Cursor modes: 0 plain (cursor shown, no lines), 1 horizontal line, 2
// vertical line, 3 both (the lines stand in for the hidden cursor), 4 to 7
// like 0; any other value hides the cursor and draws nothing.
enum CanvasCursorMode : int {
  kCanvasCursorPlain = 0,
  kCanvasCursorHorizontal = 1,
  kCanvasCursorVertical = 2,
  kCanvasCursorCross = 3,
};

class ICanvasNotify {
 public:
  using POINT = plat::ui::Point;
  virtual void NotifyLButtonDown(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyLButtonUp(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyLButtonDblClk(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyMButtonDown(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyMButtonUp(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyMButtonDblClk(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyRButtonDown(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyRButtonUp(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyRButtonDblClk(Canvas* sender, unsigned flags, POINT point) = 0;
  virtual void NotifyMouseMove(Canvas* sender, unsigned flags, POINT point) = 0;
  // delta: the message's 16 bits as an unsigned number (-120 -> 65416);
  // point in screen coordinates.
  virtual void NotifyMouseWheel(Canvas* sender, unsigned flags, uint16_t delta, POINT point) = 0;
  virtual void NotifyKeyDown(Canvas* sender, unsigned key, unsigned repeat, unsigned flags) = 0;
  virtual void NotifyKeyUp(Canvas* sender, unsigned key, unsigned repeat, unsigned flags) = 0;

 protected:
  ~ICanvasNotify() = default;
};

class Canvas : public plat::ui::Window {
 public:
  Canvas();
  ~Canvas() override;

  ICanvasNotify* m_notify;
  plat::ui::Rect m_client_rect;
  int m_cursor_mode;
  plat::ui::Colour m_cross_hair_color;
  int m_cross_hair_width;
  plat::gfx::Pen m_cross_hair_pen;
  DIB m_back_buffer;

  // With a listener every key-down is taken here: the listed keys (Back,
  // Prior to Down, Add, Subtract, F1 to F12) reach NotifyKeyDown with repeat
  // count 1, the others go nowhere, so the dialog sees no key while the
  // canvas has the focus. Without one the keys take their usual way.
  bool PreTranslateKey(const plat::ui::KeyMessage& key) override;

  void OnSize(int type, int cx, int cy) override;
  void OnLButtonDown(unsigned flags, plat::ui::Point p) override;
  void OnLButtonUp(unsigned flags, plat::ui::Point p) override;
  void OnLButtonDblClk(unsigned flags, plat::ui::Point p) override;
  void OnMButtonDown(unsigned flags, plat::ui::Point p) override;
  void OnMButtonUp(unsigned flags, plat::ui::Point p) override;
  void OnMButtonDblClk(unsigned flags, plat::ui::Point p) override;
  void OnRButtonDown(unsigned flags, plat::ui::Point p) override;
  void OnRButtonUp(unsigned flags, plat::ui::Point p) override;
  void OnRButtonDblClk(unsigned flags, plat::ui::Point p) override;
  void OnMouseMove(unsigned flags, plat::ui::Point p) override;
  void OnMouseWheel(unsigned flags, short delta, plat::ui::Point screen) override;
  void OnKeyDown(unsigned vk, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned vk, unsigned repeat, unsigned flags) override;

  // True for the key codes the listener hears about.
  static bool IsNotifiedKey(unsigned vk);
};
