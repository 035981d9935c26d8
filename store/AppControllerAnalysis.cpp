// The measurement of the current test item: the images are loaded as planes,
// the item's ROIs placed (centred on the phantom object where the item needs
// it), the pixels under them handed to the engine, and the values, rows and
// error number kept for the result page.
#include <cfloat>
#include <cmath>

#include "analysis/PlaneImage.h"
#include "core/DebugLog.h"
#include "core/StringHelper.h"
#include "core/image/BlobInfo.h"
#include "core/image/BufferAccessor.h"
#include "core/image/BufferOperator2.h"
#include "dicom/tree/DicomImageInfo.h"
#include "store/AppController.h"

namespace {

// Makes a circle whose width and height are both the diameter. It leaves m_sizeUnit at RoiInfo's
// default, unlike PixelRectangle, which sets the unit to pixels.
RoiInfo Circle(double x, double y, double diameter) {
  RoiInfo roi;
  roi.m_shape = RoiInfo::kShapeCircle;
  roi.m_centerX = x;
  roi.m_centerY = y;
  roi.m_width = roi.m_height = diameter;
  return roi;
}

RoiInfo PixelRectangle(int width, int height) {
  RoiInfo roi;
  roi.m_shape = RoiInfo::kShapeRectangle;
  roi.m_sizeUnit = RoiInfo::kUnitPixel;
  roi.m_width = width;
  roi.m_height = height;
  return roi;
}

// A value as the readers show it: the invalid mark becomes "error".
std::string Value2f(double v, const char* unit = "") {
  // The mark is matched by exact equality, so a value must reach this point unscaled. An invalid
  // value also loses its unit: 1.234 with "mm" gives "1.23mm", the mark gives plain "error".
  if (v == ImageAnalysis::kInvalidValue) return "error";
  return FormatFixed(v, 2) + unit;
}

// The largest blob (strictly greater area, so the first of equal blobs
// wins and an empty one never does), or null.
const BlobInfo* LargestBlob(const std::vector<BlobInfo>& blobs) {
  // The result points into the caller's vector and is good only while that vector lives unchanged.
  // SearchHelicalObjectCenter therefore copies the blob before its list goes out of scope.
  const BlobInfo* best = nullptr;
  double area = 0.0;
  for (const BlobInfo& blob : blobs) {
    if (blob.area > area) {
      area = blob.area;
      best = &blob;
    }
  }
  return best;
}

struct DoubleBuffer : BufferController {
  // The type is set up front so that the ROI calls receive a buffer of doubles. The callers check
  // the type again afterwards, because they read it through a double accessor.
  DoubleBuffer() { SetPixelType(PixelType::Double); }
};

}  // namespace

// Clears the previous results, loads the planes and then runs the calculation of the item. The
// planes must be loaded first, since the calculations fetch them by the index of the image in
// m_test_images. False means that loading or calculating failed, or that the item is outside 0 to
// 11; m_error_no stays 0 unless the failing step set a number.
bool AppController::Analysis() {
  static const char* const kName = "AppController::Analysis";
  DEBUG_LOG("called", kName, "item= %d, images= %zu", m_test_item, m_test_images.size());
  m_result_value1 = 0.0;
  m_result_value2 = 0.0;
  m_error_no = 0;
  m_result_rows.clear();
  // The ROI and sample lists are only appended to further down, so without these clears a second
  // run would mix its samples with those of the run before.
  m_rois.Clear();
  m_analysis.Clear();
  int32_t firstPlaneId = 0;
  if (!LoadTestImage(firstPlaneId)) {
    DEBUG_LOG("[ERROR]", kName, "LoadTestImage failed.");
    return false;
  }
  bool ok = true;
  switch (m_test_item) {
    case 0: ok = CalculateNoise(); break;
    case 1: ok = CalculateMeanCtAndUniformity(); break;
    case 3: ok = CalculateThicknessAxial(); break;
    case 4:
    case 5: ok = CalculateThicknessHelical(m_test_item); break;
    case 6: ok = CalculateSpatialResolution(); break;
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11: break;  // read by the user or entered: the images are only shown
    default: ok = false; break;
  }
  if (!ok) DEBUG_LOG("[ERROR]", kName, "Calculate failed. error_no= %d", m_error_no);
  return ok;
}

