// The image view: one plane of a PlaneImageContainer, or a 2 x 2 mosaic of
// up to four consecutive planes, rendered by a VisualizationController;
// ROI outlines over the image, the attributes as outlined text in the
// corners, and the display window changed by dragging with the left button.
//
// Rendering and painting are kept apart by two messages to the canvas
// window: WM_APP renders again (Redraw), WM_APP + 1 repaints what was
// rendered. Redraw requests made while a rendering is under way merge into
// one, run 50 ms after the current one is delivered. Delayed messages are
// timers of the canvas window: a canvas destroyed meanwhile gets none.
#pragma once
#include <string>
#include <vector>

#include "analysis/PlaneImageContainer.h"
#include "analysis/PlaneImageId.h"
#include "analysis/RoiInfoContainer.h"
#include "analysis/VisualizationController.h"
#include "analysis/VisualizationDisplayBitmap.h"
#include "analysis/views/Canvas.h"
#include "core/CriticalSection.h"
#include "core/image/DIB.h"
#include "core/image/FrameBuffer.h"
#include "platform/ui/paint.h"

// The double-buffering context of the painting: the window layer's memory
// context on the paint's painter, copied to it when released.
using MemDC = plat::ui::MemoryDc;

// 0 idle, 1 busy (a rendering started, not delivered yet), 2 pending
// (asked again while busy), -1 scheduled (a delayed WM_APP is on its way;
// behaves like idle).
enum ImageCanvasRedrawState : int {
  kRedrawIdle = 0,
  kRedrawBusy = 1,
  kRedrawPending = 2,
  kRedrawScheduled = -1,
};

class ImageCanvas : public Canvas,
                    public PlaneImageId,
                    public ICanvasNotify,
                    public IVisualizationControllerNotify {
 public:
  static constexpr unsigned kMessageRemakeImage = plat::ui::kWmApp;
  static constexpr unsigned kMessageRepaintImage = plat::ui::kWmApp + 1;

  ImageCanvas();
  ~ImageCanvas() override;

  // The view as a visible child without border, double-clicks on.
  bool CreateView(plat::ui::Window* parent, const plat::ui::Rect& rect, int id = 0);

  bool Redraw();

  void NotifyRedrawImage(int done, const DisplayBitmapHeader* header,
                         const FrameBuffer* pixels) override;

  void NotifyLButtonDown(Canvas* sender, unsigned flags, POINT point) override;
  void NotifyLButtonUp(Canvas* sender, unsigned flags, POINT point) override;
  void NotifyMouseMove(Canvas* sender, unsigned flags, POINT point) override;
  void NotifyLButtonDblClk(Canvas*, unsigned, POINT) override {}
  void NotifyMButtonDown(Canvas*, unsigned, POINT) override {}
  void NotifyMButtonUp(Canvas*, unsigned, POINT) override {}
  void NotifyMButtonDblClk(Canvas*, unsigned, POINT) override {}
  void NotifyRButtonDown(Canvas*, unsigned, POINT) override {}
  void NotifyRButtonUp(Canvas*, unsigned, POINT) override {}
  void NotifyRButtonDblClk(Canvas*, unsigned, POINT) override {}
  void NotifyMouseWheel(Canvas*, unsigned, uint16_t, POINT) override {}
  void NotifyKeyDown(Canvas*, unsigned, unsigned, unsigned) override {}
  void NotifyKeyUp(Canvas*, unsigned, unsigned, unsigned) override {}

  void OnCreate() override;
  void OnSize(int type, int cx, int cy) override;
  void OnPaint(plat::ui::Painter& painter) override;
  void OnMessage(unsigned msg, uintptr_t wparam, intptr_t lparam) override;

  // Overlay texts drawn by the next paints are appended here (tests, tools).
  void RecordOverlay(std::vector<plat::ui::TextRecord>* out) { m_overlay_records = out; }

  DisplayBitmapHeader m_display_header;
  FrameBuffer m_display_pixels;
  DIB m_display_image;
  CriticalSection m_image_lock;
  CriticalSection m_redraw_lock;
  int m_view_width;
  int m_view_height;
  VisualizationController* m_visualization_controller;
  int m_mosaic;
  bool m_dragging;
  POINT m_drag_point;
  POINT m_last_mouse_point;
  int m_redraw_state;
  RoiInfoContainer* m_roi_info_container;
  plat::ui::Colour m_roi_color;
  int m_drag_mode;
  // The Anonymous setting, handed over by the owner (read once at start).
  int m_anonymous;

 protected:
  void Repaint(int delay);
  // The delayed post: a timer of this window; when it fires it writes its
  // line and posts msg.
  void StartDelayedAction(unsigned msg, int delay);
  void DrawRoi(MemDC& dc, int x0, int y0, int cw, int ch, int index);
  void DrawOverlay(MemDC& dc);
  void DrawImageInfo(MemDC& dc, PlaneImage* plane);
  void DrawScanCondition(MemDC& dc, PlaneImage* plane);
  void DrawSubImageInfo(MemDC& dc, PlaneImage* plane, int cell);
  PlaneImageContainer* Planes() const;

 private:
  bool RedrawMosaic(PlaneImageContainer* planes);
  void OverlayLine(MemDC& dc, int x, int y, const std::string& text, unsigned align);
  int LineHeight(MemDC& dc);
  std::vector<plat::ui::TextRecord>* m_overlay_records = nullptr;
};
