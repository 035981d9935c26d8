// Renders the planes of a PlaneImageContainer for the image views: for one
// request it looks the plane up, resamples one frame into a frame of the
// view's size (zoom and pan from the plane's view fields), windows it into a
// display bitmap and hands the bitmap to the requester. It also pages
// through the planes and changes the window of the current plane or of all
// planes. The container is not owned.
#pragma once
#include <cstdint>

#include "analysis/PlaneImage.h"
#include "analysis/PlaneImageContainer.h"
#include "analysis/VisualizationDisplayBitmap.h"
#include "analysis/VisualizationResample.h"
#include "core/image/FrameBuffer.h"

class VisualizationControllerId {
 public:
  VisualizationControllerId() = default;
  virtual ~VisualizationControllerId() = default;

  int32_t m_visualizationControllerId = 0;  // not read
};

class VisualizationController : public VisualizationControllerId {
 public:
  // One display request; a null plane is looked up by id.
  struct DisplayRequest {
    PlaneImage* plane = nullptr;
    int32_t planeId = 0;
    int32_t frameIndex = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    IVisualizationControllerNotify* listener = nullptr;
  };

  VisualizationController() = default;
  ~VisualizationController() override = default;
  VisualizationController(const VisualizationController&) = delete;
  VisualizationController& operator=(const VisualizationController&) = delete;

  // Renders synchronously; the listener (may be null) is told before the
  // call returns: the plane id, header and 32-bit pixels, or (0, null, null)
  // when no bitmap could be made. Always true.
  bool CreateDisplayImage(int planeId, int frameIndex, int viewWidth, int viewHeight,
                          IVisualizationControllerNotify* listener);
  void CreateDisplayImageBody(const DisplayRequest& request);

  // Resamples frame `frameIndex` of the plane into a viewWidth x viewHeight
  // frame of the plane's frame type and sets its outside value; sets the
  // plane's view pixel pitch. `output` may be null (a heap frame is made,
  // which the caller owns) or a frame that is filled (re-shaped in place when
  // its size differs). Null for an invalid frame index, a view size below 1,
  // a plane whose pixels do not match its image size, or no memory.
  FrameBuffer* ResamplePlane(FrameBuffer* output, PlaneImage* plane, int frameIndex,
                             int viewWidth, int viewHeight);

  // Page to the next or previous plane; return the current plane id.
  int SelectNextImage();
  int SelectPreviousImage();

  // Centre or width of window entry 0 of the current plane, or of every
  // plane when all planes is set.
  void SetWindowLevel(double center);
  void SetWindowWidth(double width);

  int GetPlaneCount();

  void SetPlaneImageContainer(PlaneImageContainer* container) { m_plane_image_container = container; }
  PlaneImageContainer* GetPlaneImageContainer() const { return m_plane_image_container; }
  void SetAllPlanes(bool all) { m_all_planes = all; }
  bool GetAllPlanes() const { return m_all_planes; }
  void SetInterpolationMode(InterpolationMode mode) { m_interpolation_mode = mode; }
  InterpolationMode GetInterpolationMode() const { return m_interpolation_mode; }
  void SetPageFactors(int columns, int rows) {
    m_page_factors[0] = columns;
    m_page_factors[1] = rows;
  }
  int GetPageStart() const { return m_page_start; }
  void SetCurrentPlaneId(int id) { m_current_plane_id = id; }
  int GetCurrentPlaneId() const { return m_current_plane_id; }

 private:
  enum class WindowField { kCenter, kWidth };
  void SetWindowField(WindowField field, double value);

  bool m_all_planes = false;
  InterpolationMode m_interpolation_mode = kInterpolationBilinear;
  int32_t m_page_factors[2] = {1, 1};
  int32_t m_page_start = 0;
  int32_t m_current_plane_id = 0;
  PlaneImageContainer* m_plane_image_container = nullptr;
};
