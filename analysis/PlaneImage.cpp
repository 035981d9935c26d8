/*
 * Keeps the geometry, current frame and view state of one image plane and cuts the pixels of a ROI
 * out of it. CopyFromRawImage fills the geometry from a raw image and resets the view; the setters
 * then replace single values without recalculating the others. Both extraction methods read image
 * size and pixel size from this state, so these must describe the held pixels before a ROI is
 * requested. Each turns the ROI into a pixel position and size, reports that through `pixelRoi`,
 * and then lets BufferOperator2 read the pixels. The unrotated method refuses a ROI that reaches
 * the border, while the rotated one does not check.
 */
#include "analysis/PlaneImage.h"

#include <algorithm>
#include <cmath>

#include "core/Numeric.h"
#include "core/image/BufferOperator2.h"
#include "core/image/MaskBuffer.h"
#include "core/StringHelper.h"

namespace {

// Column and row of the pixel under the ROI's centre: millimetres from the
// plane centre are rounded, pixel positions truncated.
bool PixelCentre(const RoiInfo& roi, double xc, double yc, double psx, double psy, int* x, int* y) {
  // Millimetres need a pixel size: a negative one would mirror the ROI and
  // turn its size negative.
  const bool usableSize = psx > 0.0 && psy > 0.0;
  // One millimetre unit, for centre or size, is enough to need the pixel size. A ROI given wholly
  // in pixels passes even when the image has none.
  if ((roi.m_centerUnit == RoiInfo::kUnitMillimetre || roi.m_sizeUnit == RoiInfo::kUnitMillimetre) &&
      !usableSize)
    return false;
  if (roi.m_centerUnit == RoiInfo::kUnitMillimetre) {
    // Millimetre y grows upwards while rows grow downwards, hence the subtraction. With 511
    // columns and rows the centre is 255, so at 0.5 mm per pixel a ROI at (10, 10) mm lands on
    // column 275 and row 235.
    return RoundToIndex(roi.m_centerX / psx + xc, x) && RoundToIndex(yc - roi.m_centerY / psy, y);
  }
  return TruncateToIndex(roi.m_centerX, x) && TruncateToIndex(roi.m_centerY, y);
}

// Pixels from the rounded position `first` to the rounded position `last`,
// both ends counted.
bool PixelsBetween(double first, double last, int* count) {
  int a = 0;
  int b = 0;
  // Each end is rounded on its own before counting: 10.2 to 19.8 becomes 10 to 20 and gives 11
  // pixels. Reversed ends can give 0 or less, which the callers refuse with their `< 1` tests.
  if (!RoundToIndex(first, &a) || !RoundToIndex(last, &b)) return false;
  *count = b - a + 1;
  return true;
}

// The ROI as it was placed, in pixel units; its id and angle stay.
void SetPixelRoi(RoiInfo* pixelRoi, int32_t shape, int x, int y, int w, int h) {
  // The placed ROI is an optional result, so null just skips it.
  if (pixelRoi == nullptr) return;
  pixelRoi->m_shape = shape;
  pixelRoi->m_centerUnit = RoiInfo::kUnitPixel;
  pixelRoi->m_centerX = x;
  pixelRoi->m_centerY = y;
  pixelRoi->m_sizeUnit = RoiInfo::kUnitPixel;
  pixelRoi->m_width = w;
  pixelRoi->m_height = h;
}

}  // namespace

PlaneImage& PlaneImage::CopyFromRawImage(const RawImage& source) {
  CopyFrom(source);
  int columns = 0;
  int rows = 0;
  source.GetImageSize(columns, rows);
  m_plane_image_size[0] = columns;
  m_plane_image_size[1] = rows;
  source.GetFieldOfView(m_plane_field_of_view);
  source.GetImagePosition(m_plane_image_position);
  source.GetImageOrientation(m_plane_image_orientation);
  source.GetPixelSize(m_plane_pixel_size);
  // The view starts afresh so that pan and zoom of the previous image do not carry over. A field
  // of view of 0 stands until FitDisplayFieldOfView or SetViewFieldOfView sets one, and the pitch
  // below relies on the pixel size having been read above.
  m_view_center[0] = m_view_center[1] = 0.0;
  m_view_field_of_view[0] = m_view_field_of_view[1] = 0.0;
  m_view_pixel_pitch[0] = m_plane_pixel_size[0];
  m_view_pixel_pitch[1] = m_plane_pixel_size[1];
  ResetFrameIndex();
  m_planeImageId = source.m_rawImageId;
  return *this;
}

// --- geometry -----------------------------------------------------------------

