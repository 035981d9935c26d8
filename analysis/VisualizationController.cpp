/*
 * Turns a stored plane into a bitmap of the view's size and keeps track of the current plane and
 * page. A request is looked up in the container, one frame is resampled into a buffer of the
 * plane's own frame type, and windowing turns that into 32-bit words for the listener. All of this
 * runs inside the CreateDisplayImage call. The selection and window setters only change state,
 * which shows at the next display request.
 */
#include "analysis/VisualizationController.h"

#include <algorithm>
#include <new>

#include "core/DebugLog.h"
QUINTARA_LOG_SOURCE("VisualizationController.cpp");
bool VisualizationController::CreateDisplayImage(int planeId, int frameIndex, int viewWidth,
                                                 int viewHeight,
                                                 IVisualizationControllerNotify* listener) {
  DEBUG_LOG("called", "VisualizationController::CreateDisplayImage");
  DisplayRequest request;
  request.planeId = planeId;
  request.frameIndex = frameIndex;
  request.viewWidth = viewWidth;
  request.viewHeight = viewHeight;
  request.listener = listener;
  // The listener is called before this returns, and the result is true even when there was nothing
  // to show.
  CreateDisplayImageBody(request);
  return true;
}

void VisualizationController::CreateDisplayImageBody(const DisplayRequest& request) {
  DEBUG_LOG("called", "VisualizationController::CreateDisplayImageBody");
  IVisualizationControllerNotify* listener = request.listener;
  auto nothing = [listener] {
    // Id 0 is never issued by the container, so with the null pointers it tells the listener that
    // there is no image.
    if (listener != nullptr) listener->NotifyRedrawImage(0, nullptr, nullptr);
  };
  if (m_plane_image_container == nullptr || m_plane_image_container->GetCount() == 0) {
    nothing();
    return;
  }
  PlaneImage* plane = request.plane;
  int planeId = request.planeId;
  // A plane given in the request wins over the id, and its own id is then the one reported.
  if (plane != nullptr) {
    planeId = plane->m_planeImageId;
  } else {
    plane = m_plane_image_container->GetPlaneImage(planeId);
  }
  // A view without pixels has no bitmap to show.
  if (plane == nullptr || request.viewWidth < 1 || request.viewHeight < 1) {
    nothing();
    return;
  }

  FrameBuffer resampled;
  resampled.Allocate(plane->GetFrameType(), request.viewWidth, request.viewHeight, 1);
  // An invalid frame index leaves the frame zero-filled; it is shown as such.
  ResamplePlane(&resampled, plane, request.frameIndex, request.viewWidth, request.viewHeight);

  FrameBuffer display;
  display.SetPixelType(PixelType::UInt32);
  // Rows are padded to a multiple of four pixels: a width of 510 gives 512, while 512 stays. The
  // header still receives the unpadded view width.
  const int paddedWidth = (request.viewWidth + 3) / 4 * 4;
  // The qualified call picks the base class's Allocate, which takes an element size in bytes
  // instead of a frame type.
  uint8_t* words = display.BufferAllocator::Allocate(4, paddedWidth, request.viewHeight, 1);
  display.SetFrameType(5);
  if (words == nullptr || resampled.GetData() == nullptr) {
    nothing();
    return;
  }
  // Frame types the windowing does not know (32-bit grey) write no pixels
  // and no header: they show as a black bitmap of the view's size.
  DisplayBitmapHeader header;
  FillDisplayBitmapHeader(&header, request.viewWidth, request.viewHeight);
  ApplyDisplayWindow(&header, reinterpret_cast<uint32_t*>(words), resampled.GetData(),
                     request.viewWidth, request.viewHeight, plane, resampled.GetOutsideValue());
  // Header and bitmap are locals of this call, so a listener that needs them later must copy them
  // before it returns.
  if (listener != nullptr) listener->NotifyRedrawImage(planeId, &header, &display);
}