// Collects one circle of samples for each image, lets the engine work out the noise, then adds one
// result row per image with its instance number and SD.
bool AppController::CalculateNoise() {
  const int32_t count = static_cast<int32_t>(m_test_images.size());
  for (int32_t i = 0; i < count; ++i)
    if (!GetCircleImageBuffer(0, i)) return false;
  double noise = 0.0;
  if (!m_analysis.CalculateNoise(&noise)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // SDs are paired with images by index. If the engine returned fewer SDs than there are images,
    // the remaining rows show "error" instead of reading past the end.
    const double sd = static_cast<size_t>(i) < m_analysis.noiseSds.size() ? m_analysis.noiseSds[i]
                                                                           : ImageAnalysis::kInvalidValue;
    m_result_rows.push_back({FormatString("%d", m_test_images[i]->InstanceNumber), Value2f(sd)});
  }
  m_result_value1 = noise;
  return true;
}

bool AppController::CalculateMeanCtAndUniformity() {
  const int32_t count = static_cast<int32_t>(m_test_images.size());
  for (int32_t i = 0; i < count; ++i)
    if (!GetCircleImageBuffer(1, i)) return false;
  double meanCt = 0.0, uniformity = 0.0;
  // The count is handed over because roiValues is one flat list with five vectors per image, the
  // centre circle first. With three images it holds 15 vectors, and the centre of the third image
  // is at index 10.
  if (!m_analysis.CalculateMeanCtAndUniformity(count, &meanCt, &uniformity)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const size_t k = static_cast<size_t>(i);
    const double mean = k < m_analysis.centerMeans.size() ? m_analysis.centerMeans[k] : ImageAnalysis::kInvalidValue;
    const double uni = k < m_analysis.uniformities.size() ? m_analysis.uniformities[k] : ImageAnalysis::kInvalidValue;
    m_result_rows.push_back({FormatString("%d", m_test_images[i]->InstanceNumber),
                             FormatFixed(m_test_images[i]->SliceLocation, 3), Value2f(mean), Value2f(uni)});
  }
  m_result_value1 = meanCt;
  m_result_value2 = uniformity;
  return true;
}

// The pixel size in mm of the planes the profiles were taken from: the FOV
// over the matrix width (on a 512 matrix exactly FOV / 512000). 0 when the
// planes differ in width or there is none.
static double ProfileSampling(AppController& c, int32_t planes) {
  int width = 0;
  for (int32_t i = 0; i < planes; ++i) {
    PlaneImage* plane = c.m_plane_images.GetPlaneImageByIndex(i);
    if (plane == nullptr) return 0.0;
    int w = 0, h = 0;
    plane->GetImageSize(w, h);
    // The first plane has nothing to be compared with, so the width check starts at the second.
    // One sampling distance is used for all the profiles, which is why unequal widths are refused.
    if (w <= 0 || (i > 0 && w != width)) return 0.0;
    width = w;
  }
  if (width == 0) return 0.0;
  return c.m_scan_fov_um / (1000.0 * width);
}

// Takes one profile per image, along the direction GetThicknessAxialRoiAngle chose from the image
// positions, and passes them all to the engine with a common sampling distance. An engine failure
// is reported as 3000 plus its number n, for example 3002 for n = 2.
bool AppController::CalculateThicknessAxial() {
  static const char* const kName = "AppController::CalculateThicknessAxial";
  std::vector<double> angles;
  if (!GetThicknessAxialRoiAngle(angles)) {
    DEBUG_LOG("[ERROR]", kName, "GetThicknessAxialRoiAngle failed.");
    return false;
  }
  const int32_t count = static_cast<int32_t>(m_test_images.size());
  for (int32_t i = 0; i < count; ++i)
    if (!GetRectImageBuffer(3, i, angles[static_cast<size_t>(i)])) return false;
  const double sampling = ProfileSampling(*this, count);
  if (sampling <= 0.0) {
    DEBUG_LOG("[ERROR]", kName, "planes of unequal widths");
    return false;
  }
  double fwhm = 0.0, fwtm = 0.0;
  int32_t n = 0;
  if (!m_analysis.CalculateThicknessAxial(sampling, &fwhm, &fwtm, &n)) {
    m_error_no = 3000 + n;
    return false;
  }
  m_result_value1 = fwhm;
  m_result_value2 = fwtm;
  return true;
}

