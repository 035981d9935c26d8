/*
 * Copies images, derives their geometry, and turns stored attributes into a default window and
 * display texts; the rest reads and writes member arrays. Geometry flows one way: spacing, size,
 * position and orientation go through UpdateImageCenterPosition into the image centre and from
 * there into the display centre, and the table height comes in only when the display centre is
 * read. Both centres are stored and no setter here refreshes them, so UpdateImageCenterPosition
 * has to run after its inputs are set. The geometry and text methods read through the virtual
 * getters, whereas CopyFrom takes the attribute members directly.
 */
#include "dicom/image/RawImage.h"

#include <cmath>
#include <cstdio>

#include "core/StringHelper.h"

namespace {

// 2^-23: below this a coordinate is rounding noise of the matrix product.
constexpr double kCoordinateEpsilon = 1.1920928955078125e-7;

// Gives the target records of its own, so neither image depends on the other's lifetime. A null
// source entry becomes an empty record instead of being skipped, which keeps positions, and
// therefore a copied list index, in step with the source.
void CopyLutList(RawImageLutList& target, const RawImageLutList& source) {
  target.clear();
  target.reserve(source.size());
  for (const auto& entry : source) {
    auto copy = std::make_unique<RawImageLut>();
    if (entry) *copy = *entry;
    target.push_back(std::move(copy));
  }
}

}  // namespace

std::array<double, 3> TransformPoint(const double (&matrix)[3][4],
                                     const std::array<double, 3>& point) {
  std::array<double, 3> result{};
  for (int row = 0; row < 3; ++row) {
    double value = matrix[row][0] * point[0] + matrix[row][1] * point[1] +
                   matrix[row][2] * point[2] + matrix[row][3];
    // Both bounds are inclusive, and a negative zero also leaves as plain 0. A NaN fails both
    // comparisons and passes through unchanged.
    if (value >= -kCoordinateEpsilon && value <= kCoordinateEpsilon) value = 0.0;
    result[row] = value;
  }
  return result;
}

RawImage::RawImage() {
  // A new image starts with one default window and one empty scanning sequence text, so entry 0 of
  // both lists exists before anything is loaded.
  EnsureWindowCount(1);
  m_scanningSequence.emplace_back();
}

RawImage::~RawImage() = default;

// Existing windows are left alone. The records live on the heap, so a pointer to one stays valid
// even when the list itself reallocates.
void RawImage::EnsureWindowCount(size_t n) {
  while (m_windowList.size() < n) m_windowList.push_back(std::make_unique<RawImageWindow>());
}