// Scales one frame into `output`, or into a new buffer that the caller must delete when `output`
// is null. It returns null, with the target's pixels unwritten, when the plane, frame index, view
// size or pixel block does not fit.
FrameBuffer* VisualizationController::ResamplePlane(FrameBuffer* output, PlaneImage* plane,
                                                    int frameIndex, int viewWidth,
                                                    int viewHeight) {
  if (plane == nullptr) return nullptr;
  const int frames = plane->m_numberOfFrames;
  if (frames <= 0 || frameIndex < 0 || frameIndex >= frames) return nullptr;
  if (viewWidth < 1 || viewHeight < 1) return nullptr;

  int W = 0;
  int H = 0;
  plane->GetImageSize(W, H);
  // The kernels read W x H elements of the frame: the block must hold them.
  const FrameType frameType = plane->GetFrameType();
  const PixelType pixelType = FrameTypeToPixelType(frameType);
  const int elementSize = GetPixelTypeSize(pixelType);
  // The size from GetImageSize is display geometry and can be set apart from the pixel block, and
  // the frame count is likewise a separate attribute. Comparing both with the block's real
  // dimensions and element size keeps the kernels from reading past its end.
  if (plane->GetData() == nullptr || W != plane->GetWidth() || H != plane->GetHeight() ||
      frameIndex >= plane->GetDepth() || elementSize <= 0 ||
      plane->GetElementSize() != elementSize) {
    return nullptr;
  }

  double fieldOfView[2];
  plane->GetFieldOfView(fieldOfView);
  double viewCenter[2];
  plane->GetViewCenter(viewCenter);
  double viewFieldOfView[2];
  plane->GetViewFieldOfView(viewFieldOfView);
  // Millimetres per view pixel: a view field of 256 mm across 512 pixels gives 0.5. The pitch is
  // stored in the plane, so resampling also changes the plane's view state.
  const double pitch[2] = {viewFieldOfView[0] / viewWidth, viewFieldOfView[1] / viewHeight};
  plane->SetViewPixelPitch(pitch);

  bool made = false;
  if (output == nullptr) {
    output = new (std::nothrow) FrameBuffer();
    if (output == nullptr) return nullptr;
    made = true;
  }
  // A buffer that already has the right shape is reused without a new allocation.
  if (output->GetData() == nullptr || output->GetWidth() != viewWidth ||
      output->GetHeight() != viewHeight || output->GetFrameType() != frameType ||
      output->GetElementSize() != elementSize) {
    // Re-shaped in place: a frame handed in is never deleted here, since it
    // may live on the caller's stack.
    if (output->Allocate(frameType, viewWidth, viewHeight, 1) == nullptr) {
      if (made) delete output;
      return nullptr;
    }
  }

  // The cast comes first so that the whole product is 64-bit: frame 300 of 2048 x 2048 two-byte
  // pixels starts at byte 2516582400, beyond a 32-bit int.
  const uint8_t* source = plane->GetData() + static_cast<int64_t>(frameIndex) * W * H * elementSize;
  uint8_t* target = output->GetData();
  const double FW = fieldOfView[0];
  const double FH = fieldOfView[1];
  const double VW = viewFieldOfView[0];
  const double VH = viewFieldOfView[1];
  const double cx = viewCenter[0];
  const double cy = viewCenter[1];
  const int w = viewWidth;
  const int h = viewHeight;
  const InterpolationMode mode = m_interpolation_mode;
  // The frame type picks the element type the kernel works in. Each grey case records the lowest
  // value of its type as the outside value, which CreateDisplayImageBody passes on to the
  // windowing.
  switch (frameType) {
    case 2:
      ResampleWithMode(mode, reinterpret_cast<const int16_t*>(source), W, H, FW, FH, 0.0, 0.0,
                       reinterpret_cast<int16_t*>(target), w, h, VW, VH, cx, cy);
      output->SetOutsideValue(-32768);
      break;
    case 3:
      ResampleWithMode(mode, reinterpret_cast<const uint16_t*>(source), W, H, FW, FH, 0.0, 0.0,
                       reinterpret_cast<uint16_t*>(target), w, h, VW, VH, cx, cy);
      output->SetOutsideValue(0);
      break;
    case 0:
      ResampleWithMode(mode, reinterpret_cast<const int8_t*>(source), W, H, FW, FH, 0.0, 0.0,
                       reinterpret_cast<int8_t*>(target), w, h, VW, VH, cx, cy);
      output->SetOutsideValue(-128);
      break;
    case 1:
      ResampleWithMode(mode, source, W, H, FW, FH, 0.0, 0.0, target, w, h, VW, VH, cx, cy);
      output->SetOutsideValue(0);
      break;
    case kFrameTypeRgb24:
      // Colour is resampled bilinearly whatever interpolation mode is set, and no outside value is
      // recorded.
      ResampleRgbBilinear(source, W, H, FW, FH, 0.0, 0.0, target, w, h, VW, VH, cx, cy);
      break;
    default:
      break;
  }
  return output;
}

