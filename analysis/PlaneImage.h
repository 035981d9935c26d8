// A decoded image prepared for display and ROI measurement. It keeps its own
// display geometry (image size, field of view, position, orientation, pixel
// size), the state of its view (centre, field of view and pixel pitch of the
// view) and the frame shown; the geometry accessors of RawImage read and
// write these fields instead of the values decoded from the file.
//
// Plane coordinates are millimetres from the plane centre, x to the right
// and y upward: the centre of pixel (c, r) of a W x H plane lies at
// ((c - (W - 1) / 2) x pixel width, ((H - 1) / 2 - r) x pixel height).
#pragma once
#include <cstdint>

#include "analysis/PlaneImageId.h"
#include "analysis/RoiInfo.h"
#include "core/image/BufferController.h"
#include "dicom/image/RawImage.h"

class PlaneImage : public RawImage, public PlaneImageId {
 public:
  PlaneImage() = default;
  ~PlaneImage() override = default;

  // Deep copy of the image (pixels, attributes, windows, lookup tables) plus
  // the display geometry; the view centre and field of view start at 0, the
  // view pixel pitch at the pixel size, the frame index at 0, and the plane
  // id takes the source's raw image id until a container issues one.
  PlaneImage& CopyFromRawImage(const RawImage& source);

  // --- geometry of the plane (overrides) --------------------------------------
  void GetImageSize(int& width, int& height) const override;
  void SetImagePosition(const double position[3]) override;
  void SetImagePositionAt(int index, double value) override;
  void GetImagePosition(double position[3]) const override;
  double GetImagePositionAt(int index) const override;
  void SetImageOrientation(const double orientation[6]) override;
  void SetImageOrientationVector(int vector, const double direction[3]) override;
  void SetImageOrientationAt(int vector, int index, double value) override;
  void GetImageOrientation(double orientation[6]) const override;
  void GetImageOrientationVector(int vector, double direction[3]) const override;
  double GetImageOrientationAt(int vector, int index) const override;
  void SetPixelSize(const double size[2]) override;
  void SetPixelSizeAt(int index, double value) override;
  void GetPixelSize(double size[2]) const override;
  double GetPixelSizeAt(int index) const override;
  void SetFieldOfView(const double size[2]) override;
  void SetFieldOfViewAt(int index, double value) override;
  void GetFieldOfView(double size[2]) const override;
  double GetFieldOfViewAt(int index) const override;

  // --- the plane's own operations ---------------------------------------------
  virtual void ResetFrameIndex() { m_frame_index = 0; }
  virtual void SetFrameIndex(int index) { m_frame_index = index; }  // unchecked
  virtual int GetFrameIndex() const { return m_frame_index; }
  // Moves by step only when the new index is below the number of frames
  // (next) or not negative (previous); returns the index afterwards.
  virtual int NextFrame(int step);
  virtual int PreviousFrame(int step);
  // Edge labels "A", "P", "R", "L" (top, bottom, left, right) for exactly
  // axial directions; an edge pair left unknown stays null. True only when
  // both pairs were found.
  virtual bool GetOrientationLabels(const char** top, const char** bottom, const char** left,
                                    const char** right) const;
  virtual void SetImageSize(const int size[2]);
  virtual void SetImageSizeAt(int index, int value);
  virtual int GetImageSizeAt(int index) const;

  // Sets the view field of view so that the whole plane fits a view of this
  // many pixels; returns its height (mm).
  double FitDisplayFieldOfView(const int viewSize[2]);

  // View state, read and written by the display path.
  void GetViewCenter(double center[2]) const;
  void SetViewCenter(const double center[2]);
  void GetViewFieldOfView(double size[2]) const;
  void SetViewFieldOfView(const double size[2]);
  void GetViewPixelPitch(double pitch[2]) const;
  void SetViewPixelPitch(const double pitch[2]);

  // Copies the pixels under the ROI into `output` (the first frame). A
  // rectangle is cropped (a block); a circle is masked by its inscribed
  // ellipse and becomes, with `list` true, one row of the pixels inside, or
  // with `list` false a mask-sized block whose outside elements are left as
  // they were. `pixelRoi`, when given, receives the ROI in pixel units. False
  // (output untouched) for a ROI that does not lie inside the image: the
  // last column and the last row count as outside.
  bool GetRoiBuffer(const RoiInfo& roi, BufferController* output, RoiInfo* pixelRoi,
                    bool list) const;

  // Samples the rectangle rotated by `angle` degrees about its centre with
  // bilinear interpolation; samples outside the image are -DBL_MAX. A circle
  // is refused.
  bool GetRotatedRoiBuffer(const RoiInfo& roi, double angle, BufferController* output,
                           RoiInfo* pixelRoi) const;

 private:
  int32_t m_plane_image_size[2] = {0, 0};
  double m_plane_field_of_view[2] = {0.0, 0.0};
  double m_plane_image_position[3] = {0.0, 0.0, 0.0};
  double m_plane_image_orientation[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  double m_plane_pixel_size[2] = {1.0, 1.0};
  double m_view_center[2] = {0.0, 0.0};
  double m_view_field_of_view[2] = {0.0, 0.0};
  double m_view_pixel_pitch[2] = {1.0, 1.0};
  int32_t m_frame_index = 0;
};