// Gives each image its ROI angle by where its display centre lies among the others: 0 for the
// highest and lowest y, 90 for the highest and lowest x. Centres (0, 75), (75, 0), (0, -75) and
// (-75, 0) give 0, 90, 0, 90. It returns false for an empty list or when some image is at none of
// the extremes, so more than four images can't pass.
bool AppController::GetThicknessAxialRoiAngle(std::vector<double>& angles) const {
  const size_t n = m_test_images.size();
  angles.assign(n, 0.0);
  if (n == 0) return false;
  size_t maxY = 0, minY = 0, maxX = 0, minX = 0;
  auto x = [&](size_t i) { return m_test_images[i]->GetDisplayCenterPositionAt(0); };
  auto y = [&](size_t i) { return m_test_images[i]->GetDisplayCenterPositionAt(1); };
  for (size_t i = 1; i < n; ++i) {
    // Strict comparisons keep the first image on a tie.
    if (y(i) > y(maxY)) maxY = i;
    if (y(i) < y(minY)) minY = i;
    if (x(i) > x(maxX)) maxX = i;
    if (x(i) < x(minX)) minX = i;
  }
  bool all = true;
  for (size_t i = 0; i < n; ++i) {
    // The y extremes are tested first, so an image that is extreme in both directions gets angle
    // 0.
    if (i == maxY || i == minY) angles[i] = 0.0;
    else if (i == maxX || i == minX) angles[i] = 90.0;
    else all = false;
  }
  return all;
}

double AppController::GetSliceInterval() const {
  if (m_test_images.size() < 2) return 0.0;
  // Only the first two images are measured, so the series has to be evenly spaced and in slice
  // order. The absolute value makes it work for rising and falling locations alike.
  return std::fabs(m_test_images[1]->SliceLocation - m_test_images[0]->SliceLocation);
}

// Samples the same circle in every image of the series, so the values form a profile along the
// slice positions with the slice interval as sampling distance. On success the test images are cut
// down to the one at the peak and loaded again. Failures of the engine are numbered by item: item
// 4 with n = 2 gives 4002.
bool AppController::CalculateThicknessHelical(int32_t item) {
  static const char* const kName = "AppController::CalculateThicknessHelical";
  const int32_t count = static_cast<int32_t>(m_test_images.size());
  if (!GetCircleImageBufferSeries(item, count)) return false;
  const double sampling = GetSliceInterval();
  // Written as a negated comparison so that a NaN from the slice locations is refused along with
  // zero.
  if (!(sampling > 0.0)) {
    DEBUG_LOG("[ERROR]", kName, "sampling distance %.3f", sampling);
    return false;
  }
  double fwhm = 0.0, fwtm = 0.0;
  int32_t peak = -1, n = 0;
  if (!m_analysis.CalculateThicknessHelical(sampling, &fwhm, &fwtm, &peak, &n)) {
    DEBUG_LOG("[ERROR]", kName, "CalculateThicknessHelical failed.");
    m_error_no = item * 1000 + n;
    return false;
  }
  m_result_value1 = fwhm;
  m_result_value2 = fwtm;
  DEBUG_LOG("[DEBUG]", kName, "fwhm= %.3f, fwtm= %.3f sampling= %.3f", fwhm, fwtm, sampling);
  if (peak < 0 || peak >= count) {
    DEBUG_LOG("[ERROR]", kName, "peak index %d outside the series", peak);
    return false;
  }
  // The pointer is copied out first, because assign replaces the very elements it would otherwise
  // be read from. From here on m_test_images holds one image, while count is still the length of
  // the series.
  DicomImageInfo* peakImage = m_test_images[static_cast<size_t>(peak)];
  m_test_images.assign(1, peakImage);
  int32_t firstPlaneId = 0;
  if (!LoadTestImage(firstPlaneId)) {
    DEBUG_LOG("[ERROR]", kName, "LoadTestImage failed.");
    return false;
  }
  return true;
}

bool AppController::CalculateSpatialResolution() {
  static const char* const kName = "AppController::CalculateSpatialResolution";
  // The step of 22.5 degrees makes GetRectImageBuffer take 16 profiles from the single plane, all
  // of which go to the engine together.
  if (!GetRectImageBuffer(6, 0, 22.5)) return false;
  const double sampling = ProfileSampling(*this, 1);
  if (sampling <= 0.0) return false;
  double mtf50 = 0.0, mtf10 = 0.0;
  int32_t n = 0;
  if (!m_analysis.CalculateSpatialResolution(sampling, &mtf50, &mtf10, &n)) {
    m_error_no = 6000 + n;
    return false;
  }
  m_result_value1 = mtf50;
  m_result_value2 = mtf10;
  DEBUG_LOG("[DEBUG]", kName, "mtf50= %.3f, mtf10= %.3f sampling= %.3f", mtf50, mtf10, sampling);
  return true;
}

