// One image of a series: where its file lies and the attributes that the
// lists show, that the sorters order by and that are tested before the image
// is loaded for measurement. It holds no pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/PackedDateTime.h"
#include "core/PathInfo.h"
#include "dicom/tree/DicomImageInfoId.h"
#include "dicom/tree/DicomPatientInfoId.h"
#include "dicom/tree/DicomSeriesInfoId.h"
#include "dicom/tree/DicomStudyInfoId.h"
#include "dicom/tree/EquipmentInfoId.h"

class DicomImageInfo : public EquipmentInfoId,
                       public DicomPatientInfoId,
                       public DicomStudyInfoId,
                       public DicomSeriesInfoId,
                       public DicomImageInfoId,
                       public PathInfo {
 public:
  DicomImageInfo();
  ~DicomImageInfo() override;
  DicomImageInfo(const DicomImageInfo&) = delete;
  DicomImageInfo& operator=(const DicomImageInfo&) = delete;

  // Computes the image centre in patient coordinates from the geometry and
  // the display centre from it (y negated for a supine position, x
  // otherwise).
  virtual void UpdateImageCenterPosition();
  virtual void SetImageCenterPosition(double x, double y, double z);
  // Component i: 0 x, 1 y, 2 z; 0.0 for any other index.
  virtual double GetImageCenterPositionAt(int i) const;
  virtual void GetImageCenterPosition(double& x, double& y, double& z) const;
  virtual void SetDisplayCenterPosition(double x, double y, double z);
  virtual double GetDisplayCenterPositionAt(int i) const;
  virtual void GetDisplayCenterPosition(double& x, double& y, double& z) const;

  std::string GetSopClassUid() const;
  std::string GetTransferSyntaxUid() const;
  // The Image Type values joined by single backslashes.
  std::string GetImageTypeText() const;
  // Image Type has a third value equal to "LOCALIZER" (any case).
  bool IsLocalizer() const;
  std::string GetPhotometricInterpretation() const;
  // Patient position "HFS" or "FFS" (any case).
  bool IsSupinePosition() const;

  int32_t FromDicomDir = 0;  // 1: made from a DICOMDIR record, file not read
  std::string PatientOrientation;   // (0020,0020)
  std::string PatientPosition;      // copied from the series
  double ImageCenterPosition[3] = {0.0, 0.0, 0.0};    // mm, patient coordinates
  double DisplayCenterPosition[3] = {0.0, 0.0, 0.0};  // mm, as the lists show it
  PackedDateTime RegistrationDateTime = 0;
  PackedDateTime UpdateDateTime = 0;
  PackedDateTime ImageDateTime = 0;
  std::string SOPInstanceUID;       // (0008,0018) or (0004,1511), the key
  int32_t SopClassIndex = -1;
  int32_t TransferSyntaxCode = -1;
  std::vector<std::string> ImageType;  // (0008,0008)
  std::string PhotometricInterpretation;  // (0028,0004)
  int32_t InstanceNumber = 0;       // (0020,0013)
  int32_t Rows = 0;                 // (0028,0010)
  int32_t Columns = 0;              // (0028,0011)
  double PixelSpacing[2] = {0.0, 0.0};                // (0028,0030), mm
  double ReconstructionDiameter = 0.0;                // (0018,1100), mm
  double TableHeight = 0.0;                           // (0018,1130), mm
  double ImagePositionPatient[3] = {0.0, 0.0, 0.0};   // (0020,0032), mm
  double ImageOrientationPatient[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // row, then column direction
  double SliceLocation = 0.0;       // (0020,1041), mm
  double SliceThickness = 0.0;      // (0018,0050), mm
  double GantryDetectorTilt = 0.0;  // (0018,1120), degrees
  double KVP = 0.0;                 // (0018,0060), kV
  int32_t XRayTubeCurrent = 0;      // (0018,1151), mA
  int32_t ExposureTime = 0;         // (0018,1150), ms
  std::string ConvolutionKernel;    // (0018,1210)
};
