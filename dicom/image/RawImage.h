// One decoded DICOM image as the application holds it: the pixel frames (the
// FrameBuffer base, one plane per frame) together with the attributes that
// display and measurement need, the derived geometry and the windows and
// lookup tables that came with the file.
//
// Every attribute is reached through a virtual accessor so that a derived
// image (a display plane) can answer with its own geometry; the operations
// that compute something (image centre, default window, date and time texts)
// go through those accessors too.
//
// Lengths are millimetres as DICOM gives them. Texts are Shift-JIS bytes.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/image/FrameBuffer.h"
#include "dicom/image/RawImageId.h"
#include "dicom/image/RawImageLut.h"
#include "dicom/image/RawImageWindow.h"

// Applies a 3 x 4 affine matrix (row 0 gives x, row 1 y, row 2 z; column 3
// is the translation) to a point. Components within +-2^-23 become exactly 0,
// so that rounding noise never shows as a tiny offset.
std::array<double, 3> TransformPoint(const double (&matrix)[3][4],
                                     const std::array<double, 3>& point);

class RawImage : public RawImageId, public FrameBuffer {
 public:
  RawImage();
  ~RawImage() override;
  RawImage(const RawImage&) = delete;
  RawImage& operator=(const RawImage&) = delete;

  // Deep copy of the pixels, attributes, windows and lookup tables. The
  // palette is not copied: it is only needed while decoding.
  RawImage& CopyFrom(const RawImage& source);

  // Rewrites the first window from the bit depth (8-bit images), the first
  // window itself (when its width is at least 1) or the value range; the
  // explanation becomes empty and the current window index stays.
  void ResetDefaultWindow();

  // "YYYY/MM/DD" and "hh:mm:ss"; empty when the value is empty. A value too
  // short for the form is returned as stored.
  std::string GetStudyDateText() const;
  std::string GetStudyTimeText() const;

  // Patient position "HFS" or "FFS", letters compared without case.
  bool IsSupinePosition() const;

  // The palette entry with exactly this name ("red", "green", "blue"), or null.
  RawImageLut* GetPalette(const std::string& name) const;

  // Grows the window list to n entries (it never shrinks).
  void EnsureWindowCount(size_t n);

  // --- virtual accessors ----------------------------------------------------
  virtual void GetImageSize(int& columns, int& rows) const;

  virtual void SetPixelSpacing(const double spacing[2]);
  virtual void SetPixelSpacingAt(int index, double value);
  virtual void GetPixelSpacing(double spacing[2]) const;
  virtual double GetPixelSpacingAt(int index) const;

  virtual void SetReconstructionDiameter(double value) { m_reconstructionDiameter = value; }
  virtual double GetReconstructionDiameter() const { return m_reconstructionDiameter; }
  virtual void SetSliceLocation(double value) { m_sliceLocation = value; }
  virtual double GetSliceLocation() const { return m_sliceLocation; }
  virtual void SetSliceThickness(double value) { m_sliceThickness = value; }
  virtual double GetSliceThickness() const { return m_sliceThickness; }
  virtual void SetGantryDetectorTilt(double value) { m_gantryDetectorTilt = value; }
  virtual double GetGantryDetectorTilt() const { return m_gantryDetectorTilt; }

  // Computes the image centre in patient coordinates from the pixel spacing,
  // the image size, the image position and orientation (all read through the
  // getters), and the display centre from it and the patient position.
  virtual void UpdateImageCenterPosition();
  virtual void SetImageCenterPosition(const double position[3]);
  virtual void SetImageCenterPositionAt(int index, double value);
  virtual void GetImageCenterPosition(double position[3]) const;
  virtual double GetImageCenterPositionAt(int index) const;

  // The getters subtract the table height from y when the table height
  // correction is set; the stored values never change.
  virtual void SetDisplayCenterPosition(const double position[3]);
  virtual void SetDisplayCenterPositionAt(int index, double value);
  virtual void GetDisplayCenterPosition(double position[3]) const;
  virtual double GetDisplayCenterPositionAt(int index) const;

  virtual void SetImagePosition(const double position[3]);
  virtual void SetImagePositionAt(int index, double value);
  virtual void GetImagePosition(double position[3]) const;
  virtual double GetImagePositionAt(int index) const;