// Steps to the following plane and returns the current id, which is unchanged at the last plane.
// An unknown current id has index -1, so the step lands on the first plane.
int VisualizationController::SelectNextImage() {
  if (m_plane_image_container == nullptr) return m_current_plane_id;
  const int n = m_page_factors[0] * m_page_factors[1];
  const int count = m_plane_image_container->GetCount();
  const int next = m_plane_image_container->GetPlaneImageIndex(m_current_plane_id) + 1;
  if (next >= count) return m_current_plane_id;
  PlaneImage* plane = m_plane_image_container->GetPlaneImageByIndex(next);
  if (plane != nullptr) {
    m_current_plane_id = plane->m_planeImageId;
    // A newly selected plane opens at its first frame, so returning to a plane does not restore
    // the frame last shown there.
    plane->ResetFrameIndex();
  }
  const int pageLast = std::min(m_page_start + n - 1, count);
  // The page slides just far enough to make the plane its last entry. With four places and a start
  // of 0 it covers indices 0 to 3; moving to index 4 makes the start 1.
  if (next > pageLast) m_page_start = next - n + 1;
  return m_current_plane_id;
}

int VisualizationController::SelectPreviousImage() {
  if (m_plane_image_container == nullptr) return m_current_plane_id;
  // An unknown current id gives -2 here, so the selection stays as it is, unlike in
  // SelectNextImage.
  const int previous = m_plane_image_container->GetPlaneImageIndex(m_current_plane_id) - 1;
  if (previous < 0) return m_current_plane_id;
  PlaneImage* plane = m_plane_image_container->GetPlaneImageByIndex(previous);
  if (plane != nullptr) {
    m_current_plane_id = plane->m_planeImageId;
    plane->ResetFrameIndex();
  }
  // The page moves back only when the plane lies before it: with a start of 1, index 0 makes the
  // start 0, while index 2 leaves it.
  m_page_start = std::min(m_page_start, previous);
  return m_current_plane_id;
}

// Writes the value unchecked into the first window of the current plane, or of all planes when
// m_all_planes is set. Planes without a window are skipped, and further windows in a list keep
// their values.
void VisualizationController::SetWindowField(WindowField field, double value) {
  if (m_plane_image_container == nullptr) return;
  auto apply = [field, value](PlaneImage* plane) {
    if (plane == nullptr || plane->m_windowList.empty() || !plane->m_windowList[0]) return;
    if (field == WindowField::kCenter) {
      plane->m_windowList[0]->m_center = value;
    } else {
      plane->m_windowList[0]->m_width = value;
    }
  };
  if (!m_all_planes) {
    apply(m_plane_image_container->GetPlaneImage(m_current_plane_id));
    return;
  }
  const int count = m_plane_image_container->GetCount();
  // The container locks each call separately, not the loop; should it be cleared meanwhile, the
  // lookup gives null and the lambda skips it.
  for (int i = 0; i < count; ++i) apply(m_plane_image_container->GetPlaneImageByIndex(i));
}

void VisualizationController::SetWindowLevel(double center) {
  SetWindowField(WindowField::kCenter, center);
}

void VisualizationController::SetWindowWidth(double width) {
  SetWindowField(WindowField::kWidth, width);
}

int VisualizationController::GetPlaneCount() {
  // Without a container the count is 0, the same as for an empty one.
  if (m_plane_image_container == nullptr) return 0;
  return m_plane_image_container->GetCount();
}