void PlaneImage::GetImageSize(int& width, int& height) const {
  width = m_plane_image_size[0];
  height = m_plane_image_size[1];
}
// Size, pixel size and field of view are stored independently: changing one leaves the other two
// as they were, so a caller must keep them consistent.
void PlaneImage::SetImageSize(const int size[2]) {
  m_plane_image_size[0] = size[0];
  m_plane_image_size[1] = size[1];
}
// The index goes straight into the array: 0 is the width, 1 the height.
void PlaneImage::SetImageSizeAt(int index, int value) { m_plane_image_size[index] = value; }
int PlaneImage::GetImageSizeAt(int index) const { return m_plane_image_size[index]; }

void PlaneImage::SetImagePosition(const double position[3]) {
  std::copy(position, position + 3, m_plane_image_position);
}
void PlaneImage::SetImagePositionAt(int index, double value) { m_plane_image_position[index] = value; }
void PlaneImage::GetImagePosition(double position[3]) const {
  std::copy(m_plane_image_position, m_plane_image_position + 3, position);
}
double PlaneImage::GetImagePositionAt(int index) const { return m_plane_image_position[index]; }

void PlaneImage::SetImageOrientation(const double orientation[6]) {
  std::copy(orientation, orientation + 6, m_plane_image_orientation);
}
// Vector 0 is the row direction (elements 0 to 2), vector 1 the column direction (elements 3 to
// 5); vector 1 with index 2 therefore addresses element 5.
void PlaneImage::SetImageOrientationVector(int vector, const double direction[3]) {
  std::copy(direction, direction + 3, m_plane_image_orientation + vector * 3);
}
void PlaneImage::SetImageOrientationAt(int vector, int index, double value) {
  m_plane_image_orientation[vector * 3 + index] = value;
}
void PlaneImage::GetImageOrientation(double orientation[6]) const {
  std::copy(m_plane_image_orientation, m_plane_image_orientation + 6, orientation);
}
void PlaneImage::GetImageOrientationVector(int vector, double direction[3]) const {
  std::copy(m_plane_image_orientation + vector * 3, m_plane_image_orientation + vector * 3 + 3,
            direction);
}
double PlaneImage::GetImageOrientationAt(int vector, int index) const {
  return m_plane_image_orientation[vector * 3 + index];
}

void PlaneImage::SetPixelSize(const double size[2]) {
  m_plane_pixel_size[0] = size[0];
  m_plane_pixel_size[1] = size[1];
}
void PlaneImage::SetPixelSizeAt(int index, double value) { m_plane_pixel_size[index] = value; }
void PlaneImage::GetPixelSize(double size[2]) const {
  size[0] = m_plane_pixel_size[0];
  size[1] = m_plane_pixel_size[1];
}
double PlaneImage::GetPixelSizeAt(int index) const { return m_plane_pixel_size[index]; }

void PlaneImage::SetFieldOfView(const double size[2]) {
  m_plane_field_of_view[0] = size[0];
  m_plane_field_of_view[1] = size[1];
}
void PlaneImage::SetFieldOfViewAt(int index, double value) { m_plane_field_of_view[index] = value; }
void PlaneImage::GetFieldOfView(double size[2]) const {
  size[0] = m_plane_field_of_view[0];
  size[1] = m_plane_field_of_view[1];
}
double PlaneImage::GetFieldOfViewAt(int index) const { return m_plane_field_of_view[index]; }

// --- frames and labels ----------------------------------------------------------

int PlaneImage::NextFrame(int step) {
  // The sum is formed in 64 bits so that a large step cannot overflow. A step past the last frame
  // is ignored, not clamped: at index 8 of 10 frames, a step of 5 leaves the index at 8.
  const int64_t next = static_cast<int64_t>(m_frame_index) + step;
  if (next < m_numberOfFrames) m_frame_index = static_cast<int32_t>(next);
  return m_frame_index;
}

int PlaneImage::PreviousFrame(int step) {
  // Same rule towards the start: at index 2 a step of 5 would give -3, so the index stays 2.
  const int64_t previous = static_cast<int64_t>(m_frame_index) - step;
  if (previous >= 0) m_frame_index = static_cast<int32_t>(previous);
  return m_frame_index;
}