RawImage& RawImage::CopyFrom(const RawImage& source) {
  // Has to come before Release, which would otherwise act on the very image that is being copied.
  if (this == &source) return *this;
  if (IsOwner()) Release();

  // Attributes are taken member by member, not through the virtual getters, so a derived source
  // hands over its stored values. For the display centre this matters: its getter may already
  // subtract the table height, and since the correction flag is copied too, the copy would
  // subtract it a second time.
  m_sopClassIndex = source.m_sopClassIndex;
  m_transferSyntaxCode = source.m_transferSyntaxCode;
  m_columns = source.m_columns;
  m_rows = source.m_rows;
  m_pixelSpacing[0] = source.m_pixelSpacing[0];
  m_pixelSpacing[1] = source.m_pixelSpacing[1];
  m_reconstructionDiameter = source.m_reconstructionDiameter;
  m_sliceLocation = source.m_sliceLocation;
  m_sliceThickness = source.m_sliceThickness;
  m_gantryDetectorTilt = source.m_gantryDetectorTilt;
  m_planarConfiguration = source.m_planarConfiguration;
  m_photometricCode = source.m_photometricCode;
  m_bitsAllocated = source.m_bitsAllocated;
  m_bitsStored = source.m_bitsStored;
  m_highBit = source.m_highBit;
  m_pixelRepresentation = source.m_pixelRepresentation;
  m_rescaleIntercept = source.m_rescaleIntercept;
  m_rescaleSlope = source.m_rescaleSlope;
  m_numberOfFrames = source.m_numberOfFrames;

  CopyLutList(m_modalityLutList, source.m_modalityLutList);
  CopyLutList(m_voiLutList, source.m_voiLutList);
  m_voiLutIndex = source.m_voiLutIndex;
  m_windowList.clear();
  // A null window is replaced by a default one, so the list keeps its length and the current
  // window index copied below selects the same position.
  for (const auto& window : source.m_windowList)
    m_windowList.push_back(std::make_unique<RawImageWindow>(window ? *window : RawImageWindow{}));
  m_currentWindowIndex = source.m_currentWindowIndex;

  for (int i = 0; i < 3; ++i) {
    m_imageCenterPosition[i] = source.m_imageCenterPosition[i];
    m_displayCenterPosition[i] = source.m_displayCenterPosition[i];
    m_imagePosition[i] = source.m_imagePosition[i];
  }
  for (int i = 0; i < 6; ++i) m_imageOrientation[i] = source.m_imageOrientation[i];
  for (int i = 0; i < 2; ++i) {
    m_pixelSize[i] = source.m_pixelSize[i];
    m_pixelAspectRatio[i] = source.m_pixelAspectRatio[i];
    m_fieldOfView[i] = source.m_fieldOfView[i];
  }
  m_patientOrientation = source.m_patientOrientation;
  m_tableHeight = source.m_tableHeight;
  m_tableHeightCorrection = source.m_tableHeightCorrection;
  m_rawImageId = source.m_rawImageId;

  SetPixelType(source.GetPixelType());
  Copy(source);
  SetFrameType(source.GetFrameType());
  SetMinPixelValue(source.GetMinPixelValue());
  SetMaxPixelValue(source.GetMaxPixelValue());
  SetPixelPaddingValue(source.GetPixelPaddingValue());
  SetOutsideValue(source.GetOutsideValue());

  m_modality = source.m_modality;
  m_patientName = source.m_patientName;
  m_patientId = source.m_patientId;
  m_patientSex = source.m_patientSex;
  m_studyDate = source.m_studyDate;
  m_studyTime = source.m_studyTime;
  m_studyId = source.m_studyId;
  m_seriesNumber = source.m_seriesNumber;
  m_instanceNumber = source.m_instanceNumber;
  m_patientPosition = source.m_patientPosition;
  m_bodyPartExamined = source.m_bodyPartExamined;
  m_kvp = source.m_kvp;
  m_exposureTime = source.m_exposureTime;
  m_xRayTubeCurrent = source.m_xRayTubeCurrent;
  m_sequenceName = source.m_sequenceName;
  m_mrAcquisitionType = source.m_mrAcquisitionType;
  m_spacingBetweenSlices = source.m_spacingBetweenSlices;
  m_spacingBetweenSlices2 = source.m_spacingBetweenSlices2;
  m_echoTime = source.m_echoTime;
  m_echoTrainLength = source.m_echoTrainLength;
  m_scanningSequence = source.m_scanningSequence;
  m_viewPosition = source.m_viewPosition;
  m_accessionNumber = source.m_accessionNumber;
  return *this;
}

// An 8-bit image gets the full 256 values, centred on 128 when unsigned and on 0 when signed. At
// other depths a first window of width 1 or more wins over the pixel range: centre 40 and width
// 400 give low -160 and high 240, which lead back to 40 and 400, so only the explanation changes.
// Without such a window, a range of -1024 to 3071 gives centre 1023.5 and width 4095. With an
// empty list nothing is stored.
void RawImage::ResetDefaultWindow() {
  double center = 0.0;
  double width = 0.0;
  if (m_bitsAllocated == 8) {
    center = m_pixelRepresentation == 0 ? 128.0 : 0.0;
    width = 256.0;
  } else {
    double low = GetMinPixelValue();
    double high = GetMaxPixelValue();
    if (!m_windowList.empty() && m_windowList[0]->m_width >= 1.0) {
      low = m_windowList[0]->m_center - m_windowList[0]->m_width / 2.0;
      high = m_windowList[0]->m_center + m_windowList[0]->m_width / 2.0;
    }
    center = (high + low) * 0.5;
    width = high - low;
  }
  if (!m_windowList.empty()) {
    m_windowList[0]->m_center = center;
    m_windowList[0]->m_width = width;
    m_windowList[0]->m_explanation.clear();
  }
}

std::string RawImage::GetStudyDateText() const {
  const std::string date = GetStudyDate();
  if (date.empty()) return std::string();
  if (date.size() < 8) return date;
  char text[16];
  // Only the first eight characters are used. The result has ten characters and a terminator,
  // which fits the buffer.
  std::snprintf(text, sizeof text, "%c%c%c%c/%c%c/%c%c", date[0], date[1], date[2], date[3],
                date[4], date[5], date[6], date[7]);
  return text;
}

std::string RawImage::GetStudyTimeText() const {
  const std::string time = GetStudyTime();
  if (time.empty()) return std::string();
  char text[16];
  // A colon anywhere selects the separated form, where positions 2 and 5 are skipped as
  // separators. Otherwise six digits in a row are expected: "134502.123" becomes "13:45:02", and
  // the fraction is dropped.
  if (time.find(':') != std::string::npos) {
    if (time.size() < 8) return time;
    std::snprintf(text, sizeof text, "%c%c:%c%c:%c%c", time[0], time[1], time[3], time[4],
                  time[6], time[7]);
  } else {
    if (time.size() < 6) return time;
    std::snprintf(text, sizeof text, "%c%c:%c%c:%c%c", time[0], time[1], time[2], time[3],
                  time[4], time[5]);
  }
  return text;
}