// Appends the starting ROIs of an item; items without a measurement add nothing. For item 1 the
// centre circle comes first and the four outer ones follow, an order that carries over into
// roiValues.
void AppController::GetDefaultRoiInfo(std::vector<RoiInfo>& rois, int32_t item) const {
  switch (item) {
    case 0: rois.push_back(Circle(0.0, 0.0, 80.0)); break;
    case 1:
      rois.push_back(Circle(0.0, 0.0, 20.0));
      rois.push_back(Circle(0.0, 75.0, 20.0));
      rois.push_back(Circle(75.0, 0.0, 20.0));
      rois.push_back(Circle(0.0, -75.0, 20.0));
      rois.push_back(Circle(-75.0, 0.0, 20.0));
      break;
    case 3: {
      // The strip gets wider with the slice thickness: 5000 um gives 256 pixels, 6000 um gives
      // 300, and 8000 um or more gives 350.
      const int width = m_scan_thickness_um < 6000 ? 256 : m_scan_thickness_um < 8000 ? 300 : 350;
      rois.push_back(PixelRectangle(width, 40));
      break;
    }
    case 4: rois.push_back(Circle(0.0, 0.0, m_config.m_roi_diameter_beads / 1000.0)); break;
    case 5: rois.push_back(Circle(0.0, 0.0, m_config.m_roi_diameter_coin / 1000.0)); break;
    case 6: rois.push_back(PixelRectangle(256, 40)); break;
    default: break;
  }
}

// Shifts the ROI onto the largest blob above the threshold in the whole plane. If Binarize returns
// 0 or there is no blob, the ROI silently keeps its default place, and the caller can't tell the
// difference.
void AppController::SearchObjectCenter(int32_t item, const PlaneImage* plane, RoiInfo& roi) const {
  int W = 0, H = 0;
  plane->GetImageSize(W, H);
  BufferController mask;
  mask.SetPixelType(PixelType::UInt8);
  const BufferOperator2 view(*plane);
  if (view.Binarize(0, 0, W, H, item == 3 ? 40 : 100, &mask) == 0) return;
  std::vector<BlobInfo> blobs;
  mask.ExtractBlobs(blobs);
  const BlobInfo* best = LargestBlob(blobs);
  if (best == nullptr) return;
  // Measured from the centre as the planes place it ((W - 1) / 2), so the
  // moved ROI's centre falls on the blob's centroid, not half a pixel off.
  roi.m_centerX += (best->centroidX - (W - 1) * 0.5) * plane->GetPixelSizeAt(0);
  // Rows count downwards while the ROI's y grows upwards, hence the swapped order of the
  // subtraction. With H = 512, a centroid at row 245.5 and 0.5 mm pixels, the ROI moves up by
  // (255.5 - 245.5) * 0.5 = 5 mm.
  roi.m_centerY += ((H - 1) * 0.5 - best->centroidY) * plane->GetPixelSizeAt(1);
}