  // Row direction x, y, z, then column direction x, y, z; vector 0 is the
  // row direction, 1 the column direction.
  virtual void SetImageOrientation(const double orientation[6]);
  virtual void SetImageOrientationVector(int vector, const double direction[3]);
  virtual void SetImageOrientationAt(int vector, int index, double value);
  virtual void GetImageOrientation(double orientation[6]) const;
  virtual void GetImageOrientationVector(int vector, double direction[3]) const;
  virtual double GetImageOrientationAt(int vector, int index) const;

  virtual void SetPixelSize(const double size[2]);
  virtual void SetPixelSizeAt(int index, double value);
  virtual void GetPixelSize(double size[2]) const;
  virtual double GetPixelSizeAt(int index) const;

  virtual void SetPixelAspectRatio(const int ratio[2]);
  virtual void SetPixelAspectRatioAt(int index, int value);
  // The second value divided by the first.
  virtual double GetPixelAspectRatioValue() const;
  virtual void GetPixelAspectRatio(int ratio[2]) const;
  virtual int GetPixelAspectRatioAt(int index) const;

  virtual void SetFieldOfView(const double size[2]);
  virtual void SetFieldOfViewAt(int index, double value);
  virtual void GetFieldOfView(double size[2]) const;
  virtual double GetFieldOfViewAt(int index) const;

  virtual void SetPatientName(const std::string& value) { m_patientName = value; }
  virtual std::string GetPatientName() const { return m_patientName; }
  virtual void SetPatientId(const std::string& value) { m_patientId = value; }
  virtual std::string GetPatientId() const { return m_patientId; }
  virtual void SetPatientSex(int value) { m_patientSex = value; }
  virtual int GetPatientSex() const { return m_patientSex; }
  virtual void SetStudyDate(const std::string& value) { m_studyDate = value; }
  virtual std::string GetStudyDate() const { return m_studyDate; }
  virtual void SetStudyTime(const std::string& value) { m_studyTime = value; }
  virtual std::string GetStudyTime() const { return m_studyTime; }
  virtual void SetStudyId(const std::string& value) { m_studyId = value; }
  virtual std::string GetStudyId() const { return m_studyId; }
  virtual void SetSeriesNumber(int value) { m_seriesNumber = value; }
  virtual int GetSeriesNumber() const { return m_seriesNumber; }
  virtual void SetInstanceNumber(int value) { m_instanceNumber = value; }
  virtual int GetInstanceNumber() const { return m_instanceNumber; }
  virtual void SetPatientPosition(const std::string& value) { m_patientPosition = value; }
  virtual std::string GetPatientPosition() const { return m_patientPosition; }
  virtual void SetBodyPartExamined(const std::string& value) { m_bodyPartExamined = value; }
  virtual std::string GetBodyPartExamined() const { return m_bodyPartExamined; }
  virtual void SetKvp(double value) { m_kvp = value; }
  virtual double GetKvp() const { return m_kvp; }
  virtual void SetExposureTime(int value) { m_exposureTime = value; }
  virtual int GetExposureTime() const { return m_exposureTime; }
  virtual void SetXRayTubeCurrent(int value) { m_xRayTubeCurrent = value; }
  virtual int GetXRayTubeCurrent() const { return m_xRayTubeCurrent; }
  virtual void SetTableHeight(double value) { m_tableHeight = value; }
  virtual double GetTableHeight() const { return m_tableHeight; }
  virtual void SetTableHeightCorrection(bool value) { m_tableHeightCorrection = value; }
  // The flag as a double, 0 or 1.
  virtual double GetTableHeightCorrection() const { return m_tableHeightCorrection ? 1.0 : 0.0; }
  virtual int GetScanningSequenceCount() const {
    return static_cast<int>(m_scanningSequence.size());
  }
  // Grows the list with empty texts to index + 1 first.
  virtual void SetScanningSequence(const std::string& value, int index);
  virtual std::string GetScanningSequence(int index) const;
  virtual void SetSequenceName(const std::string& value) { m_sequenceName = value; }
  virtual std::string GetSequenceName() const { return m_sequenceName; }
  virtual void SetMrAcquisitionType(const std::string& value) { m_mrAcquisitionType = value; }
  virtual std::string GetMrAcquisitionType() const { return m_mrAcquisitionType; }
  virtual void SetSpacingBetweenSlices(double value) { m_spacingBetweenSlices = value; }
  virtual double GetSpacingBetweenSlices() const { return m_spacingBetweenSlices; }
  virtual void SetSpacingBetweenSlices2(double value) { m_spacingBetweenSlices2 = value; }
  virtual double GetSpacingBetweenSlices2() const { return m_spacingBetweenSlices2; }
  virtual void SetEchoTime(double value) { m_echoTime = value; }
  virtual double GetEchoTime() const { return m_echoTime; }
  virtual void SetEchoTrainLength(int value) { m_echoTrainLength = value; }
  virtual int GetEchoTrainLength() const { return m_echoTrainLength; }
  virtual void SetViewPosition(const std::string& value) { m_viewPosition = value; }
  virtual std::string GetViewPosition() const { return m_viewPosition; }
  virtual void SetPatientOrientation(const std::string& value) { m_patientOrientation = value; }
  virtual std::string GetPatientOrientation() const { return m_patientOrientation; }
  virtual void SetAccessionNumber(const std::string& value) { m_accessionNumber = value; }
  virtual std::string GetAccessionNumber() const { return m_accessionNumber; }

