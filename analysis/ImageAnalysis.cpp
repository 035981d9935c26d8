#include "analysis/ImageAnalysis.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "core/DebugLog.h"
#include "core/Fft.h"
QUINTARA_LOG_SOURCE("ImageAnalysis.cpp");
namespace {

constexpr double kInvalid = ImageAnalysis::kInvalidValue;
constexpr double kHalfLevel = 0.5;
constexpr double kTenthLevel = 0.1;

// Names under which the unnamed-namespace steps log.
constexpr const char* kSearchPeakName = "`anonymous namespace'::SearchPeak";
constexpr const char* kSearchPeakYName = "`anonymous namespace'::SearchPeakY";

// Index of the largest value; `valueAt(i)` reads sample i.
template <typename ValueAt>
bool SearchPeakOf(size_t count, ValueAt valueAt, const char* logName, int32_t* peakIndex) {
  *peakIndex = 0;
  double largest = -DBL_MAX;
  size_t first = 0;
  size_t last = 0;
  size_t holders = 0;
  bool contiguous = true;
  for (size_t i = 0; i < count; ++i) {
    const double v = valueAt(i);
    if (std::isnan(v)) continue;
    if (v > largest || (holders == 0 && v == largest)) {
      largest = v;
      first = last = i;
      holders = 1;
      contiguous = true;
    } else if (v == largest) {
      if (i != last + 1) contiguous = false;
      last = i;
      ++holders;
    }
  }
  if (holders == 0) {
    WriteDebugLog("[ERROR]", logName, "ImageAnalysis.cpp", __LINE__, "There is no peak.");
    return false;
  }
  if (!contiguous) {
    WriteDebugLog("[WARNING]", logName, "ImageAnalysis.cpp", __LINE__, "Peak doesn't continue.");
  }
  *peakIndex = static_cast<int32_t>(std::floor(static_cast<double>(first + last) * 0.5));
  return true;
}

// Smallest and largest sample, not-a-number samples passed over.
void MinMax(const std::vector<double>& profile, double* smallest, double* largest) {
  double lo = DBL_MAX;
  double hi = -DBL_MAX;
  for (double v : profile) {
    if (std::isnan(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  *smallest = lo;
  *largest = hi;
}

// Where the straight line through (x1, y1) and (x2, y2) reaches `level`.
double CrossingPosition(double x1, double y1, double x2, double y2, double level) {
  return x2 - ((x2 - x1) / (y2 - y1)) * (y2 - level);
}

// Points of `profile` with -limit <= x <= limit.
PointProfile WithinWindow(const PointProfile& profile, double limit) {
  PointProfile out;
  for (const ProfilePoint& p : profile) {
    if (-limit <= p.x && p.x <= limit) out.push_back(p);
  }
  return out;
}

using BackgroundEstimate = bool (*)(const std::vector<double>&, double*, int32_t (&)[2]);

// The steps every profile measurement runs first: the background estimate
// (its record kept in `backgrounds`), the subtraction and the normalisation
// by the peak. Returns 0, or the step that failed: 1 estimate, 2
// subtraction, 3 normalisation.
int RemoveBackground(BackgroundEstimate estimate, const std::vector<double>& profile, bool forceZeroing,
                     std::vector<BackgroundInfo>& backgrounds, std::vector<double>* normalized) {
  BackgroundInfo bg;
  if (!estimate(profile, &bg.average, bg.range)) return 1;
  backgrounds.push_back(bg);
  std::vector<double> subtracted;
  if (!ImageAnalysis::SubtractBackground(profile, bg.average, bg.range, forceZeroing, &subtracted)) return 2;
  if (!ImageAnalysis::NormalizeByPeak(subtracted, normalized)) return 3;
  return 0;
}

}  // namespace

namespace image_analysis_internal {

bool SearchPeak(const std::vector<double>& profile, int32_t* peakIndex) {
  return SearchPeakOf(
      profile.size(), [&](size_t i) { return profile[i]; }, kSearchPeakName, peakIndex);
}

bool SearchPeakY(const PointProfile& profile, int32_t* peakIndex) {
  return SearchPeakOf(
      profile.size(), [&](size_t i) { return profile[i].y; }, kSearchPeakYName, peakIndex);
}

bool CalcFwhmFwtm(const PointProfile& profile, double* fwhm, double* fwtm, int32_t* candidateCode) {
  int32_t p = 0;
  if (!SearchPeakY(profile, &p)) return false;
  const int64_t n = static_cast<int64_t>(profile.size());

  struct Crossings {
    int count = 0;
    double used = 0.0;  // position of the crossing that counts
  };
  // [level][side]: level 0 half, 1 tenth; side 0 left, 1 right.
  Crossings found[2][2];
  const double levels[2] = {kHalfLevel, kTenthLevel};
  for (int lv = 0; lv < 2; ++lv) {
    const double level = levels[lv];
    // Half level: the outermost crossing counts; tenth level: the innermost.
    const bool keepLast = (lv == 0);
    for (int64_t i = p; i >= 1; --i) {
      const ProfilePoint& a = profile[static_cast<size_t>(i - 1)];
      const ProfilePoint& b = profile[static_cast<size_t>(i)];
      if (b.y > level && a.y <= level) {
        Crossings& c = found[lv][0];
        if (c.count == 0 || keepLast) c.used = CrossingPosition(a.x, a.y, b.x, b.y, level);
        ++c.count;
      }
    }
    for (int64_t i = p; i <= n - 2; ++i) {
      const ProfilePoint& a = profile[static_cast<size_t>(i)];
      const ProfilePoint& b = profile[static_cast<size_t>(i + 1)];
      if (a.y > level && b.y <= level) {
        Crossings& c = found[lv][1];
        if (c.count == 0 || keepLast) c.used = CrossingPosition(a.x, a.y, b.x, b.y, level);
        ++c.count;
      }
    }
  }

  // A single value: each later condition that holds replaces the earlier one.
  int32_t code = 0;
  if (found[0][1].count > 1) code = 1;
  if (found[0][0].count > 1) code = 2;
  if (found[1][1].count > 1) code = 4;
  if (found[1][0].count > 1) code = 8;
  if (candidateCode != nullptr) *candidateCode = code;

  const bool half = found[0][0].count > 0 && found[0][1].count > 0;
  const bool tenth = found[1][0].count > 0 && found[1][1].count > 0;
  if (half && fwhm != nullptr) *fwhm = found[0][1].used - found[0][0].used;
  if (fwtm != nullptr) *fwtm = tenth ? found[1][1].used - found[1][0].used : kInvalid;
  return half;
}

}  // namespace image_analysis_internal

using image_analysis_internal::CalcFwhmFwtm;
using image_analysis_internal::SearchPeak;

namespace {

// The peak index of a profile and the threshold of both background
// estimates: a tenth of the range above the smallest sample (a tenth of the
// range alone would find no background at all on a raised baseline).
bool PeakAndThreshold(const std::vector<double>& profile, int32_t* peak, double* threshold) {
  if (profile.empty() || !SearchPeak(profile, peak)) return false;
  double smallest = 0.0;
  double largest = 0.0;
  MinMax(profile, &smallest, &largest);
  *threshold = smallest + (largest - smallest) / 10.0;
  return true;
}

}  // namespace

void ImageAnalysis::Clear() {
  roiValues.clear();
  noiseSds.clear();
  centerMeans.clear();
  uniformities.clear();
  fwhms.clear();
  fwtms.clear();
  valueProfile.clear();
  normalizedProfiles.clear();
  graphProfiles.clear();
  mtfCurve.clear();
  sampling = 0.0;
  backgrounds.clear();
}

double ImageAnalysis::CalcAverage(std::vector<double> values, double* standardDeviation) {
  const size_t n = values.size();
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(n);
  if (standardDeviation != nullptr) {
    if (n > 1) {
      double squares = 0.0;
      for (double v : values) squares += (v - mean) * (v - mean);
      *standardDeviation = std::sqrt(squares / static_cast<double>(n - 1));
    } else {
      *standardDeviation = 0.0;
    }
  }
  std::vector<double>().swap(values);
  return mean;
}

bool ImageAnalysis::CalculateNoise(double* noise) {
  noiseSds.clear();
  // Nothing to measure is a failure, not a not-a-number noise.
  if (roiValues.empty()) return false;
  for (const std::vector<double>& roi : roiValues) {
    // A ROI without pixels has no deviation; counting it as 0 would lower the
    // noise while reporting success.
    if (roi.empty()) return false;
    double sd = 0.0;
    const double mean = CalcAverage(roi, &sd);
    if (mean == kInvalid) return false;
    noiseSds.push_back(sd);
  }
  const double result = CalcAverage(noiseSds, nullptr);
  if (result == kInvalid) return false;
  if (noise != nullptr) *noise = result;
  return true;
}

bool ImageAnalysis::CalculateMeanCtAndUniformity(int32_t imageCount, double* meanCt,
                                                 double* uniformity) {
  centerMeans.clear();
  uniformities.clear();
  if (imageCount <= 0) return false;
  for (int32_t i = 0; i < imageCount; ++i) {
    const size_t base = static_cast<size_t>(i) * 5;
    if (base + 4 >= roiValues.size()) return false;
    double means[5];
    for (size_t r = 0; r < 5; ++r) {
      const std::vector<double>& roi = roiValues[base + r];
      if (roi.empty()) return false;  // no pixels: no mean to report
      double sum = 0.0;
      for (double v : roi) sum += v;
      means[r] = sum / static_cast<double>(roi.size());
      if (means[r] == kInvalid) return false;
    }
    const double periphery = (means[1] + means[2] + means[3] + means[4]) / 4.0;
    centerMeans.push_back(means[0]);
    uniformities.push_back(std::fabs(means[0] - periphery));
  }
  const double mean = CalcAverage(centerMeans, nullptr);
  if (mean == kInvalid) return false;
  if (meanCt != nullptr) *meanCt = mean;
  const double uni = CalcAverage(uniformities, nullptr);
  if (uni == kInvalid) return false;
  if (uniformity != nullptr) *uniformity = uni;
  return true;
}

bool ImageAnalysis::CalculateThicknessAxial(double samplingDistance, double* fwhm, double* fwtm,
                                            int32_t* errorNo) {
  sampling = samplingDistance;
  const double t = std::tan(1.0471975511965976);
  int32_t error = 0;
  double sumHalf = 0.0;
  double sumTenth = 0.0;
  int countHalf = 0;
  int countTenth = 0;
  bool invalidHalf = false;
  bool invalidTenth = false;
  const size_t firstNormalized = normalizedProfiles.size();

  // No profile at all: nothing was measured, which must not read as success.
  if (roiValues.empty()) {
    error = 1;
    invalidHalf = invalidTenth = true;
  }

  int number = 0;
  for (const std::vector<double>& profile : roiValues) {
    ++number;
    std::vector<double> normalized;
    if (const int step = RemoveBackground(CalcBackgroundAverage2, profile, false, backgrounds, &normalized)) {
      error = step;
      break;
    }

    const int64_t m = static_cast<int64_t>(normalized.size());
    const int64_t h = (m - 1) / 2;
    PointProfile points;
    points.reserve(normalized.size());
    for (int64_t j = 0; j < m; ++j) {
      points.push_back({static_cast<double>(j - h) * samplingDistance, normalized[static_cast<size_t>(j)]});
    }
    normalizedProfiles.push_back(points);

    double rawHalf = 0.0;
    double rawTenth = 0.0;
    int32_t code = 0;
    if (!CalcFwhmFwtm(points, &rawHalf, &rawTenth, &code)) error = 5;
    if (code != 0) {
      DEBUG_LOG("[WARNING]", "ImageAnalysis::CalculateThicknessAxial", "CalcFwhmFwtm candidate code= %d",
                code);
    }

    const double profileHalf = rawHalf / t;
    const double profileTenth = (rawTenth == kInvalid) ? kInvalid : rawTenth / t;
    DEBUG_LOG("[DEBUG]", "ImageAnalysis::CalculateThicknessAxial", "#%d, FWHM= %.3f, FWTM= %.3f", number,
              profileHalf, profileTenth);
    fwhms.push_back(profileHalf);
    fwtms.push_back(profileTenth);

    if (rawHalf == kInvalid) {
      invalidHalf = true;
    } else {
      sumHalf += rawHalf;
      ++countHalf;
    }
    if (rawTenth == kInvalid) {
      invalidTenth = true;
    } else {
      sumTenth += rawTenth;
      ++countTenth;
    }
  }

  // No width measured at all (the first profile failed a step) is "not
  // computed", never a not-a-number width.
  if (countHalf == 0) invalidHalf = true;
  if (countTenth == 0) invalidTenth = true;
  const double measuredHalf = invalidHalf ? kInvalid : (sumHalf / countHalf) / t;
  const double measuredTenth = invalidTenth ? kInvalid : (sumTenth / countTenth) / t;
  if (fwhm != nullptr) *fwhm = measuredHalf;
  if (fwtm != nullptr) *fwtm = measuredTenth;

  const double window = invalidTenth ? 0.0 : sumTenth / countTenth;
  for (size_t i = firstNormalized; i < normalizedProfiles.size(); ++i) {
    graphProfiles.push_back(invalidTenth ? normalizedProfiles[i] : WithinWindow(normalizedProfiles[i], window));
  }

  if (errorNo != nullptr) *errorNo = error;
  const bool ok = (error == 0);
  DEBUG_LOG("return", "ImageAnalysis::CalculateThicknessAxial", "ret= %d, error_no= %d", ok ? 1 : 0, error);
  return ok;
}

bool ImageAnalysis::CalculateThicknessHelical(double samplingDistance, double* fwhm, double* fwtm,
                                              int32_t* peakIndex, int32_t* errorNo) {
  sampling = samplingDistance;
  int32_t error = 0;
  int32_t peak = 0;
  do {
    std::vector<double> planeMeans;
    planeMeans.reserve(roiValues.size());
    for (const std::vector<double>& roi : roiValues) {
      // A plane without pixels has no mean; a not-a-number point would
      // silently distort the profile.
      if (roi.empty()) {
        error = 1;
        break;
      }
      double sum = 0.0;
      for (double v : roi) sum += v;
      const double mean = sum / static_cast<double>(roi.size());
      if (mean == kInvalid) {
        error = 1;
        break;
      }
      planeMeans.push_back(mean);
    }
    if (error != 0) break;

    std::vector<double> normalized;
    if (const int step = RemoveBackground(CalcBackgroundAverage, planeMeans, false, backgrounds, &normalized)) {
      error = step + 1;
      break;
    }
    if (!SearchPeak(normalized, &peak)) {
      error = 5;
      break;
    }

    PointProfile points;
    points.reserve(normalized.size());
    for (size_t j = 0; j < normalized.size(); ++j) {
      const double x = (static_cast<double>(j) - static_cast<double>(peak)) * samplingDistance;
      points.push_back({x, normalized[j]});
      valueProfile.push_back({x, planeMeans[j]});
    }
    normalizedProfiles.push_back(points);

    double localHalf = (fwhm != nullptr) ? *fwhm : 0.0;
    double localTenth = (fwtm != nullptr) ? *fwtm : 0.0;
    const bool found = CalcFwhmFwtm(points, &localHalf, &localTenth, nullptr);
    if (fwhm != nullptr) *fwhm = localHalf;
    if (fwtm != nullptr) *fwtm = localTenth;
    if (!found) {
      DEBUG_LOG("[WARNING]", "ImageAnalysis::CalculateThicknessHelical", "CalcFwhmFwtm failed.");
      error = 6;
      break;
    }
    graphProfiles.push_back(localTenth == kInvalid ? points : WithinWindow(points, localTenth));
  } while (false);

  if (peakIndex != nullptr) *peakIndex = peak;
  if (errorNo != nullptr) *errorNo = error;
  const bool ok = (error == 0);
  DEBUG_LOG("return", "ImageAnalysis::CalculateThicknessHelical", "ret= %d, error_no= %d", ok ? 1 : 0, error);
  return ok;
}

bool ImageAnalysis::CalculateSpatialResolution(double samplingDistance, double* mtf50, double* mtf10,
                                               int32_t* errorNo) {
  sampling = samplingDistance;
  int32_t error = 0;
  do {
    if (roiValues.empty()) {
      error = 1;
      break;
    }
    const size_t profileCount = roiValues.size();
    const size_t length = roiValues.front().size();
    // Every profile is averaged over the first one's length: one that is
    // shorter would be read past its end, so the input is refused.
    bool shorter = false;
    for (const std::vector<double>& profile : roiValues) {
      if (profile.size() < length) shorter = true;
    }
    if (shorter) {
      error = 1;
      break;
    }

    std::vector<double> lsf(length);
    for (size_t j = 0; j < length; ++j) {
      double sum = 0.0;
      for (const std::vector<double>& profile : roiValues) sum += profile[j];
      lsf[j] = sum / static_cast<double>(profileCount);
      valueProfile.push_back({static_cast<double>(j), lsf[j]});
    }

    // Inside the peak region the average is subtracted; every background
    // sample becomes exactly 0.
    std::vector<double> normalized;
    if (const int step = RemoveBackground(CalcBackgroundAverage2, lsf, true, backgrounds, &normalized)) {
      error = step + 1;
      break;
    }
    Fft fft;
    std::vector<double> magnitudes;
    if (!fft.Transform(normalized.data(), normalized.size(), magnitudes)) {
      error = 5;
      break;
    }
    std::vector<double> mtf;
    if (!NormalizeByPeak(magnitudes, &mtf)) {
      error = 6;
      break;
    }
    // Coefficient j of an N-point transform lies at j / (N x sampling).
    const double step = 1.0 / (samplingDistance * static_cast<double>(mtf.size()));
    mtfCurve.reserve(mtfCurve.size() + mtf.size());
    for (size_t j = 0; j < mtf.size(); ++j) mtfCurve.push_back({static_cast<double>(j) * step, mtf[j]});

    if (!CalcMtf50Mtf10(mtfCurve, mtf50, mtf10)) error = 7;
  } while (false);

  if (errorNo != nullptr) *errorNo = error;
  const bool ok = (error == 0);
  DEBUG_LOG("return", "ImageAnalysis::CalculateSpatialResolution", "ret= %d, error_no= %d", ok ? 1 : 0,
            error);
  return ok;
}

bool ImageAnalysis::CalcMtf50Mtf10(const PointProfile& curve, double* mtf50, double* mtf10) {
  const size_t half = curve.size() / 2;
  bool found50 = false;
  bool found10 = false;
  double f50 = 0.0;
  double f10 = 0.0;
  for (size_t i = 0; i < half; ++i) {
    const ProfilePoint& a = curve[i];
    const ProfilePoint& b = curve[i + 1];
    if (a.y > kHalfLevel && b.y <= kHalfLevel) {
      found50 = true;
      f50 = CrossingPosition(a.x, a.y, b.x, b.y, kHalfLevel);
    }
    if (a.y > kTenthLevel && b.y <= kTenthLevel) {
      found10 = true;
      f10 = CrossingPosition(a.x, a.y, b.x, b.y, kTenthLevel);
    }
  }
  if (!found50 || !found10) return false;
  if (mtf50 != nullptr) *mtf50 = f50;
  if (mtf10 != nullptr) *mtf10 = f10;
  return true;
}

bool ImageAnalysis::CalcBackgroundAverage(const std::vector<double>& profile, double* average,
                                          int32_t (&range)[2]) {
  int32_t k = 0;
  double threshold = 0.0;
  if (!PeakAndThreshold(profile, &k, &threshold)) return false;
  const int64_t n = static_cast<int64_t>(profile.size());

  for (int pass = 0; pass < 2; ++pass) {
    range[0] = 0;
    range[1] = static_cast<int32_t>(n - 1);
    std::vector<double> samples;
    for (int64_t i = k - 1; i >= 0; --i) {
      if (profile[static_cast<size_t>(i)] < threshold) {
        range[0] = static_cast<int32_t>(i);
        samples.insert(samples.end(), profile.begin(), profile.begin() + i + 1);
        break;
      }
    }
    for (int64_t i = k + 1; i <= n - 1; ++i) {
      if (profile[static_cast<size_t>(i)] < threshold) {
        range[1] = static_cast<int32_t>(i);
        samples.insert(samples.end(), profile.begin() + i, profile.end());
        break;
      }
    }
    if (samples.empty()) {
      // Without a single background sample there is no estimate; an average
      // of 0 would be reported as a background that was never measured.
      if (pass == 0) return false;
      return true;  // the average of pass 0 stands
    }
    double sd = 0.0;
    const double mean = CalcAverage(samples, &sd);
    DEBUG_LOG("[DEBUG]", "ImageAnalysis::CalcBackgroundAverage", "[%d] 平均= %.3f, range= %d, %d", pass, mean,
              range[0], range[1]);
    if (average != nullptr) *average = mean;
    if (sd < 1.0) return true;
    threshold = mean;
  }
  return true;
}

bool ImageAnalysis::CalcBackgroundAverage2(const std::vector<double>& profile, double* average,
                                           int32_t (&range)[2]) {
  int32_t k = 0;
  double threshold = 0.0;
  if (!PeakAndThreshold(profile, &k, &threshold)) return false;
  const int64_t n = static_cast<int64_t>(profile.size());
  const auto at = [&](int64_t i) { return profile[static_cast<size_t>(i)]; };

  int64_t left = -1;
  int64_t right = n;
  double leftMinimum = kInvalid;
  double rightMinimum = kInvalid;
  // Where each walk first fell below the threshold (-1 / n: never).
  int64_t leftBelow = -1;
  int64_t rightBelow = n;

  {
    int phase = 0;
    for (int64_t i = k - 1; i >= 1; --i) {
      if (phase == 0) {
        if (at(i) >= threshold) continue;
        phase = 1;
        leftBelow = i;
      }
      if (phase == 1) {
        if (at(i - 1) > at(i)) {
          leftMinimum = at(i);
          phase = 2;
        }
        continue;
      }
      if (at(i) > at(i - 1)) {
        left = i;
        break;
      }
    }
    // The walk stops short of sample 0 (it looks at the left neighbour);
    // the first sample may still be the first one below the threshold.
    if (leftBelow < 0 && k >= 1 && at(0) < threshold) leftBelow = 0;
  }
  {
    int phase = 0;
    for (int64_t i = k + 1; i <= n - 2; ++i) {
      if (phase == 0) {
        if (at(i) >= threshold) continue;
        phase = 1;
        rightBelow = i;
      }
      if (phase == 1) {
        if (at(i + 1) > at(i)) {
          rightMinimum = at(i);
          phase = 2;
        }
        continue;
      }
      if (at(i) > at(i + 1)) {
        right = i;
        break;
      }
    }
    if (rightBelow >= n && k + 1 <= n - 1 && at(n - 1) < threshold) rightBelow = n - 1;
  }

  // Noise-free tails have no local minima, so neither walk sets an edge:
  // the background is then what lies beyond the first samples below the
  // threshold. An average of 0 over no samples would be a made-up baseline.
  // A side whose walk measured no minimum keeps the invalid mark, which is
  // above any average: the step below then moves that edge outward to the
  // first sample at or below the average, so that the lower end of a ramp
  // that fell under the threshold is not taken for background (a triangle
  // on a flat base gives the base, not the base plus part of its ramp).
  if (left == -1 && right == n) {
    left = leftBelow;
    right = rightBelow;
  }

  for (int pass = 0; pass < 2; ++pass) {
    const int64_t count = (left + 1) + (n - right);
    if (count <= 0) {
      range[0] = static_cast<int32_t>(left);
      range[1] = static_cast<int32_t>(right);
      return false;
    }
    double sum = 0.0;
    for (int64_t i = 0; i <= left; ++i) sum += at(i);
    for (int64_t i = right; i < n; ++i) sum += at(i);
    const double avg = sum / static_cast<double>(count);
    DEBUG_LOG("[DEBUG]", "ImageAnalysis::CalcBackgroundAverage2", "[%d] 平均= %.3f, range= %d, %d", pass, avg,
              static_cast<int>(left), static_cast<int>(right));

    bool changed = false;
    if (leftMinimum > avg && left >= 0) {
      for (int64_t i = left; i >= 0; --i) {
        if (!(at(i) > avg)) {
          left = i;
          break;
        }
      }
      changed = true;
    }
    if (rightMinimum > avg && right < n) {
      for (int64_t i = right; i <= n - 1; ++i) {
        if (!(at(i) > avg)) {
          right = i;
          break;
        }
      }
      changed = true;
    }
    if (average != nullptr) *average = avg;
    range[0] = static_cast<int32_t>(left);
    range[1] = static_cast<int32_t>(right);
    if (!changed) break;
  }
  return true;
}

bool ImageAnalysis::SubtractBackground(const std::vector<double>& profile, double background,
                                       const int32_t (&range)[2], bool forceZeroing,
                                       std::vector<double>* output) {
  if (profile.empty() || output == nullptr) return false;
  output->reserve(output->size() + profile.size());
  for (size_t i = 0; i < profile.size(); ++i) {
    const int64_t idx = static_cast<int64_t>(i);
    if (forceZeroing && (idx <= range[0] || idx >= range[1])) {
      output->push_back(0.0);
    } else {
      output->push_back(profile[i] - background);
    }
  }
  DEBUG_LOG("[DEBUG]", "ImageAnalysis::SubtractBackground", "平均= %.3f, range= %d, %d, force_zeroing= %d",
            background, range[0], range[1], forceZeroing ? 1 : 0);
  return true;
}

bool ImageAnalysis::NormalizeByPeak(const std::vector<double>& profile, std::vector<double>* output) {
  if (profile.empty() || output == nullptr) return false;
  double smallest = 0.0;
  double largest = 0.0;
  MinMax(profile, &smallest, &largest);
  // Dividing by a peak of 0 or below (or by an infinite one) gives
  // not-a-number or mirrored values that later steps would measure as if
  // they were a profile.
  if (!(largest > 0.0) || std::isinf(largest)) return false;
  output->reserve(output->size() + profile.size());
  for (double v : profile) output->push_back(v / largest);
  return true;
}