// Looks through the central 128 x 128 pixels of each plane and keeps the largest blob of the whole
// series, then centres and sizes the ROI on it. Finding no blob still returns true and leaves the
// default ROI in m_rois; false is returned only when a plane can't be fetched.
bool AppController::SearchHelicalObjectCenter(int32_t item, int32_t count, RoiInfo& roi) {
  double bestArea = 0.0;
  BlobInfo best;
  PlaneImage* bestPlane = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    PlaneImage* plane = m_plane_images.GetPlaneImageByIndex(i);
    if (plane == nullptr) return false;
    int W = 0, H = 0;
    plane->GetImageSize(W, H);
    BufferController mask;
    mask.SetPixelType(PixelType::UInt8);
    const BufferOperator2 view(*plane);
    if (view.Binarize((W - 128) / 2, (H - 128) / 2, 128, 128, item == 5 ? 40 : 100, &mask) == 0) continue;
    std::vector<BlobInfo> blobs;
    mask.ExtractBlobs(blobs);
    const BlobInfo* blob = LargestBlob(blobs);
    if (blob != nullptr && blob->area > bestArea) {
      bestArea = blob->area;
      // A copy is needed, since blob points into a list that ends with this pass of the loop.
      best = *blob;
      bestPlane = plane;
    }
  }
  if (bestPlane == nullptr) return true;
  int W = 0, H = 0;
  bestPlane->GetImageSize(W, H);
  const double pw = bestPlane->GetPixelSizeAt(0), ph = bestPlane->GetPixelSizeAt(1);
  roi.m_centerX += (best.centroidX - (W - 1) * 0.5) * pw;
  roi.m_centerY += ((H - 1) * 0.5 - best.centroidY) * ph;
  // Both edge pixels belong to the blob, hence the + 1: columns 250 to 259 are 10 pixels, or 5 mm
  // at 0.5 mm each. The larger of width and height becomes the diameter.
  const double bw = (best.right - best.left + 1) * pw;
  const double bh = (best.bottom - best.top + 1) * ph;
  roi.m_width = roi.m_height = bw > bh ? bw : bh;
  // The found ROI takes the place of the default one the caller added, so that it is again at
  // index 0, where the caller reads it back.
  m_rois.Clear();
  m_rois.AddRoiInfo(roi);
  return true;
}

// Turns the strip under the ROI into a profile by averaging each of its columns, and appends it to
// roiValues. Item 3 yields one profile at the given angle; item 6 yields one for each step of a
// full turn. Only one ROI is recorded in m_rois however many rotations are sampled.
bool AppController::GetRectImageBuffer(int32_t item, int32_t index, double angle) {
  static const char* const kName = "AppController::GetRectImageBuffer";
  PlaneImage* plane = m_plane_images.GetPlaneImageByIndex(index);
  if (plane == nullptr) return false;
  std::vector<RoiInfo> defaults;
  GetDefaultRoiInfo(defaults, item);
  // For item 6 the angle is the step: 360 / 22.5 gives 16 rotations, from 0 to 337.5 degrees. The
  // cast drops any remainder.
  const int rotations = item == 6 && angle > 0.0 ? static_cast<int>(360.0 / angle) : 1;
  for (const RoiInfo& roiDefault : defaults) {
    RoiInfo roi = roiDefault;
    SearchObjectCenter(item, plane, roi);
    if (item == 3) roi.m_angle = angle;
    m_rois.AddRoiInfo(roi);
    for (int k = 0; k < rotations; ++k) {
      const double a = rotations == 1 ? angle : k * angle;
      DoubleBuffer samples;
      RoiInfo pixels;
      const bool ok = a != 0.0 ? plane->GetRotatedRoiBuffer(roi, a, &samples, &pixels)
                               : plane->GetRoiBuffer(roi, &samples, &pixels, false);
      if (!ok) {
        DEBUG_LOG("[ERROR]", kName, "GetRoiBuffer failed.");
        return false;
      }
      if (samples.GetPixelType() != PixelType::Double) {
        DEBUG_LOG("[ERROR]", kName, "BufferType mismatching.");
        return false;
      }
      BufferAccessor2<double> s(samples);
      const int width = static_cast<int>(pixels.m_width), height = static_cast<int>(pixels.m_height);
      std::vector<double> profile;
      profile.reserve(width > 0 ? static_cast<size_t>(width) : 0);
      for (int x = 0; x < width; ++x) {
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < height; ++y) {
          // Samples marked -DBL_MAX are left out of both the sum and the count, so a column of 10,
          // 20 and one marked sample averages 15. A column with no usable sample fails the whole
          // call rather than leaving a gap in the profile.
          if (s(x, y) == -DBL_MAX) continue;
          sum += s(x, y);
          ++n;
        }
        if (n == 0) {
          DEBUG_LOG("[ERROR]", kName, "RoiBuffer error.");
          return false;
        }
        profile.push_back(sum / n);
      }
      m_analysis.roiValues.push_back(std::move(profile));
    }
  }
  return true;
}