  // --- members ----------------------------------------------------------------
  // The loader writes the pixel description, the codes, the rescale, the
  // number of frames, the modality and the lists directly; the display path
  // reads the lists and window indexes directly.
  int m_sopClassIndex = -1;          // SopClassIndex
  int m_transferSyntaxCode = -1;     // TransferSyntaxCode
  double m_pixelSpacing[2] = {0.0, 0.0};
  double m_reconstructionDiameter = 0.0;
  double m_sliceLocation = 0.0;
  double m_sliceThickness = 0.0;
  double m_gantryDetectorTilt = 0.0;  // degrees
  double m_rescaleIntercept = 0.0;
  double m_rescaleSlope = 1.0;
  int m_numberOfFrames = 1;
  RawImageLutList m_modalityLutList;
  RawImageLutList m_voiLutList;
  int m_voiLutIndex = -1;  // 0 when decoding found a VOI LUT
  std::vector<std::unique_ptr<RawImageWindow>> m_windowList;
  int m_currentWindowIndex = 0;
  double m_imageCenterPosition[3] = {0.0, 0.0, 0.0};
  double m_imagePosition[3] = {0.0, 0.0, 0.0};
  double m_imageOrientation[6] = {1.0, 0.0, 0.0, 0.0, -1.0, 0.0};
  double m_pixelSize[2] = {1.0, 1.0};
  double m_fieldOfView[2] = {0.0, 0.0};
  double m_tableHeight = 0.0;
  std::string m_patientOrientation;
  int m_photometricCode = -1;  // PhotometricCode
  int m_columns = 0;
  int m_rows = 0;
  int m_bitsAllocated = 0;
  int m_bitsStored = 0;
  int m_highBit = 0;
  int m_pixelRepresentation = 0;  // 0 unsigned, 1 signed
  int m_planarConfiguration = 0;
  int m_pixelAspectRatio[2] = {1, 1};
  RawImageLutList m_paletteList;
  std::string m_modality;
  std::string m_patientName;
  std::string m_patientId;
  int m_patientSex = -1;  // PatientSexCode
  std::string m_studyDate;
  std::string m_studyTime;
  std::string m_studyId;
  int m_seriesNumber = 0;
  int m_instanceNumber = 0;
  std::string m_patientPosition;
  std::string m_bodyPartExamined;
  std::string m_accessionNumber;
  double m_displayCenterPosition[3] = {0.0, 0.0, 0.0};
  bool m_tableHeightCorrection = false;
  double m_kvp = 0.0;
  int m_exposureTime = 0;     // ms
  int m_xRayTubeCurrent = 0;  // mA
  std::vector<std::string> m_scanningSequence;
  std::string m_sequenceName;
  std::string m_mrAcquisitionType;
  double m_spacingBetweenSlices = 0.0;
  double m_spacingBetweenSlices2 = 0.0;
  double m_echoTime = 0.0;  // ms
  int m_echoTrainLength = 0;
  std::string m_viewPosition;
};
