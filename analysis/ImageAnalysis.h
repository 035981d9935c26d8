// The measurement engine of the image-based test items. It sees lists of
// doubles (ROI pixel values or profiles) and a sampling distance in
// millimetres only; it knows nothing of images, ROIs or DICOM.
#pragma once
#include <cfloat>
#include <cstdint>
#include <vector>

// One point of a profile or curve: position (millimetres, sample index or
// spatial frequency) and value.
struct ProfilePoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const ProfilePoint&) const = default;
};
using PointProfile = std::vector<ProfilePoint>;

// Background level of one profile and its range: the samples at indices up to
// and including range[0] and from range[1] on are background, those strictly
// between them the peak region.
struct BackgroundInfo {
  double average = 0.0;
  int32_t range[2] = {-1, -1};
};

class ImageAnalysis {
 public:
  // A measured value equal to this was not computed (shown as "error").
  static constexpr double kInvalidValue = DBL_MAX;

  ImageAnalysis() = default;

  // Empties every list (input and results) and sets `sampling` to 0.
  void Clear();

  // Mean of the values; when `standardDeviation` is not null, the sample
  // standard deviation (divisor n - 1; 0 for one value or none). No values
  // give a not-a-number mean.
  static double CalcAverage(std::vector<double> values, double* standardDeviation);

  // Noise: the mean over the input lists of their standard deviations.
  bool CalculateNoise(double* noise);

  // Five input lists per image (centre ROI first, then four peripheral ROIs).
  bool CalculateMeanCtAndUniformity(int32_t imageCount, double* meanCt, double* uniformity);

  // Slice thickness from one ramp profile per image; widths divided by
  // tan(60 degrees). Error numbers: 1 background, 2 subtraction,
  // 3 normalisation, 5 a half-level width not found.
  bool CalculateThicknessAxial(double sampling, double* fwhm, double* fwtm, int32_t* errorNo);

  // Slice thickness from the ROI means of consecutive planes. Error numbers:
  // 1 a plane mean not computable, 2 background, 3 subtraction,
  // 4 normalisation, 5 peak search, 6 widths not found.
  bool CalculateThicknessHelical(double sampling, double* fwhm, double* fwtm, int32_t* peakIndex,
                                 int32_t* errorNo);

  // MTF of the averaged wire profiles. Error numbers: 1 no (usable) input
  // profile, 2 background, 3 subtraction, 4 normalisation of the line spread
  // function, 5 length not a power of two, 6 normalisation of the magnitudes,
  // 7 the curve does not fall through 0.5 and 0.1 in its first half.
  bool CalculateSpatialResolution(double sampling, double* mtf50, double* mtf10, int32_t* errorNo);

  // Frequencies where the first half of `curve` falls through 0.5 and 0.1
  // (the last crossing of each level counts); written only on success.
  static bool CalcMtf50Mtf10(const PointProfile& curve, double* mtf50, double* mtf10);

  // Profile steps shared by the measurements. The callers preset the average
  // to 0 and the range to (-1, -1) and pass empty output lists.
  static bool CalcBackgroundAverage(const std::vector<double>& profile, double* average,
                                    int32_t (&range)[2]);
  static bool CalcBackgroundAverage2(const std::vector<double>& profile, double* average,
                                     int32_t (&range)[2]);
  static bool SubtractBackground(const std::vector<double>& profile, double background,
                                 const int32_t (&range)[2], bool forceZeroing,
                                 std::vector<double>* output);
  static bool NormalizeByPeak(const std::vector<double>& profile, std::vector<double>* output);

  // Input of the next measurement, one ROI or profile per inner list.
  std::vector<std::vector<double>> roiValues;
  std::vector<double> noiseSds;
  std::vector<double> centerMeans;
  std::vector<double> uniformities;
  std::vector<double> fwhms;
  std::vector<double> fwtms;
  PointProfile valueProfile;
  std::vector<PointProfile> normalizedProfiles;
  std::vector<PointProfile> graphProfiles;
  PointProfile mtfCurve;
  double sampling = 0.0;
  std::vector<BackgroundInfo> backgrounds;
};

// Steps private to the engine, reachable here so that they can be tested on
// their own.
namespace image_analysis_internal {

// Index of the largest value (the middle of its run when it repeats).
bool SearchPeak(const std::vector<double>& profile, int32_t* peakIndex);
bool SearchPeakY(const PointProfile& profile, int32_t* peakIndex);

// Full widths at half and at tenth maximum of a normalised point profile.
// The tenth-level width is the invalid value when one side never falls to
// 0.1. True exactly when both half-level crossings exist. `candidateCode`
// (may be null) tells whether a side crossed a level more than once.
bool CalcFwhmFwtm(const PointProfile& profile, double* fwhm, double* fwtm, int32_t* candidateCode);

}  // namespace image_analysis_internal