// Any other position, an empty one included, counts as not supine and so takes the other sign
// choice in UpdateImageCenterPosition.
bool RawImage::IsSupinePosition() const {
  const std::string position = GetPatientPosition();
  return CompareNoCase(position, "HFS") == 0 || CompareNoCase(position, "FFS") == 0;
}

// The first match wins. The record stays owned by the palette list, so the caller must not delete
// it or keep the pointer after the list changes.
RawImageLut* RawImage::GetPalette(const std::string& name) const {
  for (const auto& entry : m_paletteList)
    if (entry && entry->m_name == name) return entry.get();
  return nullptr;
}

void RawImage::GetImageSize(int& columns, int& rows) const {
  columns = m_columns;
  rows = m_rows;
}

void RawImage::SetPixelSpacing(const double spacing[2]) {
  m_pixelSpacing[0] = spacing[0];
  m_pixelSpacing[1] = spacing[1];
}
// The index goes straight into the array, so it must be 0 or 1; the other indexed accessors
// likewise rely on the caller for a valid index.
void RawImage::SetPixelSpacingAt(int index, double value) { m_pixelSpacing[index] = value; }
void RawImage::GetPixelSpacing(double spacing[2]) const {
  spacing[0] = m_pixelSpacing[0];
  spacing[1] = m_pixelSpacing[1];
}
double RawImage::GetPixelSpacingAt(int index) const { return m_pixelSpacing[index]; }

void RawImage::UpdateImageCenterPosition() {
  double spacing[2];
  GetPixelSpacing(spacing);
  int columns = 0;
  int rows = 0;
  GetImageSize(columns, rows);
  double position[3];
  GetImagePosition(position);
  double orientation[6];
  GetImageOrientation(orientation);

  // Spacing 0 scales the row direction, spacing 1 the column direction.
  const double matrix[3][4] = {
      {spacing[0] * orientation[0], spacing[1] * orientation[3], 0.0, position[0]},
      {spacing[0] * orientation[1], spacing[1] * orientation[4], 0.0, position[1]},
      {spacing[0] * orientation[2], spacing[1] * orientation[5], 1.0, position[2]},
  };
  // The middle lies at half of the last index, not half of the count, because the image position
  // is the centre of the first pixel. With 512 x 512 pixels, spacing 0.5, directions (1,0,0) and
  // (0,1,0) and position (-128,-128,50), index 255.5 adds 127.75 and the centre is
  // (-0.25,-0.25,50).
  const std::array<double, 3> center =
      TransformPoint(matrix, {(columns - 1) * 0.5, (rows - 1) * 0.5, 0.0});
  const double centerValues[3] = {center[0], center[1], center[2]};
  SetImageCenterPosition(centerValues);

  double display[3];
  // Exactly one in-plane axis changes sign, y for supine and x otherwise, while z is kept. The
  // centre (-0.25,-0.25,50) becomes (-0.25,0.25,50) when supine and (0.25,-0.25,50) when not.
  if (IsSupinePosition()) {
    display[0] = center[0];
    display[1] = -center[1];
  } else {
    display[0] = -center[0];
    display[1] = center[1];
  }
  display[2] = center[2];
  SetDisplayCenterPosition(display);
}

void RawImage::SetImageCenterPosition(const double position[3]) {
  for (int i = 0; i < 3; ++i) m_imageCenterPosition[i] = position[i];
}
void RawImage::SetImageCenterPositionAt(int index, double value) {
  m_imageCenterPosition[index] = value;
}
void RawImage::GetImageCenterPosition(double position[3]) const {
  for (int i = 0; i < 3; ++i) position[i] = m_imageCenterPosition[i];
}
double RawImage::GetImageCenterPositionAt(int index) const { return m_imageCenterPosition[index]; }

void RawImage::SetDisplayCenterPosition(const double position[3]) {
  for (int i = 0; i < 3; ++i) m_displayCenterPosition[i] = position[i];
}
void RawImage::SetDisplayCenterPositionAt(int index, double value) {
  m_displayCenterPosition[index] = value;
}
void RawImage::GetDisplayCenterPosition(double position[3]) const {
  for (int i = 0; i < 3; ++i) position[i] = m_displayCenterPosition[i];
  // Applied on reading only, so the flag can be switched without recomputing the centre. Do not
  // write a value read here back through the setter while the flag is set: the next read would
  // subtract the height again.
  if (m_tableHeightCorrection) position[1] -= GetTableHeight();
}
double RawImage::GetDisplayCenterPositionAt(int index) const {
  // Must stay in step with the array getter above, so that both report the same y; x and z are
  // never corrected.
  if (index == 1 && m_tableHeightCorrection) return m_displayCenterPosition[1] - GetTableHeight();
  return m_displayCenterPosition[index];
}