// The values inside one circle of a plane as one sample vector.
static bool CircleSamples(const PlaneImage& plane, const RoiInfo& roi, std::vector<double>& values,
                          const char* name) {
  DoubleBuffer out;
  if (!plane.GetRoiBuffer(roi, &out, nullptr, true)) {
    DEBUG_LOG("[ERROR]", name, "GetRoiBuffer failed.");
    return false;
  }
  if (out.GetPixelType() != PixelType::Double) {
    DEBUG_LOG("[ERROR]", name, "BufferType mismatching.");
    return false;
  }
  BufferAccessor1<double> v(out);
  // An empty buffer must not be indexed, so it gives an empty range of two null pointers.
  values.assign(v.GetCount() > 0 ? &v[0] : nullptr, v.GetCount() > 0 ? &v[0] + v.GetCount() : nullptr);
  for (double d : values) {
    if (d == -DBL_MAX) {
      DEBUG_LOG("[ERROR]", name, "RoiBuffer error.");
      return false;
    }
  }
  return true;
}

bool AppController::GetCircleImageBuffer(int32_t item, int32_t index) {
  static const char* const kName = "AppController::GetCircleImageBuffer";
  PlaneImage* plane = m_plane_images.GetPlaneImageByIndex(index);
  if (plane == nullptr) return false;
  std::vector<RoiInfo> defaults;
  GetDefaultRoiInfo(defaults, item);
  for (const RoiInfo& roi : defaults) {
    m_rois.AddRoiInfo(roi);
    std::vector<double> values;
    if (!CircleSamples(*plane, roi, values, kName)) return false;
    m_analysis.roiValues.push_back(std::move(values));
  }
  return true;
}

// Samples one common circle through all planes, adding one vector per plane in series order. The
// default ROI has to be recorded before the search, because the search replaces it only when it
// finds an object.
bool AppController::GetCircleImageBufferSeries(int32_t item, int32_t count) {
  static const char* const kName = "AppController::GetCircleImageBufferSeries";
  std::vector<RoiInfo> defaults;
  GetDefaultRoiInfo(defaults, item);
  if (defaults.empty()) return false;
  RoiInfo roi = defaults.front();
  m_rois.AddRoiInfo(roi);
  if (!SearchHelicalObjectCenter(item, count, roi)) {
    m_error_no = 11;
    return false;
  }
  // Read back from m_rois rather than from roi, so the circle sampled is the one recorded for
  // display. Index 0 is this ROI because Analysis emptied the list beforehand.
  const RoiInfo placed = *m_rois.GetRoiInfoByIndex(0);
  for (int32_t i = 0; i < count; ++i) {
    PlaneImage* plane = m_plane_images.GetPlaneImageByIndex(i);
    if (plane == nullptr) return false;
    std::vector<double> values;
    if (!CircleSamples(*plane, placed, values, kName)) return false;
    m_analysis.roiValues.push_back(std::move(values));
  }
  return true;
}

// Formats the two result values for the worksheet by item. Items 1 and 6 produce two rows, and
// there the save flag is false for the first row and true for the second.
bool AppController::RecordWorksheet() {
  static const char* const kName = "AppController::RecordWorksheet";
  const int32_t item = m_test_item, t = m_scan_thickness_um;
  const double v1 = m_result_value1, v2 = m_result_value2;
  DEBUG_LOG("called", kName, "item= %d", item);
  std::string text;
  bool save = true;
  switch (item) {
    case 0: text = Value2f(v1); break;
    case 1: text = Value2f(v1); save = false; break;
    case 2: break;
    case 3:
    case 4:
    case 5:
    case 7: text = Value2f(v1, "mm"); break;
    case 6: text = Value2f(v1, "LP/mm"); save = false; break;
    case 8:
      text = v1 == ImageAnalysis::kInvalidValue || !std::isfinite(v1)
                 ? "error"
                 : FormatString("%lldmm", static_cast<long long>(RoundHalfAwayFromZero(v1)));
      break;
    case 9:
    case 10: text = Value2f(v1, "mGy") + ", " + Value2f(v2, "mGy"); break;
    case 11:
      // The coefficient of variation is held as a ratio; the text shows it
      // as a percentage, as its unit mark says.
      text = Value2f(v1, "mGy") + ", " + (v2 == ImageAnalysis::kInvalidValue ? "error" : Value2f(v2 * 100.0, "%"));
      break;
    default: DEBUG_LOG("[ERROR]", kName, "no worksheet row for item %d", item); return false;
  }
  bool ok = AddWorksheet(item, 0, t, text, save);
  if (item == 1) ok = AddWorksheet(2, 0, t, Value2f(v2), true);
  if (item == 6) ok = AddWorksheet(6, 1, t, Value2f(v2, "LP/mm"), true);
  return ok;
}