bool PlaneImage::GetOrientationLabels(const char** top, const char** bottom, const char** left,
                                      const char** right) const {
  *top = *bottom = *left = *right = nullptr;
  const double* row = m_plane_image_orientation;
  const double* column = m_plane_image_orientation + 3;
  bool columnPair = false;
  bool rowPair = false;
  // Only directions exactly along an axis get letters; a slightly oblique plane gets none for that
  // pair. Patient y grows towards the back, so a column direction of (0, 1, 0) runs from A at the
  // top to P at the bottom.
  if (column[0] == 0.0 && column[2] == 0.0) {
    if (column[1] == 1.0) {
      *top = "A";
      *bottom = "P";
      columnPair = true;
    } else if (column[1] == -1.0) {
      *top = "P";
      *bottom = "A";
      columnPair = true;
    }
  }
  // Patient x grows towards the patient's left, so a row direction of (1, 0, 0) has R on the left
  // edge and L on the right.
  if (row[1] == 0.0 && row[2] == 0.0) {
    if (row[0] == 1.0) {
      *left = "R";
      *right = "L";
      rowPair = true;
    } else if (row[0] == -1.0) {
      *left = "L";
      *right = "R";
      rowPair = true;
    }
  }
  // One pair may be set although the result is false, as for a coronal plane with row (1, 0, 0)
  // and column (0, 0, -1). A caller using the labels anyway must test each pointer for null.
  return columnPair && rowPair;
}

// --- view state -------------------------------------------------------------------

double PlaneImage::FitDisplayFieldOfView(const int viewSize[2]) {
  const int w = m_plane_image_size[0];
  const int h = m_plane_image_size[1];
  if (w <= 0 || h <= 0 || viewSize[0] <= 0 || viewSize[1] <= 0) {
    // Nothing to fit: the view keeps showing what it showed.
    return m_view_field_of_view[1];
  }
  // The smaller ratio makes the whole image fit. A 512 x 512 image with 0.5 mm pixels in a 1024 x
  // 768 view gives min(2, 1.5) = 1.5, hence a field of view of about 341.3 x 256 mm: the height is
  // filled exactly and the width has room to spare.
  const double scale = std::min(static_cast<double>(viewSize[0]) / w,
                                static_cast<double>(viewSize[1]) / h);
  m_view_field_of_view[0] = viewSize[0] * m_plane_pixel_size[0] / scale;
  m_view_field_of_view[1] = viewSize[1] * m_plane_pixel_size[1] / scale;
  return m_view_field_of_view[1];
}

void PlaneImage::GetViewCenter(double center[2]) const {
  center[0] = m_view_center[0];
  center[1] = m_view_center[1];
}
void PlaneImage::SetViewCenter(const double center[2]) {
  m_view_center[0] = center[0];
  m_view_center[1] = center[1];
}
void PlaneImage::GetViewFieldOfView(double size[2]) const {
  size[0] = m_view_field_of_view[0];
  size[1] = m_view_field_of_view[1];
}
void PlaneImage::SetViewFieldOfView(const double size[2]) {
  m_view_field_of_view[0] = size[0];
  m_view_field_of_view[1] = size[1];
}
void PlaneImage::GetViewPixelPitch(double pitch[2]) const {
  pitch[0] = m_view_pixel_pitch[0];
  pitch[1] = m_view_pixel_pitch[1];
}
void PlaneImage::SetViewPixelPitch(const double pitch[2]) {
  m_view_pixel_pitch[0] = pitch[0];
  m_view_pixel_pitch[1] = pitch[1];
}

// --- ROI extraction ------------------------------------------------------------------

