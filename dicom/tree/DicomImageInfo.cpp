/*
 * Derives an image's centre from its geometry and answers simple questions about its type, patient
 * position and codes. UpdateImageCenterPosition reads spacing, orientation, position, size and
 * PatientPosition and stores both centres through the two setters. Those fields must be filled
 * first, and changing one later leaves the centres as they were until the method runs again. The
 * getters only read what was stored, so they return zeros before that.
 */
#include "dicom/tree/DicomImageInfo.h"

#include <array>

#include "core/StringHelper.h"
#include "dicom/parse/DicomValueHelper.h"
#include "dicom/image/RawImage.h"

DicomImageInfo::DicomImageInfo() = default;

DicomImageInfo::~DicomImageInfo() = default;

void DicomImageInfo::UpdateImageCenterPosition() {
  // The same pixel-to-patient map as the raw image's: spacing value 1 scales
  // the row direction, value 2 the column direction.
  const double* r = &ImageOrientationPatient[0];
  const double* c = &ImageOrientationPatient[3];
  const double s0 = PixelSpacing[0];
  const double s1 = PixelSpacing[1];
  const double m[3][4] = {
      {s0 * r[0], s1 * c[0], 0.0, ImagePositionPatient[0]},
      {s0 * r[1], s1 * c[1], 0.0, ImagePositionPatient[1]},
      {s0 * r[2], s1 * c[2], 1.0, ImagePositionPatient[2]},
  };
  // Pixel indices start at 0, so the middle of 512 columns is 255.5, not 256. With 512 x 512
  // pixels, spacing 0.5, axes (1,0,0) and (0,1,0) and position (-127.75, -127.75, 40) the centre
  // is (0, 0, 40).
  const std::array<double, 3> centre =
      TransformPoint(m, {(Columns - 1) * 0.5, (Rows - 1) * 0.5, 0.0});
  SetImageCenterPosition(centre[0], centre[1], centre[2]);
  // Any text other than HFS or FFS, an empty one included, takes the second branch. A centre of
  // (10, -20, 40) is shown as (10, 20, 40) when supine and as (-10, -20, 40) otherwise.
  if (IsSupinePosition())
    SetDisplayCenterPosition(centre[0], -centre[1], centre[2]);
  else
    SetDisplayCenterPosition(-centre[0], centre[1], centre[2]);
}

void DicomImageInfo::SetImageCenterPosition(double x, double y, double z) {
  ImageCenterPosition[0] = x;
  ImageCenterPosition[1] = y;
  ImageCenterPosition[2] = z;
}

double DicomImageInfo::GetImageCenterPositionAt(int i) const {
  return (i >= 0 && i < 3) ? ImageCenterPosition[i] : 0.0;
}

void DicomImageInfo::GetImageCenterPosition(double& x, double& y, double& z) const {
  x = ImageCenterPosition[0];
  y = ImageCenterPosition[1];
  z = ImageCenterPosition[2];
}

void DicomImageInfo::SetDisplayCenterPosition(double x, double y, double z) {
  DisplayCenterPosition[0] = x;
  DisplayCenterPosition[1] = y;
  DisplayCenterPosition[2] = z;
}

double DicomImageInfo::GetDisplayCenterPositionAt(int i) const {
  return (i >= 0 && i < 3) ? DisplayCenterPosition[i] : 0.0;
}

void DicomImageInfo::GetDisplayCenterPosition(double& x, double& y, double& z) const {
  x = DisplayCenterPosition[0];
  y = DisplayCenterPosition[1];
  z = DisplayCenterPosition[2];
}

std::string DicomImageInfo::GetSopClassUid() const { return ::GetSopClassUid(SopClassIndex); }

std::string DicomImageInfo::GetTransferSyntaxUid() const {
  return ::GetTransferSyntaxUid(TransferSyntaxCode);
}

std::string DicomImageInfo::GetImageTypeText() const {
  std::string text;
  for (size_t i = 0; i < ImageType.size(); ++i) {
    // The separator goes before every value but the first, so an empty list gives an empty text
    // and an empty value still keeps its place.
    if (i > 0) text += '\\';
    text += ImageType[i];
  }
  return text;
}

bool DicomImageInfo::IsLocalizer() const {
  // The size test must come first, since index 2 exists only with three or more values.
  return ImageType.size() >= 3 && CompareNoCase(ImageType[2], "LOCALIZER") == 0;
}

std::string DicomImageInfo::GetPhotometricInterpretation() const { return PhotometricInterpretation; }

bool DicomImageInfo::IsSupinePosition() const {
  return CompareNoCase(PatientPosition, "HFS") == 0 || CompareNoCase(PatientPosition, "FFS") == 0;
}