void RawImage::SetImagePosition(const double position[3]) {
  for (int i = 0; i < 3; ++i) m_imagePosition[i] = position[i];
}
void RawImage::SetImagePositionAt(int index, double value) { m_imagePosition[index] = value; }
void RawImage::GetImagePosition(double position[3]) const {
  for (int i = 0; i < 3; ++i) position[i] = m_imagePosition[i];
}
double RawImage::GetImagePositionAt(int index) const { return m_imagePosition[index]; }

void RawImage::SetImageOrientation(const double orientation[6]) {
  for (int i = 0; i < 6; ++i) m_imageOrientation[i] = orientation[i];
}
void RawImage::SetImageOrientationVector(int vector, const double direction[3]) {
  // The two directions lie one after the other in six values, so vector 1 with component 2 is
  // element 5.
  for (int i = 0; i < 3; ++i) m_imageOrientation[vector * 3 + i] = direction[i];
}
void RawImage::SetImageOrientationAt(int vector, int index, double value) {
  m_imageOrientation[vector * 3 + index] = value;
}
void RawImage::GetImageOrientation(double orientation[6]) const {
  for (int i = 0; i < 6; ++i) orientation[i] = m_imageOrientation[i];
}
void RawImage::GetImageOrientationVector(int vector, double direction[3]) const {
  for (int i = 0; i < 3; ++i) direction[i] = m_imageOrientation[vector * 3 + i];
}
double RawImage::GetImageOrientationAt(int vector, int index) const {
  return m_imageOrientation[vector * 3 + index];
}

void RawImage::SetPixelSize(const double size[2]) {
  m_pixelSize[0] = size[0];
  m_pixelSize[1] = size[1];
}
void RawImage::SetPixelSizeAt(int index, double value) { m_pixelSize[index] = value; }
void RawImage::GetPixelSize(double size[2]) const {
  size[0] = m_pixelSize[0];
  size[1] = m_pixelSize[1];
}
double RawImage::GetPixelSizeAt(int index) const { return m_pixelSize[index]; }

void RawImage::SetPixelAspectRatio(const int ratio[2]) {
  m_pixelAspectRatio[0] = ratio[0];
  m_pixelAspectRatio[1] = ratio[1];
}
void RawImage::SetPixelAspectRatioAt(int index, int value) { m_pixelAspectRatio[index] = value; }
double RawImage::GetPixelAspectRatioValue() const {
  // Converting before dividing keeps the fraction: a ratio of 2 and 1 gives 0.5, not 0. The first
  // value must not be 0 for the result to be finite.
  return static_cast<double>(m_pixelAspectRatio[1]) / static_cast<double>(m_pixelAspectRatio[0]);
}
void RawImage::GetPixelAspectRatio(int ratio[2]) const {
  ratio[0] = m_pixelAspectRatio[0];
  ratio[1] = m_pixelAspectRatio[1];
}
int RawImage::GetPixelAspectRatioAt(int index) const { return m_pixelAspectRatio[index]; }

void RawImage::SetFieldOfView(const double size[2]) {
  m_fieldOfView[0] = size[0];
  m_fieldOfView[1] = size[1];
}
void RawImage::SetFieldOfViewAt(int index, double value) { m_fieldOfView[index] = value; }
void RawImage::GetFieldOfView(double size[2]) const {
  size[0] = m_fieldOfView[0];
  size[1] = m_fieldOfView[1];
}
double RawImage::GetFieldOfViewAt(int index) const { return m_fieldOfView[index]; }

void RawImage::SetScanningSequence(const std::string& value, int index) {
  // A negative index is ignored, and it must be caught before the conversion to size_t would turn
  // it into a huge size.
  if (index < 0) return;
  if (m_scanningSequence.size() < static_cast<size_t>(index) + 1)
    m_scanningSequence.resize(static_cast<size_t>(index) + 1);
  m_scanningSequence[static_cast<size_t>(index)] = value;
}

std::string RawImage::GetScanningSequence(int index) const {
  // An index out of range reads as an empty text, just like an entry that is stored empty;
  // GetScanningSequenceCount tells the two apart.
  if (index < 0 || static_cast<size_t>(index) >= m_scanningSequence.size()) return std::string();
  return m_scanningSequence[static_cast<size_t>(index)];
}