bool PlaneImage::GetRoiBuffer(const RoiInfo& roi, BufferController* output, RoiInfo* pixelRoi,
                              bool list) const {
  if (output == nullptr) return false;
  const int W = m_plane_image_size[0];
  const int H = m_plane_image_size[1];
  // The centre lies between pixel indices when the count is even: 512 columns give 255.5.
  const double xc = (W - 1) / 2.0;
  const double yc = (H - 1) / 2.0;
  const double psx = m_plane_pixel_size[0];
  const double psy = m_plane_pixel_size[1];

  int x = 0;
  int y = 0;
  if (!PixelCentre(roi, xc, yc, psx, psy, &x, &y)) return false;

  if (roi.m_shape == RoiInfo::kShapeRectangle) {
    int w = 0;
    int h = 0;
    // The size is converted directly here, whereas the round and rotated paths count pixels
    // between rounded edges. The same millimetre width can therefore give a different pixel count.
    if (roi.m_sizeUnit == RoiInfo::kUnitMillimetre) {
      if (!RoundAwayToIndex(roi.m_width / psx, &w) || !RoundAwayToIndex(roi.m_height / psy, &h)) return false;
    } else if (!TruncateToIndex(roi.m_width, &w) || !TruncateToIndex(roi.m_height, &h)) {
      return false;
    }
    // Filled before the size and bounds checks, so the caller learns where the ROI would lie even
    // when it is refused below.
    SetPixelRoi(pixelRoi, RoiInfo::kShapeRectangle, x, y, w, h);
    if (w < 1 || h < 1) return false;  // no pixel to measure
    // Integer halving puts the centre pixel right of the middle for even widths: with x = 10, a
    // width of 5 covers columns 8 to 12 and a width of 4 covers 8 to 11. 64 bits keep the bounds
    // arithmetic from overflowing.
    const int64_t left = static_cast<int64_t>(x) - w / 2;
    const int64_t top = static_cast<int64_t>(y) - h / 2;
    // The bound is the last column and row: a ROI reaching them is refused.
    if (left < 0 || left + w >= W || top < 0 || top + h >= H) return false;
    const BufferOperator2 view(*this);
    return view.Crop(static_cast<int>(left), static_cast<int>(top), w, h, output);
  }

  // Every shape other than the rectangle is measured as a circle whose diameter comes from the
  // width alone; the ROI's height is not read.
  int d = 0;
  if (roi.m_sizeUnit == RoiInfo::kUnitMillimetre) {
    // Both edge pixels count: 20 mm centred on column 255 at 0.5 mm per pixel runs from 235 to
    // 275, which is 41 pixels and not 40.
    if (!PixelsBetween((roi.m_centerX - roi.m_width / 2.0) / psx + xc,
                       (roi.m_centerX + roi.m_width / 2.0) / psx + xc, &d)) {
      return false;
    }
  } else if (!TruncateToIndex(roi.m_width, &d)) {
    return false;
  }
  SetPixelRoi(pixelRoi, roi.m_shape, x, y, d, d);
  if (d < 1) return false;  // checked before a mask is made
  MaskBuffer mask;
  if (mask.CreateEllipse(d, d) == nullptr) return false;
  // Placement and bounds use the dimensions the mask reports, since the mask is what gets laid
  // over the image.
  const int mw = mask.GetWidth();
  const int mh = mask.GetHeight();
  const int64_t left = static_cast<int64_t>(x) - mw / 2;
  const int64_t top = static_cast<int64_t>(y) - mh / 2;
  if (left < 0 || left + mw >= W || top < 0 || top + mh >= H) return false;
  const BufferOperator2 view(*this);
  // `list` matters only on this masked path; a rectangle is cropped the same way whatever its
  // value.
  if (list) return view.ExtractMasked(static_cast<int>(left), static_cast<int>(top), &mask, output);
  return view.CopyMasked(static_cast<int>(left), static_cast<int>(top), &mask, output);
}

bool PlaneImage::GetRotatedRoiBuffer(const RoiInfo& roi, double angle, BufferController* output,
                                     RoiInfo* pixelRoi) const {
  // The rotation comes from the `angle` parameter; the angle stored in the ROI is not consulted
  // here.
  if (roi.m_shape != RoiInfo::kShapeRectangle || output == nullptr) return false;
  const int W = m_plane_image_size[0];
  const int H = m_plane_image_size[1];
  const double xc = (W - 1) / 2.0;
  const double yc = (H - 1) / 2.0;
  const double psx = m_plane_pixel_size[0];
  const double psy = m_plane_pixel_size[1];

  int x = 0;
  int y = 0;
  if (!PixelCentre(roi, xc, yc, psx, psy, &x, &y)) return false;

  int w = 0;
  int h = 0;
  if (roi.m_sizeUnit == RoiInfo::kUnitMillimetre) {
    // Columns and rows between the rounded edges, both ends counted.
    if (!PixelsBetween((roi.m_centerX - roi.m_width / 2.0) / psx + xc,
                       (roi.m_centerX + roi.m_width / 2.0) / psx + xc, &w) ||
        !PixelsBetween(yc - (roi.m_centerY + roi.m_height / 2.0) / psy,
                       yc - (roi.m_centerY - roi.m_height / 2.0) / psy, &h)) {
      return false;
    }
  } else if (!TruncateToIndex(roi.m_width, &w) || !TruncateToIndex(roi.m_height, &h)) {
    return false;
  }
  SetPixelRoi(pixelRoi, RoiInfo::kShapeRectangle, x, y, w, h);
  if (w < 1 || h < 1) return false;  // no sample to measure
  // No bounds check: samples outside the image come back marked.
  const BufferOperator2 view(*this);
  // The corner passed is that of the unrotated rectangle, found with the same integer halving as
  // in GetRoiBuffer; the angle is handed over separately.
  return view.SampleRotated(x - w / 2, y - h / 2, w, h, angle, output);
}
